// The notification, policy, policy-result and run-task families against a
// loopback service, and the family tables as a whole.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>

#include "libs/base/json/json.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/errors.h"
#include "libs/zne/testing/families.h"

namespace zne {
namespace {

using Ctx = base::Context;
using familytest::Families;
using familytest::At;
using familytest::AtSorted;
using familytest::Doc;
using familytest::fill;
using familytest::IDCase;
using familytest::Seen;

// Builds a record that carries nothing but its identifier, which is how the tests below name the
// members and targets of a relationship. The other fields keep their defaults, so such a record
// suits request options but not a check on decoded attributes.
template <class T>
Ptr<T> WithID(const char* id) {
  auto v = std::make_shared<T>();
  v->ID = id;
  return v;
}

// ---- The family tables.

// Every family of every table has its operations: none is left to the
// empty stand-in, and NewClient wires each one.
TEST_F(Families, EveryFamilyHasOperationsAndIsWired) {
  // The table macros take two callbacks, and an entry goes to the second one when its family has
  // no operations yet. The first is ignored here, so the vector ends up with the names of the
  // unfinished families alone, and a failure prints them instead of a bare count.
  std::vector<std::string> pending;
#define ZNE_PENDING_NAME(Field, Interface) pending.push_back(#Interface);
  // These macros expand to statements inside the test body, so a family added to one of the four
  // tables is covered without touching this test. A whole new table needs its own line here and
  // another in the wiring half below.
  ZNE_CLIENT_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_NAME)
  ZNE_META_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_NAME)
  ZNE_ADMIN_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_NAME)
  ZNE_ADMIN_SETTINGS_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_NAME)
#undef ZNE_PENDING_NAME
  EXPECT_THAT(pending, ::testing::IsEmpty());

  // The second half asks a different question: a family can have its operations and still be a
  // null pointer on the client. Both vectors are collected in full before they are compared, so
  // one run reports every gap.
  std::vector<std::string> unwired;
// The field serves twice, as a member access on the holder and as text for the failure message.
// The four wrappers below differ only in the holder, since the tables hang off the client, its
// Meta, its Admin and the Settings inside Admin.
#define ZNE_CHECK_WIRED(Holder, Field) \
  if (!(Holder)->Field) unwired.push_back(#Field);
#define ZNE_CHECK_CLIENT(Field, Interface) ZNE_CHECK_WIRED(client, Field)
#define ZNE_CHECK_META(Field, Interface) ZNE_CHECK_WIRED(client->Meta, Field)
#define ZNE_CHECK_ADMIN(Field, Interface) ZNE_CHECK_WIRED(client->Admin, Field)
#define ZNE_CHECK_SETTINGS(Field, Interface) ZNE_CHECK_WIRED(client->Admin->Settings, Field)
  // Unlike the calls above, this form hands the table a single callback, so finished and pending
  // entries go through the same pointer test.
  ZNE_ALL_FAMILIES(ZNE_CLIENT_FAMILIES, ZNE_CHECK_CLIENT)
  ZNE_ALL_FAMILIES(ZNE_META_FAMILIES, ZNE_CHECK_META)
  ZNE_ALL_FAMILIES(ZNE_ADMIN_FAMILIES, ZNE_CHECK_ADMIN)
  ZNE_ALL_FAMILIES(ZNE_ADMIN_SETTINGS_FAMILIES, ZNE_CHECK_SETTINGS)
#undef ZNE_CHECK_WIRED
#undef ZNE_CHECK_CLIENT
#undef ZNE_CHECK_META
#undef ZNE_CHECK_ADMIN
#undef ZNE_CHECK_SETTINGS
  EXPECT_THAT(unwired, ::testing::IsEmpty());
}

// ---- Identifiers: each operation's path and the message of a refused
// identifier.

