// The user, team, access, run, plan, configuration-version, query-run and
// run-trigger families against a loopback service, and the log reader.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/base/os/testing/scratch_dir.h"
#include "libs/zne/errors.h"
#include "libs/zne/testing/families.h"

namespace zne {
namespace {

using Ctx = base::Context;
using familytest::Families;
using familytest::AtSorted;
using familytest::Doc;
using familytest::fill;
using familytest::IDCase;
using familytest::Seen;


// ---- Identifiers: each operation's path and the message of a refused
// identifier.

std::vector<IDCase> IDCases() {
  // The lambdas capture by value, so each case carries its own context and module identity and
  // stays usable after this function has returned.
  const Ctx ctx = base::Background();
  using C = Client&;
  using S = const std::string&;
  // The module is fixed and valid, so that in the one case using it, TestRuns.Logs, only the run
  // identifier varies.
  RegistryModuleID mod{"", "acme", "vpc", "aws", "acme", "private"};
  // Each row holds a name, the call, the message for a refused identifier and the path with %s
  // where the escaped identifier belongs. The Logs rows name the path of the record and not of a
  // log, because the record is read first and supplies the log address. The remaining options are
  // null or empty where the operation accepts that, so the identifier is the only thing that can
  // be refused.
  return {
      {"UserTokens.Create", [=](C c, S id) { return c.UserTokens->Create(ctx, id, {}).err; },
       "invalid value for user ID", "/api/v2/users/%s/authentication-tokens"},
      {"UserTokens.List", [=](C c, S id) { return c.UserTokens->List(ctx, id).err; }, "invalid value for user ID",
       "/api/v2/users/%s/authentication-tokens"},
      {"UserTokens.Read", [=](C c, S id) { return c.UserTokens->Read(ctx, id).err; }, "invalid value for token ID",
       "/api/v2/authentication-tokens/%s"},
      {"UserTokens.Delete", [=](C c, S id) { return c.UserTokens->Delete(ctx, id); }, "invalid value for token ID",
       "/api/v2/authentication-tokens/%s"},
      {"SSHKeys.List", [=](C c, S id) { return c.SSHKeys->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/ssh-keys"},
      {"SSHKeys.Read", [=](C c, S id) { return c.SSHKeys->Read(ctx, id).err; }, "invalid value for SSH key ID",
       "/api/v2/ssh-keys/%s"},
      {"SSHKeys.Update", [=](C c, S id) { return c.SSHKeys->Update(ctx, id, {}).err; },
       "invalid value for SSH key ID", "/api/v2/ssh-keys/%s"},
      {"SSHKeys.Delete", [=](C c, S id) { return c.SSHKeys->Delete(ctx, id); }, "invalid value for SSH key ID",
       "/api/v2/ssh-keys/%s"},
      {"Teams.List", [=](C c, S id) { return c.Teams->List(ctx, id, nullptr).err; }, "invalid value for organization",
       "/api/v2/organizations/%s/teams"},
      {"Teams.Read", [=](C c, S id) { return c.Teams->Read(ctx, id).err; }, "invalid value for team ID",
       "/api/v2/teams/%s"},
      {"Teams.Update", [=](C c, S id) { return c.Teams->Update(ctx, id, {}).err; }, "invalid value for team ID",
       "/api/v2/teams/%s"},
      {"Teams.Delete", [=](C c, S id) { return c.Teams->Delete(ctx, id); }, "invalid value for team ID",
       "/api/v2/teams/%s"},
      {"TeamMembers.ListUsers", [=](C c, S id) { return c.TeamMembers->ListUsers(ctx, id).err; },
       "invalid value for team ID", "/api/v2/teams/%s"},
      {"TeamMembers.Add",
       [=](C c, S id) {
         // One username is needed here: with neither list set, Add refuses the options and no path
         // would be seen.
         TeamMemberAddOptions o;
         o.Usernames = {{"ann"}};
         return c.TeamMembers->Add(ctx, id, o);
       },
       "invalid value for team ID", "/api/v2/teams/%s/relationships/users"},
      {"TeamTokens.Create", [=](C c, S id) { return c.TeamTokens->Create(ctx, id).err; }, "invalid value for team ID",
       "/api/v2/teams/%s/authentication-token"},
      {"TeamTokens.Read", [=](C c, S id) { return c.TeamTokens->Read(ctx, id).err; }, "invalid value for team ID",
       "/api/v2/teams/%s/authentication-token"},
      {"TeamTokens.ReadByID", [=](C c, S id) { return c.TeamTokens->ReadByID(ctx, id).err; },
       "invalid value for token ID", "/api/v2/authentication-tokens/%s"},
      {"TeamTokens.DeleteByID", [=](C c, S id) { return c.TeamTokens->DeleteByID(ctx, id); },
       "invalid value for token ID", "/api/v2/authentication-tokens/%s"},
      {"TeamTokens.List", [=](C c, S id) { return c.TeamTokens->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/team-tokens"},
      {"TeamAccess.Read", [=](C c, S id) { return c.TeamAccess->Read(ctx, id).err; },
       "invalid value for team access ID", "/api/v2/team-workspaces/%s"},
      {"TeamAccess.Remove", [=](C c, S id) { return c.TeamAccess->Remove(ctx, id); },
       "invalid value for team access ID", "/api/v2/team-workspaces/%s"},
      {"TeamProjectAccess.Read", [=](C c, S id) { return c.TeamProjectAccess->Read(ctx, id).err; },
       "invalid value for team project access ID", "/api/v2/team-projects/%s"},
      {"TeamProjectAccess.Update", [=](C c, S id) { return c.TeamProjectAccess->Update(ctx, id, {}).err; },
       "invalid value for team project access ID", "/api/v2/team-projects/%s"},
      {"Runs.List", [=](C c, S id) { return c.Runs->List(ctx, id, nullptr).err; }, "invalid value for workspace ID",
       "/api/v2/workspaces/%s/runs"},
      {"Runs.ListForOrganization", [=](C c, S id) { return c.Runs->ListForOrganization(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/runs"},
      {"Runs.Read", [=](C c, S id) { return c.Runs->Read(ctx, id).err; }, "invalid value for run ID",
       "/api/v2/runs/%s"},
      {"Runs.Apply", [=](C c, S id) { return c.Runs->Apply(ctx, id, {}); }, "invalid value for run ID",
       "/api/v2/runs/%s/actions/apply"},
      {"Runs.ForceExecute", [=](C c, S id) { return c.Runs->ForceExecute(ctx, id); }, "invalid value for run ID",
       "/api/v2/runs/%s/actions/force-execute"},
      {"Runs.Discard", [=](C c, S id) { return c.Runs->Discard(ctx, id, {}); }, "invalid value for run ID",
       "/api/v2/runs/%s/actions/discard"},
      {"RunEvents.List", [=](C c, S id) { return c.RunEvents->List(ctx, id, nullptr).err; },
       "invalid value for run ID", "/api/v2/runs/%s/run-events"},
      {"RunEvents.Read", [=](C c, S id) { return c.RunEvents->Read(ctx, id).err; }, "invalid value for run event ID",
       "/api/v2/run-events/%s"},
      {"Comments.List", [=](C c, S id) { return c.Comments->List(ctx, id).err; }, "invalid value for run ID",
       "/api/v2/runs/%s/comments"},
      {"Comments.Read", [=](C c, S id) { return c.Comments->Read(ctx, id).err; }, "invalid value for comment ID",
       "/api/v2/comments/%s"},
      {"Applies.Read", [=](C c, S id) { return c.Applies->Read(ctx, id).err; }, "invalid value for apply ID",
       "/api/v2/applies/%s"},
      {"Applies.Logs", [=](C c, S id) { return c.Applies->Logs(ctx, id).err; }, "invalid value for apply ID",
       "/api/v2/applies/%s"},
      {"Plans.Logs", [=](C c, S id) { return c.Plans->Logs(ctx, id).err; }, "invalid value for plan ID",
       "/api/v2/plans/%s"},
      {"Plans.ReadJSONOutput", [=](C c, S id) { return c.Plans->ReadJSONOutput(ctx, id).err; },
       "invalid value for plan ID", "/api/v2/plans/%s/json-output"},
      {"PlanExports.Download", [=](C c, S id) { return c.PlanExports->Download(ctx, id).err; },
       "invalid value for plan export ID", "/api/v2/plan-exports/%s/download"},
      {"PlanExports.Delete", [=](C c, S id) { return c.PlanExports->Delete(ctx, id); },
       "invalid value for plan export ID", "/api/v2/plan-exports/%s"},
      {"CostEstimates.Logs", [=](C c, S id) { return c.CostEstimates->Logs(ctx, id).err; },
       "invalid value for cost estimate ID", "/api/v2/cost-estimates/%s"},
      {"ConfigurationVersions.Create", [=](C c, S id) { return c.ConfigurationVersions->Create(ctx, id, {}).err; },
       "invalid value for workspace ID", "/api/v2/workspaces/%s/configuration-versions"},
      {"ConfigurationVersions.Read", [=](C c, S id) { return c.ConfigurationVersions->Read(ctx, id).err; },
       "invalid value for configuration version ID", "/api/v2/configuration-versions/%s"},
      {"ConfigurationVersions.Download", [=](C c, S id) { return c.ConfigurationVersions->Download(ctx, id).err; },
       "invalid value for configuration version ID", "/api/v2/configuration-versions/%s/download"},
      {"ConfigurationVersions.SoftDeleteBackingData",
       [=](C c, S id) { return c.ConfigurationVersions->SoftDeleteBackingData(ctx, id); },
       "invalid value for configuration version ID",
       "/api/v2/configuration-versions/%s/actions/soft_delete_backing_data"},
      {"QueryRuns.Logs", [=](C c, S id) { return c.QueryRuns->Logs(ctx, id).err; }, "invalid value for query run id",
       "/api/v2/queries/%s"},
      {"RunTriggers.Read", [=](C c, S id) { return c.RunTriggers->Read(ctx, id).err; },
       "invalid value for run trigger ID", "/api/v2/run-triggers/%s"},
      {"RunTriggers.Delete", [=](C c, S id) { return c.RunTriggers->Delete(ctx, id); },
       "invalid value for run trigger ID", "/api/v2/run-triggers/%s"},
      {"RunTriggers.Create",
       [=](C c, S id) {
         // Create refuses options without a sourceable, so one with an ID is supplied to let the
         // call get as far as the workspace identifier and its path.
         RunTriggerCreateOptions o;
         o.Sourceable = std::make_shared<Workspace>();
         o.Sourceable->ID = "ws-src";
         return c.RunTriggers->Create(ctx, id, o).err;
       },
       "invalid value for workspace ID", "/api/v2/workspaces/%s/run-triggers"},
      {"TestRuns.Logs", [=](C c, S id) { return c.TestRuns->Logs(ctx, mod, id).err; },
       "invalid value for test run id",
       "/api/v2/organizations/acme/tests/registry-modules/private/acme/vpc/aws/test-runs/%s"},
  };
}

TEST_F(Families, RunFamilyIdentifiersAreCheckedThenEscaped) {
  // The accepted identifier is chosen to break a path that is joined unescaped: a bare "?" would
  // start the query and a bare "%" would begin an escape. Escaped, "a?b%" becomes "a%3Fb%25" and
  // stays one path segment.
  familytest::ExpectIdentifiersCheckedThenEscaped(*client, svc, IDCases(), "a?b%", "a%3Fb%25");
}

// The query-run operations refuse only identifiers that would name another
// path; a slash travels escaped.
TEST_F(Families, QueryRunIdentifiersOnlyNeedToBePresent) {
  // Dot segments are removed when a relative address is resolved, so "queries/.." would climb to
  // the parent path. Escaping cannot help, since a dot needs no escape, and so these values have
  // to be refused.
  for (std::string bad : {"", ".", ".."}) {
    EXPECT_EQ(client->QueryRuns->Read(ctx, bad).err, ErrInvalidQueryRunID) << bad;
    EXPECT_EQ(client->QueryRuns->Cancel(ctx, bad), ErrInvalidQueryRunID) << bad;
    EXPECT_EQ(client->QueryRuns->ForceCancel(ctx, bad), ErrInvalidQueryRunID) << bad;
    EXPECT_EQ(client->QueryRuns->List(ctx, bad, nullptr).err, ErrInvalidWorkspaceID) << bad;
  }
  // Checked before the valid calls below, so that an empty record proves that the twelve refused
  // calls sent nothing.
  EXPECT_TRUE(svc.Take().empty());
  // No reply has been set, so the service answers 404. Getting ErrStatusNotFound therefore shows
  // that the identifier passed the check and the request went out.
  EXPECT_EQ(client->QueryRuns->Read(ctx, "a/b").err, ErrStatusNotFound);
  EXPECT_EQ(client->QueryRuns->Cancel(ctx, "a b"), ErrStatusNotFound);
  EXPECT_EQ(client->QueryRuns->List(ctx, "w/1", nullptr).err, ErrStatusNotFound);
  // Logs is stricter than Read: it refuses the slash that Read lets through escaped. That is why
  // three requests are expected below, not four.
  EXPECT_EQ(client->QueryRuns->Logs(ctx, "a/b").err, ErrInvalidQueryRunID);
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/api/v2/queries/a%2Fb");
  // A blank travels as %20 in a path; the plus sign stands for a blank only in form-encoded
  // queries.
  EXPECT_EQ(seen[1].path, "/api/v2/queries/a%20b/actions/cancel");
  EXPECT_EQ(seen[2].path, "/api/v2/workspaces/w%2F1/queries");
}

// ---- Option checks: each refuses before any request.

TEST_F(Families, RunFamilyOptionChecksSendNothing) {
  // The error in got is already the outcome of a finished call, while want refers to the named
  // error constant, which outlives the table.
  struct Case {
    const char* what;
    base::Error got;
    const base::Error& want;
  };
  // Makes a value that is set, even when its text is empty. Several checks below depend on the
  // difference between an unset field and one set to an empty text.
  auto text = [](const char* s) { return std::optional<std::string>(s); };
  auto ws = std::make_shared<Workspace>();
  ws->ID = "ws-1";

  // With both fields unset the name is reported first. The second record therefore has a good
  // name, so that its empty value is what gets refused.
  SSHKeyCreateOptions key_none, key_empty_value;
  key_empty_value.Name = text("deploy");
  key_empty_value.Value = text("");
  TeamCreateOptions team_empty_name;
  team_empty_name.Name = text("");
  TeamListOptions empty_name;
  empty_name.Names = {"core", ""};
  // In "both" the username list is present but empty and still counts as given, so the expected
  // error is the one for two fields. Presence is tested before length; the two records after it
  // then cover an empty list on its own.
  TeamMemberAddOptions none, both, no_users, no_memberships;
  both.Usernames = std::vector<std::string>{};
  both.OrganizationMembershipIDs = std::vector<std::string>{"ou-1"};
  no_users.Usernames = std::vector<std::string>{};
  no_memberships.OrganizationMembershipIDs = std::vector<std::string>{};
  // The record with nothing set shows that the access level is asked for first. The next one has a
  // level and a workspace, which leaves the team as the only thing missing.
  TeamAccessAddOptions access_nothing, access_no_team;
  access_no_team.Access = "read";
  access_no_team.Workspace = ws;
  // An empty workspace ID and a malformed one give different errors: the first is reported as
  // required, and "w 1", with its blank, as invalid.
  TeamAccessListOptions access_empty_ws, access_blank_ws;
  access_blank_ws.WorkspaceID = "w 1";
  // "Write" with a capital is refused, so levels are compared case by case as written. "custom"
  // passes the level check and lets the two later records reach the team check and the project
  // check. A Team without an ID is enough to get past the former.
  TeamProjectAccessAddOptions level_case, level_no_team, level_no_project;
  level_case.Access = "Write";
  level_no_team.Access = level_no_project.Access = "custom";
  level_no_project.Team = std::make_shared<Team>();
  TeamProjectAccessListOptions project_empty;
  TeamProjectAccessUpdateOptions update_bad_level;
  update_bad_level.Access = "owner";
  // A version asks for plan-only to be true. One record leaves PlanOnly unset and the other sets
  // it to false, and both must be refused; each has a workspace so that the workspace check does
  // not answer first.
  RunCreateOptions run_no_ws, run_version_no_plan_only, run_version_apply;
  run_version_no_plan_only.Workspace = run_version_apply.Workspace = ws;
  run_version_no_plan_only.ZarnithVersion = run_version_apply.ZarnithVersion = text("1.6.0");
  run_version_apply.PlanOnly = false;
  CommentCreateOptions no_body;
  // A plan without an ID satisfies the plan check, so the second record gets as far as the missing
  // data type.
  PlanExportCreateOptions export_nothing, export_no_type;
  export_no_type.Plan = std::make_shared<Plan>();
  QueryRunCreateOptions query_no_ws;
  RunTriggerCreateOptions trigger_no_source;
  // The first record has no direction at all. The second has a valid one, but include is accepted
  // only for inbound triggers.
  RunTriggerListOptions no_direction, outbound_include;
  outbound_include.RunTriggerType = "outbound";
  outbound_include.Include = {"sourceable"};
  // The third value is the module name, left empty here; the other values match the valid identity
  // used elsewhere in these tests.
  RegistryModuleID bad_module{"", "acme", "", "aws", "acme", "private"};

  // Every call is made while this array is being built, before the loop compares anything. Rows
  // with two faults fix the order of the checks: an invalid organization is reported before
  // missing key fields, yet a missing comment body is reported before an invalid run ID.
  const Case cases[] = {
      {"ssh key without name and value", client->SSHKeys->Create(ctx, "acme", key_none).err, ErrRequiredName},
      {"ssh key with empty value", client->SSHKeys->Create(ctx, "acme", key_empty_value).err, ErrRequiredValue},
      {"ssh key with bad organization", client->SSHKeys->Create(ctx, "a/b", key_none).err, ErrInvalidOrg},
      {"team with empty name", client->Teams->Create(ctx, "acme", team_empty_name).err, ErrRequiredName},
      {"team list with empty name", client->Teams->List(ctx, "acme", &empty_name).err, ErrEmptyTeamName},
      {"members: neither list", client->TeamMembers->Add(ctx, "team-1", none), ErrRequiredUsernameOrMembershipIds},
      {"members: both lists", client->TeamMembers->Add(ctx, "team-1", both), ErrRequiredOnlyOneField},
      {"members: empty users", client->TeamMembers->Add(ctx, "team-1", no_users), ErrInvalidUsernames},
      {"members: empty memberships", client->TeamMembers->Remove(ctx, "team-1", no_memberships),
       ErrInvalidMembershipIDs},
      {"workspace grant: nothing", client->TeamAccess->Add(ctx, access_nothing).err, ErrRequiredAccess},
      {"workspace grant: no team", client->TeamAccess->Add(ctx, access_no_team).err, ErrRequiredTeam},
      {"workspace grants: no options", client->TeamAccess->List(ctx, nullptr).err, ErrRequiredTeamAccessListOps},
      {"workspace grants: empty workspace", client->TeamAccess->List(ctx, &access_empty_ws).err,
       ErrRequiredWorkspaceID},
      {"workspace grants: blank in workspace", client->TeamAccess->List(ctx, &access_blank_ws).err,
       ErrInvalidWorkspaceID},
      {"project grant: level case", client->TeamProjectAccess->Add(ctx, level_case).err,
       ErrInvalidTeamProjectAccessType},
      {"project grant: no team", client->TeamProjectAccess->Add(ctx, level_no_team).err, ErrRequiredTeam},
      {"project grant: no project", client->TeamProjectAccess->Add(ctx, level_no_project).err, ErrRequiredProject},
      {"project grants: empty project", client->TeamProjectAccess->List(ctx, project_empty).err,
       ErrInvalidProjectID},
      {"project grant update: bad level", client->TeamProjectAccess->Update(ctx, "tprj-1", update_bad_level).err,
       ErrInvalidTeamProjectAccessType},
      {"run without workspace", client->Runs->Create(ctx, run_no_ws).err, ErrRequiredWorkspace},
      {"run version without plan-only", client->Runs->Create(ctx, run_version_no_plan_only).err,
       ErrZarnithVersionValidForPlanOnly},
      {"run version with plan-only false", client->Runs->Create(ctx, run_version_apply).err,
       ErrZarnithVersionValidForPlanOnly},
      {"comment body before run", client->Comments->Create(ctx, "a/b", no_body).err, ErrInvalidCommentBody},
      {"comment on bad run", client->Comments->Create(ctx, "a/b", {"", "hi"}).err, ErrInvalidRunID},
      {"export without plan", client->PlanExports->Create(ctx, export_nothing).err, ErrRequiredPlan},
      {"export without data type", client->PlanExports->Create(ctx, export_no_type).err, ErrRequiredDataType},
      {"query without workspace", client->QueryRuns->Create(ctx, query_no_ws).err, ErrRequiredWorkspace},
      {"trigger without sourceable", client->RunTriggers->Create(ctx, "ws-1", trigger_no_source).err,
       ErrRequiredSourceable},
      {"triggers without options", client->RunTriggers->List(ctx, "ws-1", nullptr).err,
       ErrRequiredRunTriggerListOps},
      {"triggers without direction", client->RunTriggers->List(ctx, "ws-1", &no_direction).err,
       ErrInvalidRunTriggerType},
      {"outbound triggers with include", client->RunTriggers->List(ctx, "ws-1", &outbound_include).err,
       ErrUnsupportedRunTriggerType},
      {"module configuration without name", client->ConfigurationVersions->CreateForRegistryModule(ctx, bad_module).err,
       ErrRequiredName},
  };
  // The label is printed on failure because the loop reports the same source position for each
  // row.
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what << ": " << c.got.Message();
  // The rows compare against these same constants, so a changed wording would go unnoticed there.
  // The texts are pinned here.
  EXPECT_EQ(ErrInvalidRunTriggerType.Message(),
            "invalid value or no value for RunTriggerType. It must be either \"inbound\" or \"outbound\"");
  EXPECT_EQ(ErrUnsupportedRunTriggerType.Message(),
            "\"RunTriggerType\" must be \"inbound\" when requesting \"include\" query params");
  EXPECT_EQ(ErrZarnithVersionValidForPlanOnly.Message(),
            "setting zarnith-version is only valid when plan-only is set to true");
  // Covers the whole table at once: if a single check let its options through, a request would be
  // recorded here.
  EXPECT_TRUE(svc.Take().empty());
}

// ---- Bodies and queries.

TEST_F(Families, TeamMemberBodies) {
  // A reply stays in force until the next Reply call, so this one serves both the Add and the
  // Remove. It has no body, which is enough for operations that return only an error.
  svc.Reply(204, "");
  TeamMemberAddOptions add;
  // The slash in "user/b" is allowed because usernames travel in the body, not in the path, and
  // must arrive unescaped.
  add.Usernames = std::vector<std::string>{"user-a", "user/b"};
  EXPECT_FALSE(client->TeamMembers->Add(ctx, "team-1", add));
  TeamMemberRemoveOptions remove;
  remove.OrganizationMembershipIDs = std::vector<std::string>{"ou-1", "ou-2"};
  EXPECT_FALSE(client->TeamMembers->Remove(ctx, "team-1", remove));
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/v2/teams/team-1/relationships/users");
  // A username is sent as the id of a "users" resource. The expected texts in these tests list
  // object keys alphabetically, so the order in which the body was written does not matter.
  EXPECT_EQ(AtSorted(Doc(seen[0]), "data"), R"([{"id":"user-a","type":"users"},{"id":"user/b","type":"users"}])");
  // Removal is a DELETE that carries a body, and the kind of list chosen also changes the last
  // part of the path.
  EXPECT_EQ(seen[1].method, "DELETE");
  EXPECT_EQ(seen[1].path, "/api/v2/teams/team-1/relationships/organization-memberships");
  EXPECT_EQ(AtSorted(Doc(seen[1]), "data"),
            R"([{"id":"ou-1","type":"organization-memberships"},{"id":"ou-2","type":"organization-memberships"}])");
}

TEST_F(Families, TeamBodiesPathsAndListings) {
  svc.Reply(200, R"({"data":{"type":"teams","id":"team-1","attributes":{"name":"core"}}})");
  TeamCreateOptions create;
  create.Name = "core";
  create.OrganizationAccess = std::make_shared<OrganizationAccessOptions>();
  // One permission is set to true and one to false. The false one must be sent as well, since
  // leaving it out would mean no choice; permissions that are not set must not appear in the body
  // at all.
  create.OrganizationAccess->ManagePolicies = true;
  create.OrganizationAccess->ReadProjects = false;
  auto [team, err] = client->Teams->Create(ctx, "acme", create);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(team->Name, "core");
  // A member listing of a team without members is empty, not an error.
  auto [users, uerr] = client->TeamMembers->ListUsers(ctx, "team-1");
  ASSERT_FALSE(uerr) << uerr.Message();
  EXPECT_TRUE(users.empty());
  // The reply changes from one resource to an array because a listing is decoded differently from
  // a single record.
  svc.Reply(200, R"({"data":[]})");
  EXPECT_FALSE(client->Teams->List(ctx, "acme", nullptr).err);
  TeamListOptions names;
  // Several names make one parameter joined by a comma, not a repeated parameter. Together with
  // the brackets this is escaped to "filter%5Bnames%5D=core%2Cops".
  names.Names = {"core", "ops"};
  EXPECT_FALSE(client->Teams->List(ctx, "acme", &names).err);
  TeamTokenCreateOptions described;
  // The description is set but empty. The test goes on to compare the paths of the two creation
  // calls, not this value.
  described.Description = "";
  svc.Reply(201, R"({"data":{"type":"authentication-tokens","id":"at-1"}})");
  EXPECT_FALSE(client->TeamTokens->CreateWithOptions(ctx, "team-1", described).err);
  EXPECT_FALSE(client->TeamTokens->Create(ctx, "team-1").err);

  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(AtSorted(Doc(seen[0]), "data.attributes.organization-access"),
            R"({"manage-policies":true,"read-projects":false})");
  EXPECT_EQ(seen[1].path, "/api/v2/teams/team-1");
  // The members come from reading the team itself with its users included, not from a separate
  // member address.
  EXPECT_EQ(seen[1].query, "include=users");
  // Null options must leave no query at all.
  EXPECT_EQ(seen[2].query, "");
  EXPECT_EQ(seen[3].query, "filter%5Bnames%5D=core%2Cops");
  // CreateWithOptions with a description posts to the plural address and plain Create to the
  // singular one. The two differ by one letter, so both are pinned.
  EXPECT_EQ(seen[4].path, "/api/v2/teams/team-1/authentication-tokens");
  EXPECT_EQ(seen[5].path, "/api/v2/teams/team-1/authentication-token");
  // Without options a body is still sent: a data object with an empty type and no attributes.
  EXPECT_EQ(AtSorted(Doc(seen[5]), "data"), R"({"type":""})");
}

TEST_F(Families, UserAndKeyBodies) {
  // The answer says false for is-admin and does not mention the site-admin flag, so that the
  // checks below can tell a false value from an absent one.
  svc.Reply(200, R"({"data":{"type":"users","id":"user-1","attributes":{"username":"ann","is-admin":false}}})");
  auto [me, err] = client->Users->UpdateCurrent(ctx, {});
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(me->Username, "ann");
  EXPECT_EQ(me->IsAdmin, std::optional<bool>(false));
  // An absent flag must stay unset; turning it into false would claim something that the answer
  // did not say.
  EXPECT_FALSE(me->IsSiteAdmin.has_value());
  EXPECT_FALSE(client->Users->ReadCurrent(ctx).err);
  svc.Reply(200, R"({"data":{"type":"authentication-tokens","id":"at-1"}})");
  UserTokenCreateOptions token;
  token.Description = "ci";
  EXPECT_FALSE(client->UserTokens->Create(ctx, "user-1", token).err);
  // The same call without a description shows that the attributes object disappears completely
  // when nothing is set.
  EXPECT_FALSE(client->UserTokens->Create(ctx, "user-1", {}).err);
  svc.Reply(200, R"({"data":{"type":"ssh-keys","id":"sshkey-1"}})");
  SSHKeyUpdateOptions key;
  // The ID in the options differs on purpose from the one passed to Update, which shows where each
  // of them ends up.
  key.ID = "sshkey-9";
  key.Name = "deploy";
  EXPECT_FALSE(client->SSHKeys->Update(ctx, "sshkey-1", key).err);
  EXPECT_FALSE(client->SSHKeys->Update(ctx, "sshkey-1", {}).err);

  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 6u);
  EXPECT_EQ(seen[0].method, "PATCH");
  EXPECT_EQ(seen[0].path, "/api/v2/account/update");
  // An update with nothing set still names its resource type, but sends no attributes that could
  // overwrite something.
  EXPECT_EQ(AtSorted(Doc(seen[0]), "data"), R"({"type":"users"})");
  EXPECT_EQ(seen[1].path, "/api/v2/account/details");
  EXPECT_EQ(AtSorted(Doc(seen[2]), "data"), R"({"attributes":{"description":"ci"},"type":""})");
  EXPECT_EQ(AtSorted(Doc(seen[3]), "data"), R"({"type":""})");
  // The path follows the argument, sshkey-1, while the body carries the ID from the options,
  // sshkey-9. With empty options the body has no id at all.
  EXPECT_EQ(seen[4].path, "/api/v2/ssh-keys/sshkey-1");
  EXPECT_EQ(AtSorted(Doc(seen[4]), "data"), R"({"attributes":{"name":"deploy"},"id":"sshkey-9","type":"ssh-keys"})");
  EXPECT_EQ(AtSorted(Doc(seen[5]), "data"), R"({"type":"ssh-keys"})");
}

TEST_F(Families, AccessGrantBodiesAndQueries) {
  svc.Reply(200, R"({"data":[]})");
  TeamAccessListOptions list;
  list.WorkspaceID = "ws-1";
  EXPECT_FALSE(client->TeamAccess->List(ctx, &list).err);
  svc.Reply(200, R"({"data":{"type":"team-workspaces","id":"tws-1"}})");
  TeamAccessUpdateOptions run_tasks;
  // Only this permission is set, so the body must hold it alone. An extra false value here would
  // withdraw a permission that the caller never mentioned.
  run_tasks.RunTasks = true;
  EXPECT_FALSE(client->TeamAccess->Update(ctx, "tws-1", run_tasks).err);
  TeamProjectAccessAddOptions custom;
  // The custom level goes together with a nested permissions object, where again just the chosen
  // setting is sent.
  custom.Access = "custom";
  custom.Team = std::make_shared<Team>();
  custom.Team->ID = "team-1";
  custom.Project = std::make_shared<Project>();
  custom.Project->ID = "prj-1";
  custom.ProjectAccess = std::make_shared<TeamProjectAccessProjectPermissionsOptions>();
  custom.ProjectAccess->Settings = "read";
  svc.Reply(200, R"({"data":{"type":"team-projects","id":"tprj-1"}})");
  EXPECT_FALSE(client->TeamProjectAccess->Add(ctx, custom).err);
  TeamProjectAccessListOptions projects;
  projects.ProjectID = "prj-1";
  // The listing expects an array under data, so the reply has to change before List and back again
  // for the update after it.
  svc.Reply(200, R"({"data":[]})");
  EXPECT_FALSE(client->TeamProjectAccess->List(ctx, projects).err);
  // An update without a level keeps the grant's level.
  svc.Reply(200, R"({"data":{"type":"team-projects","id":"tprj-1"}})");
  EXPECT_FALSE(client->TeamProjectAccess->Update(ctx, "tprj-1", {}).err);

  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 5u);
  EXPECT_EQ(seen[0].path, "/api/v2/team-workspaces");
  // The nested filter name is escaped as a whole: "filter[workspace][id]" becomes
  // "filter%5Bworkspace%5D%5Bid%5D".
  EXPECT_EQ(seen[0].query, "filter%5Bworkspace%5D%5Bid%5D=ws-1");
  EXPECT_EQ(AtSorted(Doc(seen[1]), "data.attributes"), R"({"run-tasks":true})");
  auto add = Doc(seen[2]);
  EXPECT_EQ(AtSorted(add, "data.attributes"), R"({"access":"custom","project-access":{"settings":"read"}})");
  // Team and project are sent as references, by id and type, even though the options hold whole
  // records.
  EXPECT_EQ(AtSorted(add, "data.relationships.team.data"), R"({"id":"team-1","type":"teams"})");
  EXPECT_EQ(AtSorted(add, "data.relationships.project.data"), R"({"id":"prj-1","type":"projects"})");
  EXPECT_EQ(seen[3].query, "filter%5Bproject%5D%5Bid%5D=prj-1");
  EXPECT_EQ(AtSorted(Doc(seen[4]), "data"), R"({"type":"team-projects"})");
}

TEST_F(Families, RunActionBodiesAndCreate) {
  // An accepted action answers 202 without a body. That must count as success and nothing may be
  // decoded from it.
  svc.Reply(202, "");
  RunApplyOptions with_comment;
  with_comment.Comment = "ship it";
  EXPECT_FALSE(client->Runs->Apply(ctx, "run-1", {}));
  EXPECT_FALSE(client->Runs->Apply(ctx, "run-1", with_comment));
  EXPECT_FALSE(client->Runs->ForceExecute(ctx, "run-1"));
  svc.Reply(201, R"({"data":{"type":"runs","id":"run-2","attributes":{"status":"pending"}}})");
  RunCreateOptions create;
  create.Workspace = std::make_shared<Workspace>();
  create.Workspace->ID = "ws-1";
  create.ZarnithVersion = "";  // empty: chooses no version, so plan-only is not needed
  auto [run, err] = client->Runs->Create(ctx, create);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(run->Status, "pending");
  // The same options are used again, now with a real version, which is accepted only because
  // PlanOnly is set to true on the next line.
  create.ZarnithVersion = "1.6.0";
  create.PlanOnly = true;
  EXPECT_FALSE(client->Runs->Create(ctx, create).err);

  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 5u);
  // Apply always sends an object, "{}" when there is no comment, whereas ForceExecute sends no
  // body at all.
  EXPECT_EQ(seen[0].body, "{}");
  EXPECT_EQ(seen[1].body, R"({"comment":"ship it"})");
  // The action body is plain JSON without a data wrapper, but the content type is still the
  // JSON:API one, since the request builder sets it by method and not by encoding.
  EXPECT_EQ(seen[1].headers.find("Content-Type")->second, "application/vnd.api+json");
  EXPECT_EQ(seen[2].path, "/api/v2/runs/run-1/actions/force-execute");
  EXPECT_EQ(seen[2].body, "");
  EXPECT_EQ(seen[3].path, "/api/v2/runs");
  EXPECT_EQ(AtSorted(Doc(seen[3]), "data.relationships.workspace.data"), R"({"id":"ws-1","type":"workspaces"})");
  // Both attributes appear because both were set; the run created before these changes had only an
  // empty version.
  EXPECT_EQ(AtSorted(Doc(seen[4]), "data.attributes"), R"({"plan-only":true,"zarnith-version":"1.6.0"})");
}

TEST_F(Families, OrganizationRunsHaveNoTotals) {
  // The pagination has the neighbouring pages but no totals, which is why the listing holds
  // PaginationNextPrev and not the fuller record.
  svc.Reply(200, R"({"data":[{"type":"runs","id":"run-1"}],
    "meta":{"pagination":{"current-page":2,"prev-page":1,"next-page":3}}})");
  auto [list, err] = client->Runs->ListForOrganization(ctx, "acme", nullptr);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(list->Items.size(), 1u);
  // The pointer starts empty and is filled while the answer is decoded, so it is checked before it
  // is followed.
  ASSERT_TRUE(list->PaginationNextPrev);
  EXPECT_EQ(list->PaginationNextPrev->NextPage, 3);
}

TEST_F(Families, ConfigurationVersionBodiesAndDownloads) {
  // The reply is not JSON. The three actions succeed all the same because they return no record,
  // and Download hands the bytes over unchanged.
  svc.Reply(200, "raw-bytes");
  EXPECT_FALSE(client->ConfigurationVersions->Archive(ctx, "cv-1"));
  EXPECT_FALSE(client->ConfigurationVersions->RestoreBackingData(ctx, "cv-1"));
  EXPECT_FALSE(client->ConfigurationVersions->PermanentlyDeleteBackingData(ctx, "cv-1"));
  auto [bytes, err] = client->ConfigurationVersions->Download(ctx, "cv-1");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(bytes, "raw-bytes");
  svc.Reply(201, R"({"data":{"type":"configuration-versions","id":"cv-2"}})");
  RegistryModuleID mod{"", "acme", "vpc", "aws", "acme", "private"};
  auto [cv, cerr] = client->ConfigurationVersions->CreateForRegistryModule(ctx, mod);
  ASSERT_FALSE(cerr) << cerr.Message();
  EXPECT_EQ(cv->ID, "cv-2");

  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 5u);
  // Archive sends a data object with an empty type; the restore and permanent-delete actions send
  // nothing.
  EXPECT_EQ(AtSorted(Doc(seen[0]), "data"), R"({"type":""})");
  EXPECT_EQ(seen[1].path, "/api/v2/configuration-versions/cv-1/actions/restore_backing_data");
  EXPECT_EQ(seen[1].body, "");
  EXPECT_EQ(seen[2].path, "/api/v2/configuration-versions/cv-1/actions/permanently_delete_backing_data");
  EXPECT_EQ(seen[2].body, "");
  // The download goes to the service itself and so carries the token, unlike the uploads tested
  // further down.
  EXPECT_EQ(seen[3].auth, "Bearer secret");
  EXPECT_EQ(seen[4].method, "POST");
  // The path takes its parts from the module identity: registry kind, namespace, name and
  // provider, here private/acme/vpc/aws.
  EXPECT_EQ(seen[4].path,
            "/api/v2/organizations/acme/tests/registry-modules/private/acme/vpc/aws/test-runs/configuration-versions");
  EXPECT_EQ(seen[4].body, "");
}

TEST_F(Families, ConfigurationUploadPacksAndPuts) {
  base::ScratchDir scratch;
  const std::filesystem::path dir = scratch.path();
  // The directory needs content so that the upload has something to pack.
  scratch.Write("main.zn", "resource \"x\" \"y\" {}\n");
  const std::string url = svc.URL("/upload/cv-1");

  // The message must name the path that was looked for, so only that part is searched for and the
  // rest of the wording stays free.
  auto missing = client->ConfigurationVersions->Upload(ctx, url, (dir / "absent").string());
  EXPECT_NE(missing.Message().find("failed to find files under the path \"" + (dir / "absent").string() + "\""),
            std::string::npos)
      << missing.Message();
  // The path exists but is a file, which gives a different error from a path that does not exist.
  EXPECT_EQ(client->ConfigurationVersions->Upload(ctx, url, (dir / "main.zn").string()), ErrMissingDirectory);
  // The bracket of the IPv6 host is never closed, so the address cannot be parsed. Searching
  // backwards from position 0 matches only at the very start, which makes this a prefix test.
  auto bad_url = client->ConfigurationVersions->Upload(ctx, "http://[::1", dir.string());
  EXPECT_EQ(bad_url.Message().rfind("specified URL was not valid: ", 0), 0u) << bad_url.Message();
  // All three failures must come before any PUT is sent.
  EXPECT_TRUE(svc.Take().empty());

  // No reply is set yet, so the service answers 404. Uploads go through DoJSON, which reports the
  // code as text and not as the not-found error of other operations.
  EXPECT_EQ(client->ConfigurationVersions->Upload(ctx, url, dir.string()).Message(), "error HTTP response: 404");
  svc.Reply(200, "");
  EXPECT_FALSE(client->ConfigurationVersions->Upload(ctx, url, dir.string()));
  // The text is not a real archive. It must arrive as it is, because this call sends what it is
  // given and packs nothing.
  EXPECT_FALSE(client->ConfigurationVersions->UploadTarGzip(
      ctx, url, std::make_shared<cleanhttp::BytesReader>(std::string("archive"))));
  auto seen = svc.Take();
  // The upload that met the 404 counts once among the three, so that status is not retried.
  ASSERT_EQ(seen.size(), 3u);
  for (const auto& s : seen) {
    EXPECT_EQ(s.method, "PUT");
    EXPECT_EQ(s.path, "/upload/cv-1");
    // The upload address is on the very host that the client talks to, and still no token may be
    // sent: an upload never adds one, wherever the address points.
    EXPECT_EQ(s.auth, "");
    EXPECT_EQ(s.headers.find("Content-Type")->second, "application/octet-stream");
  }
  // A gzip stream starts with its magic bytes.
  ASSERT_GE(seen[1].body.size(), 2u);
  // The second request is the directory upload, packed by the client; the first one got the 404.
  EXPECT_EQ(static_cast<unsigned char>(seen[1].body[0]), 0x1f);
  EXPECT_EQ(static_cast<unsigned char>(seen[1].body[1]), 0x8b);
  EXPECT_EQ(seen[2].body, "archive");
}

TEST_F(Families, RunTriggersFilterAndBackfill) {
  // The relationship holds only type and id, which is enough for the listing to produce a
  // Sourceable with its ID.
  svc.Reply(200, R"({"data":[{"type":"run-triggers","id":"rt-1",
    "relationships":{"sourceable":{"data":{"type":"workspaces","id":"ws-src"}}}}]})");
  RunTriggerListOptions inbound;
  inbound.RunTriggerType = "inbound";
  inbound.Include = {"sourceable"};
  auto [list, err] = client->RunTriggers->List(ctx, "ws-1", &inbound);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(list->Items.size(), 1u);
  ASSERT_TRUE(list->Items[0]->Sourceable);
  EXPECT_EQ(list->Items[0]->Sourceable->ID, "ws-src");
  RunTriggerListOptions outbound;
  outbound.RunTriggerType = "outbound";
  EXPECT_FALSE(client->RunTriggers->List(ctx, "ws-1", &outbound).err);
  // Both listings must reach the service: include is allowed with the inbound direction, and the
  // outbound one leaves it out.
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].query, "filter%5Brun-trigger%5D%5Btype%5D=inbound&include=sourceable");
  EXPECT_EQ(seen[1].query, "filter%5Brun-trigger%5D%5Btype%5D=outbound");

  // The function is called directly on a record that has just the newer choice field, so no answer
  // from the service is involved.
  RunTrigger only_choice;
  only_choice.SourceableChoice = std::make_shared<SourceableChoice>();
  only_choice.SourceableChoice->Workspace = std::make_shared<Workspace>();
  only_choice.SourceableChoice->Workspace->ID = "ws-choice";
  backfillDeprecatedSourceable(only_choice);
  ASSERT_TRUE(only_choice.Sourceable);
  EXPECT_EQ(only_choice.Sourceable->ID, "ws-choice");
  // A Sourceable that is already there must survive. Pointers are compared instead of IDs, since a
  // replaced object could otherwise look the same.
  auto kept = std::make_shared<Workspace>();
  only_choice.Sourceable = kept;
  backfillDeprecatedSourceable(only_choice);
  EXPECT_EQ(only_choice.Sourceable, kept);
}

