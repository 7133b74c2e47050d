// Small text functions of the command's steps.
#pragma once

#include <string>

#include "libs/base/core/error.h"

namespace prepare::text {

// The text after the last "/" (all of it when there is none).
std::string LastElement(const std::string& path);

// What to do when the tree under `dir` ("." for the working directory)
// could not be read, by the cause `err`: a path too long for the system, a
// missing permission or another failure, each named.
std::string ReadTreeRemedy(const std::string& dir, const base::Error& err);

}  // namespace prepare::text