std::vector<IDCase> IDCases() {
  // This is a free function outside the fixture, so it makes its own context. The lambdas below
  // capture by value because they run after this function has returned; capturing the options or
  // the context by reference would leave them dangling.
  const Ctx ctx = base::Background();
  using C = Client&;
  using S = const std::string&;
  // The options from here on are complete enough to pass their own checks. Otherwise a case could
  // fail on its options, for example with "enabled is required", and never show how the identifier
  // is treated. An email destination is used because it needs no URL.
  NotificationConfigurationCreateOptions nc;
  nc.DestinationType = "email";
  nc.Enabled = true;
  nc.Name = "ops";
  // An enforcement level with no enforce list is enough to pass; giving neither or both is
  // refused, as the option checks further down show.
  PolicyCreateOptions policy;
  policy.Name = "p";
  policy.EnforcementLevel = "advisory";
  PolicySetCreateOptions set;
  set.Name = "s";
  // The list needs at least one member, because an empty one is refused with its own message
  // before the path matters.
  PolicySetAddPoliciesOptions add;
  add.Policies = PtrList<Policy>{WithID<Policy>("pol-1")};
  PolicySetRemoveWorkspacesOptions remove;
  remove.Workspaces = PtrList<Workspace>{WithID<Workspace>("ws-1")};
  // Both fields are needed, and the category has to be exactly "policy-set"; "env" is refused in
  // the option checks.
  PolicySetParameterCreateOptions param;
  param.Key = "k";
  param.Category = "policy-set";
  // Name, URL and category are each checked on create, and the category is compared with case:
  // "task" passes, "Task" does not.
  RunTaskCreateOptions task;
  task.Name = "t";
  task.URL = "https://task.example";
  task.Category = "task";
  // The run task must be present and carry an identifier, or the create would fail with "invalid
  // value for run task ID" in place of the workspace message expected below.
  WorkspaceRunTaskCreateOptions wtask;
  wtask.RunTask = WithID<RunTask>("task-1");
  const std::string ws = "/api/v2/workspaces/";
  // Each row gives a label, a call taking the identifier under test, the message expected when
  // that identifier is refused, and the path expected when it is accepted, with %s standing for
  // its escaped form. Calls that yield a value are reduced to their error, while deletions and
  // relationship calls return one directly. Where an operation takes two identifiers, the other is
  // fixed to a valid one such as "ps-1", so the message shows which argument was refused.
  return {
      {"NotificationConfigurations.Create", [=](C c, S id) { return c.NotificationConfigurations->Create(ctx, id, nc).err; },
       "invalid value for workspace ID", ws + "%s/notification-configurations"},
      {"NotificationConfigurations.List",
       [=](C c, S id) { return c.NotificationConfigurations->List(ctx, id, nullptr).err; },
       "invalid value for workspace ID", ws + "%s/notification-configurations"},
      {"NotificationConfigurations.Read", [=](C c, S id) { return c.NotificationConfigurations->Read(ctx, id).err; },
       "invalid value for notification configuration ID", "/api/v2/notification-configurations/%s"},
      {"NotificationConfigurations.Update",
       [=](C c, S id) { return c.NotificationConfigurations->Update(ctx, id, {}).err; },
       "invalid value for notification configuration ID", "/api/v2/notification-configurations/%s"},
      {"NotificationConfigurations.Delete", [=](C c, S id) { return c.NotificationConfigurations->Delete(ctx, id); },
       "invalid value for notification configuration ID", "/api/v2/notification-configurations/%s"},
      {"NotificationConfigurations.Verify", [=](C c, S id) { return c.NotificationConfigurations->Verify(ctx, id).err; },
       "invalid value for notification configuration ID", "/api/v2/notification-configurations/%s/actions/verify"},
      {"Policies.Create", [=](C c, S id) { return c.Policies->Create(ctx, id, policy).err; },
       "invalid value for organization", "/api/v2/organizations/%s/policies"},
      {"Policies.List", [=](C c, S id) { return c.Policies->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/policies"},
      {"Policies.Read", [=](C c, S id) { return c.Policies->Read(ctx, id).err; }, "invalid value for policy ID",
       "/api/v2/policies/%s"},
      {"Policies.Update", [=](C c, S id) { return c.Policies->Update(ctx, id, {}).err; },
       "invalid value for policy ID", "/api/v2/policies/%s"},
      {"Policies.Delete", [=](C c, S id) { return c.Policies->Delete(ctx, id); }, "invalid value for policy ID",
       "/api/v2/policies/%s"},
      {"Policies.Download", [=](C c, S id) { return c.Policies->Download(ctx, id).err; },
       "invalid value for policy ID", "/api/v2/policies/%s/download"},
      {"Policies.Upload", [=](C c, S id) { return c.Policies->Upload(ctx, id, "main = true"); },
       "invalid value for policy ID", "/api/v2/policies/%s/upload"},
      {"PolicySets.Create", [=](C c, S id) { return c.PolicySets->Create(ctx, id, set).err; },
       "invalid value for organization", "/api/v2/organizations/%s/policy-sets"},
      {"PolicySets.List", [=](C c, S id) { return c.PolicySets->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/policy-sets"},
      {"PolicySets.Read", [=](C c, S id) { return c.PolicySets->Read(ctx, id).err; },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s"},
      {"PolicySets.Update", [=](C c, S id) { return c.PolicySets->Update(ctx, id, {}).err; },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s"},
      {"PolicySets.Delete", [=](C c, S id) { return c.PolicySets->Delete(ctx, id); },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s"},
      {"PolicySets.AddPolicies", [=](C c, S id) { return c.PolicySets->AddPolicies(ctx, id, add); },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s/relationships/policies"},
      {"PolicySets.RemoveWorkspaces", [=](C c, S id) { return c.PolicySets->RemoveWorkspaces(ctx, id, remove); },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s/relationships/workspaces"},
      {"PolicySetParameters.Create", [=](C c, S id) { return c.PolicySetParameters->Create(ctx, id, param).err; },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s/parameters"},
      {"PolicySetParameters.List", [=](C c, S id) { return c.PolicySetParameters->List(ctx, id, nullptr).err; },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s/parameters"},
      {"PolicySetParameters.Read(set)", [=](C c, S id) { return c.PolicySetParameters->Read(ctx, id, "var-1").err; },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s/parameters/var-1"},
      {"PolicySetParameters.Read", [=](C c, S id) { return c.PolicySetParameters->Read(ctx, "ps-1", id).err; },
       "invalid value for parameter ID", "/api/v2/policy-sets/ps-1/parameters/%s"},
      {"PolicySetParameters.Update", [=](C c, S id) { return c.PolicySetParameters->Update(ctx, "ps-1", id, {}).err; },
       "invalid value for parameter ID", "/api/v2/policy-sets/ps-1/parameters/%s"},
      {"PolicySetParameters.Delete", [=](C c, S id) { return c.PolicySetParameters->Delete(ctx, "ps-1", id); },
       "invalid value for parameter ID", "/api/v2/policy-sets/ps-1/parameters/%s"},
      {"PolicySetVersions.Create", [=](C c, S id) { return c.PolicySetVersions->Create(ctx, id).err; },
       "invalid value for policy set ID", "/api/v2/policy-sets/%s/versions"},
      {"PolicySetVersions.Read", [=](C c, S id) { return c.PolicySetVersions->Read(ctx, id).err; },
       "invalid value for policy set ID", "/api/v2/policy-set-versions/%s"},
      {"PolicyChecks.List", [=](C c, S id) { return c.PolicyChecks->List(ctx, id, nullptr).err; },
       "invalid value for run ID", "/api/v2/runs/%s/policy-checks"},
      {"PolicyChecks.Read", [=](C c, S id) { return c.PolicyChecks->Read(ctx, id).err; },
       "invalid value for policy check ID", "/api/v2/policy-checks/%s"},
      {"PolicyChecks.Override", [=](C c, S id) { return c.PolicyChecks->Override(ctx, id).err; },
       "invalid value for policy check ID", "/api/v2/policy-checks/%s/actions/override"},
      {"PolicyChecks.Logs", [=](C c, S id) { return c.PolicyChecks->Logs(ctx, id).err; },
       "invalid value for policy check ID", "/api/v2/policy-checks/%s"},
      {"PolicyEvaluations.List", [=](C c, S id) { return c.PolicyEvaluations->List(ctx, id, nullptr).err; },
       "invalid value for task stage ID", "/api/v2/task-stages/%s/policy-evaluations"},
      {"PolicySetOutcomes.Read", [=](C c, S id) { return c.PolicySetOutcomes->Read(ctx, id).err; },
       "invalid value for policy set outcome ID", "/api/v2/policy-set-outcomes/%s"},
      {"RunTasks.Create", [=](C c, S id) { return c.RunTasks->Create(ctx, id, task).err; },
       "invalid value for organization", "/api/v2/organizations/%s/tasks"},
      {"RunTasks.List", [=](C c, S id) { return c.RunTasks->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/tasks"},
      {"RunTasks.Read", [=](C c, S id) { return c.RunTasks->Read(ctx, id).err; }, "invalid value for run task ID",
       "/api/v2/tasks/%s"},
      {"RunTasks.Update", [=](C c, S id) { return c.RunTasks->Update(ctx, id, {}).err; },
       "invalid value for run task ID", "/api/v2/tasks/%s"},
      {"RunTasks.Delete", [=](C c, S id) { return c.RunTasks->Delete(ctx, id); }, "invalid value for run task ID",
       "/api/v2/tasks/%s"},
      {"RunTasks.AttachToWorkspace",
       [=](C c, S id) { return c.RunTasks->AttachToWorkspace(ctx, id, "task-1", "advisory").err; },
       "invalid value for workspace ID", ws + "%s/tasks"},
      {"TaskResults.Read", [=](C c, S id) { return c.TaskResults->Read(ctx, id).err; },
       "invalid value for task result ID", "/api/v2/task-results/%s"},
      {"TaskStages.List", [=](C c, S id) { return c.TaskStages->List(ctx, id, nullptr).err; },
       "invalid value for run ID", "/api/v2/runs/%s/task-stages"},
      {"TaskStages.Read", [=](C c, S id) { return c.TaskStages->Read(ctx, id, nullptr).err; },
       "invalid value for task stage ID", "/api/v2/task-stages/%s"},
      {"TaskStages.Override", [=](C c, S id) { return c.TaskStages->Override(ctx, id, {}).err; },
       "invalid value for task stage ID", "/api/v2/task-stages/%s/actions/override"},
      {"WorkspaceRunTasks.Create", [=](C c, S id) { return c.WorkspaceRunTasks->Create(ctx, id, wtask).err; },
       "invalid value for workspace ID", ws + "%s/tasks"},
      {"WorkspaceRunTasks.List", [=](C c, S id) { return c.WorkspaceRunTasks->List(ctx, id, nullptr).err; },
       "invalid value for workspace ID", ws + "%s/tasks"},
      {"WorkspaceRunTasks.Read(ws)", [=](C c, S id) { return c.WorkspaceRunTasks->Read(ctx, id, "wt-1").err; },
       "invalid value for workspace ID", ws + "%s/tasks/wt-1"},
      {"WorkspaceRunTasks.Read", [=](C c, S id) { return c.WorkspaceRunTasks->Read(ctx, "ws-1", id).err; },
       "invalid value for workspace run task ID", ws + "ws-1/tasks/%s"},
      {"WorkspaceRunTasks.Update", [=](C c, S id) { return c.WorkspaceRunTasks->Update(ctx, "ws-1", id, {}).err; },
       "invalid value for workspace run task ID", ws + "ws-1/tasks/%s"},
      {"WorkspaceRunTasks.Delete", [=](C c, S id) { return c.WorkspaceRunTasks->Delete(ctx, "ws-1", id); },
       "invalid value for workspace run task ID", ws + "ws-1/tasks/%s"},
  };
}

// The sample identifier has three characters that would change the meaning of a URL. In "a?b%;"
// the question mark becomes %3F, the percent sign %25 and the semicolon %3B, which gives
// "a%3Fb%25%3B". The percent sign is the telling one: escaping twice would turn %3F into %253F and
// the path would no longer match.
TEST_F(Families, PolicyAndTaskIdentifiersAreCheckedThenEscaped) {
  familytest::ExpectIdentifiersCheckedThenEscaped(*client, svc, IDCases(), "a?b%;", "a%3Fb%25%3B");
}

// The outcome listing escapes its evaluation as a query component (a colon
// too); reading one outcome keeps the colon as path escaping does.
TEST_F(Families, OutcomeListingEscapesAsAQueryComponent) {
  // An empty text, a text with a slash and a lone dot could each alter the shape of the path, so
  // they are refused with the family's own error value before anything is sent.
  for (std::string bad : {"", "a/b", "."}) {
    EXPECT_EQ(client->PolicySetOutcomes->List(ctx, bad, nullptr).err, ErrInvalidPolicyEvaluationID) << bad;
  }
  // Take hands over the recorded requests and clears the record, so this both proves that the
  // refused identifiers sent nothing and lets the indexes below start at zero.
  EXPECT_TRUE(svc.Take().empty());
  // Each filter entry holds a status and then an enforcement level, and an empty text means that
  // part is left out. So p1 contributes one parameter, p2 none at all and p3 two.
  PolicySetOutcomeListOptions filtered;
  filtered.Filter["p1"] = {"failed", ""};
  filtered.Filter["p2"] = {"", ""};
  filtered.Filter["p3"] = {"passed", "advisory"};
  // No reply has been set up, so the service answers not found. That error is the sign wanted
  // here: the request passed the checks and went out, and its path and query can be inspected
  // below.
  EXPECT_EQ(client->PolicySetOutcomes->List(ctx, "poleval:1@x", &filtered).err, ErrStatusNotFound);
  // The paging options of this listing sit behind a pointer and may be null, as they were in the
  // first call. The filter is cleared so that the second query shows paging alone, and the page
  // size, left unset, must not appear in it.
  filtered.ListOptions = std::make_shared<ListOptions>();
  filtered.ListOptions->PageNumber = 2;
  filtered.Filter.clear();
  EXPECT_EQ(client->PolicySetOutcomes->List(ctx, "pe-1", &filtered).err, ErrStatusNotFound);
  EXPECT_EQ(client->PolicySetOutcomes->Read(ctx, "pso:1").err, ErrStatusNotFound);
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 3u);
  // The colon of "poleval:1@x" becomes %3A and the at sign %40, although the text is placed in the
  // path. Path escaping would have kept the colon, as the third request shows with "pso:1".
  EXPECT_EQ(seen[0].path, "/api/v2/policy-evaluations/poleval%3A1%40x/policy-set-outcomes");
  // With %5B and %5D read as brackets, this is filter[p1][status]=failed, then
  // filter[p3][enforcement_level]=advisory, then filter[p3][status]=passed. Parameters are sorted
  // by name, which puts the level before the status although the entry lists the status first, and
  // p2 leaves no trace.
  EXPECT_EQ(seen[0].query,
            "filter%5Bp1%5D%5Bstatus%5D=failed&filter%5Bp3%5D%5Benforcement_level%5D=advisory"
            "&filter%5Bp3%5D%5Bstatus%5D=passed");
  EXPECT_EQ(seen[1].query, "page%5Bnumber%5D=2");
  EXPECT_EQ(seen[2].path, "/api/v2/policy-set-outcomes/pso:1");
}

// ---- Option checks: each refuses before any request.

TEST_F(Families, PolicyAndTaskOptionChecksSendNothing) {
  // The error is stored by value while the table is being built, so each call has already been
  // made when the comparison loop starts. That is what lets one look at the service at the end
  // speak for the whole table.
  struct Case {
    const char* what;
    base::Error got;
    std::string want;
  };
  // A null text or a false flag leaves the option unset, which differs from setting it to an empty
  // or false value. When the flag is given, Enabled is set to false on purpose: the check asks
  // whether the option is present, not whether it is true.
  auto nc = [](const char* dest, bool enabled, const char* name) {
    NotificationConfigurationCreateOptions o;
    if (dest != nullptr) o.DestinationType = dest;
    if (enabled) o.Enabled = false;
    if (name != nullptr) o.Name = name;
    return o;
  };
  // Everything but the URL is in order, trigger included, so the missing address is the sole
  // ground for refusal. The same options with an email destination would not need one.
  auto slack_no_url = nc("slack", true, "ops");
  slack_no_url.Triggers = {"run:errored"};
  // The first trigger is a known one and the second is not, which proves that the check goes
  // through the whole list and does not stop at its first entry.
  auto bad_second_trigger = nc("email", true, "ops");
  bad_second_trigger.Triggers = {"run:created", "run:finished"};
  // The choice of a team decides how the identifier argument is read: "team 1" is then judged as a
  // team ID and refused for its space. The valid "team-1" inside the choice does not rescue it,
  // because the argument is what goes into the path.
  auto team_bad_id = nc("email", true, "ops");
  team_bad_id.SubscribableChoice = std::make_shared<NotificationConfigurationSubscribableChoice>();
  team_bad_id.SubscribableChoice->Team = WithID<Team>("team-1");
  // In an update an absent name means no change, but a name that is present and empty is refused.
  // Triggers are compared with case, so "Run:Created" is unknown although "run:created" is
  // accepted.
  NotificationConfigurationUpdateOptions empty_name, bad_trigger;
  empty_name.Name = "";
  bad_trigger.Triggers = {"Run:Created"};
  // The listing follows the same rule as the create: with a team in the choice, "t/1" is reported
  // as a bad team ID and not as a bad workspace ID.
  NotificationConfigurationListOptions team_list;
  team_list.SubscribableChoice = std::make_shared<NotificationConfigurationSubscribableChoice>();
  team_list.SubscribableChoice->Team = WithID<Team>("team-1");

  // Leaves enforcement unset, so that each variant below adds exactly the fields its case is
  // about.
  auto policy = [](const char* name) {
    PolicyCreateOptions o;
    if (name != nullptr) o.Name = name;
    return o;
  };
  // The enforcement level is filled in so that the missing query is what the check trips over; a
  // "sentinel" policy is accepted without a query in the body test below.
  auto opa_no_query = policy("p");
  opa_no_query.Kind = "opa";
  opa_no_query.EnforcementLevel = "mandatory";
  auto no_enforce = policy("p");
  // The enforce list is empty and still counts as given, since what matters is whether the option
  // is set. Together with a level it is therefore refused as a double specification.
  auto both = policy("p");
  both.Enforce = PtrList<EnforcementOptions>{};
  both.EnforcementLevel = "advisory";
  // The single enforcement has neither path nor mode, and the expected message names the path, so
  // the path is checked first. The next variant fills in the path to reach the mode check.
  auto no_path = policy("p");
  no_path.Enforce = PtrList<EnforcementOptions>{std::make_shared<EnforcementOptions>()};
  auto no_mode = policy("p");
  no_mode.Enforce = PtrList<EnforcementOptions>{std::make_shared<EnforcementOptions>()};
  no_mode.Enforce->at(0)->Path = "p.sentinel";
  // The first set has no name at all and the second has one with a space, which is not allowed in
  // a name. They yield different messages, one for a missing value and one for a bad value.
  PolicySetCreateOptions set_no_name, set_bad_name;
  set_bad_name.Name = "my set";
  // An empty name in a policy set update is reported as invalid, whereas the notification update
  // above reports an empty name as required. Callers that match on the text have to keep the two
  // apart.
  PolicySetUpdateOptions set_empty_name;
  set_empty_name.Name = "";
  // Two mistakes are told apart in the relationship calls: a list that was not set is "required",
  // while a list that is set but empty "must provide at least one" member. The pairs for projects
  // and exclusions below repeat this with their own wording.
  PolicySetAddPoliciesOptions no_policies, zero_policies;
  zero_policies.Policies = PtrList<Policy>{};
  PolicySetRemoveProjectsOptions no_projects, zero_projects;
  zero_projects.Projects = PtrList<Project>{};
  PolicySetAddWorkspaceExclusionsOptions no_exclusions, zero_exclusions;
  zero_exclusions.WorkspaceExclusions = PtrList<Workspace>{};
  PolicySetAddWorkspacesOptions no_workspaces;
  // The first variant lacks both key and category and is expected to fail on the key, which fixes
  // the order of the checks. The other two have a key, so they reach the category check, once with
  // no category and once with a wrong one.
  PolicySetParameterCreateOptions no_key, no_category, env_category;
  no_category.Key = env_category.Key = "k";
  env_category.Category = "env";
  // Links hold arbitrary JSON values, so the upload link has to be tested for its type as well as
  // its presence. A text that is empty gets its own message, while an object, even one with an
  // address inside, is treated like a link that is not there.
  PolicySetVersion empty_link, object_link;
  empty_link.Links["upload"] = base::json::Value::String("");
  object_link.Links["upload"] = base::json::Value::Object({{"href", base::json::Value::String("https://x")}});

  // The variants advance one check at a time: the first has no name, the second has a name but no
  // URL, and the third has both and fails on the capital letter in its category.
  RunTaskCreateOptions task_no_name, task_no_url, task_upper;
  task_no_url.Name = task_upper.Name = "t";
  task_upper.URL = "https://task.example";
  task_upper.Category = "Task";
  // An update may leave the category out, but once it is present it must be "task", so an empty
  // text is refused with the same message as a wrong one.
  RunTaskUpdateOptions task_empty_category;
  task_empty_category.Category = "";
  // A null run task and a run task without an identifier are different states for the caller but
  // yield the same error, so the create has to test the pointer before it looks at the identifier.
  WorkspaceRunTaskCreateOptions wtask_none, wtask_empty;
  wtask_empty.RunTask = std::make_shared<RunTask>();
  // The callback case with no address also lacks a token and a status, yet the expected error is
  // about the address, so that is checked first. The case without a token uses the valid status,
  // which leaves the token as its one fault.
  TaskResultCallbackRequestOptions no_status, passed;
  passed.Status = "passed";

  // The calls happen here, as the initializer is evaluated. Identifiers such as "ws-1" and "acme"
  // are valid except in the cases about an identifier, so a message can be traced to the options
  // under test.
  std::vector<Case> cases = {
      {"notification without url", client->NotificationConfigurations->Create(ctx, "ws-1", slack_no_url).err,
       "url is required"},
      {"notification without anything", client->NotificationConfigurations->Create(ctx, "ws-1", nc(nullptr, false, nullptr)).err,
       "destination type is required"},
      {"notification without enabled", client->NotificationConfigurations->Create(ctx, "ws-1", nc("email", false, "n")).err,
       "enabled is required"},
      {"notification with empty name", client->NotificationConfigurations->Create(ctx, "ws-1", nc("email", true, "")).err,
       "name is required"},
      {"notification with unknown second trigger",
       client->NotificationConfigurations->Create(ctx, "ws-1", bad_second_trigger).err,
       "invalid value for notification trigger"},
      {"notification on a team with a bad id",
       client->NotificationConfigurations->Create(ctx, "team 1", team_bad_id).err, "invalid value for team ID"},
      {"notification listing of a team with a bad id",
       client->NotificationConfigurations->List(ctx, "t/1", &team_list).err, "invalid value for team ID"},
      {"notification update with empty name",
       client->NotificationConfigurations->Update(ctx, "nc-1", empty_name).err, "name is required"},
      {"notification update with unknown trigger",
       client->NotificationConfigurations->Update(ctx, "nc-1", bad_trigger).err,
       "invalid value for notification trigger"},
      {"policy without name", client->Policies->Create(ctx, "acme", policy(nullptr)).err, "name is required"},
      {"policy with bad name", client->Policies->Create(ctx, "acme", policy("a/b")).err, "invalid value for name"},
      {"opa policy without query", client->Policies->Create(ctx, "acme", opa_no_query).err, "query cannot be empty"},
      {"policy without enforcement", client->Policies->Create(ctx, "acme", no_enforce).err,
       "enforce or enforcement-level is required"},
      {"policy with both enforcements", client->Policies->Create(ctx, "acme", both).err,
       "enforce and enforcement-level may not both be specified together"},
      {"enforcement without path", client->Policies->Create(ctx, "acme", no_path).err,
       "enforcement path is required"},
      {"enforcement without mode", client->Policies->Create(ctx, "acme", no_mode).err,
       "enforcement mode is required"},
      {"policy set without name", client->PolicySets->Create(ctx, "acme", set_no_name).err, "name is required"},
      {"policy set with bad name", client->PolicySets->Create(ctx, "acme", set_bad_name).err,
       "invalid value for name"},
      {"policy set update with empty name", client->PolicySets->Update(ctx, "ps-1", set_empty_name).err,
       "invalid value for name"},
      {"no policies", client->PolicySets->AddPolicies(ctx, "ps-1", no_policies), "policies is required"},
      {"zero policies", client->PolicySets->AddPolicies(ctx, "ps-1", zero_policies),
       "must provide at least one policy"},
      {"no projects", client->PolicySets->RemoveProjects(ctx, "ps-1", no_projects), "project is required"},
      {"zero projects", client->PolicySets->RemoveProjects(ctx, "ps-1", zero_projects),
       "must provide at least one project"},
      {"no exclusions", client->PolicySets->AddWorkspaceExclusions(ctx, "ps-1", no_exclusions),
       "workspaces is required"},
      {"zero exclusions", client->PolicySets->AddWorkspaceExclusions(ctx, "ps-1", zero_exclusions),
       "must provide at least one workspace"},
      {"no workspaces", client->PolicySets->AddWorkspaces(ctx, "ps-1", no_workspaces), "workspaces is required"},
      {"parameter without key", client->PolicySetParameters->Create(ctx, "ps-1", no_key).err, "key is required"},
      {"parameter without category", client->PolicySetParameters->Create(ctx, "ps-1", no_category).err,
       "category is required"},
      {"parameter of another category", client->PolicySetParameters->Create(ctx, "ps-1", env_category).err,
       "category must be policy-set"},
      {"version with empty upload link", client->PolicySetVersions->Upload(ctx, empty_link, "."),
       "the Policy Set Version upload URL is empty"},
      {"version without links", client->PolicySetVersions->Upload(ctx, {}, "."),
       "the Policy Set Version does not contain an upload link"},
      {"version with an object link", client->PolicySetVersions->Upload(ctx, object_link, "."),
       "the Policy Set Version does not contain an upload link"},
      {"run task without name", client->RunTasks->Create(ctx, "acme", task_no_name).err, "name is required"},
      {"run task without url", client->RunTasks->Create(ctx, "acme", task_no_url).err,
       "invalid url for run task URL"},
      {"run task of category Task", client->RunTasks->Create(ctx, "acme", task_upper).err,
       "category must be \"task\""},
      {"run task update with empty category", client->RunTasks->Update(ctx, "task-1", task_empty_category).err,
       "category must be \"task\""},
      {"workspace run task without task", client->WorkspaceRunTasks->Create(ctx, "ws-1", wtask_none).err,
       "invalid value for run task ID"},
      {"workspace run task with empty task id", client->WorkspaceRunTasks->Create(ctx, "ws-1", wtask_empty).err,
       "invalid value for run task ID"},
      {"attach without task id", client->RunTasks->AttachToWorkspace(ctx, "ws-1", "", "advisory").err,
       "invalid value for run task ID"},
      {"callback without address", client->RunTasksIntegration->Callback(ctx, "", "", no_status),
       "invalid value for callback URL"},
      {"callback without token", client->RunTasksIntegration->Callback(ctx, "https://cb.example/r", "", passed),
       "invalid value for access token"},
      {"callback without status", client->RunTasksIntegration->Callback(ctx, "https://cb.example/r", "tok", no_status),
       "invalid value for task result status. Must be either `failed`, `passed`, or `running`"},
  };
  // The comparison is on the message text, since that is what callers get to read, and the label
  // tells which row failed.
  for (const auto& c : cases) EXPECT_EQ(c.got.Message(), c.want) << c.what;
  // If a check were moved behind the sending of its request, the message might still match, but
  // the request would be recorded here.
  EXPECT_TRUE(svc.Take().empty());
}

// The access token of a callback goes only to an https address with a host,
// and in place of the client's own token.
TEST_F(Families, CallbackTokenOnlyTravelsOverHTTPS) {
  TaskResultCallbackRequestOptions o;
  o.Status = "running";
  for (std::string url : {svc.URL("/callback/1"), std::string("http://cb.example/r"), std::string("https:///r"),
                          std::string("https:r"), std::string("/api/v2/task-results/1"), std::string("cb.example/r")}) {
    EXPECT_EQ(client->RunTasksIntegration->Callback(ctx, url, "task-token", o), ErrInsecureCallbackURL) << url;
  }
  EXPECT_TRUE(svc.Take().empty());

  // An https address is accepted, but the loopback service cannot stand in for it. The request is
  // therefore only built and inspected, not sent, which keeps the test off the network.
  o.Message = "checking";
  auto [req, err] = CallbackRequest(client.get(), "https://cb.example/results/1", "task-token", o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(req.request().Method(), "PATCH");
  EXPECT_EQ(req.request().URL().String(), "https://cb.example/results/1");
  // The client has a token of its own, seen as "Bearer secret" in the policy upload test. The
  // value given for this task must replace it, otherwise the receiver would be handed the client's
  // credentials.
  EXPECT_EQ(req.Header().Get("Authorization"), "Bearer task-token");
  EXPECT_EQ(req.Header().Get("Content-Type"), "application/vnd.api+json");
  auto [body, berr] = req.request().BodyBytes();
  ASSERT_FALSE(berr);
  // Parsed before it is compared, so that the data member can be picked out. Optional attributes
  // that were not set are absent from the result, not null.
  auto [doc, perr] = base::json::Parse(body);
  ASSERT_FALSE(perr) << body;
  EXPECT_EQ(At(doc, "data"), R"({"type":"task-results","attributes":{"message":"checking","status":"running"}})");
}

// ---- Bodies, paths and decoding.

TEST_F(Families, NotificationPathsBodiesAndLegacyWorkspace) {
  // The reply names workspace ws-9 although the create below addresses a team. The mismatch is
  // deliberate: it shows that the decoded record takes its legacy workspace from the reply and not
  // from the request. The reply stays in force until it is replaced, so the next create and the
  // verify receive it too.
  svc.Reply(200, R"({"data":{"type":"notification-configurations","id":"nc-1","attributes":{"name":"ops"},
    "relationships":{"subscribable":{"data":{"type":"workspaces","id":"ws-9"}}}}})");
  NotificationConfigurationCreateOptions o;
  o.DestinationType = "generic";
  o.Enabled = true;
  o.Name = "ops";
  // The empty URL is set, which is not the same as leaving it out: the body must then carry an
  // empty text, as checked below. It also satisfies the check for this destination.
  o.URL = "";
  o.Triggers = {"run:errored", "change_request:created"};
  o.SubscribableChoice = std::make_shared<NotificationConfigurationSubscribableChoice>();
  // The team in the choice differs from the argument of the call. The argument wins in both path
  // and body, and this must happen on a copy, because the caller's options still have to say
  // "team-other" afterwards.
  o.SubscribableChoice->Team = WithID<Team>("team-other");
  auto [created, err] = client->NotificationConfigurations->Create(ctx, "team-1", o);
  ASSERT_FALSE(err) << err.Message();
  // The caller's options are left as they were.
  EXPECT_EQ(o.SubscribableChoice->Team->ID, "team-other");
  ASSERT_TRUE(created->Subscribable);
  EXPECT_EQ(created->Subscribable->ID, "ws-9");

  // Without a choice the identifier is taken as a workspace. The URL goes back to unset, which an
  // email destination allows, so that the second body can show the attribute missing altogether.
  o.SubscribableChoice = nullptr;
  o.DestinationType = "email";
  o.URL = std::nullopt;
  EXPECT_FALSE(client->NotificationConfigurations->Create(ctx, "ws-1", o).err);
  // The same reply that gave the created record its legacy workspace leaves it empty here. The
  // backfill therefore belongs to particular operations and is not part of decoding, and a caller
  // of Verify cannot count on the old field.
  auto [verified, verr] = client->NotificationConfigurations->Verify(ctx, "nc-1");
  ASSERT_FALSE(verr) << verr.Message();
  EXPECT_FALSE(verified->Subscribable);
  svc.Reply(200, R"({"data":[{"type":"notification-configurations","id":"nc-1",
    "relationships":{"subscribable":{"data":{"type":"workspaces","id":"ws-1"}}}}]})");
  NotificationConfigurationListOptions page;
  // In this listing the paging options are a plain member, not a pointer as in the outcome
  // listing, and the subscribable choice starts out unset.
  page.ListOptions.PageSize = 5;
  auto [list, lerr] = client->NotificationConfigurations->List(ctx, "ws-1", &page);
  ASSERT_FALSE(lerr) << lerr.Message();
  ASSERT_EQ(list->Items.size(), 1u);
  ASSERT_TRUE(list->Items[0]->Subscribable);
  EXPECT_EQ(list->Items[0]->Subscribable->ID, "ws-1");
  // The listing fills in the choice of the caller's own options when none was given, so after the
  // call it names workspace ws-1. Reusing the same options for another workspace means dealing
  // with that value first. The create, by contrast, leaves its options untouched.
  ASSERT_TRUE(page.SubscribableChoice && page.SubscribableChoice->Workspace);
  EXPECT_EQ(page.SubscribableChoice->Workspace->ID, "ws-1");

  // The four requests are, in order, the team create, the workspace create, the verify and the
  // listing.
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[0].path, "/api/v2/teams/team-1/notification-configurations");
  auto doc = Doc(seen[0]);
  EXPECT_EQ(At(doc, "data.relationships.subscribable.data"), R"({"type":"teams","id":"team-1"})");
  EXPECT_EQ(At(doc, "data.attributes.url"), R"("")");
  EXPECT_EQ(At(doc, "data.attributes.triggers"), R"(["run:errored","change_request:created"])");
  EXPECT_EQ(At(doc, "data.type"), R"("notification-configurations")");
  EXPECT_EQ(seen[1].path, "/api/v2/workspaces/ws-1/notification-configurations");
  EXPECT_EQ(At(Doc(seen[1]), "data.relationships.subscribable.data"), R"({"type":"workspaces","id":"ws-1"})");
  // The marker for a missing member, set against the empty text in the first body: an unset option
  // is dropped from the JSON, while an empty one is sent.
  EXPECT_EQ(At(Doc(seen[1]), "data.attributes.url"), "<absent>");
  EXPECT_EQ(seen[2].method, "POST");
  // Verify is an action without input, so its POST carries no body at all, not even an empty
  // object.
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(seen[3].query, "page%5Bsize%5D=5");

  // A configuration that already holds the legacy field, or names a team,
  // is left as it came.
  NotificationConfiguration kept;
  // Calls the backfill directly with a team in the choice. The legacy field can only hold a
  // workspace, so it has to stay null.
  kept.SubscribableChoice = std::make_shared<NotificationConfigurationSubscribableChoice>();
  kept.SubscribableChoice->Team = WithID<Team>("team-1");
  BackfillDeprecatedSubscribable(kept);
  EXPECT_FALSE(kept.Subscribable);
}

TEST_F(Families, PolicyBodiesDownloadsAndUploads) {
  // The download path is tested first because it is a GET like the reads and would otherwise
  // receive the JSON document. Uploads and deletions get a bare 200 with no content.
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    w.status = 200;
    if (r.path == "/api/v2/policies/pol-1/download") {
      w.set_content("main = rule { true }\n", "text/plain");
    } else if (r.method != "PUT" && r.method != "DELETE") {
      w.set_content(R"({"data":{"type":"policies","id":"pol-1","attributes":{"name":"p",
        "enforce":[{"path":"p.sentinel","mode":"hard-mandatory"}]}}})",
                    "application/vnd.api+json");
    }
  });
  PolicyCreateOptions o;
  o.Name = "p";
  o.Kind = "sentinel";
  // One complete enforcement, with path and mode, takes the place of an enforcement level. The
  // reply repeats it, so the decoded record can be checked for the same nested list.
  o.Enforce = PtrList<EnforcementOptions>{std::make_shared<EnforcementOptions>()};
  o.Enforce->at(0)->Path = "p.sentinel";
  o.Enforce->at(0)->Mode = "hard-mandatory";
  auto [created, err] = client->Policies->Create(ctx, "acme", o);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(created->Enforce.size(), 1u);
  EXPECT_EQ(created->Enforce[0]->Mode, "hard-mandatory");
  // An empty enforce list is accepted when no level is given, since the option counts as set. This
  // is the counterpart of the case above where an empty list together with a level is refused.
  PolicyCreateOptions empty_enforce;
  empty_enforce.Name = "q";
  empty_enforce.Enforce = PtrList<EnforcementOptions>{};
  EXPECT_FALSE(client->Policies->Create(ctx, "acme", empty_enforce).err);
  // The text has to come back byte for byte, including the final newline, without any attempt to
  // decode it as a JSON document.
  auto [bytes, derr] = client->Policies->Download(ctx, "pol-1");
  ASSERT_FALSE(derr) << derr.Message();
  EXPECT_EQ(bytes, "main = rule { true }\n");
  EXPECT_FALSE(client->Policies->Upload(ctx, "pol-1", "main = rule { false }"));

  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 4u);
  auto doc = Doc(seen[0]);
  // Attribute names come out sorted, so enforce precedes kind and name although it was set last.
  // Inside the enforcement, path still comes before mode, so the sorting does not reach into
  // nested records. The comparison is textual and depends on both orders.
  EXPECT_EQ(At(doc, "data.attributes"),
            R"({"enforce":[{"path":"p.sentinel","mode":"hard-mandatory"}],"kind":"sentinel","name":"p"})");
  EXPECT_EQ(seen[3].method, "PUT");
  EXPECT_EQ(seen[3].path, "/api/v2/policies/pol-1/upload");
  // An upload sends the policy text as it is, not wrapped in a JSON document.
  EXPECT_EQ(seen[3].body, "main = rule { false }");
  EXPECT_EQ(seen[3].auth, "Bearer secret");
}

// The list members of a relationship body, as "type/id" texts.
std::vector<std::string> Members(const Seen& s) {
  // The parsed document is kept in a local because the data pointer refers into it and has to stay
  // valid through the loop. A body without a list gives one marker text, so the comparison in the
  // test fails with a readable value. Members are expected to have both a type and an identifier.
  std::vector<std::string> out;
  auto doc = Doc(s);
  const base::json::Value* data = doc.Find("data");
  if (data == nullptr || !data->IsArray()) return {"<no list>"};
  for (const auto& m : data->Items()) out.push_back(m.Find("type")->AsString() + "/" + m.Find("id")->AsString());
  return out;
}

TEST_F(Families, PolicySetRelationshipsAndParameters) {
  // Relationship changes are answered with 204 and no body, so those calls have to succeed without
  // decoding anything. Parameter calls return a record and need a document to read.
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    w.status = 204;
    if (r.path.find("/parameters") != std::string::npos) {
      w.status = 200;
      w.set_content(R"({"data":{"type":"vars","id":"var-1","attributes":{"key":"region"}}})",
                    "application/vnd.api+json");
    }
  });
  PolicySetAddWorkspacesOptions add;
  // Two members in a known order: the body has to list both, in the order of the caller's list.
  add.Workspaces = PtrList<Workspace>{WithID<Workspace>("ws-1"), WithID<Workspace>("ws-2")};
  EXPECT_FALSE(client->PolicySets->AddWorkspaces(ctx, "ps-1", add));
  PolicySetRemovePoliciesOptions remove;
  remove.Policies = PtrList<Policy>{WithID<Policy>("pol-1")};
  EXPECT_FALSE(client->PolicySets->RemovePolicies(ctx, "ps-1", remove));
  PolicySetParameterCreateOptions param;
  param.Key = "region";
  param.Category = "policy-set";
  // The semicolon makes this identifier double as an escaping check for a path in which the set is
  // followed by a further segment; it is expected as "ps%3B1".
  EXPECT_FALSE(client->PolicySetParameters->Create(ctx, "ps;1", param).err);
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/v2/policy-sets/ps-1/relationships/workspaces");
  EXPECT_EQ(Members(seen[0]), (std::vector<std::string>{"workspaces/ws-1", "workspaces/ws-2"}));
  // Removal uses the same kind of path as adding, but with DELETE and a body. Without the body the
  // service could not tell which members to take out.
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(Members(seen[1]), (std::vector<std::string>{"policies/pol-1"}));
  EXPECT_EQ(seen[2].path, "/api/v2/policy-sets/ps%3B1/parameters");
  // The options that were not set do not appear, and the two that were come out sorted by name,
  // with category before key.
  EXPECT_EQ(At(Doc(seen[2]), "data.attributes"), R"({"category":"policy-set","key":"region"})");
}