// ---- The log reader.

// A phase whose log is served in fixed chunks (each fetch gets at most the
// rest of the chunk at its offset) and whose status the done-check reads.
class LogService {
 public:
  // Installs a handler that refers to this object and to the service, so a LogService has to live
  // as long as requests may arrive and must stay where it was built.
  LogService(familytest::FamilyService& svc, std::vector<std::string> chunks, std::string record_path,
             std::string doc_type)
      : chunks_(std::move(chunks)), record_path_(std::move(record_path)), doc_type_(std::move(doc_type)) {
    svc.Reply([this, &svc](const httplib::Request& r, httplib::Response& w) {
      if (r.path == "/logs/phase") {
        ++fetches;
        // Both parameters have to be present in every fetch, since the conversion throws on an
        // empty text.
        size_t offset = std::stoul(r.get_param_value("offset"));
        size_t limit = std::stoul(r.get_param_value("limit"));
        std::string all, body;
        for (const auto& c : chunks_) {
          // Here "all" holds the chunks before this one, so its size is where the chunk begins.
          // With chunks of 7, 7 and 6 bytes, offset 9 falls in the second and yields it from index
          // 2 on. An offset of 20 falls in none and the body stays empty.
          if (offset >= all.size() && offset < all.size() + c.size()) {
            body = c.substr(offset - all.size());
          }
          all += c;
        }
        w.status = 200;
        // A limit shorter than the rest of the chunk cuts it, and the next fetch goes on from
        // there.
        w.set_content(body.substr(0, limit), "text/plain");
        return;
      }
      // The same record answers the first read, which supplies the log address, and the later
      // done-checks, so the counter holds the sum of both.
      if (r.path == record_path_) {
        ++reads;
        w.status = 200;
        w.set_content(base::Sprintf(R"({"data":{"type":"%s","id":"x-1","attributes":{"status":"%s",)"
                                    R"("log-read-url":"%s"}}})",
                                    doc_type_, status.load() ? "finished" : "running", svc.URL("/logs/phase")),
                      "application/vnd.api+json");
        return;
      }
      w.status = 404;
    });
  }
  // The handler runs on the service's threads while the test reads these values, hence the
  // atomics.
  std::atomic<int> fetches{0}, reads{0};
  std::atomic<bool> status{false};  // true: the phase has ended

