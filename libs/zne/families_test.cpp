// The resource families against a loopback service: identifier checks and
// escaping, option checks, the queries and bodies sent, and the answers
// read back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>

#include "libs/base/core/format.h"
#include "libs/zne/errors.h"
#include "libs/zne/testing/families.h"
#include "libs/zne/zne.h"

namespace zne {
namespace {

using Ctx = base::Context;
using familytest::FamilyService;
using familytest::Seen;
using familytest::Families;

// ---- Identifiers.

struct IDCase {
  const char* name;
  std::function<base::Error(Client&, const std::string& id)> call;
  // Points at the fixed error value, so the comparison is with that value and not with a message
  // text.
  const base::Error* err;
  std::string path;  // "%s" stands for the escaped identifier
  // Most rows expect no query, so they leave this out and get the empty string.
  std::string query = "";
};

// Each lambda holds its own copy of the context, because the local one is gone by the time the
// test calls them.
std::vector<IDCase> IDCases() {
  const Ctx ctx = base::Background();
  // Operations with two identifiers get a valid one for the parent, such as "acme" or "ws-1", so
  // that just the varied identifier can be refused.
  return {
      {"Organizations.Read", [=](Client& c, const std::string& id) { return c.Organizations->Read(ctx, id).err; },
       &ErrInvalidOrg, "/api/v2/organizations/%s"},
      {"Organizations.ReadDataRetentionPolicy",
       [=](Client& c, const std::string& id) { return c.Organizations->ReadDataRetentionPolicy(ctx, id).err; },
       &ErrInvalidOrg, "/api/v2/organizations/%s/relationships/data-retention-policy"},
      {"Projects.Read", [=](Client& c, const std::string& id) { return c.Projects->Read(ctx, id).err; },
       &ErrInvalidProjectID, "/api/v2/projects/%s"},
      {"Projects.List", [=](Client& c, const std::string& id) { return c.Projects->List(ctx, id, nullptr).err; },
       &ErrInvalidOrg, "/api/v2/organizations/%s/projects"},
      {"OAuthClients.Read", [=](Client& c, const std::string& id) { return c.OAuthClients->Read(ctx, id).err; },
       &ErrInvalidOauthClientID, "/api/v2/oauth-clients/%s"},
      {"OAuthTokens.Read", [=](Client& c, const std::string& id) { return c.OAuthTokens->Read(ctx, id).err; },
       &ErrInvalidOAuthTokenID, "/api/v2/oauth-tokens/%s"},
      {"GHAInstallations.Read",
       [=](Client& c, const std::string& id) { return c.GHAInstallations->Read(ctx, id).err; },
       &ErrInvalidOauthClientID, "/api/v2/github-app/installation/%s"},
      {"Workspaces.Read", [=](Client& c, const std::string& id) { return c.Workspaces->Read(ctx, "acme", id).err; },
       &ErrInvalidWorkspaceValue, "/api/v2/organizations/acme/workspaces/%s"},
      {"Workspaces.ReadByID", [=](Client& c, const std::string& id) { return c.Workspaces->ReadByID(ctx, id).err; },
       &ErrInvalidWorkspaceID, "/api/v2/workspaces/%s"},
      {"Workspaces.Readme", [=](Client& c, const std::string& id) { return c.Workspaces->Readme(ctx, id).err; },
       &ErrInvalidWorkspaceID, "/api/v2/workspaces/%s", "include=readme"},
      {"WorkspaceResources.List",
       [=](Client& c, const std::string& id) { return c.WorkspaceResources->List(ctx, id, nullptr).err; },
       &ErrInvalidWorkspaceID, "/api/v2/workspaces/%s/resources"},
      {"Variables.Read", [=](Client& c, const std::string& id) { return c.Variables->Read(ctx, "ws-1", id).err; },
       &ErrInvalidVariableID, "/api/v2/workspaces/ws-1/vars/%s"},
      {"VariableSets.Read",
       [=](Client& c, const std::string& id) { return c.VariableSets->Read(ctx, id, nullptr).err; },
       &ErrInvalidVariableSetID, "/api/v2/varsets/%s"},
      {"VariableSetVariables.Read",
       [=](Client& c, const std::string& id) { return c.VariableSetVariables->Read(ctx, "vs-1", id).err; },
       &ErrInvalidVariableID, "/api/v2/varsets/vs-1/relationships/vars/%s"},
      {"StateVersions.Read", [=](Client& c, const std::string& id) { return c.StateVersions->Read(ctx, id).err; },
       &ErrInvalidStateVerID, "/api/v2/state-versions/%s"},
      {"StateVersions.ReadCurrent",
       [=](Client& c, const std::string& id) { return c.StateVersions->ReadCurrent(ctx, id).err; },
       &ErrInvalidWorkspaceID, "/api/v2/workspaces/%s/current-state-version"},
      {"StateVersions.SoftDeleteBackingData",
       [=](Client& c, const std::string& id) { return c.StateVersions->SoftDeleteBackingData(ctx, id); },
       &ErrInvalidStateVerID, "/api/v2/state-versions/%s/actions/soft_delete_backing_data"},
      {"StateVersionOutputs.Read",
       [=](Client& c, const std::string& id) { return c.StateVersionOutputs->Read(ctx, id).err; },
       &ErrInvalidOutputID, "/api/v2/state-version-outputs/%s"},
  };
}

TEST_F(Families, IdentifiersAreCheckedThenEscaped) {
  for (const auto& tc : IDCases()) {
    // "." and ".." hold no forbidden character, yet as path segments they mean the current and the
    // parent level, so they are refused together with the empty, slashed and spaced forms.
    for (std::string bad : {"", "a/b", "a b", "..", "."}) {
      EXPECT_EQ(tc.call(*client, bad), *tc.err) << tc.name << " " << bad;
    }
    // Also empties the record, so each accepted identifier below starts from zero requests.
    EXPECT_TRUE(svc.Take().empty()) << tc.name << ": a refused identifier sent a request";
    // "?" would start the query and "%" would look like an escape already made. Both are accepted
    // by the check and have to be escaped: "a?b" to "a%3Fb" and "a%b" to "a%25b".
    for (auto [id, escaped] : {std::pair{"a?b", "a%3Fb"}, std::pair{"a%b", "a%25b"}}) {
      EXPECT_EQ(tc.call(*client, id), ErrStatusNotFound) << tc.name;
      auto seen = svc.Take();
      ASSERT_EQ(seen.size(), 1u) << tc.name;
      std::string want = tc.path;
      // Swaps the two characters "%s" for the escaped form. Every path in the table has to contain
      // them, since replace throws when find comes back with no position.
      want.replace(want.find("%s"), 2, escaped);
      EXPECT_EQ(seen[0].path, want) << tc.name;
      // Had the "?" slipped through unescaped, the rest of the identifier would turn up here.
      EXPECT_EQ(seen[0].query, tc.query) << tc.name;
    }
  }
}

// The operations that leave their identifier to the service: whatever is
// given is sent, escaped as one path segment, so that no identifier reaches
// another path.
TEST_F(Families, UncheckedIdentifiersAreSentEscaped) {
  struct Case {
    const char* name;
    std::function<base::Error(Client&, const std::string& id)> call;
    std::string path;  // "%s" stands for the escaped identifier
    // Left out by rows that expect no query at all.
    std::string query = "";
  };
  // These lambdas run inside this test, so capturing by reference is enough here, unlike in
  // IDCases.
  const std::vector<Case> cases = {
      {"Stacks.Delete", [&](Client& c, const std::string& id) { return c.Stacks->Delete(ctx, id); },
       "/api/v2/stacks/%s"},
      {"Stacks.FetchLatestFromVcs",
       [&](Client& c, const std::string& id) { return c.Stacks->FetchLatestFromVcs(ctx, id).err; },
       "/api/v2/stacks/%s/fetch-latest-from-vcs"},
      {"Stacks.ForceDelete", [&](Client& c, const std::string& id) { return c.Stacks->ForceDelete(ctx, id); },
       "/api/v2/stacks/%s", "force=true"},
      {"Stacks.List", [&](Client& c, const std::string& id) { return c.Stacks->List(ctx, id, nullptr).err; },
       "/api/v2/organizations/%s/stacks"},
      {"Stacks.Read", [&](Client& c, const std::string& id) { return c.Stacks->Read(ctx, id).err; },
       "/api/v2/stacks/%s"},
      {"Stacks.Update",
       [&](Client& c, const std::string& id) { return c.Stacks->Update(ctx, id, StackUpdateOptions{}).err; },
       "/api/v2/stacks/%s"},
      {"VariableSets.UpdateWorkspaces",
       [&](Client& c, const std::string& id) {
         VariableSetUpdateWorkspacesOptions o;
         // The list has to be present, even if empty: leaving it out is refused locally, and
         // nothing would reach the service.
         o.Workspaces.emplace();
         return c.VariableSets->UpdateWorkspaces(ctx, id, &o).err;
       },
       "/api/v2/varsets/%s", "include=workspaces"},
      {"VariableSets.UpdateStacks",
       [&](Client& c, const std::string& id) {
         VariableSetUpdateStacksOptions o;
         // As for workspaces above, an empty list counts as given.
         o.Stacks.emplace();
         return c.VariableSets->UpdateStacks(ctx, id, &o).err;
       },
       "/api/v2/varsets/%s", "include=stacks"},
      {"AWSOIDCConfigurations.Read",
       [&](Client& c, const std::string& id) { return c.AWSOIDCConfigurations->Read(ctx, id).err; },
       "/api/v2/oidc-configurations/%s"},
      {"AzureOIDCConfigurations.Read",
       [&](Client& c, const std::string& id) { return c.AzureOIDCConfigurations->Read(ctx, id).err; },
       "/api/v2/oidc-configurations/%s"},
      {"GCPOIDCConfigurations.Read",
       [&](Client& c, const std::string& id) { return c.GCPOIDCConfigurations->Read(ctx, id).err; },
       "/api/v2/oidc-configurations/%s"},
      {"BrymmOIDCConfigurations.Read",
       [&](Client& c, const std::string& id) { return c.BrymmOIDCConfigurations->Read(ctx, id).err; },
       "/api/v2/oidc-configurations/%s"},
  };
  // Nothing is refused here, not even the empty identifier, which simply leaves its segment empty.
  // The dots become %2E, so that ".." is sent as a name and cannot be taken for a step up in the
  // path.
  const std::pair<std::string, std::string> ids[] = {
      {"st-1", "st-1"}, {"", ""}, {"a/b", "a%2Fb"}, {"a b", "a%20b"}, {"a?b%", "a%3Fb%25"},
      {"..", "%2E%2E"}, {".", "%2E"},
  };
  for (const auto& tc : cases) {
    for (const auto& [id, escaped] : ids) {
      // The service's own 404 proves that the identifier got past the client.
      EXPECT_EQ(tc.call(*client, id), ErrStatusNotFound) << tc.name << " " << id;
      auto seen = svc.Take();
      ASSERT_EQ(seen.size(), 1u) << tc.name << " " << id;
      std::string want = tc.path;
      want.replace(want.find("%s"), 2, escaped);
      // For the force delete of "a/b" this expects "/api/v2/stacks/a%2Fb", still one segment below
      // stacks.
      EXPECT_EQ(seen[0].path, want) << tc.name << " " << id;
      EXPECT_EQ(seen[0].query, tc.query) << tc.name << " " << id;
    }
  }
}

TEST_F(Families, UserAgentIsTheProgramsVersion) {
  (void)client->Organizations->Read(ctx, "acme");  // the answer does not matter here
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  // The token is the program's name, a slash and its version.
  EXPECT_EQ(seen[0].user_agent, "zne/2.0.0-beta3");
}

// ---- Options checks.

TEST_F(Families, OptionChecksSendNothing) {
  // Makes a value that is set, even when it is the empty string. That keeps "set to nothing" apart
  // from "not set" in the options below.
  auto name = [](const char* v) { return std::optional<std::string>(v); };
  struct Case {
    const char* what;
    base::Error got;
    // A reference is enough, since the fixed errors outlive the table.
    const base::Error& want;
  };
  // Each of these fails at one check. bad_name lacks an email as well, yet the name is what gets
  // reported, so the name is checked first.
  OrganizationCreateOptions no_name, bad_name, no_email;
  no_name.Name = name("");
  no_name.Email = name("a@b.example");
  bad_name.Name = name("a/b");
  no_email.Name = name("acme");
  VariableSetCreateOptions no_global;
  no_global.Name = name("set");
  VariableCreateOptions no_category;
  no_category.Key = name("k");
  // The first workspace has an identifier and the second has none, so looking at the first entry
  // alone would not find the problem.
  VariableSetApplyToWorkspacesOptions second_empty;
  second_empty.Workspaces = {std::make_shared<Workspace>(), std::make_shared<Workspace>()};
  second_empty.Workspaces[0]->ID = "ws-1";
  // The one with a name still lacks a project; the other lacks both, and the name is reported.
  StackCreateOptions stack_no_name, stack_no_project;
  stack_no_project.Name = "s";
  // The three share the same addresses and differ in provider and secrets. github lacks its token,
  // bitbucket lacks one too but is let through, and private_key brings a key for a provider that
  // does not take one.
  OAuthClientCreateOptions github, bitbucket, private_key;
  github.APIURL = bitbucket.APIURL = private_key.APIURL = name("https://api.example");
  github.HTTPURL = bitbucket.HTTPURL = private_key.HTTPURL = name("https://example");
  github.ServiceProvider = "github";
  bitbucket.ServiceProvider = "bitbucket_server";
  private_key.ServiceProvider = "gitlab_hosted";
  private_key.OAuthToken = name("t");
  private_key.PrivateKey = name("k");
  // Setting both fields is refused by Update but passes UpdateByID, as the end of this test shows.
  WorkspaceUpdateOptions ops_and_mode;
  ops_and_mode.Operations = true;
  ops_and_mode.ExecutionMode = name("remote");
  WorkspaceCreateOptions agent_case;
  agent_case.Name = name("w");
  // The capital letter is deliberate: with the mode spelled "Agent", the pool identifier is
  // refused as unsupported.
  agent_case.ExecutionMode = name("Agent");
  agent_case.AgentPoolID = name("apool-1");
  // Options that are given but empty lead to the error about the organization, while a null
  // pointer leads to the one about the options themselves.
  StateVersionListOptions sv_no_org;
  // The calls happen while this array is initialised, so all the options have to be filled in
  // above it.
  const Case cases[] = {
      {"organization without name", client->Organizations->Create(ctx, no_name).err, ErrRequiredName},
      {"organization with bad name", client->Organizations->Create(ctx, bad_name).err, ErrInvalidName},
      {"organization without email", client->Organizations->Create(ctx, no_email).err, ErrRequiredEmail},
      {"variable set without global", client->VariableSets->Create(ctx, "acme", &no_global).err,
       ErrRequiredGlobalFlag},
      {"variable set without options", client->VariableSets->Create(ctx, "acme", nullptr).err, ErrRequiredOptions},
      {"set variable without options", client->VariableSetVariables->Create(ctx, "vs-1", nullptr).err,
       ErrRequiredOptions},
      {"apply to no workspaces", client->VariableSets->ApplyToWorkspaces(ctx, "vs-1", nullptr), ErrRequiredOptions},
      {"remove from no stacks", client->VariableSets->RemoveFromStacks(ctx, "vs-1", nullptr), ErrRequiredOptions},
      {"apply to an unnamed workspace", client->VariableSets->ApplyToWorkspaces(ctx, "vs-1", &second_empty),
       ErrRequiredWorkspaceID},
      {"update workspaces without list", client->VariableSets->UpdateWorkspaces(ctx, "vs-1", nullptr).err,
       ErrRequiredWorkspacesList},
      {"variable without category", client->Variables->Create(ctx, "ws-1", no_category).err, ErrRequiredCategory},
      {"stack without name", client->Stacks->Create(ctx, stack_no_name).err, ErrRequiredName},
      {"stack without project", client->Stacks->Create(ctx, stack_no_project).err, ErrRequiredProject},
      {"github without token", client->OAuthClients->Create(ctx, "acme", github).err, ErrRequiredOauthToken},
      {"private key off Azure DevOps", client->OAuthClients->Create(ctx, "acme", private_key).err,
       ErrUnsupportedPrivateKey},
      {"operations with execution mode", client->Workspaces->Update(ctx, "acme", "w", ops_and_mode).err,
       ErrUnsupportedOperations},
      {"agent pool with Agent mode", client->Workspaces->Create(ctx, "acme", agent_case).err,
       ErrUnsupportedAgentPoolID},
      {"state versions without options", client->StateVersions->List(ctx, nullptr).err, ErrRequiredStateVerListOps},
      {"state versions without organization", client->StateVersions->List(ctx, &sv_no_org).err, ErrRequiredOrg},
      {"project bindings", client->Projects->AddTagBindings(ctx, "prj-1", {}).err, ErrRequiredTagBindings},
  };
  for (const auto& c : cases) EXPECT_EQ(c.got, c.want) << c.what << ": " << c.got.Message();
  // The table compares error values, so the texts users see are pinned separately here.
  EXPECT_EQ(ErrRequiredName.Message(), "name is required");
  EXPECT_EQ(ErrInvalidName.Message(), "invalid value for name");
  EXPECT_EQ(ErrRequiredEmail.Message(), "email is required");
  // Has to come before the two accepted calls below, which do send requests.
  EXPECT_TRUE(svc.Take().empty());

  // The checks let these through to the service.
  EXPECT_EQ(client->OAuthClients->Create(ctx, "acme", bitbucket).err, ErrStatusNotFound);
  // The same options that Update refused above.
  EXPECT_EQ(client->Workspaces->UpdateByID(ctx, "ws-1", ops_and_mode).err, ErrStatusNotFound);
  // One request for each of the two accepted calls.
  EXPECT_EQ(svc.Take().size(), 2u);
}

// ---- Queries and bodies.

TEST_F(Families, OrganizationCreateSendsNameAndEmail) {
  // The answer has no name attribute. The name checked below can therefore come just from the
  // document's id.
  svc.Reply(201, R"({"data":{"type":"organizations","id":"acme","attributes":{"email":"a@b.example"}}})");
  OrganizationCreateOptions o;
  o.Name = "acme";
  o.Email = "a@b.example";
  auto [org, err] = client->Organizations->Create(ctx, o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(org->Name, "acme");
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/v2/organizations");
  // The exact text fixes several rules: unset options are left out, no id is sent, email comes
  // before name, and a newline ends the document.
  EXPECT_EQ(seen[0].body,
            R"({"data":{"type":"organizations","attributes":{"email":"a@b.example","name":"acme"}}})"
            "\n");
}

TEST_F(Families, ProjectListQuery) {
  svc.Reply(200, R"({"data":[{"type":"projects","id":"prj-1","attributes":{"name":"p"}}],)"
                 R"("meta":{"pagination":{"total-count":1}}})");
  ProjectListOptions o;
  // The option is called Name, but it travels as filter[names].
  o.Name = "p";
  o.ListOptions.PageNumber = 1;
  o.ListOptions.PageSize = 1;
  auto [list, err] = client->Projects->List(ctx, "acme", &o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(list->Pagination->TotalCount, 1);
  ASSERT_EQ(list->Items.size(), 1u);
  EXPECT_EQ(list->Items[0]->ID, "prj-1");
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v2/organizations/acme/projects");
  // %5B and %5D are the escaped brackets, so the last part reads page[size]=1.
  EXPECT_EQ(seen[0].query, "filter%5Bnames%5D=p&page%5Bnumber%5D=1&page%5Bsize%5D=1");

  // Tag bindings become numbered filters; an empty value is sent too.
  auto bind = [](std::string k, std::string v) {
    // Bindings are held by shared pointer, so each call has to make a new object.
    auto b = std::make_shared<TagBinding>();
    b->Key = std::move(k);
    b->Value = std::move(v);
    return b;
  };
  WorkspaceListOptions w;
  // The position in the list becomes the number in the filter: env is sent as filter[tagged][0]
  // and team as filter[tagged][1].
  w.TagBindings = {bind("env", "prod"), bind("team", "")};
  (void)client->Workspaces->List(ctx, "acme", &w);  // only the query matters
  seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  // The parts are looked for one by one, so other parameters and their order do not matter here.
  for (const char* part : {"filter%5Btagged%5D%5B0%5D%5Bkey%5D=env", "filter%5Btagged%5D%5B0%5D%5Bvalue%5D=prod",
                           "filter%5Btagged%5D%5B1%5D%5Bkey%5D=team", "filter%5Btagged%5D%5B1%5D%5Bvalue%5D="}) {
    EXPECT_NE(seen[0].query.find(part), std::string::npos) << part << " in " << seen[0].query;
  }
}

TEST_F(Families, VariableSetListFollowsNextPage) {
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    std::string page = r.get_param_value("page[number]");
    // Page 1 points to 2 and page 2 to 3; anything else gives 0, the sign that no page follows.
    // The loop below should therefore make three requests.
    int next = page == "1" ? 2 : page == "2" ? 3 : 0;
    w.set_content(base::Sprintf(R"({"data":[{"type":"varsets","id":"vs-%s","attributes":{"name":"set %s"}}],)"
                                R"("meta":{"pagination":{"current-page":%s,"next-page":%d}}})",
                                page, page, page, next),
                  "application/vnd.api+json");
  });
  VariableSetListOptions o;
  o.ListOptions.PageNumber = 1;
  o.ListOptions.PageSize = 100;
  std::vector<std::string> names;
  for (;;) {
    auto [list, err] = client->VariableSets->List(ctx, "acme", &o);
    ASSERT_FALSE(err) << err.Message();
    for (const auto& v : list->Items) names.push_back(v->Name);
    // Zero ends the loop. Without this check the next request would ask for page 0.
    if (list->Pagination->NextPage == 0) break;
    // The same options are used again with just the page changed. Without this step the loop would
    // fetch page 1 for ever.
    o.ListOptions.PageNumber = list->Pagination->NextPage;
  }
  EXPECT_EQ(names, (std::vector<std::string>{"set 1", "set 2", "set 3"}));
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 3u);
  EXPECT_EQ(seen[0].path, "/api/v2/organizations/acme/varsets");
  // Given options send include even when it is empty, so the parameter shows up with no value.
  EXPECT_EQ(seen[0].query, "include=&page%5Bnumber%5D=1&page%5Bsize%5D=100");
  EXPECT_EQ(seen[2].query, "include=&page%5Bnumber%5D=3&page%5Bsize%5D=100");

