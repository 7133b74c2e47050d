#include "commands/prepare/text.h"

namespace prepare::text {

std::string LastElement(const std::string& path) {
  const size_t i = path.rfind('/');
  return i == std::string::npos ? path : path.substr(i + 1);
}

}  // namespace prepare::text