 private:
  std::vector<std::string> chunks_;
  std::string record_path_, doc_type_;
};

TEST_F(Families, LogReadWholeAndInOrderAcrossChunks) {
  // The literal after the start byte is split because a hex escape takes every hex digit that
  // follows, and the "f" of "first" is one. The chunks are 7, 7 and 6 bytes long, markers
  // included.
  LogService log(svc, {"\x02" "first ", "second ", "third\x03"}, "/api/v2/plans/x-1", "plans");
  // The phase has ended before reading begins, so the first done-check can already end the log.
  log.status = true;
  auto [reader, err] = client->Plans->Logs(ctx, "x-1");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(log.fetches.load(), 0) << "nothing is fetched before the first read";
  auto [text, rerr] = cleanhttp::ReadAll(*reader);
  ASSERT_FALSE(rerr) << rerr.Message();
  EXPECT_EQ(text, "first second third");
  // The offset counts bytes as served: 18 characters of text and the two markers make 20.
  EXPECT_EQ(static_cast<LogReader&>(*reader).offset(), 20);

  auto seen = svc.Take();
  std::vector<std::string> offsets;
  for (const auto& s : seen) {
    // The record reads are in the same list and have to be passed over.
    if (s.path != "/logs/phase") continue;
    EXPECT_EQ(s.auth, "") << "the log address carries its own authorisation";
    EXPECT_NE(s.query.find("limit="), std::string::npos);
    // Takes everything after the 7 characters of "offset=", which gives the bare number because
    // offset is the last parameter in the query.
    offsets.push_back(s.query.substr(s.query.find("offset=") + 7));
  }
  // Each offset is the previous one plus the length of the chunk received: 0, 7, 14, 20. The last
  // fetch finds nothing, and only then is the phase asked whether it has ended.
  EXPECT_EQ(offsets, (std::vector<std::string>{"0", "7", "14", "20"}));
  // One read to open, one done-check after the end marker.
  EXPECT_EQ(log.reads.load(), 2);
}