  (void)client->VariableSets->List(ctx, "acme", nullptr);  // only the query matters
  // Without options there is no query at all, not even the empty include. The handler then has no
  // page number to write, so its document is not valid JSON and the result of that call is of no
  // use.
  EXPECT_EQ(svc.Take().at(0).query, "");
}

TEST_F(Families, UpdateWorkspacesSendsTheWholeList) {
  svc.Reply(200, R"({"data":{"type":"varsets","id":"vs-1"}})");
  VariableSetUpdateWorkspacesOptions o;
  // Present but empty, which stands for "no workspaces" and not for "leave them unchanged".
  o.Workspaces.emplace();
  auto [set, err] = client->VariableSets->UpdateWorkspaces(ctx, "vs-1", &o);
  ASSERT_FALSE(err) << err.Message();
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PATCH");
  // The empty list is written out as "data":[] instead of being dropped; otherwise the service
  // could not tell that the set is to lose its workspaces. The global flag goes along as false.
  EXPECT_EQ(seen[0].body,
            R"({"data":{"type":"varsets","attributes":{"global":false},)"
            R"("relationships":{"workspaces":{"data":[]}}}})"
            "\n");
}

TEST_F(Families, ForceDeleteAndItsErrors) {
  // This answer stays in place for both deletions below.
  svc.Reply(204, "");
  ASSERT_FALSE(client->Stacks->ForceDelete(ctx, "st-1"));
  ASSERT_FALSE(client->Stacks->Delete(ctx, "st-1"));
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].method, "DELETE");
  EXPECT_EQ(seen[0].path, "/api/v2/stacks/st-1");
  // Both deletions use the same path, so this parameter is the one thing that sets a forced
  // deletion apart.
  EXPECT_EQ(seen[0].query, "force=true");
  EXPECT_EQ(seen[1].query, "");

  // The pairs carry pointers, so the check below is against the fixed errors themselves.
  for (auto [status, want] : {std::pair{404, &ErrStatusNotFound}, std::pair{401, &ErrStatusUnauthorized}}) {
    svc.Reply(status, "");
    // Wraps the error as a caller would. base::Is has to find the fixed error underneath, so
    // ForceDelete must not reduce it to a text.
    base::Error wrapped = base::Errorf("cleanup: %w", client->Stacks->ForceDelete(ctx, "st-1"));
    EXPECT_TRUE(base::Is(wrapped, *want)) << status << ": " << wrapped.Message();
  }
}

