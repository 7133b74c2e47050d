#include "libs/zne/pack.h"

namespace zne {

// Placeholder until the archive writer lands: every upload that packs a
// directory fails cleanly instead of sending a broken archive.
base::Result<std::string> packContents(const std::string& path) {
  return {"", base::Error::New("packing " + path + ": not available in this build")};
}

}  // namespace zne
