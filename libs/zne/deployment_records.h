// The records of the stack configuration and deployment families (groups,
// runs, steps and states) and of the OIDC and customer key (HYOK)
// configurations.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "libs/base/json/fields.h"
#include "libs/base/time/time.h"
#include "libs/zne/pagination.h"
#include "libs/zne/record_common.h"

namespace zne {

// Declared further down; records before them relate to them.
struct StackDeploymentStep;
// Declared early because records hold each other through Ptr before the full type is known;
// HYOKCustomerKeyVersion and HYOKConfiguration even point at one another, so no order of
// definitions would do without this.
struct StackDeploymentGroup;
struct HYOKConfiguration;

// Records of other families that these relate to.
struct Stack;
// Code that looks inside one of these needs the header that defines it; here they are named as Ptr
// targets and nothing more.
struct AgentPool;
struct User;
struct Organization;

// ---- Stack configurations and their diagnostics.

using StackConfigurationStatus = std::string;
// Statuses are plain strings, so a value without a constant here is still kept as received.
// Compare a constant with a std::string, as with the Status member: == between two const char*
// values compares addresses, not text.
inline constexpr const char* kStackConfigurationCompleted = "completed";
inline constexpr const char* kStackConfigurationFailed = "failed";

// Used in the "components" attribute of both StackConfiguration and StackState, so a change to
// these keys affects the reading of both.
struct StackComponent {  // plain JSON keys inside "components"
  std::string Name, Correlator;
  bool Expanded = false, Removed = false;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackComponent, ZN_FIELD(Name, R"(json:"name")"),
                 ZN_FIELD(Correlator, R"(json:"correlator")"), ZN_FIELD(Expanded, R"(json:"expanded")"),
                 ZN_FIELD(Removed, R"(json:"removed")"))
struct IngressAttributes {
  // The commit or pull request that a configuration came from. The pull request members mean
  // something when IsPullRequest is true; otherwise expect their defaults, such as number 0 and
  // empty text.
  std::string ID, Branch, CloneURL, CommitMessage, CommitSHA, CommitURL, CompareURL, Identifier;
  bool IsPullRequest = false, OnDefaultBranch = false;
  int PullRequestNumber = 0;
  std::string PullRequestURL, PullRequestTitle, PullRequestBody, Tag, SenderUsername, SenderAvatarURL, SenderHTMLURL;
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
// In these tables the first word of a jsonapi tag says where a member lives in the document:
// "primary" is the identifier together with the resource type, "attr" an attribute, "relation" a
// link to another resource, and "links" the links object. The name after it must match the
// service's spelling exactly, so OnDefaultBranch is found under "on-default-branch".
ZN_DEFINE_FIELDS(
    zne_deployment_records, IngressAttributes, ZN_FIELD(ID, R"(jsonapi:"primary,ingress-attributes")"),
    ZN_FIELD(Branch, R"(jsonapi:"attr,branch")"), ZN_FIELD(CloneURL, R"(jsonapi:"attr,clone-url")"),
    ZN_FIELD(CommitMessage, R"(jsonapi:"attr,commit-message")"), ZN_FIELD(CommitSHA, R"(jsonapi:"attr,commit-sha")"),
    ZN_FIELD(CommitURL, R"(jsonapi:"attr,commit-url")"), ZN_FIELD(CompareURL, R"(jsonapi:"attr,compare-url")"),
    ZN_FIELD(Identifier, R"(jsonapi:"attr,identifier")"), ZN_FIELD(IsPullRequest, R"(jsonapi:"attr,is-pull-request")"),
    ZN_FIELD(OnDefaultBranch, R"(jsonapi:"attr,on-default-branch")"),
    ZN_FIELD(PullRequestNumber, R"(jsonapi:"attr,pull-request-number")"),
    ZN_FIELD(PullRequestURL, R"(jsonapi:"attr,pull-request-url")"),
    ZN_FIELD(PullRequestTitle, R"(jsonapi:"attr,pull-request-title")"),
    ZN_FIELD(PullRequestBody, R"(jsonapi:"attr,pull-request-body")"), ZN_FIELD(Tag, R"(jsonapi:"attr,tag")"),
    ZN_FIELD(SenderUsername, R"(jsonapi:"attr,sender-username")"),
    ZN_FIELD(SenderAvatarURL, R"(jsonapi:"attr,sender-avatar-url")"),
    ZN_FIELD(SenderHTMLURL, R"(jsonapi:"attr,sender-html-url")"), ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))
struct StackConfiguration {
  std::string ID;
  StackConfigurationStatus Status;
  int SequenceNumber = 0;
  std::vector<StackComponent> Components;
  std::string PreparingEventStreamURL;
  // A plain Time has no separate state for a missing value; StackDiagnostic uses optional times
  // where that difference matters.
  base::Time CreatedAt, UpdatedAt;
  bool Speculative = false;
  // The member has the same name as its type, so the type is written with zne:: in front. Without
  // it, the name Stack would change its meaning inside the struct, which C++ does not allow. The
  // same form is used for such members throughout.
  Ptr<zne::Stack> Stack;
  Ptr<zne::IngressAttributes> IngressAttributes;
  ZN_DECLARE_FIELDS();
};
// Times carry the iso8601 option so that they are exchanged as text such as
// "2024-01-02T03:04:05Z"; a new time member needs it too.
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfiguration, ZN_FIELD(ID, R"(jsonapi:"primary,stack-configurations")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(SequenceNumber, R"(jsonapi:"attr,sequence-number")"),
                 ZN_FIELD(Components, R"(jsonapi:"attr,components")"),
                 ZN_FIELD(PreparingEventStreamURL, R"(jsonapi:"attr,preparing-event-stream-url")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Speculative, R"(jsonapi:"attr,speculative")"), ZN_FIELD(Stack, R"(jsonapi:"relation,stack")"),
                 ZN_FIELD(IngressAttributes, R"(jsonapi:"relation,ingress-attributes")"))
struct StackConfigurationList {
  // The shape shared by the paged lists here: the page details are embedded and Items holds the
  // records. Neither has a name in its tag, because they stand for the document's own paging and
  // data parts and not for attributes.
  Ptr<zne::Pagination> Pagination;
  PtrList<StackConfiguration> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct StackConfigurationListOptions {
  // Six other list options further down are aliases of this type, for configuration summaries,
  // deployments, groups, group summaries, steps and states. A member added here becomes a query
  // parameter of all of them; an operation that needs its own parameter needs its own struct, as
  // StackDeploymentRunListOptions has.
  zne::ListOptions ListOptions;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationListOptions, ZN_EMBED(ListOptions, ""))
struct CreateStackConfigurationOptions {  // no primary member: an empty type
  // An empty list is left out of the request, so it cannot be told from a list that was never set.
  std::vector<std::string> SelectedDeployments;
  // Goes out as "speculative", without the Enabled of the member name. OptBool keeps "not set",
  // which is left out, apart from an explicit false.
  OptBool SpeculativeEnabled;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, CreateStackConfigurationOptions,
                 ZN_FIELD(SelectedDeployments, R"(jsonapi:"attr,selected-deployments,omitempty")"),
                 ZN_FIELD(SpeculativeEnabled, R"(jsonapi:"attr,speculative,omitempty")"))
struct StackConfigurationSummary {
  // A separate resource type from StackConfiguration, with its own type name in the primary tag,
  // so a document of one is not a document of the other.
  std::string ID, Status;
  int SequenceNumber = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationSummary,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-configuration-summaries")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(SequenceNumber, R"(jsonapi:"attr,sequence-number")"))
struct StackConfigurationSummaryList {
  Ptr<zne::Pagination> Pagination;
  PtrList<StackConfigurationSummary> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackConfigurationSummaryList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
using StackConfigurationSummaryListOptions = StackConfigurationListOptions;

// The upload-address answer (plain JSON); the address is absent or null
// while the service has none yet.
struct UploadURLData {
  OptText SourceUploadURL;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, UploadURLData, ZN_FIELD(SourceUploadURL, R"(json:"source-upload-url")"))
struct UploadURLResponse {
  // The outer object of the same answer. In {"data":{"source-upload-url":"u"}} this struct takes
  // "data" and UploadURLData takes the address inside it. The tags are json, not jsonapi, because
  // "data" here has no type, identifier or attributes.
  UploadURLData Data;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, UploadURLResponse, ZN_FIELD(Data, R"(json:"data")"))

struct DiagnosticPos {
  // A value nested inside a diagnostic, not a resource: it has no primary member and so no
  // identifier of its own. A position that was not given reads as 0 in all three members.
  int Line = 0, Column = 0, Byte = 0;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, DiagnosticPos, ZN_FIELD(Line, R"(jsonapi:"attr,line")"),
                 ZN_FIELD(Column, R"(jsonapi:"attr,column")"), ZN_FIELD(Byte, R"(jsonapi:"attr,byte")"))
struct DiagnosticRange {
  // Start and End are held by value, so they exist whenever the range does. Whether there is a
  // range at all is told by the Ptr in StackDiagnosticSummary.
  std::string Filename, Source;
  DiagnosticPos Start, End;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, DiagnosticRange, ZN_FIELD(Filename, R"(jsonapi:"attr,filename")"),
                 ZN_FIELD(Source, R"(jsonapi:"attr,source")"), ZN_FIELD(Start, R"(jsonapi:"attr,start")"),
                 ZN_FIELD(End, R"(jsonapi:"attr,end")"))
struct DiagnosticSnippet {
  std::string Code;
  std::vector<std::string> Values;
  // Optional text, so a snippet without a context can be told from one whose context is empty.
  OptText Context;
  int StartLine = 0, HighlightEndOffset = 0, HighlightStartOffset = 0;
  ZN_DECLARE_FIELDS();
};
// The line and offset names are spelled with underscores, unlike the hyphens used in the rest of
// these records. Turning them into hyphens for the sake of uniformity would stop the values from
// being found. The two offsets are also easy to swap, since the end is listed before the start.
ZN_DEFINE_FIELDS(zne_deployment_records, DiagnosticSnippet, ZN_FIELD(Code, R"(jsonapi:"attr,code")"),
                 ZN_FIELD(Values, R"(jsonapi:"attr,values")"), ZN_FIELD(Context, R"(jsonapi:"attr,context")"),
                 ZN_FIELD(StartLine, R"(jsonapi:"attr,start_line")"),
                 ZN_FIELD(HighlightEndOffset, R"(jsonapi:"attr,highlight_end_offset")"),
                 ZN_FIELD(HighlightStartOffset, R"(jsonapi:"attr,highlight_start_offset")"))
struct StackDiagnosticSummary {
  std::string Severity, Summary, Detail;
  // Range and Snippet are pointers and may be null for a diagnostic that is not tied to a place in
  // the source; check them before use.
  Ptr<DiagnosticRange> Range;
  std::string Origin;
  Ptr<DiagnosticSnippet> Snippet;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDiagnosticSummary, ZN_FIELD(Severity, R"(jsonapi:"attr,severity")"),
                 ZN_FIELD(Summary, R"(jsonapi:"attr,summary")"), ZN_FIELD(Detail, R"(jsonapi:"attr,detail")"),
                 ZN_FIELD(Range, R"(jsonapi:"attr,range")"), ZN_FIELD(Origin, R"(jsonapi:"attr,origin")"),
                 ZN_FIELD(Snippet, R"(jsonapi:"attr,snippet")"))
struct StackDeploymentStep;
// Carries a severity, summary and detail of its own, and in Diags a list of entries that each have
// theirs, so code that reports a diagnostic has to decide which level it shows.
struct StackDiagnostic {
  std::string ID, Severity, Summary, Detail;
  std::vector<StackDiagnosticSummary> Diags;
  bool Acknowledged = false;
  // Optional because a diagnostic that nobody has acknowledged has no such time. Test for a value
  // before reading it; Acknowledged is a separate attribute and does not guarantee one.
  std::optional<base::Time> AcknowledgedAt, CreatedAt;
  // The step type is defined further down, so at this point it is just a declared name; that is
  // enough for a Ptr.
  Ptr<zne::StackDeploymentStep> StackDeploymentStep;
  Ptr<zne::StackConfiguration> StackConfiguration;
  Ptr<zne::User> AcknowledgedBy;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDiagnostic, ZN_FIELD(ID, R"(jsonapi:"primary,stack-diagnostics")"),
                 ZN_FIELD(Severity, R"(jsonapi:"attr,severity")"), ZN_FIELD(Summary, R"(jsonapi:"attr,summary")"),
                 ZN_FIELD(Detail, R"(jsonapi:"attr,detail")"), ZN_FIELD(Diags, R"(jsonapi:"attr,diags")"),
                 ZN_FIELD(Acknowledged, R"(jsonapi:"attr,acknowledged")"),
                 ZN_FIELD(AcknowledgedAt, R"(jsonapi:"attr,acknowledged-at,iso8601")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(StackDeploymentStep, R"(jsonapi:"relation,stack-deployment-step")"),
                 ZN_FIELD(StackConfiguration, R"(jsonapi:"relation,stack-configuration")"),
                 ZN_FIELD(AcknowledgedBy, R"(jsonapi:"relation,acknowledged-by")"))
struct StackDiagnosticsList {  // diagnostics lists carry no pagination
  // With no page details there is nothing to ask for a next page with: callers take Items as the
  // whole answer.
  PtrList<StackDiagnostic> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDiagnosticsList, ZN_FIELD(Items, ""))

// ---- Stack deployments, groups, runs, steps and states.

using DeploymentGroupStatus = std::string;
using DeploymentRunStatus = std::string;
using DeploymentStepStatus = std::string;
using SDRIncludeOpt = std::string;
// A value for the Include lists of the run options below. Its text is the name of the run's
// relation to its group, so the two have to stay equal.
inline constexpr const char* kSDRDeploymentGroup = "stack-deployment-group";
using StackDeploymentStepArtifactType = std::string;

struct StackDeploymentGroup;
// The deployment records point upwards: a step to its run, a run to its group, a group to its
// configuration. To get from a step to its configuration, follow StackDeploymentRun,
// StackDeploymentGroup and StackConfiguration, checking each pointer for null. No member leads the
// other way, so children are found through the list records.
struct StackDeploymentRun {
  std::string ID;
  DeploymentRunStatus Status;
  base::Time CreatedAt, UpdatedAt;
  // In JSON:API a relation by itself carries just a type and an identifier. The group's name and
  // status come along when the request's Include names kSDRDeploymentGroup, so do not take empty
  // members here as the group's real values.
  Ptr<zne::StackDeploymentGroup> StackDeploymentGroup;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentRun, ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-runs")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(StackDeploymentGroup, R"(jsonapi:"relation,stack-deployment-group")"))
struct StackDeployment {
  std::string ID, Name;
  Ptr<zne::Stack> Stack;
  // Null when the answer names no run, as can be expected of a deployment that has not run yet.
  Ptr<StackDeploymentRun> LatestDeploymentRun;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeployment, ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployments")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Stack, R"(jsonapi:"relation,stack")"),
                 ZN_FIELD(LatestDeploymentRun, R"(jsonapi:"relation,latest-deployment-run")"))
struct StackDeploymentGroup {
  // Defined after the run that points to it, which is why the type is declared ahead of
  // StackDeploymentRun.
  std::string ID, Name;
  DeploymentGroupStatus Status;
  base::Time CreatedAt, UpdatedAt;
  Ptr<zne::StackConfiguration> StackConfiguration;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentGroup,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-groups")"), ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(StackConfiguration, R"(jsonapi:"relation,stack-configuration")"))
struct StackDeploymentGroupStatusCounts {
  // One counter for each status, starting at 0, so a status that is missing from the answer counts
  // as none.
  int Pending = 0, PreDeploying = 0, PreDeployingPendingOperator = 0, AcquiringLock = 0, Deploying = 0, Succeeded = 0,
      Failed = 0, Abandoned = 0;
  ZN_DECLARE_FIELDS();
};
// PreDeployingPendingOperator is read from "pending-operator", which is shorter than the member
// name. It is a separate count from "pending", which goes to Pending.
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentGroupStatusCounts,
                 ZN_FIELD(Pending, R"(jsonapi:"attr,pending")"),
                 ZN_FIELD(PreDeploying, R"(jsonapi:"attr,pre-deploying")"),
                 ZN_FIELD(PreDeployingPendingOperator, R"(jsonapi:"attr,pending-operator")"),
                 ZN_FIELD(AcquiringLock, R"(jsonapi:"attr,acquiring-lock")"),
                 ZN_FIELD(Deploying, R"(jsonapi:"attr,deploying")"), ZN_FIELD(Succeeded, R"(jsonapi:"attr,succeeded")"),
                 ZN_FIELD(Failed, R"(jsonapi:"attr,failed")"), ZN_FIELD(Abandoned, R"(jsonapi:"attr,abandoned")"))
struct StackDeploymentGroupSummary {
  // ID identifies the summary resource. The group itself is a resource of another type, and its
  // identifier is found through StackDeploymentGroup.
  std::string ID, Name, Status;
  // A nested object held as an attribute, not a relation: its numbers arrive with the summary and
  // need no include. Check for null before reading a count.
  Ptr<StackDeploymentGroupStatusCounts> StatusCounts;
  Ptr<zne::StackDeploymentGroup> StackDeploymentGroup;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentGroupSummary,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-group-summaries")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(StatusCounts, R"(jsonapi:"attr,status-counts")"),
                 ZN_FIELD(StackDeploymentGroup, R"(jsonapi:"relation,stack-deployment-group")"))
struct StackDeploymentStep {
  // The lowest level of the chain: it knows its run, and through it the group and the
  // configuration.
  std::string ID;
  DeploymentStepStatus Status;
  std::string OperationType;
  base::Time CreatedAt, UpdatedAt;
  // Addresses that come with the step sit in the document's links object, outside its attributes,
  // so they are kept as a map and looked up by key.
  JSONMap Links;
  Ptr<zne::StackDeploymentRun> StackDeploymentRun;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentStep,
                 ZN_FIELD(ID, R"(jsonapi:"primary,stack-deployment-steps")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(OperationType, R"(jsonapi:"attr,operation-type")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(UpdatedAt, R"(jsonapi:"attr,updated-at,iso8601")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"),
                 ZN_FIELD(StackDeploymentRun, R"(jsonapi:"relation,stack-deployment-run")"))
struct StackState {
  // Deployment is a plain text attribute here, not a pointer to a StackDeployment; the related
  // records are the stack and the run.
  std::string ID;
  int Generation = 0;
  std::string Status, Deployment;
  std::vector<StackComponent> Components;
  // Says whether this state is the one in force. Generation is an ordinary number and does not
  // answer that by itself.
  bool IsCurrent = false;
  int ResourceInstanceCount = 0;
  Ptr<zne::Stack> Stack;
  Ptr<zne::StackDeploymentRun> StackDeploymentRun;
  JSONMap Links;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackState, ZN_FIELD(ID, R"(jsonapi:"primary,stack-states")"),
                 ZN_FIELD(Generation, R"(jsonapi:"attr,generation")"), ZN_FIELD(Status, R"(jsonapi:"attr,status")"),
                 ZN_FIELD(Deployment, R"(jsonapi:"attr,deployment")"),
                 ZN_FIELD(Components, R"(jsonapi:"attr,components")"),
                 ZN_FIELD(IsCurrent, R"(jsonapi:"attr,is-current")"),
                 ZN_FIELD(ResourceInstanceCount, R"(jsonapi:"attr,resource-instance-count")"),
                 ZN_FIELD(Stack, R"(jsonapi:"relation,stack")"),
                 ZN_FIELD(StackDeploymentRun, R"(jsonapi:"relation,stack-deployment-run")"),
                 ZN_FIELD(Links, R"(jsonapi:"links,omitempty")"))

#define ZNE_LIST_RECORD(List, Item)  \
  struct List {                      \
    Ptr<zne::Pagination> Pagination; \
    PtrList<Item> Items;             \
    ZN_DECLARE_FIELDS();             \
  };                                 \
  ZN_DEFINE_FIELDS(zne_deployment_records, List, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
ZNE_LIST_RECORD(StackDeploymentList, StackDeployment)
ZNE_LIST_RECORD(StackDeploymentGroupList, StackDeploymentGroup)
ZNE_LIST_RECORD(StackDeploymentGroupSummaryList, StackDeploymentGroupSummary)
ZNE_LIST_RECORD(StackDeploymentRunList, StackDeploymentRun)
ZNE_LIST_RECORD(StackDeploymentStepList, StackDeploymentStep)
ZNE_LIST_RECORD(StackStateList, StackState)
#undef ZNE_LIST_RECORD

using StackDeploymentListOptions = StackConfigurationListOptions;
using StackDeploymentGroupListOptions = StackConfigurationListOptions;
using StackDeploymentGroupSummaryListOptions = StackConfigurationListOptions;
using StackDeploymentStepsListOptions = StackConfigurationListOptions;
using StackStateListOptions = StackConfigurationListOptions;
// A struct of its own, not an alias like the other list options of this family, because it also
// carries Include.
struct StackDeploymentRunListOptions {
  zne::ListOptions ListOptions;
  std::vector<SDRIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentRunListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct StackDeploymentRunReadOptions {
  // The same Include as in the list options but without paging, since a read returns a single run.
  // An empty list leaves the parameter out.
  std::vector<SDRIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, StackDeploymentRunReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct StackDeploymentGroupRerunOptions {
  // What the caller fills in. There is no field table, so this struct cannot be encoded as it
  // stands; its names are first put into DeploymentQueryParams.
  std::vector<std::string> Deployments;  // joined into one query value
};
struct DeploymentQueryParams {
  std::string Deployments;
  ZN_DECLARE_FIELDS();
};
// The tag has no omitempty, unlike the Include parameters, so "deployments" is part of the query
// even when its text is empty.
ZN_DEFINE_FIELDS(zne_deployment_records, DeploymentQueryParams, ZN_FIELD(Deployments, R"(url:"deployments")"))

// ---- OIDC and customer key (HYOK) configurations.

struct AWSOIDCConfiguration {
  // The four OIDC records share one pattern: an identifier, the provider's own settings and the
  // organization. The organization is found in these records alone; the create and update options
  // have no member for it.
  std::string ID, RoleARN;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AWSOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,aws-oidc-configurations")"),
                 ZN_FIELD(RoleARN, R"(jsonapi:"attr,role-arn")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct AzureOIDCConfiguration {
  std::string ID, ClientID, SubscriptionID, TenantID;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AzureOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,azure-oidc-configurations")"),
                 ZN_FIELD(ClientID, R"(jsonapi:"attr,client-id")"),
                 ZN_FIELD(SubscriptionID, R"(jsonapi:"attr,subscription-id")"),
                 ZN_FIELD(TenantID, R"(jsonapi:"attr,tenant-id")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct GCPOIDCConfiguration {
  // ProjectNumber is text despite its name, so leading zeros and long numbers survive unchanged.
  std::string ID, ServiceAccountEmail, ProjectNumber, WorkloadProviderName;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, GCPOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,gcp-oidc-configurations")"),
                 ZN_FIELD(ServiceAccountEmail, R"(jsonapi:"attr,service-account-email")"),
                 ZN_FIELD(ProjectNumber, R"(jsonapi:"attr,project-number")"),
                 ZN_FIELD(WorkloadProviderName, R"(jsonapi:"attr,workload-provider-name")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))
struct BrymmOIDCConfiguration {
  std::string ID, Address, RoleName, Namespace, JWTAuthPath, TLSCACertificate;
  Ptr<zne::Organization> Organization;
  ZN_DECLARE_FIELDS();
};
// Three members go by other names on the wire: RoleName is "role", JWTAuthPath is "auth-path" and
// TLSCACertificate is "encoded-cacert". The create and update options below use the same names and
// must be kept in step with this table.
ZN_DEFINE_FIELDS(zne_deployment_records, BrymmOIDCConfiguration,
                 ZN_FIELD(ID, R"(jsonapi:"primary,brymm-oidc-configurations")"),
                 ZN_FIELD(Address, R"(jsonapi:"attr,address")"), ZN_FIELD(RoleName, R"(jsonapi:"attr,role")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(JWTAuthPath, R"(jsonapi:"attr,auth-path")"),
                 ZN_FIELD(TLSCACertificate, R"(jsonapi:"attr,encoded-cacert")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"))

struct AWSOIDCConfigurationCreateOptions {
  // The primary tag on Type gives the request its resource type; a record without such a member
  // would be sent with an empty type, as CreateStackConfigurationOptions is. This struct also
  // serves updates, and role-arn has no omitempty, so an update has to carry the full ARN even if
  // it has not changed.
  std::string Type, RoleARN;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AWSOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,aws-oidc-configurations")"),
                 ZN_FIELD(RoleARN, R"(jsonapi:"attr,role-arn")"))
using AWSOIDCConfigurationUpdateOptions = AWSOIDCConfigurationCreateOptions;
struct AzureOIDCConfigurationCreateOptions {
  // Plain strings without omitempty: all three are part of a create request, and one left empty
  // goes out as empty text.
  std::string Type, ClientID, SubscriptionID, TenantID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AzureOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,azure-oidc-configurations")"),
                 ZN_FIELD(ClientID, R"(jsonapi:"attr,client-id")"),
                 ZN_FIELD(SubscriptionID, R"(jsonapi:"attr,subscription-id")"),
                 ZN_FIELD(TenantID, R"(jsonapi:"attr,tenant-id")"))
struct AzureOIDCConfigurationUpdateOptions {
  std::string Type;
  // Optional text with omitempty, so an update names just what it changes. With TenantID alone
  // set, the request holds "tenant-id" and neither of the other two.
  OptText ClientID, SubscriptionID, TenantID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, AzureOIDCConfigurationUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,azure-oidc-configurations")"),
                 ZN_FIELD(ClientID, R"(jsonapi:"attr,client-id,omitempty")"),
                 ZN_FIELD(SubscriptionID, R"(jsonapi:"attr,subscription-id,omitempty")"),
                 ZN_FIELD(TenantID, R"(jsonapi:"attr,tenant-id,omitempty")"))
struct GCPOIDCConfigurationCreateOptions {
  // As for Azure, a create request carries all of its settings, set or not.
  std::string Type, ServiceAccountEmail, ProjectNumber, WorkloadProviderName;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, GCPOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,gcp-oidc-configurations")"),
                 ZN_FIELD(ServiceAccountEmail, R"(jsonapi:"attr,service-account-email")"),
                 ZN_FIELD(ProjectNumber, R"(jsonapi:"attr,project-number")"),
                 ZN_FIELD(WorkloadProviderName, R"(jsonapi:"attr,workload-provider-name")"))
struct GCPOIDCConfigurationUpdateOptions {
  std::string Type;
  // Members left unset are absent from the request, unlike the plain strings of the create
  // options.
  OptText ServiceAccountEmail, ProjectNumber, WorkloadProviderName;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, GCPOIDCConfigurationUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,gcp-oidc-configurations")"),
                 ZN_FIELD(ServiceAccountEmail, R"(jsonapi:"attr,service-account-email,omitempty")"),
                 ZN_FIELD(ProjectNumber, R"(jsonapi:"attr,project-number,omitempty")"),
                 ZN_FIELD(WorkloadProviderName, R"(jsonapi:"attr,workload-provider-name,omitempty")"))
struct BrymmOIDCConfigurationCreateOptions {
  // Namespace and TLSCACertificate are sent even when empty, because their tags have no omitempty.
  std::string Type, Address, RoleName, Namespace, JWTAuthPath, TLSCACertificate;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, BrymmOIDCConfigurationCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,brymm-oidc-configurations")"),
                 ZN_FIELD(Address, R"(jsonapi:"attr,address")"), ZN_FIELD(RoleName, R"(jsonapi:"attr,role")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace")"),
                 ZN_FIELD(JWTAuthPath, R"(jsonapi:"attr,auth-path")"),
                 ZN_FIELD(TLSCACertificate, R"(jsonapi:"attr,encoded-cacert")"))
struct BrymmOIDCConfigurationUpdateOptions {
  std::string Type;
  // The same settings as in the create options, each one optional. A setting added there needs its
  // counterpart here, or it could not be changed later.
  OptText Address, RoleName, Namespace, JWTAuthPath, TLSCACertificate;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, BrymmOIDCConfigurationUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,brymm-oidc-configurations")"),
                 ZN_FIELD(Address, R"(jsonapi:"attr,address,omitempty")"),
                 ZN_FIELD(RoleName, R"(jsonapi:"attr,role,omitempty")"),
                 ZN_FIELD(Namespace, R"(jsonapi:"attr,namespace,omitempty")"),
                 ZN_FIELD(JWTAuthPath, R"(jsonapi:"attr,auth-path,omitempty")"),
                 ZN_FIELD(TLSCACertificate, R"(jsonapi:"attr,encoded-cacert,omitempty")"))

// The OIDC configuration of a HYOK configuration: at most one kind; the
// first one set, in this order, is the one sent.
struct OIDCConfigurationTypeChoice {
  // The order of these members carries meaning. With both AWS and Azure set, AWS is sent, since it
  // comes first; with GCP and Azure set, GCP is sent. Keep the field table below in the same
  // order.
  Ptr<zne::AWSOIDCConfiguration> AWSOIDCConfiguration;
  Ptr<zne::GCPOIDCConfiguration> GCPOIDCConfiguration;
  Ptr<zne::AzureOIDCConfiguration> AzureOIDCConfiguration;
  Ptr<zne::BrymmOIDCConfiguration> BrymmOIDCConfiguration;
  ZN_DECLARE_FIELDS();
};
// The tags are empty because none of these names appears in a document: the relation's name is
// given where the choice is used, and the resource type in each configuration's own primary tag
// tells the kinds apart.
ZN_DEFINE_FIELDS(zne_deployment_records, OIDCConfigurationTypeChoice, ZN_FIELD(AWSOIDCConfiguration, ""),
                 ZN_FIELD(GCPOIDCConfiguration, ""), ZN_FIELD(AzureOIDCConfiguration, ""),
                 ZN_FIELD(BrymmOIDCConfiguration, ""))

using HYOKConfigurationStatus = std::string;
using HYOKKeyVersionStatus = std::string;
using HYOKConfigurationsIncludeOpt = std::string;

struct KMSOptions {
  // Each setting is left out when empty, so a caller fills in those that its key service uses. As
  // plain strings they have no way to say "set to empty", so an update cannot clear one through
  // this record.
  std::string KeyRegion, KeyLocation, KeyRingID;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, KMSOptions, ZN_FIELD(KeyRegion, R"(jsonapi:"attr,key-region,omitempty")"),
                 ZN_FIELD(KeyLocation, R"(jsonapi:"attr,key-location,omitempty")"),
                 ZN_FIELD(KeyRingID, R"(jsonapi:"attr,key-ring-id,omitempty")"))
struct HYOKCustomerKeyVersion {
  // ID identifies the record, while KeyVersion is the text that names the key's version; do not
  // use one in place of the other.
  std::string ID, KeyVersion;
  base::Time CreatedAt;
  HYOKKeyVersionStatus Status;
  int WorkspacesSecured = 0;
  std::string Error;
  // Points back to the configuration whose KeyVersions may list this record. Code that walks these
  // records should follow one direction, or it can go round in a circle.
  Ptr<zne::HYOKConfiguration> HYOKConfiguration;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(
    zne_deployment_records, HYOKCustomerKeyVersion, ZN_FIELD(ID, R"(jsonapi:"primary,hyok-customer-key-versions")"),
    ZN_FIELD(KeyVersion, R"(jsonapi:"attr,key-version")"), ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
    ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(WorkspacesSecured, R"(jsonapi:"attr,workspaces-secured")"),
    ZN_FIELD(Error, R"(jsonapi:"attr,error")"), ZN_FIELD(HYOKConfiguration, R"(jsonapi:"relation,hyok-configuration")"))
struct HYOKConfiguration {
  // ID identifies this configuration and KEKID the customer's key; requests about the
  // configuration take the former.
  std::string ID, KEKID;
  Ptr<zne::KMSOptions> KMSOptions;
  std::string Name;
  bool Primary = false;
  HYOKConfigurationStatus Status;
  // Optional, so no error can be told from an empty one. The Error of HYOKCustomerKeyVersion is a
  // plain string and does not make that difference.
  OptText Error;
  Ptr<zne::Organization> Organization;
  Ptr<OIDCConfigurationTypeChoice> OIDCConfiguration;
  Ptr<zne::AgentPool> AgentPool;
  PtrList<HYOKCustomerKeyVersion> KeyVersions;
  ZN_DECLARE_FIELDS();
};
// The OIDC configuration is a "polyrelation": the resource type in the answer decides which member
// of OIDCConfigurationTypeChoice is filled. Readers therefore look for the member that is not
// null, having checked OIDCConfiguration itself first.
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfiguration, ZN_FIELD(ID, R"(jsonapi:"primary,hyok-configurations")"),
                 ZN_FIELD(KEKID, R"(jsonapi:"attr,kek-id")"),
                 ZN_FIELD(KMSOptions, R"(jsonapi:"attr,kms-options,omitempty")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"), ZN_FIELD(Primary, R"(jsonapi:"attr,primary")"),
                 ZN_FIELD(Status, R"(jsonapi:"attr,status")"), ZN_FIELD(Error, R"(jsonapi:"attr,error")"),
                 ZN_FIELD(Organization, R"(jsonapi:"relation,organization")"),
                 ZN_FIELD(OIDCConfiguration, R"(jsonapi:"polyrelation,oidc-configuration")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"),
                 ZN_FIELD(KeyVersions, R"(jsonapi:"relation,hyok-customer-key-versions")"))
struct HYOKConfigurationsList {
  Ptr<zne::Pagination> Pagination;
  PtrList<HYOKConfiguration> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct HYOKConfigurationsListOptions {
  // Paging, search and include go into one query. SearchQuery is sent as "q", and an empty text or
  // list leaves its parameter out.
  zne::ListOptions ListOptions;
  std::string SearchQuery;
  std::vector<HYOKConfigurationsIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(SearchQuery, R"(url:"q,omitempty")"), ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct HYOKConfigurationsReadOptions {
  // The include choices of the list options, without paging and search, which have no meaning for
  // a single record.
  std::vector<HYOKConfigurationsIncludeOpt> Include;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsReadOptions, ZN_FIELD(Include, R"(url:"include,omitempty")"))
struct HYOKConfigurationsCreateOptions {
  // Primary is missing here although the update options have it, so a configuration is made
  // primary by an update after it has been created.
  std::string Type, KEKID;
  Ptr<zne::KMSOptions> KMSOptions;
  std::string Name;
  Ptr<OIDCConfigurationTypeChoice> OIDCConfiguration;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
// KMSOptions and AgentPool have no omitempty here, while the update options do have it for both;
// copying a tag from one table to the other changes what is sent for a null pointer.
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsCreateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,hyok-configurations")"),
                 ZN_FIELD(KEKID, R"(jsonapi:"attr,kek-id")"), ZN_FIELD(KMSOptions, R"(jsonapi:"attr,kms-options")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name")"),
                 ZN_FIELD(OIDCConfiguration, R"(jsonapi:"polyrelation,oidc-configuration")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool")"))
struct HYOKConfigurationsUpdateOptions {
  // There is no OIDC member, so this request cannot move a configuration to another OIDC
  // configuration. Everything except the resource type is optional and left out when unset.
  std::string Type;
  OptText KEKID;
  Ptr<zne::KMSOptions> KMSOptions;
  OptText Name;
  // OptBool and not bool: with a plain bool and omitempty, false could not be told from "leave it
  // as it is".
  OptBool Primary;
  Ptr<zne::AgentPool> AgentPool;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKConfigurationsUpdateOptions,
                 ZN_FIELD(Type, R"(jsonapi:"primary,hyok-configurations")"),
                 ZN_FIELD(KEKID, R"(jsonapi:"attr,kek-id,omitempty")"),
                 ZN_FIELD(KMSOptions, R"(jsonapi:"attr,kms-options,omitempty")"),
                 ZN_FIELD(Name, R"(jsonapi:"attr,name,omitempty")"),
                 ZN_FIELD(Primary, R"(jsonapi:"attr,primary,omitempty")"),
                 ZN_FIELD(AgentPool, R"(jsonapi:"relation,agent-pool,omitempty")"))
struct HYOKCustomerKeyVersionList {
  Ptr<zne::Pagination> Pagination;
  // The same records that a configuration holds in KeyVersions, but paged.
  PtrList<HYOKCustomerKeyVersion> Items;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKCustomerKeyVersionList, ZN_EMBED(Pagination, ""), ZN_FIELD(Items, ""))
struct HYOKCustomerKeyVersionListOptions {
  // Refresh shares the query with the paging parameters; a plain bool is enough, because false and
  // "not asked for" mean the same here.
  zne::ListOptions ListOptions;
  bool Refresh = false;  // left out when false
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKCustomerKeyVersionListOptions, ZN_EMBED(ListOptions, ""),
                 ZN_FIELD(Refresh, R"(url:"refresh,omitempty")"))
struct HYOKEncryptedDataKey {
  // EncryptedDEK is the data key in encrypted form, kept as the text received; nothing in this
  // record decrypts it.
  std::string ID, EncryptedDEK, CustomerKeyName;
  base::Time CreatedAt;
  Ptr<HYOKCustomerKeyVersion> KeyVersion;
  ZN_DECLARE_FIELDS();
};
// KeyVersion is a single record although its relation has a plural name. HYOKConfiguration uses
// the same name for a list, so the member's type, not the name, tells one from many.
ZN_DEFINE_FIELDS(zne_deployment_records, HYOKEncryptedDataKey,
                 ZN_FIELD(ID, R"(jsonapi:"primary,hyok-encrypted-data-keys")"),
                 ZN_FIELD(EncryptedDEK, R"(jsonapi:"attr,encrypted-dek")"),
                 ZN_FIELD(CustomerKeyName, R"(jsonapi:"attr,customer-key-name")"),
                 ZN_FIELD(CreatedAt, R"(jsonapi:"attr,created-at,iso8601")"),
                 ZN_FIELD(KeyVersion, R"(jsonapi:"relation,hyok-customer-key-versions")"))

}  // namespace zne