TEST_F(Families, StateDownloadIsRawAndKeepsTheTokenHome) {
  // A second service on its own address stands for a storage host that is not the API.
  FamilyService other;
  const std::string state = R"({"version": 4, "serial": 7})";
  other.Reply([&](const httplib::Request&, httplib::Response& w) { w.set_content(state, "application/json"); });
  auto [bytes, err] = client->StateVersions->Download(ctx, other.URL("/blob/sv-1"));
  ASSERT_FALSE(err) << err.Message();
  // The state comes back byte for byte, spaces included, without being parsed and written again.
  EXPECT_EQ(bytes, state);
  auto seen = other.Take();
  ASSERT_EQ(seen.size(), 1u);
  // The token must not go to a host other than the client's own, even though the caller supplied
  // the address.
  EXPECT_EQ(seen[0].auth, "");

  svc.Reply(404, "");
  // A failed download is mapped to the same fixed errors as other calls.
  EXPECT_EQ(client->StateVersions->Download(ctx, svc.URL("/blob/sv-2")).err, ErrStatusNotFound);
  // The same operation on the client's own address does send the token, so the address decides.
  EXPECT_EQ(svc.Take().at(0).auth, "Bearer secret");
}

TEST_F(Families, WorkspaceDurationsAreNanosecondsEverywhere) {
  // The durations are sent as plain millisecond counts. The retention policy is given as type and
  // id alone, with no attributes.
  svc.Reply(200, R"({"data":{"type":"workspaces","id":"ws-1","attributes":{"name":"w",)"
                 R"("apply-duration-average":1500,"plan-duration-average":250},)"
                 R"("relationships":{"data-retention-policy":{"data":)"
                 R"({"type":"data-retention-policy-delete-olders","id":"drp-1"}}}}})");
  auto [read, err] = client->Workspaces->Read(ctx, "acme", "w");
  ASSERT_FALSE(err) << err.Message();
  // 1500 in the answer has to become 1500 ms in the client's duration unit; keeping the bare
  // number would make it far too short.
  EXPECT_EQ(read->ApplyDurationAverage, 1500 * base::kMillisecond);
  EXPECT_EQ(read->PlanDurationAverage, 250 * base::kMillisecond);
  ASSERT_TRUE(read->DataRetentionPolicy);
  // Just the identifier can be checked, because the answer says nothing else about the policy.
  EXPECT_EQ(read->DataRetentionPolicy->ID, "drp-1");

  // The same answer is still in place, so this shows that Update converts the durations as Read
  // does.
  auto [updated, uerr] = client->Workspaces->Update(ctx, "acme", "w", WorkspaceUpdateOptions{});
  ASSERT_FALSE(uerr) << uerr.Message();
  EXPECT_EQ(updated->ApplyDurationAverage, 1500 * base::kMillisecond);
}

