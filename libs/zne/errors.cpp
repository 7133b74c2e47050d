/*
 * Defines the named error values of the namespace and turns an HTTP response into an error.
 * checkResponseCode picks a result from the status code first, then, for a conflict, from the end
 * of the request path, and reads the body only where those two do not settle the answer.
 * decodeErrorPayload supplies the texts of the body's "errors" array, errorPayloadContains looks
 * for known phrases in them, and a match selects a named error. Without a match the result is a
 * default named error or the joined texts, and a body that cannot be decoded yields the HTTP
 * status text instead. IsDataRetentionTypeMismatch stands apart and classifies a message by
 * pattern.
 */
#include "libs/zne/errors.h"

#include <re2/re2.h>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/zne/internal.h"

namespace zne {

// A const at namespace scope has internal linkage unless an earlier declaration in view says
// extern, so other sources can share these objects only through such a declaration in a header.
// Keep name and type in step with it.
const base::Error ErrStatusUnauthorized = base::Error::New("unauthorized");
const base::Error ErrStatusNotFound = base::Error::New("resource not found");
// Chosen by checkResponseCode for a 400 whose payload mentions "include parameter"; other 400
// responses keep the server's own texts.
const base::Error ErrInvalidIncludeValue = base::Error::New("invalid value for \"include\" field");
const base::Error ErrWorkspaceLocked = base::Error::New("workspace already locked");
// This error and the next two are told apart only by phrases in the payload of a 409 on an unlock
// path, because the status code is the same for each.
const base::Error ErrWorkspaceLockedByRun = base::Error::New("unable to unlock workspace locked by run");
const base::Error ErrWorkspaceLockedByTeam = base::Error::New("unable to unlock workspace locked by team");
const base::Error ErrWorkspaceLockedByUser = base::Error::New("unable to unlock workspace locked by user");
const base::Error ErrWorkspaceNotLocked = base::Error::New("workspace already unlocked");
// This text and the next two begin with "conflict" and a line break, so code that prints or
// compares them must expect two lines.
const base::Error ErrWorkspaceLockedCannotDelete = base::Error::New(
    "conflict\nWorkspace is currently locked. Workspace must be unlocked before it can be safely deleted");
const base::Error ErrWorkspaceStillProcessing = base::Error::New(
    "conflict\nLatest workspace state is being processed to discover resources, please try again later");
const base::Error ErrWorkspaceNotSafeToDelete =
    base::Error::New("conflict\nworkspace cannot be safely deleted because it is still managing resources");
const base::Error ErrItemsMustBeSlice = base::Error::New("model field \"Items\" must be a slice");
const base::Error ErrMissingDirectory = base::Error::New("path needs to be an existing directory");

// checkResponseCode returns none of the errors from here to the end of this block; it draws only
// on the workspace and status errors above.
const base::Error ErrInvalidOrg = base::Error::New("invalid value for organization");
const base::Error ErrInvalidWorkspaceID = base::Error::New("invalid value for workspace ID");
const base::Error ErrInvalidWorkspaceValue = base::Error::New("invalid value for workspace");
const base::Error ErrInvalidName = base::Error::New("invalid value for name");
const base::Error ErrRequiredName = base::Error::New("name is required");
const base::Error ErrInvalidProjectID = base::Error::New("invalid value for project ID");
const base::Error ErrRequiredProject = base::Error::New("project is required");
const base::Error ErrRequiredProjects = base::Error::New("must provide at least one project");
const base::Error ErrWorkspacesRequired = base::Error::New("workspaces is required");
const base::Error ErrWorkspaceMinLimit = base::Error::New("must provide at least one workspace");
const base::Error ErrRequiredWorkspace = base::Error::New("workspace is required");
const base::Error ErrRequiredWorkspaceID = base::Error::New("workspace ID is required");
const base::Error ErrRequiredTagBindings = base::Error::New("TagBindings are required");
const base::Error ErrInvalidRunID = base::Error::New("invalid value for run ID");
const base::Error ErrInvalidTeamID = base::Error::New("invalid value for team ID");
const base::Error ErrRequiredTeam = base::Error::New("team is required");
const base::Error ErrInvalidTokenID = base::Error::New("invalid value for token ID");
const base::Error ErrInvalidVariableID = base::Error::New("invalid value for variable ID");
const base::Error ErrRequiredKey = base::Error::New("key is required");
const base::Error ErrRequiredCategory = base::Error::New("category is required");
const base::Error ErrInvalidVariableSetID = base::Error::New("invalid variable set ID");
const base::Error ErrInvalidOIDCConfigID = base::Error::New("invalid value for OIDC configuration ID");
const base::Error ErrInvalidHYOKConfigID = base::Error::New("invalid value for HYOK configuration ID");
const base::Error ErrInvalidAgentPoolID = base::Error::New("invalid value for agent pool ID");
const base::Error ErrInvalidOauthClientID = base::Error::New("invalid value for OAuth client ID");
const base::Error ErrRequiredEmail = base::Error::New("email is required");
const base::Error ErrRequiredProvider = base::Error::New("provider is required");
const base::Error ErrInvalidProvider = base::Error::New("invalid value for provider");
const base::Error ErrInvalidRegistryName = base::Error::New("invalid value for registry-name. It must be either \"private\" or \"public\"");
// Read with the next error, the texts form one rule: a public registry needs a namespace, and a
// private one must leave it empty.
const base::Error ErrRequiredNamespace = base::Error::New("namespace is required for public registry");
const base::Error ErrUnsupportedBothNamespaceAndPrivateRegistryName = base::Error::New("\"Namespace\" cannot be populated when \"RegistryName\" is \"private\"");
const base::Error ErrRequiredVCSRepo = base::Error::New("vcs repo is required");
// Tests need a branch and tags need an empty one, so by these two texts a single configuration
// cannot enable both.
const base::Error ErrRequiredBranchWhenTestsEnabled = base::Error::New("VCS branch is required when enabling tests");
const base::Error ErrBranchMustBeEmptyWhenTagsEnabled = base::Error::New("VCS branch must be empty to enable tags");
const base::Error ErrRequiredIdentifier = base::Error::New("identifier is required");
const base::Error ErrRequiredOauthTokenOrGithubAppInstallationID = base::Error::New("either oauth token ID or github app installation ID is required");
const base::Error ErrRequiredDisplayIdentifier = base::Error::New("display identifier is required");
const base::Error ErrAgentPoolNotRequiredForRemoteExecution = base::Error::New("'remote' execution mode does not support agent pool IDs");
const base::Error ErrInvalidTestRunID = base::Error::New("invalid value for test run id");
const base::Error ErrInvalidConfigVersionID = base::Error::New("invalid value for configuration version ID");
const base::Error ErrRequiredRegistryModule = base::Error::New("registry module is required");
const base::Error ErrInvalidModuleID = base::Error::New("invalid value for module ID");
const base::Error ErrInvalidNamespace = base::Error::New("invalid value for namespace");
const base::Error ErrInvalidPrivateRegistry = base::Error::New("only private registry is allowed");
const base::Error ErrInvalidKeyID = base::Error::New("invalid value for key-id");
const base::Error ErrInvalidOS = base::Error::New("invalid value for OS");
const base::Error ErrInvalidArch = base::Error::New("invalid value for arch");
const base::Error ErrRequiredOS = base::Error::New("OS is required");
const base::Error ErrRequiredArch = base::Error::New("arch is required");
const base::Error ErrRequiredShasum = base::Error::New("shasum is required");
const base::Error ErrRequiredFilename = base::Error::New("filename is required");
const base::Error ErrInvalidAsciiArmor = base::Error::New("ASCII Armor is invalid");
const base::Error ErrNamespaceNotAuthorized = base::Error::New("namespace not authorized");
const base::Error ErrInvalidStackID = base::Error::New("invalid value for stack ID");
const base::Error ErrInvalidOAuthTokenID = base::Error::New("invalid value for OAuth token ID");
const base::Error ErrInvalidStateVerID = base::Error::New("invalid value for state version ID");
const base::Error ErrInvalidOutputID = base::Error::New("invalid value for state version output ID");
const base::Error ErrInvalidSSHKeyID = base::Error::New("invalid value for SSH key ID");
const base::Error ErrRequiredSSHKeyID = base::Error::New("SSH key ID is required");
const base::Error ErrMissingTagIdentifier = base::Error::New("must specify at least one tag by ID or name");
const base::Error ErrRequiredAPIURL = base::Error::New("API URL is required");
const base::Error ErrRequiredHTTPURL = base::Error::New("HTTP URL is required");
const base::Error ErrRequiredServiceProvider = base::Error::New("service provider is required");
const base::Error ErrRequiredOauthToken = base::Error::New("OAuth token is required");
const base::Error ErrUnsupportedPrivateKey = base::Error::New("private Key can only be present with Azure DevOps Server service provider");
const base::Error ErrRequiredGlobalFlag = base::Error::New("global flag is required");
const base::Error ErrRequiredProjectID = base::Error::New("project ID is required");
const base::Error ErrRequiredStackID = base::Error::New("stack ID is required");
const base::Error ErrRequiredWorkspacesList = base::Error::New("no workspaces list provided");
const base::Error ErrRequiredStacksList = base::Error::New("no stacks list provided");
const base::Error ErrRequiredOptions = base::Error::New("options are required");
const base::Error ErrRequiredMD5 = base::Error::New("MD5 is required");
const base::Error ErrRequiredSerial = base::Error::New("serial is required");
const base::Error ErrRequiredStateVerListOps = base::Error::New("StateVersionListOptions is required");
const base::Error ErrRequiredOrg = base::Error::New("organization is required");
const base::Error ErrStateMustBeOmitted = base::Error::New("when uploading state, the State and JSONState strings must be omitted from options");
const base::Error ErrRequiredRawState = base::Error::New("RawState is required");
const base::Error ErrStateVersionUploadNotSupported = base::Error::New("upload not supported by this version of Zarnith Enterprise");
const base::Error ErrSanitizedStateUploadURLMissing = base::Error::New("sanitized state upload URL is missing");
const base::Error ErrWorkspaceLockedStateVersionStillPending = base::Error::New("unable to unlock workspace while state version upload is still pending");
// By the texts of this error and the next two, the execution mode decides which other settings may
// appear: operations is refused alongside it, and an agent pool ID goes with 'agent' mode and with
// no other.
const base::Error ErrUnsupportedOperations = base::Error::New("operations is deprecated and cannot be specified when execution mode is used");
const base::Error ErrUnsupportedAgentPoolID = base::Error::New("specifying an agent pool ID requires 'agent' execution mode");
const base::Error ErrRequiredAgentPoolID = base::Error::New("'agent' execution mode requires an agent pool ID to be specified");
// This error and the next two cover the three pairs that TagsRegex, TriggerPatterns and
// TriggerPrefixes can form, so at most one of the three may be populated. The fourth adds that
// TagsRegex also excludes FileTriggersEnabled being true.
const base::Error ErrUnsupportedBothTriggerPatternsAndPrefixes = base::Error::New("\"TriggerPatterns\" and \"TriggerPrefixes\" cannot be populated at the same time");
const base::Error ErrUnsupportedBothTagsRegexAndTriggerPatterns = base::Error::New("\"TagsRegex\" and \"TriggerPatterns\" cannot be populated at the same time");
const base::Error ErrUnsupportedBothTagsRegexAndTriggerPrefixes = base::Error::New("\"TagsRegex\" and \"TriggerPrefixes\" cannot be populated at the same time");
const base::Error ErrUnsupportedBothTagsRegexAndFileTriggersEnabled = base::Error::New("\"TagsRegex\" cannot be populated when \"FileTriggersEnabled\" is true");
const base::Error ErrDeprecatedDataRetentionPolicy = base::Error::New("error reading deprecated DataRetentionPolicy, use ReadDataRetentionPolicyChoice instead");
const base::Error ErrInvalidTaskStageID = base::Error::New("invalid value for task stage ID");
const base::Error ErrRequiredVersion = base::Error::New("version is required");
const base::Error ErrInvalidVersion = base::Error::New("invalid value for version");
const base::Error ErrInvalidTaskResultsCallbackStatus =
    base::Error::New("invalid value for task result status. Must be either `failed`, `passed`, or `running`");

// Recognises the message by its wording, so it depends on that wording staying the same. The match
// is unanchored, which lets the phrase sit inside a longer, wrapped message. The type name between
// the first quotes may be anything of one or more characters, while "data-retention-policies" must
// appear literally.
bool IsDataRetentionTypeMismatch(std::string_view text) {
  // A function-local static is compiled on the first call and reused afterwards, and the language
  // makes that initialisation thread-safe.
  static const RE2 re(
      R"re(Trying to Unmarshal an object of type ".+", but "data-retention-policies" does not match)re");
  // The pointer and length are passed on separately because a string_view need not end in a zero
  // byte.
  return RE2::PartialMatch(re2::StringPiece(text.data(), text.size()), re);
}

namespace {

// Prefers the status line carried by the response. When that is empty it builds one from the
// number and the library's text for it, so a 502 gives "502 " followed by that text, and the
// caller still gets a message that names the code.
std::string StatusText(const cleanhttp::Response& resp) {
  if (!resp.status.empty()) return resp.status;
  return base::Sprintf("%d %s", resp.status_code, cleanhttp::StatusText(resp.status_code));
}

bool EndsWith(std::string_view s, std::string_view suffix) {
  // The length test must come first: both sizes are unsigned, so a shorter s would wrap the
  // subtraction and substr would throw out_of_range. An empty suffix matches every string.
  return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

// Puts a line break between entries but none at the ends: "a" and "b" give "a\nb", and an empty
// list gives an empty string.
std::string Joined(const std::vector<std::string>& texts) {
  std::string out;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (i > 0) out += '\n';
    out += texts[i];
  }
  return out;
}

// The text of a member that must be a string when present.
bool TextMember(const base::json::Value& obj, std::string_view key, std::string& out) {
  const base::json::Value* v = obj.Find(key);
  // An absent member and an explicit null count the same: the call succeeds and out keeps what the
  // caller put there, so callers pass in an empty string.
  if (v == nullptr || v->IsNull()) return true;
  // False means a wrong type, such as a number for "title", and not a missing member.
  // decodeErrorPayload rejects the whole document on it.
  if (!v->IsString()) return false;
  out = v->AsString();
  return true;
}

}  // namespace

// Returns one text per entry of the "errors" array, or an error holding the HTTP status text. It
// is all or nothing: a failure at any step drops the texts gathered so far. On success the list
// has at least one element, though an element may be empty when its entry has neither title nor
// detail.
base::Result<std::vector<std::string>> decodeErrorPayload(const cleanhttp::Response& resp) {
  // Each failure goes through this one exit, so a missing body, a read error, bad JSON and an
  // unexpected shape look the same to the caller.
  auto unreadable = [&] {
    return base::Result<std::vector<std::string>>{{}, base::Error::New(StatusText(resp))};
  };
  if (!resp.body) return unreadable();
  auto [body, rerr] = cleanhttp::ReadAll(*resp.body);
  if (rerr) return unreadable();
  auto [doc, perr] = base::json::Parse(body);
  if (perr || !doc.IsObject()) return unreadable();
  const base::json::Value* errs = doc.Find("errors");
  // An empty array is treated as unreadable, because joining no texts would otherwise produce an
  // error with a blank message.
  if (errs == nullptr || !errs->IsArray() || errs->size() == 0) return unreadable();
  std::vector<std::string> texts;
  for (const auto& e : errs->Items()) {
    // An entry that is not an error object makes the whole document unreadable.
    if (!e.IsObject()) return unreadable();
    std::string title, detail;
    if (!TextMember(e, "title", title) || !TextMember(e, "detail", detail)) return unreadable();
    // The title is kept even when a detail follows, so phrase searches cover both. Title
    // "conflict" with detail "is locked by Run x" becomes "conflict\n\nis locked by Run x"; with
    // no detail it stays "conflict".
    texts.push_back(detail.empty() ? title : title + "\n\n" + detail);
  }
  return texts;
}

// A plain, case-sensitive substring search: one matching entry is enough, and an empty list gives
// false. The phrases passed in must match the server's wording exactly, including capitals as in
// "is locked by Run".
bool errorPayloadContains(const std::vector<std::string>& texts, std::string_view fragment) {
  for (const auto& t : texts) {
    if (t.find(fragment) != std::string::npos) return true;
  }
  return false;
}

// Returns an empty error for success. Otherwise the most specific test comes first: status code,
// then request path, then payload phrases, and last the payload texts as they stand. Each path
// through the function decodes the payload at most once, so the body is not read a second time;
// keep that when adding a case.
base::Error checkResponseCode(const cleanhttp::Response& resp) {
  int code = resp.status_code;
  // Redirect codes count as success here, so 304 passes without error, while a code below 200 goes
  // on to the error handling.
  if (code >= 200 && code <= 399) return {};
  switch (code) {
    // For 401 and 404 the code alone decides and the body is left unread, so any detail the server
    // sent does not reach the caller.
    case 401:
      return ErrStatusUnauthorized;
    case 404:
      return ErrStatusNotFound;
    case 400: {
      auto [texts, err] = decodeErrorPayload(resp);
      // With no readable payload there is nothing to search, so the status text is returned rather
      // than a named error that was not confirmed.
      if (err) return err;
      if (errorPayloadContains(texts, "include parameter")) return ErrInvalidIncludeValue;
      return base::Error::New(Joined(texts));
    }
    case 409: {
      // A response without a request gets an empty path, which matches none of the suffixes below
      // and so ends in the general handling after the switch.
      std::string path = resp.request ? resp.request->url.path : "";
      // The suffixes do not overlap: "actions/unlock" does not end in "actions/lock", and
      // "actions/force-unlock" does not end in "actions/unlock". The order of these tests
      // therefore does not affect the outcome. A conflict on lock has one meaning, so its body is
      // not read.
      if (EndsWith(path, "actions/lock")) return ErrWorkspaceLocked;
      if (EndsWith(path, "actions/unlock")) {
        auto [texts, err] = decodeErrorPayload(resp);
        // An unreadable payload must stop here; going on would report the workspace as already
        // unlocked without any evidence.
        if (err) return err;
        if (errorPayloadContains(texts, "is locked by Run")) return ErrWorkspaceLockedByRun;
        if (errorPayloadContains(texts, "is locked by Team")) return ErrWorkspaceLockedByTeam;
        if (errorPayloadContains(texts, "is locked by User")) return ErrWorkspaceLockedByUser;
        // A readable payload that names no holder is taken to mean there was no lock to release.
        return ErrWorkspaceNotLocked;
      }
      // Unlike a plain unlock, a forced one is not examined for who holds the lock: each conflict
      // gives the same error without reading the body.
      if (EndsWith(path, "actions/force-unlock")) return ErrWorkspaceNotLocked;
      if (EndsWith(path, "actions/safe-delete")) {
        auto [texts, err] = decodeErrorPayload(resp);
        if (err) return err;
        // The first match wins, so a payload mentioning both a lock and ongoing processing is
        // reported as locked. With neither phrase the result is that the workspace still manages
        // resources.
        if (errorPayloadContains(texts, "locked")) return ErrWorkspaceLockedCannotDelete;
        if (errorPayloadContains(texts, "being processed")) return ErrWorkspaceStillProcessing;
        return ErrWorkspaceNotSafeToDelete;
      }
      // A conflict on any other path leaves the switch and is reported with the server's own
      // texts.
      break;
    }
    default:
      break;
  }
  // Reached by codes without a case of their own, such as 422 or 500, and by conflicts on other
  // paths. Several entries become one error, separated by line breaks.
  auto [texts, err] = decodeErrorPayload(resp);
  if (err) return err;
  return base::Error::New(Joined(texts));
}

// These definitions follow the functions, but objects in one source are still initialised from top
// to bottom along with those above.
const base::Error ErrInvalidAgentID = base::Error::New("invalid value for Agent ID");
const base::Error ErrInvalidAgentTokenID = base::Error::New("invalid value for agent token ID");
const base::Error ErrAgentTokenDescription = base::Error::New("agent token description can't be blank");
const base::Error ErrInvalidMembershipIDValue = base::Error::New("invalid value for membership");
const base::Error ErrInvalidTagID = base::Error::New("invalid tag id");
const base::Error ErrInvalidEmail = base::Error::New("email is invalid");
const base::Error ErrRequiredTagID = base::Error::New("you must specify at least one tag id to remove");
const base::Error ErrRequiredTagWorkspaceID = base::Error::New("you must specify at least one workspace to add tag to");
const base::Error ErrInvalidReservedTagKeyID = base::Error::New("invalid value for reserved tag key ID");
const base::Error ErrNoDeploymentsForRerun = base::Error::New("no deployments specified for rerun");
const base::Error ErrInvalidHYOKCustomerKeyVersionID = base::Error::New("invalid value for HYOK Customer key version ID");
const base::Error ErrInvalidHYOKEncryptedDataKeyID = base::Error::New("invalid value for HYOK encrypted data key ID");
// The errors from here to the role name one split by provider: each text names the provider whose
// configuration lacks the field, so a new required field needs its own error rather than a shared
// one.
const base::Error ErrRequiredRoleARN = base::Error::New("role-arn is required for AWS OIDC configuration");
const base::Error ErrRequiredClientID = base::Error::New("client-id is required for Azure OIDC configuration");
const base::Error ErrRequiredSubscriptionID = base::Error::New("subscription-id is required for Azure OIDC configuration");
const base::Error ErrRequiredTenantID = base::Error::New("tenant-id is required for Azure OIDC configuration");
const base::Error ErrRequiredServiceAccountEmail = base::Error::New("service-account-email is required for GCP OIDC configuration");
const base::Error ErrRequiredProjectNumber = base::Error::New("project-number is required for GCP OIDC configuration");
const base::Error ErrRequiredWorkloadProviderName = base::Error::New("workload-provider-name is required for GCP OIDC configuration");
const base::Error ErrRequiredBrymmAddress = base::Error::New("address is required for Brymm OIDC configuration");
const base::Error ErrRequiredRoleName = base::Error::New("role is required for Brymm OIDC configuration");
const base::Error ErrRequiredKEKID = base::Error::New("kek-id is required for HYOK configuration");
const base::Error ErrRequiredOIDCConfiguration = base::Error::New("oidc-configuration is required for HYOK configuration");
const base::Error ErrRequiredAgentPool = base::Error::New("agent-pool is required for HYOK configuration");
const base::Error ErrRequiredKMSOptions = base::Error::New("kms-options is required for HYOK configuration");
// The key options depend on the provider: by these three texts AWS needs a key region, while GCP
// needs both a key location and a key ring ID.
const base::Error ErrRequiredKMSOptionsKeyRegion = base::Error::New("kms-options.key-region is required for HYOK configuration with AWS OIDC");
const base::Error ErrRequiredKMSOptionsKeyLocation = base::Error::New("kms-options.key-location is required for HYOK configuration with GCP OIDC");
const base::Error ErrRequiredKMSOptionsKeyRingID = base::Error::New("kms-options.key-ring-id is required for HYOK configuration with GCP OIDC");

// Turns each name and text pair of a list macro into one definition. The semicolon is part of the
// expansion, so list entries need no separator.
#define ZNE_DEFINE_ERROR(Name, Text) const base::Error Name = base::Error::New(Text);
// An error added to the list gets its definition here without further edits. A name already
// defined above, or present in both lists, would fail to compile as a redefinition.
ZNE_RUN_FAMILY_ERRORS(ZNE_DEFINE_ERROR)
#undef ZNE_DEFINE_ERROR

#define ZNE_DEFINE_ERROR(Name, Text) const base::Error Name = base::Error::New(Text);
ZNE_POLICY_FAMILY_ERRORS(ZNE_DEFINE_ERROR)
#undef ZNE_DEFINE_ERROR

}  // namespace zne
