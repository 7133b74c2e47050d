// The readiness of the separate stacks tool "redorira": on the search path,
// and at or above a minimum version. Like the other readiness checks it
// prints nothing and returns a remedy beside its error.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "helper/remedied.h"
#include "libs/base/os/process.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"

namespace helper {

inline constexpr const char* kReDoriraExecutable = "redorira";

class ReDoriraDataExtractor {
 public:
  virtual ~ReDoriraDataExtractor() = default;
  // The tool's version text on success.
  virtual Remedied<std::string> CheckReDoriraReadiness() = 0;
};

struct reDoriraDataExtractor : ReDoriraDataExtractor {
  std::shared_ptr<sys::FileUtil> file_util;
  std::shared_ptr<sys::ZarnithOperations> zn_ops;
  std::string minRequiredReDoriraVersion;
  // Makes the run of the tool (program and arguments); tests put another
  // program in its place.
  std::function<base::Command(const std::string& name, const std::vector<std::string>& args)> make_command =
      [](const std::string& name, const std::vector<std::string>& args) {
        base::Command cmd;
        cmd.path = name;
        cmd.args = args;
        return cmd;
      };

  Remedied<std::string> CheckReDoriraReadiness() override;
};

}  // namespace helper