// A check that stays queued is read again and again until the context
// ends; once it is neither queued nor pending, its output is read whole.
TEST_F(Families, PolicyCheckLogsWaitWhileQueued) {
  // The interval is a global of the library and not a setting of the client, so the old value is
  // kept and put back at the end for the tests that follow.
  auto saved = policyCheckPollInterval;
  policyCheckPollInterval = 5 * base::kMillisecond;
  // Read by the service's thread while the test changes it.
  std::atomic<bool> queued{true};
  // The check and its output have separate paths. The flag is captured by reference, so switching
  // it in the test changes what later reads see without setting up a new reply.
  svc.Reply([&queued](const httplib::Request& r, httplib::Response& w) {
    w.status = 200;
    if (r.path == "/api/v2/policy-checks/pc-1/output") {
      w.set_content("2 policies passed\n", "text/plain");
      return;
    }
    // Once the flag is off the status is an empty text. It is neither queued nor pending, and that
    // alone is enough to end the wait; no particular finished status is required.
    w.set_content(R"({"data":{"type":"policy-checks","id":"pc-1","attributes":{"status":")" +
                      std::string(queued ? "queued" : "") + R"("}}})",
                  "application/vnd.api+json");
  });
  // The deadline and the interval belong together: 400 ms leaves room for many reads 5 ms apart,
  // while at the usual 500 ms the deadline would pass before a second read and the count below
  // would fail.
  auto [short_ctx, cancel] = base::WithTimeout(ctx, std::chrono::milliseconds(400));
  auto [none, err] = client->PolicyChecks->Logs(short_ctx, "pc-1");
  cancel();
  // The wait must end with the context's own error, not with an empty reader or a general failure,
  // so a caller can tell a timeout from a refused request.
  EXPECT_EQ(err, base::DeadlineExceeded);
  // A read sent just before the deadline may reach the service after it:
  // let it land before counting.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  auto waited = svc.Take();
  // How many reads fit before the deadline depends on the machine, so only the least number that
  // proves repetition is required. The loop below adds that no read went to the output while the
  // check was still queued.
  EXPECT_GE(waited.size(), 2u);
  for (const auto& s : waited) EXPECT_EQ(s.path, "/api/v2/policy-checks/pc-1");

  // Cleared only after the first phase has been counted, and the record was emptied by then, so
  // the requests below belong to the second call alone.
  queued = false;
  auto [reader, lerr] = client->PolicyChecks->Logs(ctx, "pc-1");
  ASSERT_FALSE(lerr) << lerr.Message();
  auto [text, rerr] = cleanhttp::ReadAll(*reader);
  ASSERT_FALSE(rerr);
  EXPECT_EQ(text, "2 policies passed\n");
  // Exactly two requests: one read of the check, which finds it no longer queued, and one for the
  // output. More would mean that it kept polling after the check was ready.
  EXPECT_EQ(svc.Take().size(), 2u);
  policyCheckPollInterval = saved;
}

