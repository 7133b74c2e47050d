// The site-administration families against a loopback service.
#include <gtest/gtest.h>

#include <functional>

#include "libs/base/json/json.h"
#include "libs/zne/errors.h"
#include "libs/zne/testing/families.h"

namespace zne {
namespace {

using Ctx = base::Context;
using familytest::Families;
using familytest::At;
using familytest::Doc;
using familytest::Seen;


// Runs each call of a table in two rounds: malformed identifiers must be refused with the family's
// own message and no traffic, then an acceptable one must produce exactly one request under the
// expected path.
TEST_F(Families, AdminIdentifiersAreCheckedThenEscaped) {
  struct Case {
    const char* name;
    // Returns just the error, so calls yielding a Result are wrapped with .err and share one
    // signature with those yielding a base::Error.
    std::function<base::Error(Client&, const std::string&)> call;
    std::string message, path;  // path: the escaped identifier follows it
  };
  // A local context lets the [=] lambdas copy it; a fixture member would be reached through a
  // captured this instead.
  const Ctx ctx = base::Background();
  using C = Client&;
  using S = const std::string&;
  // Wording differs by family, "run ID" here and plain "user" there, so each case spells out its
  // message. The module-consumers case puts the identifier into the consumer list instead of the
  // path, after the valid "a", which shows that a bad entry behind a good one is still caught.
  std::vector<Case> cases = {
      {"Organizations.Read", [=](C c, S id) { return c.Admin->Organizations->Read(ctx, id).err; },
       "invalid value for organization", "/api/v2/admin/organizations/"},
      {"Organizations.Delete", [=](C c, S id) { return c.Admin->Organizations->Delete(ctx, id); },
       "invalid value for organization", "/api/v2/admin/organizations/"},
      {"Organizations.UpdateModuleConsumers",
       [=](C c, S id) { return c.Admin->Organizations->UpdateModuleConsumers(ctx, "acme", {"a", id}); },
       "invalid value for organization", "/api/v2/admin/organizations/acme/relationships/module-consumers"},
      {"Workspaces.Read", [=](C c, S id) { return c.Admin->Workspaces->Read(ctx, id).err; },
       "invalid value for workspace", "/api/v2/admin/workspaces/"},
      {"Runs.ForceCancel", [=](C c, S id) { return c.Admin->Runs->ForceCancel(ctx, id, {}); },
       "invalid value for run ID", "/api/v2/admin/runs/"},
      {"Users.Suspend", [=](C c, S id) { return c.Admin->Users->Suspend(ctx, id).err; }, "invalid value for user",
       "/api/v2/admin/users/"},
      {"Users.Delete", [=](C c, S id) { return c.Admin->Users->Delete(ctx, id); }, "invalid value for user",
       "/api/v2/admin/users/"},
      {"OPAVersions.Read", [=](C c, S id) { return c.Admin->OPAVersions->Read(ctx, id).err; },
       "invalid value for OPA version ID", "/api/v2/admin/opa-versions/"},
      {"ZarnithVersions.Delete", [=](C c, S id) { return c.Admin->ZarnithVersions->Delete(ctx, id); },
       "invalid value for zarnith version ID", "/api/v2/admin/zarnith-versions/"},
      {"VardixVersions.Update", [=](C c, S id) { return c.Admin->VardixVersions->Update(ctx, id, {}).err; },
       "invalid value for Vardix version ID", "/api/v2/admin/vardix-versions/"},
  };
  for (const auto& tc : cases) {
    // A slash would add a path segment, ".." would climb one, and a raw space is not allowed in a
    // path.
    for (std::string bad : {"", "a/b", "a b", ".."}) {
      EXPECT_EQ(tc.call(*client, bad).Message(), tc.message) << tc.name << " '" << bad << "'";
    }
    // Covers all the refusals of this case at once: had one of them sent a request, Take would
    // return it here.
    EXPECT_TRUE(svc.Take().empty()) << tc.name;
    // A percent sign passes the check, so the call goes out. No reply is installed in this test,
    // and the service's answer surfaces as ErrStatusNotFound.
    EXPECT_EQ(tc.call(*client, "a%b"), ErrStatusNotFound) << tc.name;
    // Take also empties the record of requests; otherwise the emptiness check of the next case
    // would see this one.
    auto seen = svc.Take();
    ASSERT_EQ(seen.size(), 1u) << tc.name;
    // With a start position of 0, rfind can match only at the beginning, which makes this a prefix
    // test.
    EXPECT_EQ(seen[0].path.rfind(tc.path, 0), 0u) << tc.name << " " << seen[0].path;
  }
}

// Option mistakes must come back as errors before any traffic; the single Take at the end covers
// every call in the test. The exact messages also fix the order in which the checks run.
TEST_F(Families, AdminOptionChecksSendNothing) {
  auto runs = [&](const char* status, const char* before, const char* after) {
    AdminRunsListOptions o;
    o.RunStatus = status;
    o.CreatedBefore = before;
    o.CreatedAfter = after;
    return client->Admin->Runs->List(ctx, &o).err.Message();
  };
  // Only the ends of the whole list are trimmed, not the single entries: this splits into
  // "planned" and " applied", and the second fails with its space quoted in the message.
  EXPECT_EQ(runs("planned, applied", "", ""), "invalid value \" applied\" for run status");
  // Statuses are compared case-sensitively.
  EXPECT_EQ(runs("Planned", "", ""), "invalid value \"Planned\" for run status");
  // A date without a time is refused. CreatedAfter is bad as well, so the message shows that
  // CreatedBefore is checked first.
  EXPECT_EQ(runs("planned", "2024-05-01", "x"),
            "invalid date format for CreatedBefore: '2024-05-01', must be in RFC3339 format");
  // The status is wrong too, yet the date is reported: dates are checked ahead of statuses.
  EXPECT_EQ(runs("bogus", "", "2024-05-01 10:00"),
            "invalid date format for CreatedAfter: '2024-05-01 10:00', must be in RFC3339 format");

  auto opa = [&](AdminOPAVersionCreateOptions o) { return client->Admin->OPAVersions->Create(ctx, o).err.Message(); };
  AdminOPAVersionCreateOptions only_beta, no_sha, bad_os, bad_arch, no_arch_sha;
  only_beta.Beta = true;
  no_sha.Version = "0.60.0";
  no_sha.URL = "https://dl.example/opa";
  // All three start from the same version and URL and then receive a SHA, so that pair is complete
  // and only the archive entry can be what fails.
  bad_os = bad_arch = no_arch_sha = no_sha;
  bad_os.SHA = bad_arch.SHA = no_arch_sha.SHA = "abc";
  // Operating system names are lower-case. A bad entry fails the options even though their own URL
  // and SHA are filled in.
  bad_os.Archs = {{"https://dl.example/a", "abc", "Linux", "amd64"}};
  bad_arch.Archs = {{"https://dl.example/a", "abc", "linux", "x86_64"}};
  no_arch_sha.Archs = {{"https://dl.example/a", "", "linux", "arm64"}};
  // Options with nothing set get a message naming their type; a single set field, such as Beta
  // below, moves the check on to the version.
  EXPECT_EQ(opa({}), "version, URL and sha is required for AdminOPAVersionCreateOptions");
  EXPECT_EQ(opa(only_beta), "version is required");
  EXPECT_EQ(opa(no_sha), "valid archs or url and sha are required");
  EXPECT_EQ(opa(bad_os), "valid archs or url and sha are required");
  EXPECT_EQ(opa(bad_arch), "valid archs or url and sha are required");
  EXPECT_EQ(opa(no_arch_sha), "valid archs or url and sha are required");
  // Texts are optionals for this tool, so a field can be present yet empty. Such a Version is
  // reported as missing, and its presence takes the options past the nothing-set message that
  // Vardix gets below.
  AdminZarnithVersionCreateOptions empty_version, empty_url;
  empty_version.Version = "";
  empty_url.Version = "1.9.0";
  empty_url.URL = "";
  empty_url.Sha = "abc";
  EXPECT_EQ(client->Admin->ZarnithVersions->Create(ctx, empty_version).err.Message(), "version is required");
  EXPECT_EQ(client->Admin->ZarnithVersions->Create(ctx, empty_url).err.Message(),
            "valid archs or url and sha are required");
  EXPECT_EQ(client->Admin->VardixVersions->Create(ctx, {}).err.Message(),
            "version, URL and sha is required for AdminVardixVersionCreateOptions");

  AdminSMTPSettingsUpdateOptions upper;
  upper.Auth = "LOGIN";
  EXPECT_EQ(client->Admin->Settings->SMTP->Update(ctx, upper).err, ErrInvalidSMTPAuth);
  // One leaves the optional without a value, the other gives it empty text; both count as missing.
  AdminTwilioSettingsVerifyOptions no_number, empty_number;
  empty_number.TestNumber = "";
  EXPECT_EQ(client->Admin->Settings->Twilio->Verify(ctx, no_number), ErrRequiredTestNumber);
  EXPECT_EQ(client->Admin->Settings->Twilio->Verify(ctx, empty_number), ErrRequiredTestNumber);
  EXPECT_TRUE(svc.Take().empty());
}

// Makes all calls first and inspects the recorded requests by position afterwards. An index into
// seen is the order of the calls above, so inserting a call shifts the later checks.
TEST_F(Families, AdminBodiesAndQueries) {
  // The run listing needs an array in data, and the settings and organization records need their
  // own type, hence the choice by path. Paths are compared whole, so the module-consumers path
  // falls through to the OPA document, as do the other calls that return only an error.
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    w.status = 200;
    std::string doc = R"({"data":{"type":"opa-versions","id":"opa-1","attributes":{"version":"0.60.0"}}})";
    if (r.path == "/api/v2/admin/runs") doc = R"({"data":[]})";
    if (r.path == "/api/v2/admin/organizations/acme") doc = R"({"data":{"type":"organizations","id":"acme"}})";
    if (r.path == "/api/v2/admin/general-settings") doc = R"({"data":{"type":"general-settings","id":"general"}})";
    if (r.path == "/api/v2/admin/smtp-settings") doc = R"({"data":{"type":"smtp-settings","id":"smtp"}})";
    w.set_content(doc, "application/vnd.api+json");
  });
  AdminRunsListOptions trimmed;
  // Passes where "planned, applied" fails: the outer spaces are trimmed before the split, and the
  // empty entry between the commas is skipped.
  trimmed.RunStatus = " planned,,applied ";
  EXPECT_FALSE(client->Admin->Runs->List(ctx, nullptr).err);
  EXPECT_FALSE(client->Admin->Runs->List(ctx, &trimmed).err);
  EXPECT_FALSE(client->Admin->Organizations->UpdateModuleConsumers(ctx, "acme", {"a", "b"}));
  EXPECT_FALSE(client->Admin->Runs->ForceCancel(ctx, "run-1", {}));
  AdminRunForceCancelOptions comment;
  comment.Comment = "stuck";
  EXPECT_FALSE(client->Admin->Runs->ForceCancel(ctx, "run-1", comment));
  AdminOPAVersionCreateOptions opa;
  opa.Version = "0.60.0";
  opa.URL = "https://dl.example/opa";
  opa.SHA = "abc";
  auto [created, err] = client->Admin->OPAVersions->Create(ctx, opa);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(created->Version, "0.60.0");
  // Archives alone suffice: with valid Archs, neither URL nor SHA is needed.
  AdminOPAVersionCreateOptions archs_only;
  archs_only.Version = "0.61.0";
  archs_only.Archs = {{"https://dl.example/a", "abc", "linux", "arm64"}};
  EXPECT_FALSE(client->Admin->OPAVersions->Create(ctx, archs_only).err);
  AdminGeneralSettingsUpdateOptions rate;
  rate.APIRateLimit = 30;
  EXPECT_FALSE(client->Admin->Settings->General->Update(ctx, rate).err);
  AdminSMTPSettingsUpdateOptions password;
  password.Password = "pw";
  EXPECT_FALSE(client->Admin->Settings->SMTP->Update(ctx, password).err);
  AdminTwilioSettingsVerifyOptions number;
  number.TestNumber = "+15550100";
  EXPECT_FALSE(client->Admin->Settings->Twilio->Verify(ctx, number));
  EXPECT_FALSE(client->Admin->Settings->OIDC->RotateKey(ctx));
  AdminOrganizationUpdateOptions sudo_off;
  EXPECT_FALSE(client->Admin->Organizations->Update(ctx, "acme", sudo_off).err);

