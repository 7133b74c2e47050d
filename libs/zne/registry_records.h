// The records of the private registry's families: modules and their
// versions, module tests, no-code modules, providers with their versions
// and platforms, and GPG keys.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/zne/pagination.h"
#include "libs/zne/record_common.h"

namespace zne {

// Records of other families that these relate to.
struct Organization;
// Forward declarations are enough for these types because the records below hold them only through
// Ptr or PtrList. A member that held one by value would need the full definition included first.
struct Project;
struct Variable;
struct VCSRepo;
struct ConfigurationVersion;
struct RunVariable;

// Which registry a module, provider or key lives in: "private" (the
// organization's own) or "public" (reached through the service); empty
// names none.
using RegistryName = std::string;
// The two constants are the non-empty values a RegistryName takes. They are string views over
// literals, so they can be compared with a RegistryName directly but must be converted to assign
// to an optional text.
inline constexpr std::string_view kPrivateRegistry = "private";
inline constexpr std::string_view kPublicRegistry = "public";

// Text types whose values are the service's; passed through unchanged.
using AgentExecutionMode = std::string;
using PublishingMechanism = std::string;
using RegistryModuleStatus = std::string;
using RegistryModuleVersionStatus = std::string;
using RegistryModuleListIncludeOpt = std::string;
using RegistryNoCodeModuleIncludeOpt = std::string;
using RegistryProviderIncludeOps = std::string;
using TestRunStatus = std::string;
using TestStatus = std::string;

// Declared early because modules and no-code modules refer to each other: RegistryModule lists
// these, and the full definition further down points back to a RegistryModule.
struct RegistryNoCodeModule;

// ---- Registry modules.

// Names one module. Never sent: its members only fill paths.
struct RegistryModuleID {
  // When this is set to a valid identifier the other members are not needed to name the module.
  // Otherwise organization, name, provider and registry do so together, for example "acme",
  // "network", "aws" and "private".
  std::string ID;  // alone identifies the module when it is a valid identifier
  std::string Organization;
  std::string Name;
  std::string Provider;
  std::string Namespace;  // in the private registry, the organization's name
  // The type is written with its namespace because the member has the same name. Unqualified, the
  // name would change its meaning inside the struct, which compilers may reject; the same spelling
  // recurs throughout these records for that reason.
  zne::RegistryName RegistryName;
};

struct RegistryModulePermissions {
  // All three start as false, so a permission that decoding does not set reads as not granted.
  bool CanDelete = false, CanResync = false, CanRetry = false;
  ZN_DECLARE_FIELDS();
};
// The table ties each member to its place in the document: the first word of the tag says whether
// it is the primary id, an attribute, a relation or the links, and the second gives the wire name.
// A member added to the struct also needs an entry here, or the table does not know it.
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModulePermissions, ZN_FIELD(CanDelete, R"(jsonapi:"attr,can-delete")"),
                 ZN_FIELD(CanResync, R"(jsonapi:"attr,can-resync")"), ZN_FIELD(CanRetry, R"(jsonapi:"attr,can-retry")"))
struct TestConfig {
  // A plain bool, so a configuration without this attribute looks the same as one with tests
  // turned off. The options struct for the same settings uses OptBool, where the difference
  // matters.
  bool TestsEnabled = false;
  // Both agent settings are optional texts, which keeps "not given" apart from an empty text.
  OptText AgentExecutionMode;
  OptText AgentPoolID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, TestConfig, ZN_FIELD(TestsEnabled, R"(jsonapi:"attr,tests-enabled")"),
                 ZN_FIELD(AgentExecutionMode, R"(jsonapi:"attr,agent-execution-mode,omitempty")"),
                 ZN_FIELD(AgentPoolID, R"(jsonapi:"attr,agent-pool-id,omitempty")"))
