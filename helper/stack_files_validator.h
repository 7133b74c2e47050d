// The check of a generated stack configuration before it is applied: the
// places the user still has to fill in by hand. Every finding is reported,
// so that all of them can be mended at once.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "system/file_util.h"

namespace helper {

// What the deployments builder writes behind an input it could not fill.
inline constexpr std::string_view kNullInputPlaceholderComment =
    "# zn-migrate could not associate a value for this variable, adding nil PLACEHOLDER and this has to be set "
    "manually before execute";
// What it writes as the identifier of the AWS credentials variable set.
inline constexpr std::string_view kAwsVarsetPlaceholder = "<PLACEHOLDER_FOR_AWS_TOKENS_VARSET_ID>";

inline constexpr std::string_view kDeploymentFileSuffix = ".zndeploy.ozm";
inline constexpr std::string_view kComponentFileSuffix = ".zncomponent.ozm";

class ZNStackFilesValidator {
 public:
  virtual ~ZNStackFilesValidator() = default;
  // The findings under the stack configuration directory `path`, in file
  // and block order; none means it passes.
  virtual std::vector<base::Error> Validate(const std::string& path) = 0;
};

struct znStackFilesValidator : ZNStackFilesValidator {
  std::shared_ptr<sys::FileUtil> file_util;

  explicit znStackFilesValidator(std::shared_ptr<sys::FileUtil> fu = nullptr) : file_util(std::move(fu)) {}

  std::vector<base::Error> Validate(const std::string& path) override;
};

}  // namespace helper
