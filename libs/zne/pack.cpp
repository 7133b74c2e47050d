/*
 * Checks the path with stat, then lets slug::Pack write the archive into a string through a small
 * Writer adapter. The checks come first so that a bad path gets its own error.
 */
#include "libs/zne/pack.h"

#include <sys/stat.h>

#include <cerrno>

#include "libs/base/core/format.h"
#include "libs/base/core/io.h"
#include "libs/base/os/files.h"
#include "libs/slug/slug.h"
#include "libs/zne/errors.h"

namespace zne {

namespace {

// Holds a reference, so the string must outlive the sink. Each write reports the full size, as an
// append is never partial.
class StringSink : public base::Writer {
 public:
  explicit StringSink(std::string& out) : out_(out) {}
  base::Result<size_t> Write(std::string_view data) override {
    out_.append(data);
    return data.size();
  }

 private:
  std::string& out_;
};

}  // namespace

base::Result<std::string> packContents(const std::string& path) {
  std::string buf;
  struct stat st {};
  if (stat(path.c_str(), &st) != 0) {
    // Saved at once, because later calls may overwrite errno.
    int e = errno;
    base::Error cause = base::files::MakePathError("stat", path, e);
    if (e == ENOENT) return {buf, base::Errorf("failed to find files under the path \"%v\": %w", path, cause)};
    return {buf, base::Errorf("unable to upload files from the path \"%v\": %w", path, cause)};
  }
  if (!S_ISDIR(st.st_mode)) return {buf, ErrMissingDirectory};
  StringSink sink(buf);
  auto [meta, err] = slug::Pack(path, sink, /*dereference=*/true);
  (void)meta;  // the upload needs only the bytes; skipped links were reported
  return {std::move(buf), err};
}

}  // namespace zne
