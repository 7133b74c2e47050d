// Reading the hosted-service binding of a root configuration: finds the
// `cloud` block of the root files, fills the UlvCloudBlock record from it
// (with environment fall-backs) and finds the service token. One component
// serves both commands that need it; a profile selects where they differ
// (texts, remedies, how null values and tags are treated, what a failed
// search reports).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "entities/entities.h"
#include "helper/config_file_ops.h"
#include "libs/base/core/error.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/qvlog/qvlog.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace cloudblock {

// Which command reads the block.
enum class Profile { kStacks, kModules };

// The back-end kinds the reader looks for; any other back end counts as none.
inline const std::vector<std::string> kSupportedBackends = {"cloud"};
// Where the cloud block is documented (named in the host advice).
inline constexpr const char* kCloudBlockDocsLink = "https://app.ulvzarnith.io/docs/zarnith/cloud-block";

// The environment variable that holds the token of the default service host
// ("ZN_TOKEN_" and the host with its full stops as underscores).
std::string TokenEnvVarName();

// Shows a failure: the message in lower case to the log, capitalised on the
// screen as an error, the remedy in bold below it.
using LogAndDisplay = std::function<void(const std::string& message, const std::string& remedy)>;
// An environment lookup; an unset variable gives the empty text.
using EnvLookup = std::function<std::string(std::string_view name)>;

// What the reader works on. Only `fileOps`, `znOps` and `logAndDisplay` are
// required; the rest may stay empty.
struct Input {
  Profile profile = Profile::kStacks;
  // The root directory's .zn files in name order.
  std::vector<std::string> znFiles;
  // A migration configuration file is in use: only the host and token are read.
  bool configFileMode = false;
  std::shared_ptr<helper::ZarnithFileOps> fileOps;
  std::shared_ptr<sys::ZarnithOperations> znOps;
  // Names the real credentials file in the advice; without one the advice
  // names it under "~".
  std::shared_ptr<sys::FileUtil> fileUtil;
  qvlog::LoggerPtr logger;
  std::shared_ptr<ui::Ui> ui;
  std::shared_ptr<ui::Animation> animation;
  LogAndDisplay logAndDisplay;
  // The process environment when empty.
  EnvLookup env;
};

// What the reader fills.
struct Output {
  // Created when empty; fields are written as they are found, so a failure
  // leaves what was read so far.
  std::shared_ptr<entities::UlvCloudBlock> cloud;
  // The file that holds the block, its editable tree and the block in it.
  std::string backendFile;
  ozmwrite::FilePtr backendTree;
  ozmwrite::BlockPtr backendBlock;
};

// A failure's advice and error; no error means success.
struct Outcome {
  std::string remedy;
  base::Error err;
  explicit operator bool() const { return static_cast<bool>(err); }
};

// The whole step: the token alone in configuration-file mode, otherwise the
// block, its values and the token. Every failure has been shown through
// `logAndDisplay` (spinner stopped) when this returns; the outcome repeats
// it for the caller. The module profile also runs and stops its own
// spinner text and prints its success line; the stack profile leaves the
// success line to the caller.
Outcome Read(const Input& in, Output& out);

// The parts of Read, for callers that put their own lines between them.
// FindBackend shows nothing; Extract and NoExtraction show their own
// failures.
Outcome FindBackend(const Input& in, Output& out);
Outcome Extract(const Input& in, Output& out);
Outcome NoExtraction(const Input& in, Output& out);

// The advice texts, by profile (the organization fills `org` where the
// text names it, the host found fills `host`).
namespace remedies {
std::string MissingBackend();
std::string MissingContext();      // module profile: failed search
std::string UnsupportedBackend();  // module profile: no cloud block
std::string Organization(Profile p);
std::string Host(Profile p, const std::string& host, bool envOnly);
std::string Workspaces(Profile p, const std::string& org);
std::string EnvWorkspace(Profile p, const std::string& org);
std::string BothNameAndTags(const std::string& org);
std::string NameMismatch(const std::string& org);
std::string Token(Profile p);
std::string Credentials(sys::FileUtil* fu);
std::string ConfigFileCredentials(Profile p, sys::FileUtil* fu);
}  // namespace remedies

}  // namespace cloudblock
