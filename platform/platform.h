// The platform this build runs on, as "os_arch".
#pragma once

#include <string>

namespace platform {

struct Platform {
  std::string OS;
  std::string Arch;
  std::string String() const { return OS + "_" + Arch; }
};

// The build's own platform ("linux" and "amd64", "arm64", "arm" or "386").
const Platform& Current();

}  // namespace platform
