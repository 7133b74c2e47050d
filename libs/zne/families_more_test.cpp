// The agent, organization-setting, audit, stack configuration, stack
// deployment, OIDC and HYOK families against a loopback service.
#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>

#include "libs/base/core/format.h"
#include "libs/zne/errors.h"
#include "libs/zne/testing/families.h"

namespace zne {
namespace {

using Ctx = base::Context;
using familytest::Families;
using familytest::fill;
using familytest::FamilyService;
using familytest::Seen;

// ---- Identifiers: each family's main path and the message of a refused
// identifier.

struct IDCase {
  const char* name;
  // Returns just the error, so operations with different result types fit into one table.
  std::function<base::Error(Client&, const std::string& id)> call;
  std::string message;  // "%s" stands for the refused identifier
  std::string path;     // "%s" stands for the escaped identifier
};

// The lambdas outlive this function, so they capture the context by value; a reference to the
// local would dangle.
std::vector<IDCase> IDCases() {
  const Ctx ctx = base::Background();
  using C = Client&;
  using S = const std::string&;
  // Some messages repeat the refused identifier and others are fixed texts, so a message without
  // "%s" has to come through fill unchanged. ReadByName varies the name and keeps a valid
  // configuration identifier, so that the error can only concern the name.
  return {
      {"Agents.List", [=](C c, S id) { return c.Agents->List(ctx, id, nullptr).err; },
       "invalid value for agent pool ID", "/api/v2/agent-pools/%s/agents"},
      {"Agents.Read", [=](C c, S id) { return c.Agents->Read(ctx, id).err; }, "invalid value for Agent ID",
       "/api/v2/agents/%s"},
      {"AgentPools.Read", [=](C c, S id) { return c.AgentPools->Read(ctx, id).err; },
       "invalid value for agent pool ID", "/api/v2/agent-pools/%s"},
      {"AgentPools.List", [=](C c, S id) { return c.AgentPools->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/agent-pools"},
      {"AgentTokens.Read", [=](C c, S id) { return c.AgentTokens->Read(ctx, id).err; },
       "invalid value for agent token ID", "/api/v2/authentication-tokens/%s"},
      {"OrganizationMemberships.Read", [=](C c, S id) { return c.OrganizationMemberships->Read(ctx, id).err; },
       "invalid value for membership", "/api/v2/organization-memberships/%s"},
      {"OrganizationTags.List", [=](C c, S id) { return c.OrganizationTags->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/tags"},
      {"OrganizationTokens.Read", [=](C c, S id) { return c.OrganizationTokens->Read(ctx, id).err; },
       "invalid value for organization", "/api/v2/organizations/%s/authentication-token"},
      {"OrganizationAuditConfigurations.Read",
       [=](C c, S id) { return c.OrganizationAuditConfigurations->Read(ctx, id).err; },
       "invalid value for organization", "/api/v2/organizations/%s/audit-configuration"},
      {"ReservedTagKeys.List", [=](C c, S id) { return c.ReservedTagKeys->List(ctx, id, nullptr).err; },
       "invalid value for organization", "/api/v2/organizations/%s/reserved-tag-keys"},
      {"ReservedTagKeys.Delete", [=](C c, S id) { return c.ReservedTagKeys->Delete(ctx, id); },
       "invalid value for reserved tag key ID", "/api/v2/reserved-tag-keys/%s"},
      {"StackConfigurationSummaries.List",
       [=](C c, S id) { return c.StackConfigurationSummaries->List(ctx, id, nullptr).err; }, "invalid stack ID: %s",
       "/api/v2/stacks/%s/stack-configuration-summaries"},
      {"StackDeployments.List", [=](C c, S id) { return c.StackDeployments->List(ctx, id, nullptr).err; },
       "invalid value for stack ID", "/api/v2/stacks/%s/stack-deployments"},
      {"StackDeploymentGroups.Read", [=](C c, S id) { return c.StackDeploymentGroups->Read(ctx, id).err; },
       "invalid stack deployment group ID: %s", "/api/v2/stack-deployment-groups/%s"},
      {"StackDeploymentGroups.List", [=](C c, S id) { return c.StackDeploymentGroups->List(ctx, id, nullptr).err; },
       "invalid stack configuration ID: %s", "/api/v2/stack-configurations/%s/stack-deployment-groups"},
      {"StackDeploymentGroups.ReadByName",
       [=](C c, S id) { return c.StackDeploymentGroups->ReadByName(ctx, "sc-1", id).err; },
       "invalid stack deployment group name: %s", "/api/v2/stack-configurations/sc-1/stack-deployment-groups/%s"},
      {"StackDeploymentGroupSummaries.List",
       [=](C c, S id) { return c.StackDeploymentGroupSummaries->List(ctx, id, nullptr).err; },
       "invalid stack configuration ID: %s", "/api/v2/stack-configurations/%s/stack-deployment-group-summaries"},
      {"GCPOIDCConfigurations.Delete", [=](C c, S id) { return c.GCPOIDCConfigurations->Delete(ctx, id); },
       "invalid value for OIDC configuration ID", "/api/v2/oidc-configurations/%s"},
      {"HYOKConfigurations.Read", [=](C c, S id) { return c.HYOKConfigurations->Read(ctx, id, nullptr).err; },
       "invalid value for HYOK configuration ID", "/api/v2/hyok-configurations/%s"},
      {"HYOKCustomerKeyVersions.List",
       [=](C c, S id) { return c.HYOKCustomerKeyVersions->List(ctx, id, nullptr).err; },
       "invalid value for HYOK configuration ID", "/api/v2/hyok-configurations/%s/hyok-customer-key-versions"},
      {"HYOKCustomerKeyVersions.Read", [=](C c, S id) { return c.HYOKCustomerKeyVersions->Read(ctx, id).err; },
       "invalid value for HYOK Customer key version ID", "/api/v2/hyok-customer-key-versions/%s"},
      {"HYOKEncryptedDataKeys.Read", [=](C c, S id) { return c.HYOKEncryptedDataKeys->Read(ctx, id).err; },
       "invalid value for HYOK encrypted data key ID", "/api/v2/hyok-encrypted-data-keys/%s"},
  };
}

// Refusals run first and must leave the service's record empty. Only then is an acceptable
// identifier sent, so the single request counted afterwards belongs to that call.
TEST_F(Families, MoreIdentifiersAreCheckedThenEscaped) {
  for (const auto& tc : IDCases()) {
    // Empty, a path separator and a space are the three refused forms tried here; fill puts the
    // same text into messages that quote it.
    for (std::string bad : {"", "a/b", "a b"}) {
      auto err = tc.call(*client, bad);
      EXPECT_EQ(err.Message(), fill(tc.message, bad)) << tc.name << " " << bad;
    }
    EXPECT_TRUE(svc.Take().empty()) << tc.name << ": a refused identifier sent a request";
    // No reply is set in this test, and the service answers 404 by itself. ErrStatusNotFound
    // therefore shows that the call passed the check and reached the service.
    EXPECT_EQ(tc.call(*client, "a?b%"), ErrStatusNotFound) << tc.name;
    auto seen = svc.Take();
    // Stops the test here if nothing was sent, since seen[0] below would otherwise read past the
    // end.
    ASSERT_EQ(seen.size(), 1u) << tc.name;
    // "?" is byte 3F and "%" is byte 25, so "a?b%" has to arrive as "a%3Fb%25". Left as it is, the
    // "?" would begin the query and cut the path short.
    EXPECT_EQ(seen[0].path, fill(tc.path, "a%3Fb%25")) << tc.name;
  }
}

// The families that check nothing leave the identifier to the service,
// escaped as one segment.
TEST_F(Families, UncheckedIdentifiersAreEscaped) {
  struct Case {
    const char* name;
    std::function<base::Error(Client&)> call;
    std::string path;
  };
  // A slash inside an identifier becomes %2F and so stays within its segment. The StackStates row
  // sends an empty identifier, which leaves two slashes in a row instead of being refused.
  const std::vector<Case> cases = {
      {"StackConfigurations.Read", [&](Client& c) { return c.StackConfigurations->Read(ctx, "a/b").err; },
       "/api/v2/stack-configurations/a%2Fb"},
      {"StackDeploymentRuns.Read", [&](Client& c) { return c.StackDeploymentRuns->Read(ctx, "a/b").err; },
       "/api/v2/stack-deployment-runs/a%2Fb"},
      {"StackDeploymentSteps.Advance", [&](Client& c) { return c.StackDeploymentSteps->Advance(ctx, "a/b"); },
       "/api/v2/stack-deployment-steps/a%2Fb/advance"},
      {"StackDiagnostics.Acknowledge", [&](Client& c) { return c.StackDiagnostics->Acknowledge(ctx, "a/b"); },
       "/api/v2/stack-diagnostics/a%2Fb/acknowledge"},
      {"StackStates.List", [&](Client& c) { return c.StackStates->List(ctx, "", nullptr).err; },
       "/api/v2/stacks//stack-states"},
  };
  for (const auto& tc : cases) {
    // The 404 comes from the service, which tells this outcome apart from a local refusal.
    EXPECT_EQ(tc.call(*client), ErrStatusNotFound) << tc.name;
    auto seen = svc.Take();
    ASSERT_EQ(seen.size(), 1u) << tc.name;
    EXPECT_EQ(seen[0].path, tc.path) << tc.name;
  }
}

TEST_F(Families, MoreOptionChecksSendNothing) {
  // A name that was never set is reported as required, while a name that is set but unusable, such
  // as "a b" or the empty string in the update, is reported as invalid.
  AgentPoolCreateOptions noName;
  AgentPoolCreateOptions blankName;
  blankName.Name = "a b";
  AgentPoolUpdateOptions emptyName;
  emptyName.Name = "";
  // Everything but the key options is filled in, so the check on the key region is the one left to
  // fail.
  HYOKConfigurationsCreateOptions aws;
  aws.KEKID = "kek";
  aws.Name = "k";
  aws.AgentPool = std::make_shared<AgentPool>();
  aws.OIDCConfiguration = std::make_shared<OIDCConfigurationTypeChoice>();
  aws.OIDCConfiguration->AWSOIDCConfiguration = std::make_shared<AWSOIDCConfiguration>();
  aws.KMSOptions = std::make_shared<KMSOptions>();
  // The copy shares its pointers with aws. The OIDC choice and the key options are therefore
  // replaced by new objects; changing them through the copy would change the aws case too.
  HYOKConfigurationsCreateOptions gcp = aws;
  gcp.OIDCConfiguration = std::make_shared<OIDCConfigurationTypeChoice>();
  gcp.OIDCConfiguration->GCPOIDCConfiguration = std::make_shared<GCPOIDCConfiguration>();
  // One value is given and two are empty, and the expected error names key-location: the provider
  // decides which option is required.
  gcp.KMSOptions = std::make_shared<KMSOptions>(KMSOptions{"eu", "", ""});
  // The list starts with an accepted value, so the error has to come from looking at the second
  // entry, which the message then quotes.
  StackDeploymentRunReadOptions otherInclude{{kSDRDeploymentGroup, "stack"}};
  StackDeploymentGroupRerunOptions noDeployments;

  struct Case {
    const char* name;
    base::Error err;
    std::string message;
  };
  // The calls run while this table is being built, not in the loop below, so the options above
  // must be complete by this point. Rows with a bad organization or group identifier also pass
  // empty options, and the identifier is what gets reported: it is checked first. In the tag list
  // "tag-1" is fine and "tag 2" is not, so the whole list is checked before anything is sent.
  const std::vector<Case> cases = {
      {"AgentPools.Create without name", client->AgentPools->Create(ctx, "acme", noName).err, "name is required"},
      {"AgentPools.Create blank name", client->AgentPools->Create(ctx, "acme", blankName).err,
       "invalid value for name"},
      {"AgentPools.Update empty name", client->AgentPools->Update(ctx, "ap-1", emptyName).err,
       "invalid value for name"},
      {"AgentTokens.Create", client->AgentTokens->Create(ctx, "ap-1", {}).err,
       "agent token description can't be blank"},
      {"OrganizationMemberships.Create", client->OrganizationMemberships->Create(ctx, "acme", {}).err,
       "email is required"},
      {"OrganizationTags.Delete none", client->OrganizationTags->Delete(ctx, "acme", {}),
       "you must specify at least one tag id to remove"},
      {"OrganizationTags.Delete bad second",
       client->OrganizationTags->Delete(ctx, "acme", OrganizationTagsDeleteOptions{{"tag-1", "tag 2"}}),
       "tag 2 is not a valid id value"},
      {"OrganizationTags.AddWorkspaces bad tag", client->OrganizationTags->AddWorkspaces(ctx, "a/b", {}),
       "invalid tag id"},
      {"ReservedTagKeys.Create", client->ReservedTagKeys->Create(ctx, "acme", {}).err, "key is required"},
      {"AzureOIDC.Create", client->AzureOIDCConfigurations->Create(ctx, "acme", {}).err,
       "client-id is required for Azure OIDC configuration"},
      {"AzureOIDC.Create bad org", client->AzureOIDCConfigurations->Create(ctx, "a b", {}).err,
       "invalid value for organization"},
      {"AWSOIDC.Update", client->AWSOIDCConfigurations->Update(ctx, "oidc-1", {}).err,
       "role-arn is required for AWS OIDC configuration"},
      {"HYOK.Create AWS", client->HYOKConfigurations->Create(ctx, "acme", aws).err,
       "kms-options.key-region is required for HYOK configuration with AWS OIDC"},
      {"HYOK.Create GCP", client->HYOKConfigurations->Create(ctx, "acme", gcp).err,
       "kms-options.key-location is required for HYOK configuration with GCP OIDC"},
      {"StackDeploymentRuns.ReadWithOptions",
       client->StackDeploymentRuns->ReadWithOptions(ctx, "sdr-1", &otherInclude).err, "invalid include option: stack"},
      {"StackDeploymentGroups.Rerun none", client->StackDeploymentGroups->Rerun(ctx, "sdg-1", &noDeployments),
       "no deployments specified for rerun"},
      {"StackDeploymentGroups.Rerun bad id", client->StackDeploymentGroups->Rerun(ctx, "a/b", &noDeployments),
       "invalid stack deployment group ID: a/b"},
  };
  for (const auto& tc : cases) EXPECT_EQ(tc.err.Message(), tc.message) << tc.name;
  // One look at the record covers all the calls in the table.
  EXPECT_TRUE(svc.Take().empty());
}

// ---- Queries, headers and bodies.

TEST_F(Families, RerunJoinsTheDeploymentsIntoOneValue) {
  svc.Reply(204, "");
  // Two names become one parameter value: "a,b" with the comma escaped as %2C, not two parameters
  // called deployments.
  StackDeploymentGroupRerunOptions o{{"a", "b"}};
  ASSERT_FALSE(client->StackDeploymentGroups->Rerun(ctx, "sdg-1", &o));
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/v2/stack-deployment-groups/sdg-1/rerun");
  EXPECT_EQ(seen[0].query, "deployments=a%2Cb");
  // The names travel in the query alone, so the POST has an empty body.
  EXPECT_EQ(seen[0].body, "");
}

// The first escaping turns the space into %20, and the second turns that percent sign into %25,
// which gives "plan%2520json". Dropping either step changes the name the service receives.
TEST_F(Families, ArtifactNameIsEscapedTwice) {
  svc.Reply(200, "bytes");
  auto [body, err] = client->StackDeploymentSteps->Artifacts(ctx, "sds-1", "plan json");
  ASSERT_FALSE(err) << err.Message();
  ASSERT_TRUE(body);
  (void)cleanhttp::CloseIfCloser(body.get());  // the body is not read here
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].query, "name=plan%2520json");
}

// This client gets its own base path and an additional header so that both can be seen to have no
// effect: the path stays under /api/v2 and X-Extra is missing from the headers sent.
TEST_F(Families, AuditTrailSendsOnlyItsThreeHeaders) {
  Config cfg;
  cfg.Address = svc.Origin();
  cfg.BasePath = "/other/base/";
  cfg.Token = "secret";
  cfg.Version = "2.0.0-beta3";
  cfg.Headers.Set("X-Extra", "1");
  auto [c, cerr] = NewClient(&cfg);
  ASSERT_FALSE(cerr) << cerr.Message();
  // Discards whatever creating the client may have sent, so that the count below covers List
  // alone.
  svc.Take();

  svc.Reply([](const httplib::Request&, httplib::Response& w) {
    w.status = 200;
    w.set_content(R"({"pagination":{"current_page":1,"total_count":1},
      "data":[{"id":"ae-1","type":"Resource","timestamp":"2024-01-02T03:04:05Z",
               "auth":{"accessor_id":"user-1","type":"Client"},"resource":{"id":"ws-1","meta":{"k":1}}}]})",
                  "application/json");
  });
  // Page number 0 means unset and is left out of the query, while the size 5 is sent as page[size]
  // with its brackets escaped.
  ListOptions page{0, 5};
  AuditTrailListOptions o;
  o.ListOptions = std::make_shared<ListOptions>(page);
  auto [list, err] = c->AuditTrails->List(ctx, &o);
  ASSERT_FALSE(err) << err.Message();
  ASSERT_EQ(list->Items.size(), 1u);
  EXPECT_EQ(list->Items[0]->Auth.AccessorID, "user-1");
  // The free-form meta object is kept by key, so the test looks for the key and leaves the value
  // alone.
  EXPECT_EQ(list->Items[0]->Resource.Meta.count("k"), 1u);
  ASSERT_TRUE(list->AuditTrailPagination);
  EXPECT_EQ(list->AuditTrailPagination->TotalCount, 1);

  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/v2/organization/audit-trail");
  EXPECT_EQ(seen[0].query, "page%5Bsize%5D=5");
  // What the transport itself adds, and what the test server notes.
  const std::set<std::string> transport = {"Host",        "Accept-Encoding", "Connection", "Content-Length",
                                           "REMOTE_ADDR", "REMOTE_PORT",     "LOCAL_ADDR", "LOCAL_PORT"};
  // Comparing whole maps makes a missing header fail as well as an additional one; only the names
  // listed in transport are left out of the comparison.
  std::map<std::string, std::string> sent;
  for (const auto& [k, v] : seen[0].headers) {
    if (!transport.count(k)) sent[k] = v;
  }
  const std::map<std::string, std::string> want = {
      {"User-Agent", ProductToken("2.0.0-beta3")}, {"Authorization", "Bearer secret"},
      {"Content-Type", "application/json"}};
  EXPECT_EQ(sent, want);
}

TEST_F(Families, IPRangesReadIsConditional) {
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    // The answer depends on whether the header is present at all. If an empty time were sent as a
    // header, the first read would get 304 and come back without ranges.
    w.status = r.has_header("If-Modified-Since") ? 304 : 200;
    if (w.status == 200) w.set_content(R"({"api":["10.0.0.0/8"],"vcs":[]})", "application/json");
  });
  auto [fresh, err] = client->Meta->IPRanges->Read(ctx, "");
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(fresh->API, std::vector<std::string>{"10.0.0.0/8"});
  auto [same, serr] = client->Meta->IPRanges->Read(ctx, "Tue, 02 Jan 2024 03:04:05 GMT");
  ASSERT_FALSE(serr) << serr.Message();
  // A 304 is a success with nothing filled in, so a caller has to tell "unchanged" from "no
  // ranges" by having asked conditionally.
  EXPECT_TRUE(same->API.empty());
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 2u);
  // This path lies under /api/meta, outside the /api/v2 prefix of the other families.
  EXPECT_EQ(seen[0].path, "/api/meta/ip-ranges");
}