TEST_F(Families, LogControlBytesAreDroppedAndALoneStartWaits) {
  // The first chunk is a marker with no text, so the first fetch brings a byte but nothing to hand
  // out. Returning zero there would look like the end of the log.
  LogService log(svc, {"\x02", "ab\x03"}, "/api/v2/applies/x-1", "applies");
  log.status = true;
  auto [reader, err] = client->Applies->Logs(ctx, "x-1");
  ASSERT_FALSE(err) << err.Message();
  // Filled with a visible letter, so that the check on the third byte can tell a cleared position
  // from one that was left alone.
  char buf[8] = {'z', 'z', 'z', 'z', 'z', 'z', 'z', 'z'};
  auto [n, rerr] = reader->Read(buf, sizeof buf);
  ASSERT_FALSE(rerr) << rerr.Message();
  // The lone start byte made the reader wait and fetch again at offset 1.
  ASSERT_EQ(n, 2u);
  EXPECT_EQ(std::string(buf, 2), "ab");
  // The end marker behind "ab" must not be left in the buffer; its place holds zero and is not
  // counted in n.
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(log.fetches.load(), 2);
  // Zero bytes without an error is how a reader reports its end, the same rule that CopyInto
  // follows for a response body.
  auto [end, eerr] = reader->Read(buf, sizeof buf);
  EXPECT_FALSE(eerr);
  EXPECT_EQ(end, 0u);
}

