// The error kinds through which failures of the commands and the migration
// services reach the user, their fixed values and the remedy table.
//
// A kind value is a text tagged with its kind. Two values are equal exactly
// when kind and text are equal, also once turned into a base::Error, so
// base::Is(err, cli_errors::ErrNoBackendBlock) finds a matching value
// anywhere along the chain of `err`.
#pragma once

#include <compare>
#include <optional>
#include <string>
#include <utility>

#include "libs/base/core/error.h"

namespace cli_errors {

template <class Tag>
class Kind;

// The error node behind a kind value.
template <class Tag>
class KindNode : public base::ErrorNode {
 public:
  explicit KindNode(std::string text) : text_(std::move(text)) {}
  std::string Message() const override { return text_; }
  bool Matches(const base::ErrorNode& target) const override {
    auto* k = dynamic_cast<const KindNode*>(&target);
    return k != nullptr && k->text_ == text_;
  }
  const std::string& Text() const { return text_; }

 private:
  std::string text_;
};

template <class Tag>
class Kind {
 public:
  Kind() = default;
  explicit Kind(std::string text) : text_(std::move(text)) {}

  // The error text: the value's text, unchanged.
  const std::string& Text() const { return text_; }
  std::string String() const { return text_; }
  static std::string TypeName() { return Tag::kName; }

  base::Error Err() const { return base::Error(std::make_shared<KindNode<Tag>>(text_)); }
  operator base::Error() const { return Err(); }  // NOLINT: a kind value is an error

  friend bool operator==(const Kind&, const Kind&) = default;
  friend auto operator<=>(const Kind&, const Kind&) = default;