TEST_F(Families, UnlockPendingStateVersion) {
  // The code 422 alone is not specific; the detail text is what leads to the error for a pending
  // state version.
  svc.Reply(422, R"({"errors":[{"status":"422","title":"invalid",)"
                 R"("detail":"latest state version is still pending"}]})");
  EXPECT_EQ(client->Workspaces->Unlock(ctx, "ws-1").err, ErrWorkspaceLockedStateVersionStillPending);
}

TEST_F(Families, ReadmeAbsentIsNoError) {
  // The workspace exists but names no readme, which is a normal state and not a failure.
  svc.Reply(200, R"({"data":{"type":"workspaces","id":"ws-1"}})");
  auto [text, err] = client->Workspaces->Readme(ctx, "ws-1");
  ASSERT_FALSE(err) << err.Message();
  // An absent value is distinct from a readme that is there and empty.
  EXPECT_FALSE(text.has_value());
  // Here the relationship names a readme by type and id, and its text sits in the included list.
  // The two have to be matched up to get the markdown.
  svc.Reply(200, R"({"data":{"type":"workspaces","id":"ws-1","relationships":{"readme":{"data":)"
                 R"({"type":"workspace-readme","id":"r1"}}}},"included":[{"type":"workspace-readme","id":"r1",)"
                 R"("attributes":{"raw-markdown":"# Hi"}}]})");
  auto [text2, err2] = client->Workspaces->Readme(ctx, "ws-1");
  ASSERT_FALSE(err2) << err2.Message();
  // The fallback text makes a missing readme stand out in the failure message.
  EXPECT_EQ(text2.value_or("<none>"), "# Hi");
}

TEST_F(Families, OrganizationPolicyChoice) {
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    // The organization names the policy's type and id but not its days; those are found in the
    // policy document served for other paths.
    if (r.path == "/api/v2/organizations/acme") {
      w.set_content(R"({"data":{"type":"organizations","id":"acme","relationships":{"data-retention-policy":)"
                    R"({"data":{"type":"data-retention-policy-delete-olders","id":"drp-1"}}}}})",
                    "application/vnd.api+json");
      // Without this return the policy document below would overwrite the organization.
      return;
    }
    w.set_content(R"({"data":{"type":"data-retention-policy-delete-olders","id":"drp-1",)"
                  R"("attributes":{"delete-older-than-n-days":7}}})",
                  "application/vnd.api+json");
  });
  auto [choice, err] = client->Organizations->ReadDataRetentionPolicyChoice(ctx, "acme");
  ASSERT_FALSE(err) << err.Message();
  // The type in the answer decides which member of the choice is filled; the other one stays null,
  // as checked below.
  ASSERT_TRUE(choice && choice->DataRetentionPolicyDeleteOlder);
  // The 7 occurs in the policy document alone, so the second request must have been made and read.
  EXPECT_EQ(choice->DataRetentionPolicyDeleteOlder->DeleteOlderThanNDays, 7);
  EXPECT_FALSE(choice->DataRetentionPolicy);
  // One request for the organization and one for its policy.
  EXPECT_EQ(svc.Take().size(), 2u);
  // The older operation cannot express a policy of this type, so it reports that instead of
  // returning a partial one.
  EXPECT_EQ(client->Organizations->ReadDataRetentionPolicy(ctx, "acme").err, ErrDeprecatedDataRetentionPolicy);
}