// A log without markers cannot say that it has ended: the phase is asked
// only from the fetch after the second wait on, and its end ends the log.
TEST_F(Families, LogWithoutMarkersEndsWithItsPhase) {
  // The only chunk has 5 bytes, so each later fetch asks for offset 5 and gets nothing.
  LogService log(svc, {"plain"}, "/api/v2/plans/x-1", "plans");
  // The phase has ended from the start, so the number of fetches shows how long the reader goes on
  // by itself before it asks.
  log.status = true;
  auto [reader, err] = client->Plans->Logs(ctx, "x-1");
  ASSERT_FALSE(err) << err.Message();
  auto [text, rerr] = cleanhttp::ReadAll(*reader);
  ASSERT_FALSE(rerr) << rerr.Message();
  EXPECT_EQ(text, "plain");
  // The text, then three empty fetches around two waits.
  EXPECT_EQ(log.fetches.load(), 4);
  // One read to open, one done-check.
  EXPECT_EQ(log.reads.load(), 2);
}

TEST_F(Families, LogReaderThatIsCancelledStopsPolling) {
  // There are no chunks and the status stays "running", so neither a marker nor the phase can end
  // this log. Only the cancellation can.
  LogService log(svc, {}, "/api/v2/plans/x-1", "plans");
  auto [cctx, cancel] = base::WithCancel(ctx);
  auto [reader, err] = client->Plans->Logs(cctx, "x-1");
  ASSERT_FALSE(err) << err.Message();
  // Started after the last assertion that could leave the test early, since a thread that is
  // destroyed without being joined ends the program.
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    cancel();
  });
  char buf[16];
  auto start = std::chrono::steady_clock::now();
  // Blocks after an empty first fetch; the cancellation comes about 200 milliseconds into the
  // wait.
  auto [n, rerr] = reader->Read(buf, sizeof buf);
  auto took = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(n, 0u);
  EXPECT_EQ(rerr, base::ContextCanceled);
  // The bound leaves room above the 200 milliseconds for a slow machine, yet fails if the
  // cancellation is noticed much later.
  EXPECT_LT(took, std::chrono::milliseconds(550)) << "the wait ends with the context";
  int fetched = log.fetches.load();
  EXPECT_EQ(fetched, 1);
  // Gives a poll that was still pending time to show itself before the fetches are counted again.
  std::this_thread::sleep_for(std::chrono::milliseconds(700));
  EXPECT_EQ(log.fetches.load(), fetched) << "a cancelled reader fetched again";
}

