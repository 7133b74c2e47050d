// The readiness checks run before anything is generated: the Zarnith tool
// and the stored service token, and for a migration with git the
// repository, its remote and the code-hosting token. Both give a remedy and
// an error whose text is wholly lower case, and print nothing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "entities/entities.h"
#include "libs/base/core/error.h"
#include "system/file_util.h"
#include "system/git_ops.h"
#include "system/zarnith_operations.h"
#include "util/token_validator/token_validator.h"

namespace helper {

struct [[nodiscard]] ZarnithReadiness {
  std::string token;
  std::string version;
  std::string remedy;
  base::Error err;
};

class ZarnithDataExtractor {
 public:
  virtual ~ZarnithDataExtractor() = default;
  virtual ZarnithReadiness CheckZarnithReadiness(const std::string& host, bool skip_token) = 0;
};

struct zarnithDataExtractor : ZarnithDataExtractor {
  ZarnithReadiness CheckZarnithReadiness(const std::string& host, bool skip_token) override;

  std::shared_ptr<sys::FileUtil> fileUtil;
  std::shared_ptr<sys::ZarnithOperations> znOps;
  std::string minRequiredZnVersion;
};

struct [[nodiscard]] GitReadiness {
  std::optional<entities::GitData> data;
  std::string remedy;
  base::Error err;
};

class GitDataExtractor {
 public:
  virtual ~GitDataExtractor() = default;
  virtual GitReadiness GetGitData() = 0;
};

struct gitDataExtractor : GitDataExtractor {
  GitReadiness GetGitData() override;

  std::shared_ptr<sys::FileUtil> fileUtil;
  std::shared_ptr<sys::GitOperations> git;
  std::shared_ptr<token_validator::TokenValidatorFactory> tokenValidatorFactory;
};

// Where the tool's stable releases are listed.
inline constexpr const char* kZarnithReleasesLink = "https://releases.quorvane.com/zarnith/";

// What to do about the files zn-migrate or the Zarnith tool made that git's
// status `lines` (short format) show (the .gitignore, the tool's lock files
// and folders): the commands that settle them; empty when the lines show
// none.
std::string MadeFilesRemedy(const std::vector<std::string>& lines);

}  // namespace helper
