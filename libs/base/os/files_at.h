// Steps on entries of an open directory that the file writers (files.cpp)
// and the staging (staging.cpp) share. Only for libs/base/os: everything
// else reaches files through files.h.
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/error.h"

namespace base::files::at {

// Removes the entry `name` of the directory `dfd` and, for a directory,
// everything below it; links are removed themselves. Goes on past a
// failure and gives the first one; `shown` names the entry in it.
Error Remove(int dfd, const std::string& name, const std::string& shown);
// Opens the directory `dir` for listing, reached as OpenNoFollow reaches a
// file: never through a link below the working directory.
Result<int> OpenDirNoFollow(std::string_view dir);
// Parks when the stop has begun and `open_flags` would write.
void BeforeWriting(int open_flags);

}  // namespace base::files::at
