// Packs a configuration directory into one gzip-compressed tar archive for
// upload. Links that stay inside the directory are kept as links; the
// contents of a place outside the directory never enter an archive.
#pragma once

#include <sys/stat.h>

#include <cstdint>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/core/io.h"

namespace slug {

// What a packing wrote.
struct Meta {
  std::vector<std::string> Files;  // entry names, in the order written
  int64_t Size = 0;                // content bytes copied (no headers)
  // Links left out because they lead out of the directory, one text each.
  std::vector<std::string> Warnings;
};

// A link that leads out of the directory and may not be packed.
class IllegalSlugError : public base::ErrorNode {
 public:
  explicit IllegalSlugError(base::Error err) : err_(std::move(err)) {}
  std::string Message() const override;
  base::Error Cause() const override { return err_; }
  const base::Error& Err() const { return err_; }

 private:
  base::Error err_;
};

// The end of a chain of links that leaves the root.
struct externalSymlink {
  std::string absTarget;  // absolute path of the final target
  std::string target;     // stored target text of the chain's last link
  struct stat info {};    // the final target, links not followed
};

class Packer {
 public:
  // With `dereference` off a link that leads out of the directory fails the
  // packing; with it on the link is left out of the archive and named in
  // Meta::Warnings (and on standard error). Its target is never packed.
  bool dereference = false;
  bool applyZarnithIgnore = true;
  // Further places (absolute, or relative to the root) into which links may
  // point and still be packed as links.
  std::vector<std::string> allowSymlinkTargets;

  base::Result<Meta> Pack(const std::string& src, base::Writer& w) const;

  base::Result<bool> validSymlink(const std::string& root, const std::string& path,
                                  const std::string& target) const;
  // Follows the chain of links from `path` to its first non-link; a chain
  // longer than the system's link limit (a loop) is an error.
  base::Result<externalSymlink> resolveExternalLink(const std::string& root, const std::string& path) const;
};

// Packs `src` into `w` with the ignore rules and no further link targets.
base::Result<Meta> Pack(const std::string& src, base::Writer& w, bool dereference);

// Whether `target` lies lexically inside `root` (the root itself counts).
base::Result<bool> TargetWithinRoot(const std::string& root, const std::string& target);

}  // namespace slug
