// The service API client's fixed error values, compared by identity, and
// the mapping of an HTTP error status to them.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/cleanhttp/http.h"

namespace zne {

// Status mapping.
extern const base::Error ErrStatusUnauthorized;      // "unauthorized"
extern const base::Error ErrStatusNotFound;          // "resource not found"
extern const base::Error ErrInvalidIncludeValue;     // 400 naming the include parameter
extern const base::Error ErrWorkspaceLocked;
extern const base::Error ErrWorkspaceLockedByRun;
extern const base::Error ErrWorkspaceLockedByTeam;
extern const base::Error ErrWorkspaceLockedByUser;
extern const base::Error ErrWorkspaceNotLocked;
extern const base::Error ErrWorkspaceLockedCannotDelete;
extern const base::Error ErrWorkspaceStillProcessing;
extern const base::Error ErrWorkspaceNotSafeToDelete;
// Decoding and packing.
extern const base::Error ErrItemsMustBeSlice;
extern const base::Error ErrMissingDirectory;

// Validation errors shared by the resource families.
extern const base::Error ErrInvalidOrg;
extern const base::Error ErrInvalidWorkspaceID;
extern const base::Error ErrInvalidWorkspaceValue;
extern const base::Error ErrInvalidName;
extern const base::Error ErrRequiredName;
extern const base::Error ErrInvalidProjectID;
extern const base::Error ErrRequiredProject;
extern const base::Error ErrRequiredProjects;
extern const base::Error ErrWorkspacesRequired;
extern const base::Error ErrWorkspaceMinLimit;
extern const base::Error ErrRequiredWorkspace;
extern const base::Error ErrRequiredWorkspaceID;
extern const base::Error ErrRequiredTagBindings;
extern const base::Error ErrInvalidRunID;
extern const base::Error ErrInvalidTeamID;
extern const base::Error ErrRequiredTeam;
extern const base::Error ErrInvalidTokenID;
extern const base::Error ErrInvalidVariableID;
extern const base::Error ErrRequiredKey;
extern const base::Error ErrRequiredCategory;
extern const base::Error ErrInvalidVariableSetID;
extern const base::Error ErrInvalidOIDCConfigID;
extern const base::Error ErrInvalidHYOKConfigID;
extern const base::Error ErrInvalidAgentPoolID;
extern const base::Error ErrInvalidOauthClientID;
extern const base::Error ErrRequiredEmail;
// Checks of the private registry's families.
extern const base::Error ErrRequiredProvider;
extern const base::Error ErrInvalidProvider;
extern const base::Error ErrInvalidRegistryName;
extern const base::Error ErrRequiredNamespace;
extern const base::Error ErrUnsupportedBothNamespaceAndPrivateRegistryName;
extern const base::Error ErrRequiredVCSRepo;
extern const base::Error ErrRequiredBranchWhenTestsEnabled;
extern const base::Error ErrBranchMustBeEmptyWhenTagsEnabled;
extern const base::Error ErrRequiredIdentifier;
extern const base::Error ErrRequiredOauthTokenOrGithubAppInstallationID;
extern const base::Error ErrRequiredDisplayIdentifier;
extern const base::Error ErrAgentPoolNotRequiredForRemoteExecution;
extern const base::Error ErrInvalidTestRunID;
extern const base::Error ErrInvalidConfigVersionID;
extern const base::Error ErrRequiredRegistryModule;
extern const base::Error ErrInvalidModuleID;
extern const base::Error ErrInvalidNamespace;
extern const base::Error ErrInvalidPrivateRegistry;
extern const base::Error ErrInvalidKeyID;
extern const base::Error ErrInvalidOS;
extern const base::Error ErrInvalidArch;
extern const base::Error ErrRequiredOS;
extern const base::Error ErrRequiredArch;
extern const base::Error ErrRequiredShasum;
extern const base::Error ErrRequiredFilename;
extern const base::Error ErrInvalidAsciiArmor;
extern const base::Error ErrNamespaceNotAuthorized;
// Checks of the families that the migration uses.
extern const base::Error ErrInvalidStackID;
extern const base::Error ErrInvalidOAuthTokenID;
extern const base::Error ErrInvalidStateVerID;
extern const base::Error ErrInvalidOutputID;
extern const base::Error ErrInvalidSSHKeyID;
extern const base::Error ErrRequiredSSHKeyID;
extern const base::Error ErrMissingTagIdentifier;
extern const base::Error ErrRequiredAPIURL;
extern const base::Error ErrRequiredHTTPURL;
extern const base::Error ErrRequiredServiceProvider;
extern const base::Error ErrRequiredOauthToken;
extern const base::Error ErrUnsupportedPrivateKey;
extern const base::Error ErrRequiredGlobalFlag;
extern const base::Error ErrRequiredProjectID;
extern const base::Error ErrRequiredStackID;
extern const base::Error ErrRequiredWorkspacesList;
extern const base::Error ErrRequiredStacksList;
extern const base::Error ErrRequiredOptions;
extern const base::Error ErrRequiredMD5;
extern const base::Error ErrRequiredSerial;
extern const base::Error ErrRequiredStateVerListOps;
extern const base::Error ErrRequiredOrg;
extern const base::Error ErrStateMustBeOmitted;
extern const base::Error ErrRequiredRawState;
extern const base::Error ErrStateVersionUploadNotSupported;
extern const base::Error ErrSanitizedStateUploadURLMissing;
extern const base::Error ErrWorkspaceLockedStateVersionStillPending;
extern const base::Error ErrUnsupportedOperations;
extern const base::Error ErrUnsupportedAgentPoolID;
extern const base::Error ErrRequiredAgentPoolID;
extern const base::Error ErrUnsupportedBothTriggerPatternsAndPrefixes;
extern const base::Error ErrUnsupportedBothTagsRegexAndTriggerPatterns;
extern const base::Error ErrUnsupportedBothTagsRegexAndTriggerPrefixes;
extern const base::Error ErrUnsupportedBothTagsRegexAndFileTriggersEnabled;
extern const base::Error ErrDeprecatedDataRetentionPolicy;
extern const base::Error ErrInvalidTaskStageID;
extern const base::Error ErrRequiredVersion;
extern const base::Error ErrInvalidVersion;
// "invalid value for task result status. Must be either `failed`, `passed`, or `running`"
extern const base::Error ErrInvalidTaskResultsCallbackStatus;

// Checks of the agent, organization-setting, reserved-key, stack-deployment,
// OIDC and HYOK families.
extern const base::Error ErrInvalidAgentID;  // "invalid value for Agent ID"
extern const base::Error ErrInvalidAgentTokenID;  // "invalid value for agent token ID"
extern const base::Error ErrAgentTokenDescription;  // "agent token description can't be blank"
extern const base::Error ErrInvalidMembershipIDValue;  // "invalid value for membership"
extern const base::Error ErrInvalidTagID;  // "invalid tag id"
extern const base::Error ErrInvalidEmail;  // "email is invalid"
extern const base::Error ErrRequiredTagID;  // "you must specify at least one tag id to remove"
extern const base::Error ErrRequiredTagWorkspaceID;  // "you must specify at least one workspace to add tag to"
extern const base::Error ErrInvalidReservedTagKeyID;  // "invalid value for reserved tag key ID"
extern const base::Error ErrNoDeploymentsForRerun;  // "no deployments specified for rerun"
extern const base::Error ErrInvalidHYOKCustomerKeyVersionID;  // "invalid value for HYOK Customer key version ID"
extern const base::Error ErrInvalidHYOKEncryptedDataKeyID;  // "invalid value for HYOK encrypted data key ID"
extern const base::Error ErrRequiredRoleARN;  // "role-arn is required for AWS OIDC configuration"
extern const base::Error ErrRequiredClientID;  // "client-id is required for Azure OIDC configuration"
extern const base::Error ErrRequiredSubscriptionID;  // "subscription-id is required for Azure OIDC configuration"
extern const base::Error ErrRequiredTenantID;  // "tenant-id is required for Azure OIDC configuration"
extern const base::Error ErrRequiredServiceAccountEmail;  // "service-account-email is required for GCP OIDC configuration"
extern const base::Error ErrRequiredProjectNumber;  // "project-number is required for GCP OIDC configuration"
extern const base::Error ErrRequiredWorkloadProviderName;  // "workload-provider-name is required for GCP OIDC configuration"
extern const base::Error ErrRequiredBrymmAddress;  // "address is required for Brymm OIDC configuration"
extern const base::Error ErrRequiredRoleName;  // "role is required for Brymm OIDC configuration"
extern const base::Error ErrRequiredKEKID;  // "kek-id is required for HYOK configuration"
extern const base::Error ErrRequiredOIDCConfiguration;  // "oidc-configuration is required for HYOK configuration"
extern const base::Error ErrRequiredAgentPool;  // "agent-pool is required for HYOK configuration"
extern const base::Error ErrRequiredKMSOptions;  // "kms-options is required for HYOK configuration"
extern const base::Error ErrRequiredKMSOptionsKeyRegion;  // "kms-options.key-region is required for HYOK configuration with AWS OIDC"
extern const base::Error ErrRequiredKMSOptionsKeyLocation;  // "kms-options.key-location is required for HYOK configuration with GCP OIDC"
extern const base::Error ErrRequiredKMSOptionsKeyRingID;  // "kms-options.key-ring-id is required for HYOK configuration with GCP OIDC"

// Checks of the user, team, access, run, plan, configuration-version,
// query-run and run-trigger families: each E(name, text) once, expanded
// into the declarations here and the definitions in errors.cpp.
#define ZNE_RUN_FAMILY_ERRORS(E)                                                                        \
  E(ErrInvalidUserID, "invalid value for user ID")                                                     \
  E(ErrRequiredValue, "value is required")                                                             \
  E(ErrEmptyTeamName, "team name can not be empty")                                                    \
  E(ErrRequiredUsernameOrMembershipIds, "usernames or organization membership ids are required")      \
  E(ErrRequiredOnlyOneField, "only one of usernames or organization membership ids can be provided")  \
  E(ErrInvalidUsernames, "invalid value for usernames")                                                \
  E(ErrInvalidMembershipIDs, "invalid value for organization membership ids")                          \
  E(ErrRequiredAccess, "access is required")                                                           \
  E(ErrRequiredTeamAccessListOps, "TeamAccessListOptions is required")                                 \
  E(ErrInvalidTeamAccessID, "invalid value for team access ID")                                        \
  E(ErrInvalidTeamProjectAccessType, "invalid type for team project access")                           \
  E(ErrInvalidTeamProjectAccessID, "invalid value for team project access ID")                         \
  E(ErrZarnithVersionValidForPlanOnly, "setting zarnith-version is only valid when plan-only is set to true") \
  E(ErrInvalidRunEventID, "invalid value for run event ID")                                            \
  E(ErrInvalidCommentBody, "invalid value for comment body")                                           \
  E(ErrInvalidCommentID, "invalid value for comment ID")                                               \
  E(ErrInvalidApplyID, "invalid value for apply ID")                                                   \
  E(ErrInvalidPlanID, "invalid value for plan ID")                                                     \
  E(ErrRequiredPlan, "plan is required")                                                               \
  E(ErrRequiredDataType, "data type is required")                                                      \
  E(ErrInvalidPlanExportID, "invalid value for plan export ID")                                        \
  E(ErrInvalidCostEstimateID, "invalid value for cost estimate ID")                                    \
  E(ErrInvalidQueryRunID, "invalid value for query run id")                                            \
  E(ErrInvalidRunTriggerID, "invalid value for run trigger ID")                                        \
  E(ErrRequiredSourceable, "sourceable is required")                                                   \
  E(ErrRequiredRunTriggerListOps, "RunTriggerListOptions is required")                                 \
  E(ErrInvalidRunTriggerType,                                                                          \
    "invalid value or no value for RunTriggerType. It must be either \"inbound\" or \"outbound\"")     \
  E(ErrUnsupportedRunTriggerType, "\"RunTriggerType\" must be \"inbound\" when requesting \"include\" query params")
#define ZNE_DECLARE_ERROR(Name, Text) extern const base::Error Name;
ZNE_RUN_FAMILY_ERRORS(ZNE_DECLARE_ERROR)
#undef ZNE_DECLARE_ERROR

// Checks of the notification, policy, policy-result, run-task and
// site-administration families.
#define ZNE_POLICY_FAMILY_ERRORS(E)                                                                     \
  E(ErrInvalidNotificationConfigID, "invalid value for notification configuration ID")                 \
  E(ErrRequiredDestinationType, "destination type is required")                                        \
  E(ErrRequiredEnabled, "enabled is required")                                                         \
  E(ErrInvalidNotificationTrigger, "invalid value for notification trigger")                           \
  E(ErrRequiredURL, "url is required")                                                                 \
  E(ErrInvalidPolicyID, "invalid value for policy ID")                                                 \
  E(ErrRequiredQuery, "query cannot be empty")                                                         \
  E(ErrRequiredEnforce, "enforce or enforcement-level is required")                                    \
  E(ErrConflictingEnforceEnforcementLevel, "enforce and enforcement-level may not both be specified together") \
  E(ErrRequiredEnforcementPath, "enforcement path is required")                                        \
  E(ErrRequiredEnforcementMode, "enforcement mode is required")                                        \
  E(ErrInvalidPolicySetID, "invalid value for policy set ID")                                          \
  E(ErrRequiredPolicies, "policies is required")                                                       \
  E(ErrEmptyPolicies, "must provide at least one policy")                                              \
  E(ErrInvalidCategory, "category must be policy-set")                                                 \
  E(ErrInvalidParamID, "invalid value for parameter ID")                                               \
  E(ErrInvalidPolicyCheckID, "invalid value for policy check ID")                                      \
  E(ErrInvalidPolicyEvaluationID, "invalid value for policy evaluation ID")                            \
  E(ErrInvalidPolicySetOutcomeID, "invalid value for policy set outcome ID")                           \
  E(ErrInvalidRunTaskID, "invalid value for run task ID")                                              \
  E(ErrInvalidRunTaskURL, "invalid url for run task URL")                                              \
  E(ErrInvalidRunTaskCategory, "category must be \"task\"")                                            \
  E(ErrInvalidCallbackURL, "invalid value for callback URL")                                           \
  E(ErrInsecureCallbackURL,                                                                            \
    "invalid value for callback URL: the access token is only sent to an https address with a host")   \
  E(ErrInvalidAccessToken, "invalid value for access token")                                           \
  E(ErrInvalidTaskResultID, "invalid value for task result ID")                                        \
  E(ErrInvalidWorkspaceRunTaskID, "invalid value for workspace run task ID")                           \
  E(ErrInvalidUserValue, "invalid value for user")                                                     \
  E(ErrInvalidOPAVersionID, "invalid value for OPA version ID")                                        \
  E(ErrInvalidZarnithVersionID, "invalid value for zarnith version ID")                                \
  E(ErrInvalidVardixVersionID, "invalid value for Vardix version ID")                                  \
  E(ErrRequiredOPAVerCreateOps, "version, URL and sha is required for AdminOPAVersionCreateOptions")   \
  E(ErrRequiredZarnithVerCreateOps, "version, URL and sha is required for AdminZarnithVersionCreateOptions") \
  E(ErrRequiredVardixVerCreateOps, "version, URL and sha is required for AdminVardixVersionCreateOptions") \
  E(ErrRequiredArchsOrURLAndSha, "valid archs or url and sha are required")                            \
  E(ErrInvalidSMTPAuth, "invalid smtp auth type")                                                      \
  E(ErrRequiredTestNumber, "TestNumber is required")
#define ZNE_DECLARE_ERROR(Name, Text) extern const base::Error Name;
ZNE_POLICY_FAMILY_ERRORS(ZNE_DECLARE_ERROR)
#undef ZNE_DECLARE_ERROR

}  // namespace zne