TEST_F(Families, LogsWithoutAddressAndOfQueryAndTestRuns) {
  // The record is valid but has no log address. The message must name the kind of phase and its
  // ID.
  svc.Reply(200, R"({"data":{"type":"plans","id":"plan-1","attributes":{"status":"running"}}})");
  EXPECT_EQ(client->Plans->Logs(ctx, "plan-1").err.Message(), "plan plan-1 does not have a log URL");
  svc.Reply(200, R"({"data":{"type":"queries","id":"q-1","attributes":{"log-read-url":"http://[::1"}}})");
  auto bad = client->QueryRuns->Logs(ctx, "q-1").err;
  // Only the prefix is compared, because the text after it comes from the address parser.
  EXPECT_EQ(bad.Message().rfind("invalid log URL: ", 0), 0u) << bad.Message();
  svc.Reply(200, R"({"data":{"type":"test-runs","id":"tr-1","attributes":{}}})");
  RegistryModuleID mod{"", "acme", "vpc", "aws", "acme", "private"};
  EXPECT_EQ(client->TestRuns->Logs(ctx, mod, "tr-1").err.Message(), "test run tr-1 does not have a log URL");
  auto seen = svc.Take();
  // One record read for each of the three calls and nothing more: without a usable address no log
  // fetch is tried.
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[2].path, "/api/v2/organizations/acme/tests/registry-modules/private/acme/vpc/aws/test-runs/tr-1");

  // A test run's log is read whole and ends with its run.
  LogService log(svc, {"\x02" "ok\x03"}, "/api/v2/organizations/acme/tests/registry-modules/private/acme/vpc/aws/"
                 "test-runs/tr-1", "test-runs");
  // From here the LogService handler answers in place of the fixed replies above.
  log.status = true;
  auto [reader, err] = client->TestRuns->Logs(ctx, mod, "tr-1");
  ASSERT_FALSE(err) << err.Message();
  auto [text, rerr] = cleanhttp::ReadAll(*reader);
  ASSERT_FALSE(rerr) << rerr.Message();
  EXPECT_EQ(text, "ok");
}