  auto seen = svc.Take();
  // An ASSERT, since a short list would make the indexing below run past its end.
  ASSERT_EQ(seen.size(), 12u);
  EXPECT_EQ(seen[0].path, "/api/v2/admin/runs");
  EXPECT_EQ(seen[0].query, "");
  // The check trims a copy, while the text is sent as given: outer spaces arrive as +, commas as
  // %2C, and the brackets of filter[status] as %5B and %5D.
  EXPECT_EQ(seen[1].query, "filter%5Bstatus%5D=+planned%2C%2Capplied+");
  EXPECT_EQ(seen[2].method, "PATCH");
  EXPECT_EQ(At(Doc(seen[2]), "data"), R"([{"type":"organizations","id":"a"},{"type":"organizations","id":"b"}])");
  EXPECT_EQ(seen[3].path, "/api/v2/admin/runs/run-1/actions/force-cancel");
  EXPECT_EQ(seen[3].body, "{}");
  EXPECT_EQ(seen[4].body, R"({"comment":"stuck"})");
  // No id appears, because Type was left empty, and unset attributes are gone. Attribute names
  // come in alphabetical order, not in member order.
  EXPECT_EQ(At(Doc(seen[5]), "data"),
            R"({"type":"opa-versions","attributes":{"sha":"abc","url":"https://dl.example/opa","version":"0.60.0"}})");
  // Inside an archive the order is that of its field list instead.
  EXPECT_EQ(At(Doc(seen[6]), "data.attributes.archs"),
            R"([{"url":"https://dl.example/a","sha":"abc","os":"linux","arch":"arm64"}])");
  // Absent optionals vanish where the tag has omitempty; the two timeouts lack it and are written
  // as null. The empty type comes from options that declare no primary field.
  EXPECT_EQ(At(Doc(seen[7]), "data"),
            R"({"type":"","attributes":{"api-rate-limit":30,"apply-timeout":null,"plan-timeout":null}})");
  EXPECT_EQ(At(Doc(seen[8]), "data.attributes"), R"({"password":"pw"})");
  EXPECT_EQ(seen[9].path, "/api/v2/admin/twilio-settings/verify");
  EXPECT_EQ(At(Doc(seen[9]), "data.attributes"), R"({"test-number":"+15550100"})");
  EXPECT_EQ(seen[10].path, "/api/v2/admin/oidc-settings/actions/rotate-key");
  EXPECT_EQ(seen[10].body, "");
  // A false sudo flag is left out, so nothing is changed.
  EXPECT_EQ(At(Doc(seen[11]), "data"), R"({"type":""})");
}

}  // namespace
}  // namespace zne
