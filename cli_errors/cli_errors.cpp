/*
 * Holds the fixed error values that the rest of the program reports and compares against, and
 * finds the advice that goes with some of the configuration errors. The values are built once
 * during start-up, a few of them from directory and host names kept in the constants headers, and
 * are not changed afterwards. Control enters only through the remedy lookup, which takes the text
 * of a configuration error and searches a table built on first use. Value and table are tied
 * together by nothing but that text, so the wording of a message here is part of how the code
 * works, not just what the user reads.
 */
#include "cli_errors/cli_errors.h"

#include <map>

#include "constants/constants.h"
#include "constants/dirs.h"
#include "libs/base/core/format.h"

namespace cli_errors {

// A const object at namespace scope is private to its source file unless an extern declaration
// came before it. The declarations in the header provide that, so a new value needs its extern
// line there as well, or users elsewhere will not link. The texts in plain braces are stored as
// written; a percent sign in one would not be treated as a format.
const ReadinessCheckError ErrGetMinZarnithVersion{"error getting minimum zarnith version"};
const ReadinessCheckError ErrGetZarnithVersion{"error getting zarnith version"};
const ReadinessCheckError ErrMinZarnithVersionNotMet{"minimum zarnith version not met"};
const ReadinessCheckError ErrMinZnstacksVersionNotMet{"minimum znstacks version not met"};
const ReadinessCheckError ErrInitZncClient{"error initializing ZNC client"};
const ReadinessCheckError ErrZnTokenNotFound{"ULV Zarnith token found not found"};
const ReadinessCheckError ErrReadZnToken{"error reading ULV Zarnith token"};
const ReadinessCheckError ErrZarnithNotInPath{"zarnith not found in PATH"};
const ReadinessCheckError ErrZarnithVersionNotStable{"zarnith version is not a stable release"};
const ReadinessCheckError ErrUserAbortedOrgCreation{"user aborted ULV Zarnith organization creation"};
const ReadinessCheckError ErrUserAbortedDirtyGitTree{"user aborted on dirty git tree"};
const ReadinessCheckError ErrUserAbortedNotGitRoot{"user aborted on not being in git repo root directory"};
const ReadinessCheckError ErrUserAbortedGitTokenValidation{"user aborted on git token validation failure"};
const ReadinessCheckError ErrUserAbortedVcsSelection{"user aborted ULV Zarnith VCS selection"};
const ReadinessCheckError ErrRedoriraNotInPath{"redorira not found in PATH"};
const ReadinessCheckError ErrGetZnstacksVersion{"error getting znstacks version"};
const ReadinessCheckError ErrStackNameNotProvided{"stack name not provided"};
// The text is formatted once, when this object is constructed, with the directory name filled in
// for %s. Since matching compares texts, a change to the constant also changes which errors equal
// this value.
const ReadinessCheckError ErrMigrationConfigsDirExists{base::Sprintf(
    "directory %s already exists. No migration configs will be generated", constants::kMigrationConfigsDir)};

// Of the values in this group, those with advice have their text repeated as a key in the table at
// the end of this namespace. Rewording one of them here without changing its key makes its advice
// silently disappear: the code still compiles and the lookup returns an empty string.
const ZncConfigError ErrAllDirectoriesSkipped{"all directories skipped"};
const ZncConfigError ErrBackendNotSupported{"zarnith backend is not supported for migration"};
const ZncConfigError ErrCredentialsFileNotFound{"credentials file not found"};
const ZncConfigError ErrDecodeVariableBlock{"error decoding variable block"};
const ZncConfigError ErrFetchZarnithFiles{"error fetching zarnith files"};
const ZncConfigError ErrGetVariablesFromFile{"error getting variables from file"};
const ZncConfigError ErrGetVariableValues{"error getting variable values"};
const ZncConfigError ErrGetWorkspaces{"error getting workspaces"};
const ZncConfigError ErrInitZarnith{"error initializing zarnith"};
const ZncConfigError ErrInvalidCredentialsFile{"invalid credentials file"};
const ZncConfigError ErrInvalidZarnithFiles{"invalid zarnith files found in directory"};
const ZncConfigError ErrNoBackendBlock{"no backend block"};
const ZncConfigError ErrNoZarnithDirectories{"no zarnith directories found in current directory"};
const ZncConfigError ErrNoZarnithFiles{"no zarnith files found in directory"};
const ZncConfigError ErrParseZarnithFile{"error parsing zarnith file"};
const ZncConfigError ErrReadZarnithFile{"error reading zarnith file"};
const ZncConfigError ErrStacksNotEnabled{"ULV Zarnith Stacks not enabled for the organization"};
// Also formatted during start-up. This text has no entry in the remedy table; a fixed key for it
// would stop matching as soon as the directory constant changed.
const ZncConfigError ErrModularizedConfigDirExists{base::Sprintf(
    "a directory named %s already exists in the current working directory", constants::kModularizedConfigDir)};

const GitDataError ErrCreateAndSwitchBranch{"error creating and switching to branch"};
const GitDataError ErrCheckBranchExists{"error checking if branch exists"};
const GitDataError ErrSourceBranchNotInRemote{"source branch not found in remote"};

const CliOperationError ErrGetUserInput{"error getting user input"};
const CliOperationError ErrUserAbortedConsent{"user chose to abort when prompted for consent to proceed"};
const CliOperationError ErrDirectoryNotExist{"directory does not exist"};
const CliOperationError ErrGetAbsolutePath{"error getting absolute path for the directory"};
const CliOperationError ErrInspectZarnithConfig{"error inspecting zarnith config"};
const CliOperationError ErrFindStackConfigPath{"error finding stack configuration path"};
const CliOperationError ErrVariableWithoutDefault{"variable without default value found in the zarnith files"};
const CliOperationError ErrNotAbsoluteFilePath{"provided string is not an absolute file path"};
const CliOperationError ErrUserAbortedStackProjectSelection{"user aborted ULV Zarnith stack project selection"};
const CliOperationError ErrNoConfigFileAtPath{"No config file found at the provided path"};

// Each refusal has its own text because values of one kind are told apart by text alone. Two
// constants of this kind with the same wording would compare equal, and a caller could no longer
// tell a missing read permission from a missing write permission.
const GitTokenError ErrGitProviderNotSupported{"git service provider not supported"};
const GitTokenError ErrRepositoryNotFound{"the repository was not found"};
const GitTokenError ErrTokenPermissionsEmpty{"token permissions array is nil or empty"};
const GitTokenError ErrTokenNoOrgAccess{"the provided git token does not have access to the organization"};
const GitTokenError ErrTokenNoReadPermission{"the provided git token does not have read permission to the repository"};
const GitTokenError ErrTokenNoWritePermission{
    "the provided git token does not have write permission to the repository"};
const GitTokenError ErrTokenNoPullRequestPermission{
    "the provided git token does not have permission to create pull requests"};
const GitTokenError ErrTokenExpired{"the provided git token has expired"};

const ApiError ErrApiServer{"server error during API call"};
const ApiError ErrApiUnexpectedStatus{"unexpected API status code"};
const ApiError ErrApiUnknown{"unknown error occurred during API call"};

const UlvDataError ErrOrgNotFound{"ULV organization not found"};
const UlvDataError ErrNameAndTagsBothSet{"both name and tags attributes are set in the cloud block"};
const UlvDataError ErrWorkspaceNameMismatch{
    "workspace name from env var and attribute in the cloud block do not match"};
// The explicit std::string makes the + a string concatenation even if the constant is a plain
// character pointer, since two pointers cannot be added.
const UlvDataError ErrOrgHostnameMismatch{std::string("ULV organization hostname is other than ") +
                                          constants::kDefaultHostname};
const UlvDataError ErrWorkspaceNotIdentified{"ULV workspace could not be identified"};

const ModularizationError ErrRootFullyModularized{"Root module is fully modularized"};
// Distinct from the unsupported backend value of the configuration group in both kind and text, so
// a check for one does not match the other. It cannot be passed to the remedy lookup, which
// accepts configuration errors only.
const ModularizationError ErrBackendNotSupportedForModularization{"Unsupported backend for modularization"};
const ModularizationError ErrLocalModulesOutsideWorkingDir{
    "Locally referenced modules are not under the current working directory"};

const CliUiError ErrListOptionsEmpty{"list selection options cannot be empty"};
const CliUiError ErrListSelectorNil{"list selector cannot be nil"};

namespace {

// Keyed by text: the fixed values above may not be constructed yet when a
// caller in another file asks during start-up.
const std::map<std::string, std::string>& Remedies() {
  // Built on the first call, which the language runs once even when several threads arrive
  // together. The map is never deleted, so a lookup made while static objects are being destroyed
  // at exit still finds it. Keys must be unique: with a duplicate, the map keeps the first entry
  // and drops the later one without notice. Line breaks and indentation inside the advice are part
  // of the returned text.
  static const auto* table = new std::map<std::string, std::string>{
      {"zarnith backend is not supported for migration",
       "Change the backend to any other backend type \nother than empty(\"\"), local, cloud or remote"},
      {"error fetching zarnith files", "Ensure you have read permission in the folder."},
      {"error getting workspaces",
       "Verify the following: \n1. The 'zarnith workspace list' command works in the directory.\n2. If you are "
       "using a remote backend, ensure you have\n   the valid credentials.\n3. Verify that you are connected to "
       "the internet."},
      {"error initializing zarnith",
       "Verify the following:\n1. The 'zarnith init command' works in the directory.\n2. If you are using a "
       "remote backend, ensure you have \n   the valid credentials and that they have not expired.\n3. Verify "
       "that you are connected to the internet.\n4. If you are using a private provider/registry \n   ensure "
       "you can access it"},
      {"invalid zarnith files found in directory",
       "Run the 'zarnith validate' command to ensure\nthe Zarnith files in the directory are formatted correctly "
       "according to Zarnith configuration language syntax."},
      {"no backend block",
       "Add a backend block in your Zarnith file.\nThe 'backend' block specify either 'local', 'cloud', or "
       "'remote'."},
      {"error parsing zarnith file",
       "Verify that all Zarnith files have valid syntax and that you ran the 'zarnith validate' in the "
       "directory\n   to ensure that files are formatted correctly according to Zarnith configuration language "
       "syntax."},
      {"error reading zarnith file", "Verify that you have read access to the directory."},
      {"error decoding variable block",
       "Correct each variable block named in Details:\na variable block may hold only description, default,\ntype, "
       "sensitive, nullable, ephemeral and validation,\nits default must not refer to other values and its\ntype is "
       "written without quotes. Then run prepare again."},
  };
  return *table;
}

}  // namespace

// Works equally for a fixed value and for one recovered from an error chain with AsKind, because
// that copy carries the same text.
std::string Remedy(const ZncConfigError& err) {
  const auto& t = Remedies();
  // The match is exact, including case and spacing. For example, "no backend block" finds its
  // entry, while "no zarnith files found in directory" has none and gives the end iterator.
  auto it = t.find(err.Text());
  // The end iterator must be ruled out before it->second is read. The advice is returned as a
  // copy, so callers may edit it without touching the shared table.
  return it == t.end() ? std::string() : it->second;
}

}  // namespace cli_errors
