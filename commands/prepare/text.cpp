/*
 * Picks the wording of the command's messages: the last part of a path, and advice matched to why
 * a directory tree could not be read.
 */
#include "commands/prepare/text.h"

#include <cerrno>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"

namespace prepare::text {

std::string LastElement(const std::string& path) {
  const size_t i = path.rfind('/');
  // "a/b" gives "b", and "a/" gives an empty string.
  return i == std::string::npos ? path : path.substr(i + 1);
}

std::string ReadTreeRemedy(const std::string& dir, const base::Error& err) {
  const std::string where = dir == "." ? std::string("the current directory") : "the directory " + dir;
  const auto* pe = base::As<base::files::PathError>(err);
  // The pointer is null when the error holds no PathError.
  if (pe != nullptr && pe->errnum() == ENAMETOOLONG) {
    return base::Sprintf(
        "A path below %s is longer than the system allows (file name too long). Shorten the names of its "
        "deepest folders, or move them out of %s.",
        where, where);
  }
  if (base::Is(err, base::files::ErrPermission)) {
    return base::Sprintf("Check that you have read permissions in %s and all its subdirectories", where);
  }
  // Neither known cause applied, so the message carries the error itself.
  return base::Sprintf("Check that %s and all its subdirectories can be read (%v)", where, err);
}

}  // namespace prepare::text