TEST_F(Families, DecodedRecords) {
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    // A path that matches none of the branches gets an empty body, so an unexpected request shows
    // up as an error in the call that made it.
    std::string doc;
    if (r.path == "/api/v2/github-app/installations") {
      doc = R"({"data":[{"type":"github-app-installations","id":"ghain-1",)"
            R"("attributes":{"installation-id":42,"name":"acme-gh"}}]})";
    } else if (r.path == "/api/v2/organizations/acme/oauth-clients") {
      doc = R"({"data":[{"type":"oauth-clients","id":"oc-1","attributes":{"name":null,)"
            R"("service-provider-display-name":"GitHub"},"relationships":{"oauth-tokens":)"
            R"({"data":[{"type":"oauth-tokens","id":"ot-1"}]}}}],"meta":{"pagination":{"total-count":1}}})";
    } else if (r.path == "/api/v2/organizations/acme") {
      doc = R"({"data":{"type":"organizations","id":"acme","attributes":{"stacks-enabled":true,)"
            R"("permissions":{"can-enable-stacks":true}}}})";
    } else if (r.path == "/api/v2/workspaces/ws-1") {
      doc = R"({"data":{"type":"workspaces","id":"ws-1","relationships":{"locked-by":)"
            R"({"data":{"type":"users","id":"user-1"}}}}})";
    }
    w.set_content(doc, "application/vnd.api+json");
  });
  auto [inst, err] = client->GHAInstallations->List(ctx, nullptr);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(inst->Items.size(), 1u);
  // Both fields are optional, and the fallbacks differ from the expected values, so an absent
  // field fails the check.
  EXPECT_EQ(inst->Items[0]->ID.value_or(""), "ghain-1");
  EXPECT_EQ(inst->Items[0]->InstallationID.value_or(0), 42);

  ListOptions page;
  page.PageNumber = 1;
  page.PageSize = 10;
  OAuthClientListOptions lo;
  // These options hold the paging by value, while the audit trail options take it through a
  // pointer.
  lo.ListOptions = page;
  auto [clients, cerr] = client->OAuthClients->List(ctx, "acme", &lo);
  ASSERT_FALSE(cerr) << cerr.Message();
  ASSERT_EQ(clients->Items.size(), 1u);
  EXPECT_FALSE(clients->Items[0]->Name.has_value());  // null reads back absent
  ASSERT_EQ(clients->Items[0]->OAuthTokens.size(), 1u);
  // The answer includes no token record, so the object built from the relationship has its
  // identifier and little else.
  EXPECT_EQ(clients->Items[0]->OAuthTokens[0]->ID, "ot-1");

  auto [org, oerr] = client->Organizations->Read(ctx, "acme");
  ASSERT_FALSE(oerr) << oerr.Message();
  ASSERT_TRUE(org->Permissions);
  EXPECT_TRUE(org->StacksEnabled && org->Permissions->CanEnableStacks);
  // The answer has no such relationship, so the pointer stays null instead of leading to an empty
  // policy.
  EXPECT_FALSE(org->DataRetentionPolicy);

  auto [ws, werr] = client->Workspaces->ReadByID(ctx, "ws-1");
  ASSERT_FALSE(werr) << werr.Message();
  ASSERT_TRUE(ws->LockedBy);
  // The lock holder may be a user, a run or a team. The type "users" in the answer selects the
  // member to fill, and the other two stay null.
  EXPECT_TRUE(ws->LockedBy->User && !ws->LockedBy->Run && !ws->LockedBy->Team);
  EXPECT_FALSE(ws->Permissions);
  // An attribute missing from the answer reads as absent, which callers can tell from false.
  EXPECT_FALSE(ws->HYOKEnabled.has_value());
}

