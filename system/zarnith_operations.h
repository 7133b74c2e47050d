// The Zarnith command-line tool, its credentials file and the service API
// client as the commands see them: one interface, so that a command test
// can put a fake in its place, and the one real implementation.
#pragma once

#include <memory>
#include <mutex>
#include <utility>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/qvlog/qvlog.h"
#include "libs/version/version.h"
#include "libs/zne/client.h"
#include "libs/zne/config.h"
#include "system/file_util.h"

namespace znexec {
class VersionCache;
class Zarnith;
}  // namespace znexec

namespace sys {

// The credentials file that the tool's login writes, below the home
// directory.
inline constexpr std::string_view kCredentialsFileRelPath = ".zarnith.d/credentials.znrc.json";
// A credentials file holds a few tokens; one beyond this is not read.
inline constexpr size_t kMaxCredentialsFileSize = 1 << 20;
// The tool's executable, looked up on the search path at each run.
inline constexpr std::string_view kZarnithExecutable = "zarnith";

// The credentials file's path under `home` ("<home>/.zarnith.d/...").
std::string CredentialsFilePath(std::string_view home);
// The credentials file's path for the user, for texts that point the user
// at it; "~/.zarnith.d/credentials.znrc.json" when the home directory is
// unknown.
std::string CredentialsFilePathForUser(FileUtil& fu);
// The advice shown when the token cannot be read from the credentials
// file; it names the file's real path.
std::string CredentialsReadRemedy(FileUtil& fu);

// The version detections of the tool in this process: every driver that
// the program makes shares them, so the tool's version is asked once per
// binary rather than before each tool operation.
std::shared_ptr<znexec::VersionCache> ToolVersions();
// A driver of the tool in `dir` that shares the process's version
// detections; NewZarnith's errors unchanged.
base::Result<std::unique_ptr<znexec::Zarnith>> NewZarnithDriver(const std::string& dir);

class ZarnithOperations {
 public:
  virtual ~ZarnithOperations() = default;

  // Every workspace name of the configuration in `dir` (the current one
  // without its marker).
  virtual base::Result<std::vector<std::string>> GetWorkspaces(const std::string& dir) = 0;
  // The same through a direct run of "zarnith workspace list".
  virtual base::Result<std::vector<std::string>> GetWorkspacesUsingCmdLine(const std::string& dir) = 0;
  virtual base::Error InitializeZarnith(const std::string& dir) = 0;
  // True when the version has a pre-release or a metadata part.
  virtual bool IsPreReleaseVersion(const version::Version& v) = 0;
  // Whether `v` orders at or above the core of `minimum`; a minimum that
  // does not parse gives false and the parse error.
  virtual base::Result<bool> MinVersionMet(const version::Version& v, const std::string& minimum) = 0;
  // The API client for the configuration (address and token filled in by
  // the caller), checked against the service.
  virtual base::Result<std::unique_ptr<zne::Client>> NewZncClient(const zne::Config& cfg) = 0;
  // The token of `host` in the credentials file; empty when the file has
  // none for it.
  virtual base::Result<std::string> ReadZncToken(const std::string& host) = 0;
  // The resource addresses of the state, through a direct run of
  // "zarnith state list" in the working directory.
  virtual base::Result<std::vector<std::string>> ZarnithStateList(const std::string& workspace,
                                                                  const std::string& organization) = 0;
  // A validation with errors is an error; warnings alone are not.
  virtual base::Error ValidateFiles(const std::string& dir) = 0;
  // A direct run of "zarnith validate"; the error carries the tool's text.
  virtual base::Error ValidateFilesCommandLine(const std::string& dir) = 0;
  // The installed tool's version.
  virtual base::Result<version::Version> Version() = 0;
};

// The real tool. Each driver-based operation makes its own driver for the
// directory it is given, so tasks may share one record.
struct zarnithOperations : ZarnithOperations {
  std::shared_ptr<FileUtil> file_util;
  qvlog::LoggerPtr logger;

  zarnithOperations(std::shared_ptr<FileUtil> fu = nullptr, qvlog::LoggerPtr l = nullptr)
      : file_util(std::move(fu)), logger(std::move(l)) {}

  base::Result<std::vector<std::string>> GetWorkspaces(const std::string& dir) override;
  base::Result<std::vector<std::string>> GetWorkspacesUsingCmdLine(const std::string& dir) override;
  base::Error InitializeZarnith(const std::string& dir) override;
  bool IsPreReleaseVersion(const version::Version& v) override;
  base::Result<bool> MinVersionMet(const version::Version& v, const std::string& minimum) override;
  base::Result<std::unique_ptr<zne::Client>> NewZncClient(const zne::Config& cfg) override;
  base::Result<std::string> ReadZncToken(const std::string& host) override;
  base::Result<std::vector<std::string>> ZarnithStateList(const std::string& workspace,
                                                          const std::string& organization) override;
  base::Error ValidateFiles(const std::string& dir) override;
  base::Error ValidateFilesCommandLine(const std::string& dir) override;
  base::Result<version::Version> Version() override;

  // Moves a state entry with the driver; not part of the interface.
  base::Result<bool> MoveZnState(const std::string& dir, const std::string& source, const std::string& destination);

 private:
  qvlog::Logger& Log();
  FileUtil& Files();
};

// The API clients of one command run. A step that asks for a client with
// the settings of one made before gets that one, so a command whose steps
// each need the service pings it once. Settings that differ (another host
// or token) get a client of their own; a failed construction is not kept.
class ZncClients {
 public:
  explicit ZncClients(std::shared_ptr<ZarnithOperations> ops) : ops_(std::move(ops)) {}
  base::Result<std::shared_ptr<zne::Client>> Get(const zne::Config& cfg);

 private:
  std::shared_ptr<ZarnithOperations> ops_;
  std::mutex mu_;
  std::vector<std::pair<zne::Config, std::shared_ptr<zne::Client>>> clients_;
};

}  // namespace sys
