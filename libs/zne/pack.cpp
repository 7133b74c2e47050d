#include "libs/zne/pack.h"

namespace zne {

// Stands in until the packer library is linked here.
base::Result<std::string> packContents(const std::string& path) {
  (void)path;
  return {"", base::Error::New("packing is not available")};
}

}  // namespace zne