struct RegistryModuleVersionStatuses {
  // These entries sit inside the module's version-statuses attribute and are not documents of
  // their own, so they have no primary id; the version number is what tells them apart.
  std::string Version;
  RegistryModuleVersionStatus Status;
  // A plain text, so an empty value stands both for an empty error and for none sent.
  std::string Error;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleVersionStatuses, ZN_FIELD(Version, R"(jsonapi:"attr,version")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(Error, R"(jsonapi:"attr,error")"))

struct RegistryModule {
  // The ID alone can fill RegistryModuleID::ID; Name, Provider, Namespace and RegistryName are the
  // parts of the longer way to name the same module.
  std::string ID, Name, Provider;
  zne::RegistryName RegistryName;
  std::string Namespace;
  bool NoCode = false;
  // Held by pointer, unlike the permissions of providers, so check it for null before reading a
  // flag.
  Ptr<RegistryModulePermissions> Permissions;
  zne::PublishingMechanism PublishingMechanism;
  RegistryModuleStatus Status;
  // Null when the module carries no test configuration, which is different from a configuration
  // whose TestsEnabled is false.
  Ptr<zne::TestConfig> TestConfig;
  Ptr<zne::VCSRepo> VCSRepo;
  // Short summaries held by value. The full record of one version is RegistryModuleVersion, which
  // points to its module; the module itself has no relation to those records.
  std::vector<zne::RegistryModuleVersionStatuses> VersionStatuses;
  std::string CreatedAt, UpdatedAt;  // as the service sends them
  Ptr<zne::Organization> Organization;
  // The name is singular but the member is a list, filled from the relation "no-code-modules".
  PtrList<zne::RegistryNoCodeModule> RegistryNoCodeModule;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModule, ZN_FIELD(ID, R"(jsonapi:"primary,registry-modules")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Provider, R"(jsonapi:"attr,provider")"),
                 ZN_FIELD(RegistryName, R"(jsonapi:"attr,registry-name")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"), ZN_FIELD(NoCode, R"(jsonapi:"attr,no-code")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
                 ZN_FIELD(PublishingMechanism, R"(jsonapi:"attr,publishing-mechanism")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(TestConfig, R"(jsonapi:"attr,test-config")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
                 ZN_FIELD(VersionStatuses, R"(jsonapi:"attr,version-statuses")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(RegistryNoCodeModule, R"(jsonapi:"relation,no-code-modules")"))

struct RegistryModuleVersion {
  // Source and Status belong to this one version; the module has a Status of its own with a
  // different type name, though both are plain strings to the compiler.
  std::string ID, Source;
  RegistryModuleVersionStatus Status;
  std::string Version;
  std::string CreatedAt, UpdatedAt;
  // In a JSON:API document a relation may carry just type and id, so the module's attributes can
  // be empty here although the pointer is set.
  Ptr<zne::RegistryModule> RegistryModule;
  // An open map, not named members, because the set of links is the service's choice. Look a key
  // up and handle its absence.
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleVersion,
                 ZN_FIELD(ID, R"(jsonapi:"primary,registry-module-versions")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at")"),
                 ZN_FIELD(RegistryModule, R"(jsonapi:"relation,registry-module")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))

struct Commit {
  // Date is kept as text and not parsed into base::Time, so two commits cannot be ordered by it
  // without knowing its format. The document type is the singular "commit", unlike the plural
  // names of the other records.
  std::string ID, Sha, Date, URL, Author, AuthorAvatarURL, AuthorHTMLURL, Message;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, Commit, ZN_FIELD(ID, R"(jsonapi:"primary,commit")"),
                 ZN_FIELD(Sha, R"(jsonapi:"attr,sha")"), ZN_FIELD(Date, R"(jsonapi:"attr,date")"),
                 ZN_FIELD(URL, R"(jsonapi:"attr,url")"), ZN_FIELD(Author, R"(jsonapi:"attr,author")"),
                 ZN_FIELD(AuthorAvatarURL, R"(jsonapi:"attr,author-avatar-url")"),
                 ZN_FIELD(AuthorHTMLURL, R"(jsonapi:"attr,author-html-url")"),
                 ZN_FIELD(Message, R"(jsonapi:"attr,message")"))

struct RegistryModuleList {
  // Embedded in the table and not given a key of its own, so its members count as the list's own.
  // It is a pointer: check for null before asking for further pages.
  Ptr<zne::Pagination> Pagination;
  // Holds one page of results, so its size is not the total number of modules.
  PtrList<RegistryModule> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct CommitList {
  Ptr<zne::Pagination> Pagination;
  PtrList<Commit> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, CommitList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))

// The registry's own module document (plain JSON).
struct RegistryInput {
  // These structs use json tags instead of jsonapi ones: the values sit directly in the object,
  // with no type, attributes or relations around them. Decoding them as a JSON:API document would
  // not find the members.
  std::string Name, Type, Description, Default;
  // Default is a plain text and cannot tell an empty default from a missing one, so use this flag
  // to learn whether a caller must supply the input.
  bool Required = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryInput, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Type, R"(json:"type")"), ZN_FIELD(Description, R"(json:"description")"),
                 ZN_FIELD(Default, R"(json:"default")"), ZN_FIELD(Required, R"(json:"required")"))
struct RegistryOutput {
  // An output carries neither type nor value, only its name and description.
  std::string Name, Description;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryOutput, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Description, R"(json:"description")"))
struct ProviderDependency {
  // Version is text, as it may state a constraint such as ">= 2.0" and not a single number; do not
  // parse it as a plain version without checking.
  std::string Name, Namespace, Source, Version;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, ProviderDependency, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Namespace, R"(json:"namespace")"), ZN_FIELD(Source, R"(json:"source")"),
                 ZN_FIELD(Version, R"(json:"version")"))
struct RegistryResource {
  // Name and Type together describe a resource; the same Name can appear under different types.
  std::string Name, Type;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryResource, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Type, R"(json:"type")"))
struct Root {
  // Describes one module directory with all it declares. The four element types must be defined
  // above it because they are held by value inside the vectors.
  std::string Path, Name, Readme;
  // A flag sent under its own key, not worked out from the vectors being empty.
  bool Empty = false;
  std::vector<RegistryInput> Inputs;
  std::vector<RegistryOutput> Outputs;
  // The plain JSON keys use underscores, here "provider_dependencies", where the JSON:API
  // attributes use hyphens. A hyphenated key in this table would not match the document.
  std::vector<zne::ProviderDependency> ProviderDependencies;
  std::vector<RegistryResource> Resources;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, Root, ZN_FIELD(Path, R"(json:"path")"), ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Readme, R"(json:"readme")"), ZN_FIELD(Empty, R"(json:"empty")"),
                 ZN_FIELD(Inputs, R"(json:"inputs")"), ZN_FIELD(Outputs, R"(json:"outputs")"),
                 ZN_FIELD(ProviderDependencies, R"(json:"provider_dependencies")"),
                 ZN_FIELD(Resources, R"(json:"resources")"))
struct ZarnithRegistryModule {
  // PublishedAt is text as received. Version and Provider describe the module version in this
  // document, while the vectors of similar names further down list several.
  std::string ID, Owner, Namespace, Name, Version, Provider, ProviderLogoURL, Description, Source, Tag, PublishedAt;
  // Sixty-four bits wide, so a count above 2147483647 does not overflow as it would in a 32-bit
  // int.
  int64_t Downloads = 0;
  bool Verified = false;
  // Held by value, so it exists even when the document has no "root"; its texts and vectors are
  // then empty.
  zne::Root Root;
  // Lists of plain names. To get details of another entry, ask for it separately.
  std::vector<std::string> Providers, Versions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, ZarnithRegistryModule, ZN_FIELD(ID, R"(json:"id")"),
                 ZN_FIELD(Owner, R"(json:"owner")"), ZN_FIELD(Namespace, R"(json:"namespace")"),
                 ZN_FIELD(Name, R"(json:"name")"), ZN_FIELD(Version, R"(json:"version")"),
                 ZN_FIELD(Provider, R"(json:"provider")"), ZN_FIELD(ProviderLogoURL, R"(json:"provider_logo_url")"),
                 ZN_FIELD(Description, R"(json:"description")"), ZN_FIELD(Source, R"(json:"source")"),
                 ZN_FIELD(Tag, R"(json:"tag")"), ZN_FIELD(PublishedAt, R"(json:"published_at")"),
                 ZN_FIELD(Downloads, R"(json:"downloads")"), ZN_FIELD(Verified, R"(json:"verified")"),
                 ZN_FIELD(Root, R"(json:"root")"), ZN_FIELD(Providers, R"(json:"providers")"),
                 ZN_FIELD(Versions, R"(json:"versions")"))

struct RegistryModuleListOptions {
  // Embedded so that the paging parameters stand beside the filters in one flat query and not
  // under a prefix.
  zne::ListOptions ListOptions;
  std::vector<RegistryModuleListIncludeOpt> Include;
  // Sent as "q", not under the member's name.
  std::string Search;
  std::string Provider;
  // The filters use bracketed keys. With RegistryName "private" and Provider empty the query holds
  // filter[registry_name]=private, before any escaping, and no provider filter, because omitempty
  // drops empty values.
  zne::RegistryName RegistryName;
  std::string OrganizationName;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"), ZN_FIELD(Search, R"(url:"q,omitempty")"),
                 ZN_FIELD(Provider, R"(url:"filter[provider],omitempty")"),
                 ZN_FIELD(RegistryName, R"(url:"filter[registry_name],omitempty")"),
                 ZN_FIELD(OrganizationName, R"(url:"filter[organization_name],omitempty")"))

struct RegistryModuleCreateOptions {
  // The document type comes from the tag, "registry-modules", and not from this text. The value of
  // a primary member is the document's id, so leave it empty when creating; the Type members of
  // the other request structs follow the same rule.
  std::string Type;
  // Name and Provider lack omitempty, so they take part in the document even when unset. Check
  // that both are set before sending.
  OptText Name;
  OptText Provider;
  // Left out when empty, as is Namespace. With "private" and no namespace the body holds
  // registry-name alone of the two, and the choice of default is the service's.
  zne::RegistryName RegistryName;
  std::string Namespace;
  // Three states: unset leaves the attribute out, while true and false each state a choice. A
  // plain bool with omitempty would lose an explicit false.
  OptBool NoCode;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,registry-modules")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Provider, R"(jsonapi:"attr,provider")"),
                 ZN_FIELD(RegistryName, R"(jsonapi:"attr,registry-name,omitempty")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace,omitempty")"),
                 ZN_FIELD(NoCode, R"(jsonapi:"attr,no-code,omitempty")"))
struct RegistryModuleCreateVersionOptions {
  // Empty for a new version, since its value would become the document's id.
  std::string Type;
  // Neither the version nor the commit has omitempty, so an unset one is still part of the body
  // and not silently dropped.
  OptText Version;
  OptText CommitSHA;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleCreateVersionOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,registry-module-versions")"),
                 ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(CommitSHA, R"(jsonapi:"attr,commit-sha")"))

struct RegistryModuleVCSRepoOptions {  // plain JSON
  // The one repository setting without omitempty: it names the repository, so it belongs in each
  // request.
  OptText Identifier;
  // Two ways to reach the repository are offered here, a token id and an app installation id; note
  // that the latter's key is "github-app-installation-id", far from the member's name. These keys
  // use hyphens although the struct is plain JSON.
  OptText OAuthTokenID, DisplayIdentifier, GHAInstallationID, OrganizationName, Branch;
  // Unset and false differ: unset leaves "tags" out, false asks for no tag-based publishing.
  OptBool Tags;
  OptText SourceDirectory, TagPrefix;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleVCSRepoOptions, ZN_FIELD(Identifier, R"(json:"identifier")"),
                 ZN_FIELD(OAuthTokenID, R"(json:"oauth-token-id,omitempty")"),
                 ZN_FIELD(DisplayIdentifier, R"(json:"display-identifier,omitempty")"),
                 ZN_FIELD(GHAInstallationID, R"(json:"github-app-installation-id,omitempty")"),
                 ZN_FIELD(OrganizationName, R"(json:"organization-name,omitempty")"),
                 ZN_FIELD(Branch, R"(json:"branch,omitempty")"), ZN_FIELD(Tags, R"(json:"tags,omitempty")"),
                 ZN_FIELD(SourceDirectory, R"(json:"source-directory,omitempty")"),
                 ZN_FIELD(TagPrefix, R"(json:"tag-prefix,omitempty")"))
struct RegistryModuleVCSRepoUpdateOptions {  // plain JSON
  // Holds just the settings that an update can carry; the repository's identifier and its
  // credentials are absent, so they cannot be changed through this struct. Each member is left out
  // when unset.
  OptText Branch;
  OptBool Tags;
  OptText SourceDirectory, TagPrefix;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleVCSRepoUpdateOptions,
                 ZN_FIELD(Branch, R"(json:"branch,omitempty")"), ZN_FIELD(Tags, R"(json:"tags,omitempty")"),
                 ZN_FIELD(SourceDirectory, R"(json:"source-directory,omitempty")"),
                 ZN_FIELD(TagPrefix, R"(json:"tag-prefix,omitempty")"))
struct RegistryModuleTestConfigOptions {
  // Optional here though plain in TestConfig, so an update can change the agent settings without
  // also stating whether tests are on.
  OptBool TestsEnabled;
  // OptText is not used, but the alias behind it is a std::string, so it takes the same values as
  // TestConfig::AgentExecutionMode.
  std::optional<zne::AgentExecutionMode> AgentExecutionMode;
  OptText AgentPoolID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleTestConfigOptions,
                 ZN_FIELD(TestsEnabled, R"(jsonapi:"attr,tests-enabled,omitempty")"),
                 ZN_FIELD(AgentExecutionMode, R"(jsonapi:"attr,agent-execution-mode,omitempty")"),
                 ZN_FIELD(AgentPoolID, R"(jsonapi:"attr,agent-pool-id,omitempty")"))
struct RegistryModuleCreateWithVCSConnectionOptions {
  std::string Type;
  // Has no omitempty, since a module created from a repository needs one; set the pointer and its
  // Identifier before sending.
  Ptr<RegistryModuleVCSRepoOptions> VCSRepo;
  // Optional: when unset, no initial version is named in the request.
  OptText InitialVersion;
  // A null pointer leaves out the whole test-config attribute, while a pointer to an empty struct
  // can still produce an empty one.
  Ptr<RegistryModuleTestConfigOptions> TestConfig;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleCreateWithVCSConnectionOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,registry-modules")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo")"),
                 ZN_FIELD(InitialVersion, R"(jsonapi:"attr,initial-version,omitempty")"),
                 ZN_FIELD(TestConfig, R"(jsonapi:"attr,test-config,omitempty")"))
struct RegistryModuleUpdateOptions {
  std::string Type;
  // Every attribute of an update is omitempty, so only what the caller sets is sent. With NoCode
  // set to false and both pointers null, the body carries no-code alone and says nothing about
  // tests or the repository.
  OptBool NoCode;
  Ptr<RegistryModuleTestConfigOptions> TestConfig;
  // Takes the smaller update struct and not RegistryModuleVCSRepoOptions, which keeps the
  // identifier and credentials out of an update.
  Ptr<RegistryModuleVCSRepoUpdateOptions> VCSRepo;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,registry-modules")"),
                 ZN_FIELD(NoCode, R"(jsonapi:"attr,no-code,omitempty")"),
                 ZN_FIELD(TestConfig, R"(jsonapi:"attr,test-config,omitempty")"),
                 ZN_FIELD(VCSRepo, R"(jsonapi:"attr,vcs-repo,omitempty")"))

// The identifier check that the module families share: a valid ID alone
// names the module; otherwise organization, name, provider and registry.
base::Error ValidRegistryModuleID(const RegistryModuleID& id);

// ---- Module test runs.

struct TestRunStatusTimestamps {
  // Parsed into base::Time, as the rfc3339 option in each tag says. A run need not reach all of
  // these stages, so test whether a time is set before comparing it with another.
  base::Time CanceledAt, ErroredAt, FinishedAt, ForceCanceledAt, QueuedAt, StartedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, TestRunStatusTimestamps,
                 ZN_FIELD(CanceledAt, R"(jsonapi:"attr,canceled-at,rfc3339")"),
                 ZN_FIELD(ErroredAt, R"(jsonapi:"attr,errored-at,rfc3339")"),
                 ZN_FIELD(FinishedAt, R"(jsonapi:"attr,finished-at,rfc3339")"),
                 ZN_FIELD(ForceCanceledAt, R"(jsonapi:"attr,force-canceled-at,rfc3339")"),
                 ZN_FIELD(QueuedAt, R"(jsonapi:"attr,queued-at,rfc3339")"),
                 ZN_FIELD(StartedAt, R"(jsonapi:"attr,started-at,rfc3339")"))
struct TestRun {
  std::string ID;
  // Sent as "status" and separate from TestStatus, which is sent as "test-status". Code that waits
  // for a run and code that reports on its tests must each read the right one.
  TestRunStatus Status;
  // Held by value: it is present for each run, with unset times where the service sent none.
  TestRunStatusTimestamps StatusTimestamps;
  zne::TestStatus TestStatus;
  // The counts start at zero, so zero can mean no such tests or counts not sent yet; look at the
  // statuses before drawing a conclusion.
  int TestsPassed = 0, TestsFailed = 0, TestsErrored = 0, TestsSkipped = 0;
  std::string LogReadURL;
  // The related records may hold just their ids, and either pointer may be null if the relation
  // was not sent.
  Ptr<zne::ConfigurationVersion> ConfigurationVersion;
  Ptr<zne::RegistryModule> RegistryModule;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(
    zne_registry_records, TestRun, ZN_FIELD(ID, R"(jsonapi:"primary,test-runs")"),
    ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(StatusTimestamps, R"(jsonapi:"attr,status-timestamps")"),
    ZN_FIELD(TestStatus, R"(jsonapi:"attr,test-status")"), ZN_FIELD(TestsPassed, R"(jsonapi:"attr,tests-passed")"),
    ZN_FIELD(TestsFailed, R"(jsonapi:"attr,tests-failed")"), ZN_FIELD(TestsErrored, R"(jsonapi:"attr,tests-errored")"),
    ZN_FIELD(TestsSkipped, R"(jsonapi:"attr,tests-skipped")"), ZN_FIELD(LogReadURL, R"(jsonapi:"attr,log-read-url")"),
    ZN_FIELD(ConfigurationVersion, R"(jsonapi:"relation,configuration-version")"),
    ZN_FIELD(RegistryModule, R"(jsonapi:"relation,registry-module")"))
struct TestRunList {
  // Same shape as the other lists: embedded paging that may be null, and one page of items.
  Ptr<zne::Pagination> Pagination;
  PtrList<TestRun> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, TestRunList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct TestRunListOptions {
  // Paging is all that can be asked for; there are no filters on test runs.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, TestRunListOptions, ZN_EMBED(ListOptions, ""))
struct TestRunCreateOptions {
  std::string Type;
  // An empty vector is left out, so it means that no filter is stated, not a filter that matches
  // nothing.
  std::vector<std::string> Filters;
  OptText TestDirectory;
  OptBool Verbose;
  // Optional, so an unset value is not sent as zero.
  OptInt Parallelism;
  // Sent as an attribute inside the test run, whereas the workspace options further down send
  // their variables as a relation. The element type differs too: RunVariable here, Variable there.
  PtrList<RunVariable> Variables;
  Ptr<zne::ConfigurationVersion> ConfigurationVersion;
  // Neither relation has omitempty, so a null pointer still takes part in the document. Point both
  // at records whose IDs are filled in, because a relation is made from type and id.
  Ptr<zne::RegistryModule> RegistryModule;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, TestRunCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,test-runs")"),
                 ZN_FIELD(Filters, R"(jsonapi:"attr,filters,omitempty")"),
                 ZN_FIELD(TestDirectory, R"(jsonapi:"attr,test-directory,omitempty")"),
                 ZN_FIELD(Verbose, R"(jsonapi:"attr,verbose,omitempty")"),
                 ZN_FIELD(Parallelism, R"(jsonapi:"attr,parallelism,omitempty")"),
                 ZN_FIELD(Variables, R"(jsonapi:"attr,variables,omitempty")"),
                 ZN_FIELD(ConfigurationVersion, R"(jsonapi:"relation,configuration-version")"),
                 ZN_FIELD(RegistryModule, R"(jsonapi:"relation,registry-module")"))

// ---- No-code modules.

struct NoCodeVariableOption {
  std::string Type;  // the option's document id; empty for a new option
  std::string VariableName, VariableType;
  // The allowed values are kept as text whatever VariableType says, so a number such as 3 is
  // stored as "3".
  std::vector<std::string> Options;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, NoCodeVariableOption, ZN_FIELD(Type, R"(jsonapi:"primary,variable-options")"),
                 ZN_FIELD(VariableName, R"(jsonapi:"attr,variable-name")"),
                 ZN_FIELD(VariableType, R"(jsonapi:"attr,variable-type")"),
                 ZN_FIELD(Options, R"(jsonapi:"attr,options")"))
struct RegistryNoCodeModule {
  // VersionPin is plain text; empty means that no pin is given.
  std::string ID, VersionPin;
  bool Enabled = false;
  Ptr<zne::Organization> Organization;
  Ptr<zne::RegistryModule> RegistryModule;
  // A relation and not an attribute: each option is a document with its own id, which is what lets
  // an update refer to an existing one.
  PtrList<NoCodeVariableOption> VariableOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryNoCodeModule, ZN_FIELD(ID, R"(jsonapi:"primary,no-code-modules")"),
                 ZN_FIELD(VersionPin, R"(jsonapi:"attr,version-pin")"), ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(RegistryModule, R"(jsonapi:"relation,registry-module")"),
                 ZN_FIELD(VariableOptions, R"(jsonapi:"relation,variable-options")"))
struct RegistryModuleVariable {
  // VariableType is sent as "type" here, while NoCodeVariableOption sends its member of the same
  // name as "variable-type". The two tables cannot be swapped.
  std::string ID, Name, VariableType, Description;
  // Sensitive is a mark on the variable's description; the record has no member for a value.
  bool Required = false, Sensitive = false;
  // Empty when no choices are listed for the variable.
  std::vector<std::string> Options;
  bool HasGlobal = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleVariable,
                 ZN_FIELD(ID, R"(jsonapi:"primary,registry-module-variables")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(VariableType, R"(jsonapi:"attr,type")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description")"),
                 ZN_FIELD(Required, R"(jsonapi:"attr,required")"), ZN_FIELD(Sensitive, R"(jsonapi:"attr,sensitive")"),
                 ZN_FIELD(Options, R"(jsonapi:"attr,options")"), ZN_FIELD(HasGlobal, R"(jsonapi:"attr,has-global")"))
struct RegistryModuleVariableList {
  // Items stands before Pagination, the reverse of the other lists in these records, so do not
  // fill this struct by position with code copied from them.
  PtrList<RegistryModuleVariable> Items;
  Ptr<zne::Pagination> Pagination;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryModuleVariableList, ZN_FIELD(Items, ""), ZN_EMBED(Pagination, ""))
// The answer to a workspace upgrade: attributes only, no id.
struct WorkspaceUpgrade {
  // With no primary member there is no id to keep or look up later; PlanURL is the link onward to
  // the plan.
  std::string Status, PlanURL, Message;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, WorkspaceUpgrade, ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(PlanURL, R"(jsonapi:"attr,plan-url")"), ZN_FIELD(Message, R"(jsonapi:"attr,message")"))

struct RegistryNoCodeModuleCreateOptions {
  std::string Type;
  // The module to be offered without code. The relation has no omitempty, and only a module with
  // its ID filled in can be named by it.
  Ptr<zne::RegistryModule> RegistryModule;
  // Unset leaves the choice to the service, while false explicitly creates the no-code module
  // switched off.
  OptBool Enabled;
  std::string VersionPin;
  // Leave Type empty in each entry, since the options are new at this point.
  PtrList<NoCodeVariableOption> VariableOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryNoCodeModuleCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,no-code-modules")"),
                 ZN_FIELD(RegistryModule, R"(jsonapi:"relation,registry-module")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(VersionPin, R"(jsonapi:"attr,version-pin,omitempty")"),
                 ZN_FIELD(VariableOptions, R"(jsonapi:"relation,variable-options,omitempty")"))
struct RegistryNoCodeModuleUpdateOptions {
  std::string Type;
  Ptr<zne::RegistryModule> RegistryModule;
  // An empty pin is left out of the body, so it reads as no change and not as a request to remove
  // the pin.
  std::string VersionPin;
  // An OptBool, so switching the module off with false differs from not mentioning it.
  OptBool Enabled;
  // An entry whose Type holds an id refers to an existing option, and one with an empty Type is
  // new. For example, an update can carry one entry with the id read earlier and a second with
  // none.
  PtrList<NoCodeVariableOption> VariableOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryNoCodeModuleUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,no-code-modules")"),
                 ZN_FIELD(RegistryModule, R"(jsonapi:"relation,registry-module")"),
                 ZN_FIELD(VersionPin, R"(jsonapi:"attr,version-pin,omitempty")"),
                 ZN_FIELD(Enabled, R"(jsonapi:"attr,enabled,omitempty")"),
                 ZN_FIELD(VariableOptions, R"(jsonapi:"relation,variable-options,omitempty")"))
struct RegistryNoCodeModuleCreateWorkspaceOptions {
  // The document type is "no-code-module-workspace", not that of an ordinary workspace. As in the
  // other requests, the text itself is the id and stays empty.
  std::string Type;
  // The one attribute without omitempty, as the new workspace needs a name.
  std::string Name;
  OptText Description;
  OptBool AutoApply;
  // A null project leaves the relation out instead of sending an empty one.
  Ptr<zne::Project> Project;
  // Sent as the relation "vars", so each variable travels as a document, not as part of the
  // attributes.
  PtrList<Variable> Variables;
  // Four separate optional attributes; AgentPoolID is not tied to ExecutionMode by the struct, so
  // the caller must keep the two consistent.
  OptText SourceName, SourceURL, ExecutionMode, AgentPoolID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryNoCodeModuleCreateWorkspaceOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,no-code-module-workspace")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Description, R"(jsonapi:"attr,description,omitempty")"),
                 ZN_FIELD(AutoApply, R"(jsonapi:"attr,auto-apply,omitempty")"),
                 ZN_FIELD(Project, R"(jsonapi:"relation,project,omitempty")"),
                 ZN_FIELD(Variables, R"(jsonapi:"relation,vars,omitempty")"),
                 ZN_FIELD(SourceName, R"(jsonapi:"attr,source-name,omitempty")"),
                 ZN_FIELD(SourceURL, R"(jsonapi:"attr,source-url,omitempty")"),
                 ZN_FIELD(ExecutionMode, R"(jsonapi:"attr,execution-mode,omitempty")"),
                 ZN_FIELD(AgentPoolID, R"(jsonapi:"attr,agent-pool-id,omitempty")"))
struct RegistryNoCodeModuleUpgradeWorkspaceOptions {
  // Uses the same document type as the creation of a workspace; which of the two is meant does not
  // show in the body.
  std::string Type;
  // Variables are all that an upgrade can change here; the workspace's name and settings have no
  // member.
  PtrList<Variable> Variables;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryNoCodeModuleUpgradeWorkspaceOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,no-code-module-workspace")"),
                 ZN_FIELD(Variables, R"(jsonapi:"relation,vars,omitempty")"))
// Query options without a key on Type: it is sent under its own name.
struct RegistryNoCodeModuleReadOptions {
  // With no tag there is no omitempty either, so the parameter is not dropped for being empty.
  std::string Type;
  std::vector<RegistryNoCodeModuleIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryNoCodeModuleReadOptions, ZN_FIELD(Type, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RegistryNoCodeModuleReadVariablesOptions {
  // Treated like the Type of the read options above, and the only parameter these options can
  // send.
  std::string Type;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryNoCodeModuleReadVariablesOptions, ZN_FIELD(Type, ""))

// ---- Registry providers, their versions and platforms.

struct RegistryProviderID {
  // The four parts together name one provider, and there is no shorter form with a single id as
  // modules have. The struct has no field table because it is not a document to encode.
  std::string OrganizationName;
  zne::RegistryName RegistryName;
  std::string Namespace;
  std::string Name;
};
// Adds one step to the provider's identifier by inheritance, so the provider of a version can be
// passed on without copying its parts. The conversion is silent: a function that takes
// RegistryProviderID sees the provider alone, not the version.
struct RegistryProviderVersionID : RegistryProviderID {
  std::string Version;
};
// Six parts besides the registry name's own type: for example organization "acme", registry
// "private", namespace "acme", provider "net", version "1.2.0", then "linux" and "amd64". OS and
// Arch are both needed, since a version can have several builds for one system.
struct RegistryProviderPlatformID : RegistryProviderVersionID {
  std::string OS;
  std::string Arch;
};

// Needed because the records refer to each other in both directions: a provider lists its versions
// and a version its platforms, while each of those points back to its parent.
struct RegistryProviderVersion;
struct RegistryProviderPlatform;

struct RegistryProviderPermissions {
  // False until decoding sets it, so a missing permission counts as refused.
  bool CanDelete = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderPermissions, ZN_FIELD(CanDelete, R"(jsonapi:"attr,can-delete")"))
struct RegistryProvider {
  // The times are kept as text, as in RegistryModule, and need parsing before any comparison.
  std::string ID, Name, Namespace, CreatedAt, UpdatedAt;
  zne::RegistryName RegistryName;
  // Held by value, so no null check is needed, but absent permissions and refused ones look the
  // same.
  RegistryProviderPermissions Permissions;
  Ptr<zne::Organization> Organization;
  // Asking for the relation through the Include option is the way to get more than ids for these
  // versions.
  PtrList<RegistryProviderVersion> RegistryProviderVersions;
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProvider, ZN_FIELD(ID, R"(jsonapi:"primary,registry-providers")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at")"),
                 ZN_FIELD(RegistryName, R"(jsonapi:"attr,registry-name")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(RegistryProviderVersions, R"(jsonapi:"relation,registry-provider-versions")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct RegistryProviderVersionPermissions {
  bool CanDelete = false, CanUploadAsset = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderVersionPermissions,
                 ZN_FIELD(CanDelete, R"(jsonapi:"attr,can-delete")"),
                 ZN_FIELD(CanUploadAsset, R"(jsonapi:"attr,can-upload-asset")"))
struct RegistryProviderVersion {
  // KeyID is a text attribute, not a relation to a GPGKey, so the key itself must be fetched
  // separately.
  std::string ID, Version, CreatedAt, UpdatedAt, KeyID;
  // Protocol versions as text, for example "5.0", so that no digits are lost as they could be in a
  // floating-point number.
  std::vector<std::string> Protocols;
  RegistryProviderVersionPermissions Permissions;
  // Two independent flags, since the checksum file and its signature are uploaded separately.
  // Having a version record does not mean that either file is there.
  bool ShasumsUploaded = false, ShasumsSigUploaded = false;
  Ptr<zne::RegistryProvider> RegistryProvider;
  PtrList<RegistryProviderPlatform> RegistryProviderPlatforms;
  JSONMap Links;

  // The addresses of the checksum file and of its signature, from the
  // links the service sent with the version.
  base::Result<std::string> ShasumsUploadURL() const;
  // Returns a Result because Links is an open map and may lack the entry; check for an error
  // before using the text. The signature has its own address, not one derived from that of the
  // checksum file.
  base::Result<std::string> ShasumsSigUploadURL() const;
  // The download addresses are looked up apart from the upload ones, so having one kind does not
  // promise the other.
  base::Result<std::string> ShasumsDownloadURL() const;
  base::Result<std::string> ShasumsSigDownloadURL() const;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderVersion,
                 ZN_FIELD(ID, R"(jsonapi:"primary,registry-provider-versions")"),
                 ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at")"), ZN_FIELD(KeyID, R"(jsonapi:"attr,key-id")"),
                 ZN_FIELD(Protocols, R"(jsonapi:"attr,protocols")"),
                 ZN_FIELD(Permissions, R"(jsonapi:"attr,permissions")"),
                 ZN_FIELD(ShasumsUploaded, R"(jsonapi:"attr,shasums-uploaded")"),
                 ZN_FIELD(ShasumsSigUploaded, R"(jsonapi:"attr,shasums-sig-uploaded")"),
                 ZN_FIELD(RegistryProvider, R"(jsonapi:"relation,registry-provider")"),
                 ZN_FIELD(RegistryProviderPlatforms, R"(jsonapi:"relation,platforms")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct RegistryProviderPlatform {
  // Filename and Shasum describe the binary but do not contain it; the same two values are given
  // when the platform is created.
  std::string ID, OS, Arch, Filename, Shasum;
  // Creating the platform sends no binary, so the record can exist while this is still false.
  // Check it before relying on a download.
  bool ProviderBinaryUploaded = false;
  Ptr<zne::RegistryProviderVersion> RegistryProviderVersion;
  // Links for this platform, to be looked up by key; unlike RegistryProviderVersion there are no
  // helper methods here.
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderPlatform,
                 ZN_FIELD(ID, R"(jsonapi:"primary,registry-provider-platforms")"), ZN_FIELD(OS, R"(jsonapi:"attr,os")"),
                 ZN_FIELD(Arch, R"(jsonapi:"attr,arch")"), ZN_FIELD(Filename, R"(jsonapi:"attr,filename")"),
                 ZN_FIELD(Shasum, R"(jsonapi:"attr,shasum")"),
                 ZN_FIELD(ProviderBinaryUploaded, R"(jsonapi:"attr,provider-binary-uploaded")"),
                 ZN_FIELD(RegistryProviderVersion, R"(jsonapi:"relation,registry-provider-version")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct RegistryProviderList {
  Ptr<zne::Pagination> Pagination;
  // Each item is a provider of one page, with its versions reachable through
  // RegistryProviderVersions.
  PtrList<RegistryProvider> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct RegistryProviderVersionList {
  Ptr<zne::Pagination> Pagination;
  PtrList<RegistryProviderVersion> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderVersionList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct RegistryProviderPlatformList {
  Ptr<zne::Pagination> Pagination;
  PtrList<RegistryProviderPlatform> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderPlatformList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))

struct RegistryProviderListOptions {
  // Embedded, so paging and filters form one flat query.
  zne::ListOptions ListOptions;
  zne::RegistryName RegistryName;
  // A filter on the results, separate from the organization that List receives as an argument.
  std::string OrganizationName;
  std::string Search;
  // Optional around a vector, unlike the plain vector in the read options: test that it holds a
  // value before looking at the elements.
  std::optional<std::vector<RegistryProviderIncludeOps>> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(RegistryName, R"(url:"filter[registry_name],omitempty")"),
                 ZN_FIELD(OrganizationName, R"(url:"filter[organization_name],omitempty")"),
                 ZN_FIELD(Search, R"(url:"q,omitempty")"), ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RegistryProviderReadOptions {
  // An empty vector drops the parameter, so the answer is asked for without related records.
  std::vector<RegistryProviderIncludeOps> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct RegistryProviderVersionListOptions {
  // The provider is named by the identifier passed to List, so the query needs paging alone.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderVersionListOptions, ZN_EMBED(ListOptions, ""))
struct RegistryProviderPlatformListOptions {
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderPlatformListOptions, ZN_EMBED(ListOptions, ""))

struct RegistryProviderCreateOptions {
  // Empty for a new provider, because the tag supplies the type and this value would be the id.
  std::string Type;
  // None of the attributes has omitempty, so an empty text is sent as such and not replaced by a
  // default. Fill in name, namespace and registry, and keep them equal to the identifier used for
  // later reads.
  std::string Name, Namespace;
  zne::RegistryName RegistryName;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,registry-providers")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(RegistryName, R"(jsonapi:"attr,registry-name")"))
struct RegistryProviderVersionCreateOptions {  // no primary member: the document names an empty type
  // KeyID names the signing key by text. All attributes are sent even when empty, as no tag has
  // omitempty.
  std::string Version, KeyID;
  std::vector<std::string> Protocols;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderVersionCreateOptions,
                 ZN_FIELD(Version, R"(jsonapi:"attr,version")"), ZN_FIELD(KeyID, R"(jsonapi:"attr,key-id")"),
                 ZN_FIELD(Protocols, R"(jsonapi:"attr,protocols")"))
struct RegistryProviderPlatformCreateOptions {  // no primary member, as above
  // Give the checksum and the file name of the binary that will be uploaded afterwards; the binary
  // is not part of this request.
  std::string OS, Arch, Shasum, Filename;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, RegistryProviderPlatformCreateOptions, ZN_FIELD(OS, R"(jsonapi:"attr,os")"),
                 ZN_FIELD(Arch, R"(jsonapi:"attr,arch")"), ZN_FIELD(Shasum, R"(jsonapi:"attr,shasum")"),
                 ZN_FIELD(Filename, R"(jsonapi:"attr,filename")"))

// ---- GPG keys.

struct GPGKey {
  // ID is the document's id and KeyID the key's own; GPGKeyID asks for the latter, so passing ID
  // there names the wrong thing.
  std::string ID, AsciiArmor;
  // Parsed into base::Time from iso8601 text, whereas the test run times use rfc3339. The option
  // in the tag must fit the format that the service sends.
  base::Time CreatedAt;
  std::string KeyID, Namespace, Source;
  // The only optional text in the record, so test it before use.
  OptText SourceURL;
  std::string TrustSignature;
  base::Time UpdatedAt;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, GPGKey, ZN_FIELD(ID, R"(jsonapi:"primary,gpg-keys")"),
                 ZN_FIELD(AsciiArmor, R"(jsonapi:"attr,ascii-armor")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(KeyID, R"(jsonapi:"attr,key-id")"), ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(SourceURL, R"(jsonapi:"attr,source-url")"),
                 ZN_FIELD(TrustSignature, R"(jsonapi:"attr,trust-signature")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"))
struct GPGKeyID {
  // Keys are named by registry and namespace, with no organization member. All three parts are
  // needed, for example "private", "acme" and the key's id.
  zne::RegistryName RegistryName;
  std::string Namespace;
  std::string KeyID;
};
struct GPGKeyList {
  Ptr<zne::Pagination> Pagination;
  PtrList<GPGKey> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, GPGKeyList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct GPGKeyListOptions {
  zne::ListOptions ListOptions;
  // With "acme" and "beta" the query carries filter[namespace]=acme,beta, before any escaping.
  // There is no omitempty here, unlike the filters of the other list options, so supply at least
  // one name.
  std::vector<std::string> Namespaces;  // one parameter, the names joined by commas
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, GPGKeyListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Namespaces, R"(url:"filter[namespace]")"))
struct GPGKeyCreateOptions {
  std::string Type;
  // AsciiArmor holds the key's text form, line breaks included; pass it on unchanged, since
  // altering the armor can make the key unreadable.
  std::string Namespace, AsciiArmor;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, GPGKeyCreateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,gpg-keys")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(AsciiArmor, R"(jsonapi:"attr,ascii-armor")"))
struct GPGKeyUpdateOptions {
  // The key to change is named by a GPGKeyID with its current namespace, not by this member, which
  // stays empty. After the update, later calls must use the new namespace in that identifier.
  std::string Type;
  std::string Namespace;  // the key's new namespace
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_registry_records, GPGKeyUpdateOptions, ZN_FIELD(Type, R"(jsonapi:"primary,gpg-keys")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"))

}  // namespace zne
