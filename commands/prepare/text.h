// Small text functions of the command's steps.
#pragma once

#include <string>

namespace prepare::text {

// The text after the last "/" (all of it when there is none).
std::string LastElement(const std::string& path);

}  // namespace prepare::text