TEST_F(Families, CreateBodies) {
  svc.Reply(201, R"({"data":{"type":"stacks","id":"st-1"}})");
  StackCreateOptions so;
  // No repository and no agent pool are set, which the body checks below rely on.
  so.Name = "s";
  so.Project = std::make_shared<Project>();
  so.Project->ID = "prj-1";
  auto [stack, err] = client->Stacks->Create(ctx, so);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(stack->ID, "st-1");
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v2/stacks");
  // A reference into seen, which is assigned anew further down. The uses of body have to stay
  // above that point.
  const std::string& body = seen[0].body;
  // An unset repository is sent as an explicit null and not left out.
  EXPECT_NE(body.find(R"("vcs-repo":null)"), std::string::npos) << body;
  // For a relationship the null goes inside data, the form JSON:API uses for an empty link to one
  // object.
  EXPECT_NE(body.find(R"("agent-pool":{"data":null})"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("project":{"data":{"type":"projects","id":"prj-1"}})"), std::string::npos) << body;

  svc.Reply(204, "");
  // Three states of the same list: not set, set but empty, and holding one project. The first two
  // are refused with different errors.
  OAuthClientAddProjectsOptions none, empty, one;
  empty.Projects.emplace();
  // Makes a list of one pointer; its project gets an identifier on the next line.
  one.Projects.emplace(1, std::make_shared<Project>());
  one.Projects->at(0)->ID = "prj-1";
  EXPECT_EQ(client->OAuthClients->AddProjects(ctx, "oc-1", none), ErrRequiredProject);
  EXPECT_EQ(client->OAuthClients->AddProjects(ctx, "oc-1", empty), ErrRequiredProjects);
  ASSERT_FALSE(client->OAuthClients->AddProjects(ctx, "oc-1", one));
  seen = svc.Take();
  // The two refused calls before it sent nothing, so one request is left.
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v2/oauth-clients/oc-1/relationships/projects");
  EXPECT_NE(seen[0].body.find(R"({"data":[{"type":"projects","id":"prj-1")"), std::string::npos) << seen[0].body;
}

TEST_F(Families, StateUploadPutsOnceOrTwice) {
  // The upload addresses point to a different service, which keeps the state uploads apart from
  // the API requests when counting.
  FamilyService blobs;
  blobs.Reply(200, "");
  // The same answer serves both the creation and the later read, since both return the state
  // version.
  svc.Reply(201, base::Sprintf(R"({"data":{"type":"state-versions","id":"sv-1","attributes":{)"
                               R"("hosted-state-upload-url":"%s","hosted-json-state-upload-url":"%s"}}})",
                               blobs.URL("/state"), blobs.URL("/json")));
  StateVersionUploadOptions o;
  o.CreateOptions.MD5 = "abc";
  o.CreateOptions.Serial = 1;
  // Even an empty state is uploaded, as the single PUT below shows.
  o.RawState = "";
  auto [sv, err] = client->StateVersions->Upload(ctx, "ws-1", o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(sv->ID, "sv-1");
  auto puts = blobs.Take();
  ASSERT_EQ(puts.size(), 1u);
  EXPECT_EQ(puts[0].method, "PUT");
  // The upload address lies outside the API, so the token stays behind.
  EXPECT_EQ(puts[0].auth, "");
  auto api = svc.Take();
  ASSERT_EQ(api.size(), 2u);  // create, then read again
  EXPECT_EQ(api[1].path, "/api/v2/state-versions/sv-1");

  // The raw state is still set, so this call has two things to upload, each to its own address.
  o.RawJSONState = "{}";
  ASSERT_FALSE(client->StateVersions->Upload(ctx, "ws-1", o).err);
  EXPECT_EQ(blobs.Take().size(), 2u);

  // The content is meant to go to the upload address, so options that also carry it inline are
  // refused.
  o.CreateOptions.State = "x";
  EXPECT_EQ(client->StateVersions->Upload(ctx, "ws-1", o).err, ErrStateMustBeOmitted);
  // Has to be cleared first; otherwise the local check would answer again and the 422 below would
  // never be seen.
  o.CreateOptions.State.reset();
  // A service that insists on the state in the creation request answers this way. The detail text
  // leads to the error saying that this kind of upload is not supported.
  svc.Reply(422, R"({"errors":[{"status":"422","title":"invalid",)"
                 R"("detail":"param is missing or the value is empty: state"}]})");
  EXPECT_EQ(client->StateVersions->Upload(ctx, "ws-1", o).err, ErrStateVersionUploadNotSupported);
}

// ---- The status poller.

// A reader that returns the given statuses in turn (the last one forever).
StatusReader Statuses(std::vector<std::string> s, std::shared_ptr<std::atomic<int>> reads = nullptr) {
  // The position lives behind a shared pointer, so copies of the reader move through one common
  // list; the lambda could not change a plain captured number either.
  auto i = std::make_shared<size_t>(0);
  return [s = std::move(s), i, reads](const base::Context&) -> base::Result<std::string> {
    // Counts the calls for tests that pass a counter. It is atomic because the poll may read on
    // another thread than the test.
    if (reads) ++*reads;
    // {"a", "done"} gives "a", "done", "done" and so on. The list must not be empty, because
    // size() - 1 would wrap around.
    std::string v = s[std::min(*i, s.size() - 1)];
    ++*i;
    return v;
  };
}

// Recv yields nothing once the channel is closed, so returning from here also proves that the poll
// closed it. A poll that never ends would block the test.
std::vector<WaitForStatusResult> Drain(base::Channel<WaitForStatusResult>& ch) {
  std::vector<WaitForStatusResult> out;
  while (auto r = ch.Recv()) out.push_back(std::move(*r));
  return out;
}

// Ignores the attempt number and waits one millisecond, which keeps the tests short.
PollWait Quick() {
  return [](int) { return base::kMillisecond; };
}

TEST(AwaitPoll, ReportsChangesWithReadCounts) {
  struct Case {
    const char* name;
    std::vector<std::string> statuses;
    std::vector<std::string> want_status;
    std::vector<int> want_reads;
  };
  // A status is reported when it differs from the last one, but each read is counted: a, a, a,
  // done gives reports at reads 1 and 4. An empty status is counted and not reported, so the third
  // row starts at read 2. If the empty status itself ends the poll, there is no report at all.
  const Case cases[] = {
      {"changes only", {"a", "a", "a", "done"}, {"a", "done"}, {1, 4}},
      {"quit at once", {"done"}, {"done"}, {1}},
      {"empty first", {"", "a", "done"}, {"a", "done"}, {2, 3}},
      {"empty quit", {""}, {}, {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> quit = {"done"};
    // The name is made a string first, because comparing two character pointers would compare
    // addresses.
    if (std::string(c.name) == "empty quit") quit = {""};
    auto ch = awaitPoll(base::Background(), "st-1", Statuses(c.statuses), quit, Quick());
    auto got = Drain(ch);
    // Stops here on a mismatch, since the loop reads the expected values by the same index.
    ASSERT_EQ(got.size(), c.want_status.size()) << c.name;
    for (size_t i = 0; i < got.size(); ++i) {
      EXPECT_EQ(got[i].ID, "st-1");
      EXPECT_EQ(got[i].Status, c.want_status[i]) << c.name;
      EXPECT_EQ(got[i].ReadAttempts, c.want_reads[i]) << c.name;
      // Only the last report may say that the poll has ended.
      EXPECT_EQ(got[i].Quit, i + 1 == got.size()) << c.name;
      EXPECT_FALSE(got[i].Error) << c.name;
    }
  }
}

TEST(AwaitPoll, FailuresEndThePoll) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The context is cancelled before the poll starts, so no status may be read.
  cancel();
  auto reads = std::make_shared<std::atomic<int>>(0);
  auto ended = awaitPoll(ctx, "st-1", Statuses({"a"}, reads), {"done"}, Quick());
  auto got = Drain(ended);
  ASSERT_EQ(got.size(), 1u);
  // The text repeats because the error wraps a cause with the same message; the next check finds
  // the cancellation inside it.
  EXPECT_EQ(got[0].Error.Message(), "context canceled: context canceled");
  EXPECT_TRUE(base::Is(got[0].Error, base::ContextCanceled));
  EXPECT_EQ(got[0].ReadAttempts, 0);
  // A cancelled poll does not set Quit, unlike a poll whose reader fails, so callers have to look
  // at the error as well.
  EXPECT_FALSE(got[0].Quit);
  // Confirms through the reader's own counter what ReadAttempts says.
  EXPECT_EQ(*reads, 0);

  const base::Error boom = base::Error::New("boom");
  auto failing = awaitPoll(
      base::Background(), "st-1", [&](const base::Context&) { return base::Result<std::string>{"", boom}; },
      {"done"}, Quick());
  got = Drain(failing);
  ASSERT_EQ(got.size(), 1u);
  // The reader's error is passed on as it is, without wrapping.
  EXPECT_EQ(got[0].Error, boom);
  EXPECT_TRUE(got[0].Quit);
}

TEST(AwaitPoll, CallerThatLeavesDoesNotBlockTheTask) {
  auto [ctx, cancel] = base::WithCancel(base::Background());
  // The test holds one reference and the reader another, so the use count tells whether the reader
  // still exists.
  auto n = std::make_shared<int>(0);
  // Each read gives a new number, so there is something to report at every step, and "done" never
  // comes. The poll can therefore end through its context alone.
  auto ch = awaitPoll(
      ctx, "st-1",
      [n](const base::Context&) { return base::Result<std::string>{std::to_string(++*n), {}}; }, {"done"},
      Quick());
  ASSERT_TRUE(ch.Recv());  // take one report, then stop listening
  // With a wait of one millisecond between reads, this gives the task time to reach a report that
  // nobody receives.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  // Must also release a task that is waiting to hand over a report, not just one that is between
  // two reads.
  cancel();
  // The task ends without anyone receiving: it drops its hold on the
  // reader (and so on `n`) when it returns.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  // The deadline turns a task that never ends into a failed check instead of a test that hangs.
  while (n.use_count() > 1 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  // One reference left means that the test's own is the last and the reader has been destroyed.
  EXPECT_EQ(n.use_count(), 1);
}

}  // namespace
}  // namespace zne