// ---- The stack configuration upload.

class Upload : public Families {
 protected:
  // The poll settings are globals. They are saved before being shortened, so that TearDown can put
  // the earlier values back.
  void SetUp() override {
    Families::SetUp();
    interval_ = uploadURLPollInterval;
    timeout_ = uploadURLPollTimeout;
    uploadURLPollInterval = 20 * base::kMillisecond;
    uploadURLPollTimeout = 2 * base::kSecond;
    // The process id keeps test programs running at the same time out of each other's directory.
    dir_ = std::filesystem::temp_directory_path() / ("zne-upload-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir_);
    // The temporary stream is closed at the end of the statement, so the file is complete before a
    // test uses it. It also serves as the path that exists but is no directory.
    std::ofstream(dir_ / "main.zn") << "# empty\n";
  }
  // Without this, later tests in the same program would go on with the short poll settings.
  void TearDown() override {
    uploadURLPollInterval = interval_;
    uploadURLPollTimeout = timeout_;
    std::filesystem::remove_all(dir_);
  }
  // Answers the creation with configuration `id` and the upload-address
  // requests with `urls` in turn (the last one again after that).
  void Serve(std::string id, std::vector<std::string> urls) {
    // The handler is stored by the service and may run on its threads, so the counter is shared
    // with it and atomic.
    auto n = std::make_shared<std::atomic<size_t>>(0);
    svc.Reply([=](const httplib::Request& r, httplib::Response& w) {
      w.status = 200;
      if (r.method == "POST") {
        w.status = 201;
        w.set_content(R"({"data":{"type":"stack-configurations","id":")" + id + R"("}})", "application/vnd.api+json");
      } else if (r.method == "GET") {
        // With two entries, requests 0, 1 and 2 get entries 0, 1 and 1. The list needs at least
        // one entry, because size() - 1 would wrap around on an empty one.
        size_t i = std::min(n->fetch_add(1), urls.size() - 1);
        // Each entry is inserted as raw JSON: null goes in bare, and an address has to bring its
        // own quotes.
        w.set_content(R"({"data":{"source-upload-url":)" + urls[i] + "}}", "application/json");
      }
    });
  }
  base::Duration interval_, timeout_;
  std::filesystem::path dir_;
};

TEST_F(Upload, NullAddressPollsAgainWithTheEscapedID) {
  // The slash in the identifier shows that one assigned by the service is escaped too when it is
  // put into the poll path.
  Serve("sc/1", {"null", "\"" + svc.URL("/upload") + "\""});
  auto [cfg, err] = client->StackConfigurations->CreateAndUpload(ctx, "st-1", dir_.string(), nullptr);
  // What follows the poll (packing, the upload) is not this test's subject.
  if (err) {
    EXPECT_EQ(err.Message().find("upload URL"), std::string::npos) << err.Message();
  }
  auto seen = svc.Take();
  // One creation and two polls are certain. The upload may follow or not, so the count is a lower
  // bound.
  ASSERT_GE(seen.size(), 3u);
  EXPECT_EQ(seen[0].method, "POST");
  EXPECT_EQ(seen[0].path, "/api/v2/stacks/st-1/stack-configurations");
  EXPECT_EQ(seen[1].path, "/api/v2/stack-configurations/sc%2F1/upload-url");
  EXPECT_EQ(seen[2].path, "/api/v2/stack-configurations/sc%2F1/upload-url");
  // Once an address has been given, polling must stop, so whatever comes after the third request
  // has to be a PUT.
  for (size_t i = 3; i < seen.size(); ++i) EXPECT_EQ(seen[i].method, "PUT");
}

TEST_F(Upload, NoAddressTimesOut) {
  // With 20 ms between polls this leaves room for a few attempts and still ends the test quickly.
  uploadURLPollTimeout = 100 * base::kMillisecond;
  Serve("sc-1", {"null"});
  auto [cfg, err] = client->StackConfigurations->CreateAndUpload(ctx, "st-1", dir_.string(), nullptr);
  // The identifier appears twice because the timeout error is wrapped by the one for the whole
  // retrieval.
  EXPECT_EQ(err.Message(),
            "error retrieving upload URL for stack configuration \"sc-1\": "
            "timeout waiting for upload URL for stack configuration \"sc-1\"");
}

TEST_F(Upload, PathMustBeADirectoryBeforeAnythingIsCreated) {
  Serve("sc-1", {"null"});
  // The file exists, so the refusal is about its kind and not about a missing path.
  auto [cfg, err] =
      client->StackConfigurations->CreateAndUpload(ctx, "st-1", (dir_ / "main.zn").string(), nullptr);
  EXPECT_EQ(err, ErrMissingDirectory);
  // The path is checked before the creation request, so a bad path leaves no empty configuration
  // behind on the service.
  EXPECT_TRUE(svc.Take().empty());
}

}  // namespace
}  // namespace zne