 private:
  std::string text_;
};

// The first value of kind K along the chain of `err`.
template <class K>
std::optional<K> AsKind(const base::Error& err);

template <class Tag>
struct KindOf;
template <class Tag>
struct KindOf<Kind<Tag>> {
  static std::optional<Kind<Tag>> From(const base::Error& err) {
    if (auto* n = base::As<KindNode<Tag>>(err)) return Kind<Tag>(n->Text());
    return std::nullopt;
  }
};

template <class K>
std::optional<K> AsKind(const base::Error& err) {
  return KindOf<K>::From(err);
}

// clang-format off
struct ApiErrorTag { static constexpr const char* kName = "cli_errors.ApiError"; };
struct CliOperationErrorTag { static constexpr const char* kName = "cli_errors.CliOperationError"; };
struct CliUiErrorTag { static constexpr const char* kName = "cli_errors.CliUiError"; };
struct GitDataErrorTag { static constexpr const char* kName = "cli_errors.GitDataError"; };
struct GitTokenErrorTag { static constexpr const char* kName = "cli_errors.GitTokenError"; };
struct UlvDataErrorTag { static constexpr const char* kName = "cli_errors.UlvDataError"; };
struct ModularizationErrorTag { static constexpr const char* kName = "cli_errors.ModularizationError"; };
struct ReadinessCheckErrorTag { static constexpr const char* kName = "cli_errors.ReadinessCheckError"; };
struct ZncConfigErrorTag { static constexpr const char* kName = "cli_errors.ZncConfigError"; };
// clang-format on

using ApiError = Kind<ApiErrorTag>;                        // code-hosting service APIs
using CliOperationError = Kind<CliOperationErrorTag>;      // local operations, user refusals
using CliUiError = Kind<CliUiErrorTag>;                    // bad input records of the list question
using GitDataError = Kind<GitDataErrorTag>;                // branch checks and creation
using GitTokenError = Kind<GitTokenErrorTag>;              // code-hosting token and permissions
using UlvDataError = Kind<UlvDataErrorTag>;                // cloud block and organization data
using ModularizationError = Kind<ModularizationErrorTag>;  // refusals of module creation
using ReadinessCheckError = Kind<ReadinessCheckErrorTag>;  // readiness of the environment
using ZncConfigError = Kind<ZncConfigErrorTag>;            // configuration directories

// ReadinessCheckError
extern const ReadinessCheckError ErrGetMinZarnithVersion;
extern const ReadinessCheckError ErrGetZarnithVersion;
extern const ReadinessCheckError ErrMinZarnithVersionNotMet;
extern const ReadinessCheckError ErrMinZnstacksVersionNotMet;
extern const ReadinessCheckError ErrInitZncClient;
extern const ReadinessCheckError ErrZnTokenNotFound;
extern const ReadinessCheckError ErrReadZnToken;
extern const ReadinessCheckError ErrZarnithNotInPath;
extern const ReadinessCheckError ErrZarnithVersionNotStable;
extern const ReadinessCheckError ErrUserAbortedOrgCreation;
extern const ReadinessCheckError ErrUserAbortedDirtyGitTree;
extern const ReadinessCheckError ErrUserAbortedNotGitRoot;
extern const ReadinessCheckError ErrUserAbortedGitTokenValidation;
extern const ReadinessCheckError ErrUserAbortedVcsSelection;
extern const ReadinessCheckError ErrRedoriraNotInPath;
extern const ReadinessCheckError ErrGetZnstacksVersion;
extern const ReadinessCheckError ErrStackNameNotProvided;
// "directory _ulv-migrate-configs already exists. No migration configs will be generated"
extern const ReadinessCheckError ErrMigrationConfigsDirExists;

// ZncConfigError
extern const ZncConfigError ErrAllDirectoriesSkipped;
extern const ZncConfigError ErrBackendNotSupported;
extern const ZncConfigError ErrCredentialsFileNotFound;
extern const ZncConfigError ErrDecodeVariableBlock;
extern const ZncConfigError ErrFetchZarnithFiles;
extern const ZncConfigError ErrGetVariablesFromFile;
extern const ZncConfigError ErrGetVariableValues;
extern const ZncConfigError ErrGetWorkspaces;
extern const ZncConfigError ErrInitZarnith;
extern const ZncConfigError ErrInvalidCredentialsFile;
extern const ZncConfigError ErrInvalidZarnithFiles;
extern const ZncConfigError ErrNoBackendBlock;
extern const ZncConfigError ErrNoZarnithDirectories;
extern const ZncConfigError ErrNoZarnithFiles;
extern const ZncConfigError ErrParseZarnithFile;
extern const ZncConfigError ErrReadZarnithFile;
extern const ZncConfigError ErrStacksNotEnabled;
// "a directory named modularized_config already exists in the current working directory"
extern const ZncConfigError ErrModularizedConfigDirExists;

// GitDataError
extern const GitDataError ErrCreateAndSwitchBranch;
extern const GitDataError ErrCheckBranchExists;
extern const GitDataError ErrSourceBranchNotInRemote;

// CliOperationError
extern const CliOperationError ErrGetUserInput;
extern const CliOperationError ErrUserAbortedConsent;
extern const CliOperationError ErrDirectoryNotExist;
extern const CliOperationError ErrGetAbsolutePath;
extern const CliOperationError ErrInspectZarnithConfig;
extern const CliOperationError ErrFindStackConfigPath;
extern const CliOperationError ErrVariableWithoutDefault;
extern const CliOperationError ErrNotAbsoluteFilePath;
extern const CliOperationError ErrUserAbortedStackProjectSelection;
extern const CliOperationError ErrNoConfigFileAtPath;

// GitTokenError
extern const GitTokenError ErrGitProviderNotSupported;
extern const GitTokenError ErrRepositoryNotFound;
extern const GitTokenError ErrTokenPermissionsEmpty;
extern const GitTokenError ErrTokenNoOrgAccess;
extern const GitTokenError ErrTokenNoReadPermission;
extern const GitTokenError ErrTokenNoWritePermission;
extern const GitTokenError ErrTokenNoPullRequestPermission;
extern const GitTokenError ErrTokenExpired;

// ApiError
extern const ApiError ErrApiServer;
extern const ApiError ErrApiUnexpectedStatus;
extern const ApiError ErrApiUnknown;

// UlvDataError
extern const UlvDataError ErrOrgNotFound;
extern const UlvDataError ErrNameAndTagsBothSet;
extern const UlvDataError ErrWorkspaceNameMismatch;
extern const UlvDataError ErrOrgHostnameMismatch;  // "... other than " + the default host
extern const UlvDataError ErrWorkspaceNotIdentified;

// ModularizationError
extern const ModularizationError ErrRootFullyModularized;
extern const ModularizationError ErrBackendNotSupportedForModularization;
extern const ModularizationError ErrLocalModulesOutsideWorkingDir;

// CliUiError
extern const CliUiError ErrListOptionsEmpty;
extern const CliUiError ErrListSelectorNil;

// Message formats the migration services fill in (plain texts).
inline constexpr const char* kEnvVarEmptyFormat = "%s environment variable is empty";
inline constexpr const char* kEnvVarNotSetFormat = "%s environment variable not set";
inline constexpr const char* kGithubFineGrainedTokenFormat = "%s is a Github fine-grained token";
inline constexpr const char* kTokenInvalidFormat = "%s is invalid";
inline constexpr const char* kNotBitbucketRepoTokenFormat = "%s is not a Bitbucket Repository Access Token";
inline constexpr const char* kBackendNotSupportedDetailFormat = "The backend %s found in file: %s is not supported";
inline constexpr const char* kNoBackendDetailFormat = "No backend found in the zarnith files in directory: %s";
inline constexpr const char* kReadFileDetailFormat = "Error reading file: %s, err: %s";
inline constexpr const char* kParseFileDetailFormat = "Error parsing file: %s, err: %s";

// The advice shown next to a configuration error; empty for a value without one.
std::string Remedy(const ZncConfigError& err);

}  // namespace cli_errors