// Plan and apply logs end with "unreachable"; a query run's does not.
TEST(PhaseStatus, FinalStatuses) {
  for (const char* s : {"errored", "canceled", "finished", "unreachable"}) EXPECT_TRUE(PhaseEnded(s)) << s;
  // An empty status is not final, so a record without a status keeps a log open instead of cutting
  // it short.
  for (const char* s : {"", "running", "queued", "pending"}) EXPECT_FALSE(PhaseEnded(s)) << s;
}

TEST_F(Families, CostEstimateOutputAfterTheQueue) {
  std::atomic<int> reads{0};
  svc.Reply([&](const httplib::Request& r, httplib::Response& w) {
    w.status = 200;
    // The output has its own address below the estimate, and the record in this test offers no log
    // address. Returning here keeps this request out of the count of record reads.
    if (r.path == "/api/v2/cost-estimates/ce-1/output") {
      w.set_content("{\"total\":1}", "application/json");
      return;
    }
    // The count is raised before it is used: the first read gets 1 and says "queued", the second
    // gets 2 and says "finished".
    int n = ++reads;
    w.set_content(base::Sprintf(R"({"data":{"type":"cost-estimates","id":"ce-1","attributes":{"status":"%s"}}})",
                                n < 2 ? "queued" : "finished"),
                  "application/vnd.api+json");
  });
  auto [out, err] = client->CostEstimates->Logs(ctx, "ce-1");
  ASSERT_FALSE(err) << err.Message();
  // Two reads show that Logs asked again while the estimate was queued and stopped asking as soon
  // as it had finished.
  EXPECT_EQ(reads.load(), 2);
  auto [text, rerr] = cleanhttp::ReadAll(*out);
  ASSERT_FALSE(rerr);
  // The output is passed on as received, without being decoded.
  EXPECT_EQ(text, "{\"total\":1}");
}

}  // namespace
}  // namespace zne