TEST_F(Families, RunTasksAreConvertedFromTheirRawForm) {
  // The stages mix a text with the number 7, to see how the conversion deals with an entry of the
  // wrong type inside untyped JSON.
  svc.Reply(200, R"({"data":{"type":"tasks","id":"task-1","attributes":{"name":"scan","category":"task",
    "global-configuration":{"enabled":true,"stages":["pre_plan",7],"enforcement-level":"mandatory"}},
    "relationships":{"agent-pool":{"data":{"type":"agent-pools","id":"apool-1"}},
      "workspace-tasks":{"data":[{"type":"workspace-tasks","id":"wt-1"}]}}}})");
  auto [task, err] = client->RunTasks->Read(ctx, "task-1");
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(task->Global);
  EXPECT_TRUE(task->Global->Enabled);
  EXPECT_EQ(task->Global->EnforcementLevel, "mandatory");
  // The number is turned into an empty text and not dropped, so the list keeps its length and the
  // position of each stage.
  EXPECT_EQ(task->Global->Stages, (std::vector<std::string>{"pre_plan", ""}));
  // The reply names an agent pool, yet the converted task has none, while the workspace tasks of
  // the same reply are carried over. Code that reads a task this way has to allow for a null pool.
  EXPECT_FALSE(task->AgentPool);
  ASSERT_EQ(task->WorkspaceRunTasks.size(), 1u);
  EXPECT_EQ(task->WorkspaceRunTasks[0]->ID, "wt-1");

  // The global configuration is built only when "enabled" is present as a true JSON boolean value.
  // With just a level there is none, and the text "true" in the next case does not count as a
  // boolean either, so both leave the pointer null.
  internalRunTask no_flag;
  no_flag.RawGlobal["enforcement-level"] = base::json::Value::String("advisory");
  EXPECT_FALSE(no_flag.ToRunTask()->Global);
  internalRunTask flag_text;
  flag_text.RawGlobal["enabled"] = base::json::Value::String("true");
  EXPECT_FALSE(flag_text.ToRunTask()->Global);
  // A null entry of the raw list stays null in the converted list, at the same index. Callers
  // walking the items therefore have to expect null pointers, and the conversion must not call
  // through one.
  internalRunTaskList list;
  list.Items = {std::make_shared<internalRunTask>(), nullptr};
  auto converted = list.ToRunTaskList();
  ASSERT_EQ(converted->Items.size(), 2u);
  EXPECT_TRUE(converted->Items[0]);
  EXPECT_FALSE(converted->Items[1]);

  // One handler serves both remaining families, told apart by the path: the attach goes to
  // ".../ws-1/tasks" and gets a workspace task, the overrides go through "task-stages" and get a
  // stage.
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    w.status = 200;
    bool stage = r.path.find("task-stages") != std::string::npos;
    w.set_content(stage ? R"({"data":{"type":"task-stages","id":"ts-1"}})"
                        : R"({"data":{"type":"workspace-tasks","id":"wt-1","attributes":{"stages":["post_plan"]}}})",
                  "application/vnd.api+json");
  });
  // Attaching takes plain identifiers and a level but returns the same kind of record as a
  // workspace run task create, so the stages of the reply are decoded as well.
  auto [attached, aerr] = client->RunTasks->AttachToWorkspace(ctx, "ws-1", "task-1", "advisory");
  ASSERT_FALSE(aerr) << aerr.Message();
  EXPECT_EQ(attached->Stages, (std::vector<std::string>{"post_plan"}));
  // Both forms of the override are sent so their bodies can be compared: one without a comment and
  // one with it.
  TaskStageOverrideOptions plain, commented;
  commented.Comment = "accepted risk";
  EXPECT_FALSE(client->TaskStages->Override(ctx, "ts-1", plain).err);
  EXPECT_FALSE(client->TaskStages->Override(ctx, "ts-1", commented).err);

  // The first request is the task read from the start of the test, so the attach is at index 1 and
  // the overrides at 2 and 3.
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 4u);
  EXPECT_EQ(seen[1].path, "/api/v2/workspaces/ws-1/tasks");
  // The level is an attribute, while the task goes into a relationship with its type and
  // identifier. The type of the record itself is "workspace-tasks", not "tasks", and no identifier
  // is sent because the service assigns it.
  EXPECT_EQ(At(Doc(seen[1]), "data"),
            R"({"type":"workspace-tasks","attributes":{"enforcement-level":"advisory"},)"
            R"("relationships":{"task":{"data":{"type":"tasks","id":"task-1"}}}})");
  // Without a comment the body is an empty object, not an empty text as for the notification
  // verify, and the content type is still announced.
  EXPECT_EQ(seen[2].body, "{}");
  EXPECT_EQ(seen[2].headers.find("Content-Type")->second, "application/vnd.api+json");
  // The override body is bare JSON with the comment at the top level. It has no data member, type
  // or attributes, unlike the create bodies above.
  EXPECT_EQ(seen[3].body, R"({"comment":"accepted risk"})");
}

}  // namespace
}  // namespace zne
