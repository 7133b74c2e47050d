// The private registry's families against a loopback service: the paths
// each operation reaches (the registry's own absolute paths included), the
// checks that refuse before sending, the deprecation warnings, the deletion
// fall-back and the answers read back.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "libs/base/time/stdlog.h"
#include "libs/zne/errors.h"
#include "libs/zne/testing/families.h"
#include "libs/zne/zne.h"

namespace zne {
namespace {

using familytest::Families;
using Call = std::function<base::Error(Client&)>;

// Shared by the calls in the case tables, which are built in free functions and so cannot reach
// the fixture's own ctx. The test bodies further down use that ctx when they call the client
// directly.
const base::Context kCtx = base::Background();

// Filled by position: ID, organization, name, provider, namespace, registry. All six are strings,
// so a change in the record's field order would still compile and quietly swap them. The ID stays
// empty, which makes operations address the module by its names: Mod() is private/team/vpc/aws in
// organization acme. The namespace differs from the organization on purpose in many cases, as the
// deletion fall-back depends on that difference.
RegistryModuleID Mod(std::string registry = "private", std::string ns = "team") {
  return {"", "acme", "vpc", "aws", std::move(ns), std::move(registry)};
}
// The namespace equals the organization, acme, and the registry is private by default. The
// provider calls take this same value as their identifier and leave the version out of the path,
// so one helper serves providers, versions and platforms.
RegistryProviderVersionID ProvVer(std::string registry = "private", std::string version = "1.0.0") {
  RegistryProviderVersionID id;
  id.OrganizationName = "acme";
  id.RegistryName = std::move(registry);
  id.Namespace = "acme";
  id.Name = "aws";
  id.Version = std::move(version);
  return id;
}
// Unlike ProvVer, this defaults to the public registry. Platform Read reaches its path with it,
// while listing platforms under a public provider is refused, so the two helpers are not
// interchangeable.
RegistryProviderPlatformID Platform(std::string os = "linux", std::string arch = "amd64") {
  RegistryProviderPlatformID id;
  // Assigns just the inherited version part, so OS and Arch are still empty afterwards and must be
  // set below.
  static_cast<RegistryProviderVersionID&>(id) = ProvVer("public");
  id.OS = std::move(os);
  id.Arch = std::move(arch);
  return id;
}
// A repository with both identifiers but neither an OAuth token nor an app installation, and no
// branch, tags or organization. On its own it does not pass the check for a token or an app, so a
// caller adds one of them before expecting a request.
Ptr<RegistryModuleVCSRepoOptions> Repo() {
  auto r = std::make_shared<RegistryModuleVCSRepoOptions>();
  r->Identifier = "acme/vpc";
  r->DisplayIdentifier = "acme/vpc";
  return r;
}

// Collects the standard logger's lines while it lives.
class StdLogCapture {
 public:
  // Installing the sink hands back the one it replaces, which is kept for the destructor. The sink
  // holds this object's address, so the capture has to stay where it was constructed, and nested
  // captures have to end in reverse order for the right sink to come back.
  StdLogCapture() {
    // The view is copied into a string of its own, so a line can be examined after the logging
    // call has returned.
    prev_ = base::SetStdLogSink([this](std::string_view line) { lines.emplace_back(line); });
  }
  // The destructor body runs before the members are destroyed, so the logger has let go of this
  // object's sink by the time lines goes away.
  ~StdLogCapture() { (void)base::SetStdLogSink(std::move(prev_)); }  // the capture's sink is dropped
  // One entry per call of the sink, with the time stamp and the line end still in it. Tests may
  // clear it between steps.
  std::vector<std::string> lines;

 private:
  // The sink that was active before the capture, moved back into the logger at the end.
  base::StdLogSink prev_;
};

// ---- Where each operation goes.

struct PathCase {
  // Printed with a failed expectation, as it is the one thing that tells which row of the table
  // failed.
  const char* name;
  // Takes the client as an argument, so the table can be built without a fixture and run against
  // whichever client the test has.
  Call call;
  // The path is compared in its escaped form, so tr?1 is expected as tr%3F1. The query is written
  // without its question mark, and a row that leaves it out demands that the request carried none.
  std::string method, path, query = "";
};

// Every row must lead to exactly one request even though the service answers 404. The deletion
// rows therefore use namespace team under organization acme, where no second attempt follows. Some
// rows pin paths that do not mirror the identifier: ListCommits is given public and x yet goes to
// private/acme, and ReadVersion and CreateVersion put the organization, not team, in the path.
std::vector<PathCase> PathCases() {
  return {
      {"Modules.List", [](Client& c) { return c.RegistryModules->List(kCtx, "acme", nullptr).err; }, "GET",
       "/api/v2/organizations/acme/registry-modules"},
      {"Modules.ListCommits", [](Client& c) { return c.RegistryModules->ListCommits(kCtx, Mod("public", "x")).err; },
       "GET", "/api/v2/organizations/acme/registry-modules/private/acme/vpc/aws/commits"},
      {"Modules.Create",
       [](Client& c) {
         RegistryModuleCreateOptions o;
         o.Name = "vpc";
         o.Provider = "aws";
         return c.RegistryModules->Create(kCtx, "acme", o).err;
       },
       "POST", "/api/v2/organizations/acme/registry-modules"},
      {"Modules.CreateWithVCSConnection.oauth",
       [](Client& c) {
         // With a token and neither a branch nor an organization, the request goes to the path
         // that names no organization. The next row shows the other route.
         RegistryModuleCreateWithVCSConnectionOptions o;
         o.VCSRepo = Repo();
         o.VCSRepo->OAuthTokenID = "ot-1";
         return c.RegistryModules->CreateWithVCSConnection(kCtx, o).err;
       },
       "POST", "/api/v2/registry-modules"},
      {"Modules.CreateWithVCSConnection.app",
       [](Client& c) {
         // An app installation in place of a token moves the request under the organization, so
         // OrganizationName is needed here to build the path.
         RegistryModuleCreateWithVCSConnectionOptions o;
         o.VCSRepo = Repo();
         o.VCSRepo->GHAInstallationID = "ghain-1";
         o.VCSRepo->OrganizationName = "acme";
         return c.RegistryModules->CreateWithVCSConnection(kCtx, o).err;
       },
       "POST", "/api/v2/organizations/acme/registry-modules/vcs"},
      {"Modules.Update",
       [](Client& c) { return c.RegistryModules->Update(kCtx, Mod("public"), {}).err; }, "PATCH",
       "/api/v2/organizations/acme/registry-modules/public/team/vpc/aws"},
      {"Modules.Read.byID",
       [](Client& c) {
         // With an ID set, no other field is needed: the names stay empty and the path is made of
         // the ID alone.
         RegistryModuleID id;
         id.ID = "mod-1";
         return c.RegistryModules->Read(kCtx, id).err;
       },
       "GET", "/api/v2/registry-modules/mod-1"},
      {"Modules.Read.defaults",
       [](Client& c) {
         // Leaving out registry and namespace logs two deprecation warnings, which this keeps out
         // of the test output. It lives until the call in the return statement has finished. The
         // expected path shows the defaults: registry private, and the organization acme as
         // namespace.
         StdLogCapture quiet;
         return c.RegistryModules->Read(kCtx, Mod("", "")).err;
       },
       "GET", "/api/v2/organizations/acme/registry-modules/private/acme/vpc/aws"},
      {"Modules.ReadZarnithRegistryModule.public",
       [](Client& c) { return c.RegistryModules->ReadZarnithRegistryModule(kCtx, Mod("public"), "1.0.0").err; },
       "GET", "/api/registry/public/v1/modules/team/vpc/aws/1.0.0"},
      {"Modules.ReadZarnithRegistryModule.private",
       [](Client& c) { return c.RegistryModules->ReadZarnithRegistryModule(kCtx, Mod(""), "1.0.0").err; }, "GET",
       "/api/registry/v1/modules/team/vpc/aws/1.0.0"},
      {"Modules.ReadVersion", [](Client& c) { return c.RegistryModules->ReadVersion(kCtx, Mod(), "latest").err; },
       "GET", "/api/v2/organizations/acme/registry-modules/private/acme/vpc/aws/version", "module_version=latest"},
      {"Modules.CreateVersion",
       [](Client& c) {
         // A leading v and just two numbers are accepted as a version here, whereas CheckCases
         // shows "one" being refused.
         RegistryModuleCreateVersionOptions o;
         o.Version = "v1.2";
         return c.RegistryModules->CreateVersion(kCtx, Mod(), o).err;
       },
       "POST", "/api/v2/registry-modules/acme/vpc/aws/versions"},
      {"Modules.Delete", [](Client& c) { return c.RegistryModules->Delete(kCtx, "acme", "vpc"); }, "POST",
       "/api/v2/registry-modules/actions/delete/acme/vpc"},
      {"Modules.DeleteByName", [](Client& c) { return c.RegistryModules->DeleteByName(kCtx, Mod()); }, "DELETE",
       "/api/v2/organizations/acme/registry-modules/private/team/vpc"},
      {"Modules.DeleteProvider", [](Client& c) { return c.RegistryModules->DeleteProvider(kCtx, Mod()); }, "DELETE",
       "/api/v2/organizations/acme/registry-modules/private/team/vpc/aws"},
      {"Modules.DeleteVersion", [](Client& c) { return c.RegistryModules->DeleteVersion(kCtx, Mod(), "1.0.0"); },
       "DELETE", "/api/v2/organizations/acme/registry-modules/private/team/vpc/aws/1.0.0"},
      {"TestRuns.List", [](Client& c) { return c.TestRuns->List(kCtx, Mod(), nullptr).err; }, "GET",
       "/api/v2/organizations/acme/tests/registry-modules/private/team/vpc/aws/test-runs"},
      {"TestRuns.Read", [](Client& c) { return c.TestRuns->Read(kCtx, Mod(), "tr?1").err; }, "GET",
       "/api/v2/organizations/acme/tests/registry-modules/private/team/vpc/aws/test-runs/tr%3F1"},
      {"TestRuns.Cancel", [](Client& c) { return c.TestRuns->Cancel(kCtx, Mod(), "tr-1"); }, "POST",
       "/api/v2/organizations/acme/tests/registry-modules/private/team/vpc/aws/test-runs/tr-1/cancel"},
      {"TestRuns.ForceCancel", [](Client& c) { return c.TestRuns->ForceCancel(kCtx, Mod(), "tr-1"); }, "POST",
       "/api/v2/organizations/acme/tests/registry-modules/private/team/vpc/aws/test-runs/tr-1/force-cancel"},
      {"TestRuns.Create",
       [](Client& c) {
         // Create takes no module identifier, so the whole path comes from the module inside the
         // options: its organization's name, then registry, namespace, name and provider. Leaving
         // out the organization gets the call refused, as a row in CheckCases shows.
         TestRunCreateOptions o;
         o.ConfigurationVersion = std::make_shared<ConfigurationVersion>();
         o.ConfigurationVersion->ID = "cv-1";
         o.RegistryModule = std::make_shared<RegistryModule>();
         o.RegistryModule->ID = "mod-1";
         o.RegistryModule->Name = "vpc";
         o.RegistryModule->Provider = "aws";
         o.RegistryModule->Namespace = "acme";
         o.RegistryModule->RegistryName = "private";
         o.RegistryModule->Organization = std::make_shared<Organization>();
         o.RegistryModule->Organization->Name = "acme";
         return c.TestRuns->Create(kCtx, o).err;
       },
       "POST", "/api/v2/organizations/acme/tests/registry-modules/private/acme/vpc/aws/test-runs"},
      {"TestVariables.List", [](Client& c) { return c.TestVariables->List(kCtx, Mod(), nullptr).err; }, "GET",
       "/api/v2/organizations/acme/tests/registry-modules/private/team/vpc/aws/vars"},
      {"TestVariables.Update", [](Client& c) { return c.TestVariables->Update(kCtx, Mod(), "var-1", {}).err; },
       "PATCH", "/api/v2/organizations/acme/tests/registry-modules/private/team/vpc/aws/vars/var-1"},
      {"TestVariables.Delete", [](Client& c) { return c.TestVariables->Delete(kCtx, Mod(), "var-1"); }, "DELETE",
       "/api/v2/organizations/acme/tests/registry-modules/private/team/vpc/aws/vars/var-1"},
      {"NoCode.Read.noOptions", [](Client& c) { return c.RegistryNoCodeModules->Read(kCtx, "nocode-1", nullptr).err; },
       "GET", "/api/v2/no-code-modules/nocode-1"},
      {"NoCode.Read.options",
       [](Client& c) {
         // Passing options at all adds Type to the query, even with nothing set in them. The row
         // before passes a null pointer instead and expects no query.
         RegistryNoCodeModuleReadOptions o;
         return c.RegistryNoCodeModules->Read(kCtx, "nocode-1", &o).err;
       },
       "GET", "/api/v2/no-code-modules/nocode-1", "Type="},
      {"NoCode.Read.include",
       [](Client& c) {
         // The list travels as one parameter, joined by a comma that is escaped to %2C. Type is
         // still sent first and empty.
         RegistryNoCodeModuleReadOptions o;
         o.Include = {"variable-options", "registry-module"};
         return c.RegistryNoCodeModules->Read(kCtx, "nocode-1", &o).err;
       },
       "GET", "/api/v2/no-code-modules/nocode-1", "Type=&include=variable-options%2Cregistry-module"},
      {"NoCode.ReadVariables",
       [](Client& c) { return c.RegistryNoCodeModules->ReadVariables(kCtx, "nocode-1", "v1.0", nullptr).err; },
       "GET", "/api/v2/no-code-modules/nocode-1/versions/v1.0/module-variables"},
      {"NoCode.CreateWorkspace.emptyID",
       [](Client& c) {
         // The empty ID is sent as it stands and leaves an empty segment between two slashes. The
         // name is set because a missing one is refused before sending.
         RegistryNoCodeModuleCreateWorkspaceOptions o;
         o.Name = "ws";
         return c.RegistryNoCodeModules->CreateWorkspace(kCtx, "", o).err;
       },
       "POST", "/api/v2/no-code-modules//workspaces"},
      {"NoCode.UpgradeWorkspace",
       [](Client& c) { return c.RegistryNoCodeModules->UpgradeWorkspace(kCtx, "nocode-1", "ws-1", {}).err; },
       "POST", "/api/v2/no-code-modules/nocode-1/workspaces/ws-1/upgrade"},
      {"Providers.Read.public",
       [](Client& c) { return c.RegistryProviders->Read(kCtx, ProvVer("public"), nullptr).err; }, "GET",
       "/api/v2/organizations/acme/registry-providers/public/acme/aws"},
      {"Providers.List.include",
       [](Client& c) {
         // Two includes become a single parameter: a and b are joined to "a,b" and escaped to
         // a%2Cb.
         RegistryProviderListOptions o;
         o.Include = std::vector<std::string>{"a", "b"};
         return c.RegistryProviders->List(kCtx, "acme", &o).err;
       },
       "GET", "/api/v2/organizations/acme/registry-providers", "include=a%2Cb"},
      {"ProviderVersions.List.public",
       [](Client& c) { return c.RegistryProviderVersions->List(kCtx, ProvVer("public"), nullptr).err; }, "GET",
       "/api/v2/organizations/acme/registry-providers/public/acme/aws/versions"},
      {"ProviderVersions.Read", [](Client& c) { return c.RegistryProviderVersions->Read(kCtx, ProvVer()).err; },
       "GET", "/api/v2/organizations/acme/registry-providers/private/acme/aws/versions/1.0.0"},
      {"ProviderPlatforms.List",
       [](Client& c) { return c.RegistryProviderPlatforms->List(kCtx, ProvVer(), nullptr).err; }, "GET",
       "/api/v2/organizations/acme/registry-providers/private/acme/aws/versions/1.0.0/platforms"},
      {"ProviderPlatforms.Read.publicEscaped",
       [](Client& c) { return c.RegistryProviderPlatforms->Read(kCtx, Platform("li nux", "a/b")).err; }, "GET",
       "/api/v2/organizations/acme/registry-providers/public/acme/aws/versions/1.0.0/platforms/li%20nux/a%2Fb"},
      {"GPGKeys.ListPrivate",
       [](Client& c) {
         // The namespaces are joined like the includes, and the brackets of the parameter name are
         // escaped too, so filter[namespace] appears as filter%5Bnamespace%5D.
         GPGKeyListOptions o;
         o.Namespaces = {"a", "b"};
         return c.GPGKeys->ListPrivate(kCtx, o).err;
       },
       "GET", "/api/registry/private/v2/gpg-keys", "filter%5Bnamespace%5D=a%2Cb"},
      {"GPGKeys.Read.escaped",
       [](Client& c) { return c.GPGKeys->Read(kCtx, {"private", "a/b", "K1"}).err; }, "GET",
       "/api/registry/private/v2/gpg-keys/a%2Fb/K1"},
      {"GPGKeys.Delete", [](Client& c) { return c.GPGKeys->Delete(kCtx, {"private", "acme", "K1"}); }, "DELETE",
       "/api/registry/private/v2/gpg-keys/acme/K1"},
  };
}

// The result of each call is thrown away and the recorded request is judged instead, so a row
// needs no answer body of its own.
TEST_F(Families, RegistryOperationsReachTheirPaths) {
  for (const auto& tc : PathCases()) {
    (void)tc.call(*client);  // the loopback answers 404: only the request matters here
    // Taking the requests also empties the record, which is why the count of one holds for each
    // row and not just for the first.
    auto seen = svc.Take();
    // Guards the indexing below. It is fatal, so a row that sends nothing or sends twice ends the
    // whole test and later rows are not tried.
    ASSERT_EQ(seen.size(), 1u) << tc.name;
    EXPECT_EQ(seen[0].method, tc.method) << tc.name;
    EXPECT_EQ(seen[0].path, tc.path) << tc.name;
    EXPECT_EQ(seen[0].query, tc.query) << tc.name;
  }
}

// ---- Checks that refuse before anything is sent.

struct CheckCase {
  // Appended to both expectations, so a failure names the rule that was not applied.
  const char* name;
  Call call;
  // The address of one of the library's error values. It is dereferenced when the row runs, so no
  // row may leave it null.
  const base::Error* err;
};

// Most rows start from input that passes every check and spoil one field, so that the expected
// error can come from one rule only. A new row should do the same, or else state which check is
// meant to come first.
std::vector<CheckCase> CheckCases() {
  // Starts from the valid Mod() and lets the row change it. The edit runs at once, while the table
  // is being built, unless the row calls this from inside its own lambda, as the DeleteProvider
  // row does.
  auto modID = [](auto edit) {
    RegistryModuleID id = Mod();
    edit(id);
    return id;
  };
  // The identifier is copied into the returned call, because the call runs after this function and
  // its arguments are gone.
  auto read = [](RegistryModuleID id) { return [id](Client& c) { return c.RegistryModules->Read(kCtx, id).err; }; };
  // Unlike modID, this keeps the edit and applies it when the call runs, each time to fresh
  // options that already hold a valid name and provider. A row therefore states only what it
  // breaks.
  auto create = [](std::function<void(RegistryModuleCreateOptions&)> edit) {
    return [edit](Client& c) {
      RegistryModuleCreateOptions o;
      o.Name = "vpc";
      o.Provider = "aws";
      edit(o);
      return c.RegistryModules->Create(kCtx, "acme", o).err;
    };
  };
  // The starting options carry both a token and an organization, more than a plain call needs.
  // That lets a row remove one of them and meet the rule for that field alone.
  auto vcs = [](std::function<void(RegistryModuleCreateWithVCSConnectionOptions&)> edit) {
    return [edit](Client& c) {
      RegistryModuleCreateWithVCSConnectionOptions o;
      o.VCSRepo = Repo();
      o.VCSRepo->OAuthTokenID = "ot-1";
      // Set so that rows giving a branch or an app installation do not stumble over the missing
      // organization. The rows that test that rule reset it.
      o.VCSRepo->OrganizationName = "acme";
      edit(o);
      return c.RegistryModules->CreateWithVCSConnection(kCtx, o).err;
    };
  };
  // For mode and pool, {} leaves the option unset, while "" sets it to an empty text. The row for
  // remote execution relies on the difference: a pool of "" counts as given and is refused.
  auto tests = [](bool enabled, OptText mode, OptText pool) {
    auto t = std::make_shared<RegistryModuleTestConfigOptions>();
    t->TestsEnabled = enabled;
    t->AgentExecutionMode = std::move(mode);
    t->AgentPoolID = std::move(pool);
    return t;
  };
  // Some rows break several rules at once to fix the order of the checks. GPG create with registry
  // public and empty options must report the namespace, so the options are checked before the
  // registry; ReadVariables with an empty ID and version "latest" must report the ID. Swapping
  // checks in the library fails these rows even though the call is still refused.
  return {
      {"module org", read(modID([](auto& id) { id.Organization = "a b"; })), &ErrInvalidOrg},
      {"module name empty", read(modID([](auto& id) { id.Name = ""; })), &ErrRequiredName},
      {"module name bad", read(modID([](auto& id) { id.Name = "a/b"; })), &ErrInvalidName},
      {"module provider empty", read(modID([](auto& id) { id.Provider = ""; })), &ErrRequiredProvider},
      {"module provider bad", read(modID([](auto& id) { id.Provider = "a b"; })), &ErrInvalidProvider},
      {"public needs namespace", read(Mod("public", "")), &ErrRequiredNamespace},
      {"registry name is exact", read(Mod("Private")), &ErrInvalidRegistryName},
      {"DeleteByName needs a registry",
       [](Client& c) { return c.RegistryModules->DeleteByName(kCtx, Mod("")); }, &ErrInvalidRegistryName},
      {"DeleteProvider needs a provider",
       [modID](Client& c) { return c.RegistryModules->DeleteProvider(kCtx, modID([](auto& id) { id.Provider = ""; })); },
       &ErrRequiredProvider},
      {"Delete name empty", [](Client& c) { return c.RegistryModules->Delete(kCtx, "acme", ""); }, &ErrRequiredName},
      {"Delete name bad", [](Client& c) { return c.RegistryModules->Delete(kCtx, "acme", "a b"); }, &ErrInvalidName},
      {"DeleteVersion not a version",
       [](Client& c) { return c.RegistryModules->DeleteVersion(kCtx, Mod(), "one"); }, &ErrInvalidVersion},
      {"ReadVersion empty", [](Client& c) { return c.RegistryModules->ReadVersion(kCtx, Mod(), "").err; },
       &ErrRequiredVersion},
      {"ReadVersion slash", [](Client& c) { return c.RegistryModules->ReadVersion(kCtx, Mod(), "1/2").err; },
       &ErrInvalidVersion},
      {"CreateVersion missing",
       [](Client& c) { return c.RegistryModules->CreateVersion(kCtx, Mod(), {}).err; }, &ErrRequiredVersion},
      {"CreateVersion not a version",
       [](Client& c) {
         // The version is present, so the check for a missing one passes and the check of its form
         // has to catch it.
         RegistryModuleCreateVersionOptions o;
         o.Version = "one";
         return c.RegistryModules->CreateVersion(kCtx, Mod(), o).err;
       },
       &ErrInvalidVersion},
      {"Create private with namespace",
       create([](auto& o) {
         // A private module may not be given a namespace, even a well-formed one. The row after
         // this shows the opposite rule for public modules, which must have one.
         o.RegistryName = "private";
         o.Namespace = "team";
       }),
       &ErrUnsupportedBothNamespaceAndPrivateRegistryName},
      {"Create public without namespace", create([](auto& o) { o.RegistryName = "public"; }), &ErrRequiredNamespace},
      {"Create no provider", create([](auto& o) { o.Provider.reset(); }), &ErrRequiredProvider},
      {"VCS repo missing", vcs([](auto& o) { o.VCSRepo.reset(); }), &ErrRequiredVCSRepo},
      {"VCS tests need a branch", vcs([&](auto& o) { o.TestConfig = tests(true, {}, {}); }),
       &ErrRequiredBranchWhenTestsEnabled},
      {"VCS tags without branch",
       vcs([](auto& o) {
         // Publishing from tags and from a branch exclude each other. Organization and token are
         // in place, so nothing else can refuse this call.
         o.VCSRepo->Tags = true;
         o.VCSRepo->Branch = "main";
       }),
       &ErrBranchMustBeEmptyWhenTagsEnabled},
      {"VCS identifier", vcs([](auto& o) { o.VCSRepo->Identifier.reset(); }), &ErrRequiredIdentifier},
      {"VCS token or app", vcs([](auto& o) { o.VCSRepo->OAuthTokenID.reset(); }),
       &ErrRequiredOauthTokenOrGithubAppInstallationID},
      {"VCS app without organization",
       vcs([](auto& o) {
         // The installation replaces the token, which satisfies the rule that one of them is
         // there. What remains missing is the organization, and the error has to say so.
         o.VCSRepo->OAuthTokenID.reset();
         o.VCSRepo->GHAInstallationID = "ghain-1";
         o.VCSRepo->OrganizationName.reset();
       }),
       &ErrInvalidOrg},
      {"VCS empty branch without organization",
       vcs([](auto& o) {
         // What counts is that a branch was given, not what it holds: even an empty one makes the
         // organization necessary, although the token is still there. Without a branch the same
         // options are sent, as the oauth row in PathCases shows.
         o.VCSRepo->Branch = "";
         o.VCSRepo->OrganizationName.reset();
       }),
       &ErrInvalidOrg},
      {"VCS display identifier", vcs([](auto& o) { o.VCSRepo->DisplayIdentifier.reset(); }),
       &ErrRequiredDisplayIdentifier},
      {"VCS remote with pool", vcs([&](auto& o) { o.TestConfig = tests(false, "remote", ""); }),
       &ErrAgentPoolNotRequiredForRemoteExecution},
      {"Update tags with branch",
       [](Client& c) {
         // Updates use an options type of their own for the repository, so the rule about tags and
         // branch is tested again here and not only for creation.
         RegistryModuleUpdateOptions o;
         o.VCSRepo = std::make_shared<RegistryModuleVCSRepoUpdateOptions>();
         o.VCSRepo->Tags = true;
         o.VCSRepo->Branch = "main";
         return c.RegistryModules->Update(kCtx, Mod(), o).err;
       },
       &ErrBranchMustBeEmptyWhenTagsEnabled},
      {"TestRuns run id", [](Client& c) { return c.TestRuns->Read(kCtx, Mod(), "a/b").err; }, &ErrInvalidTestRunID},
      {"TestRuns cancel id", [](Client& c) { return c.TestRuns->Cancel(kCtx, Mod(), ""); }, &ErrInvalidTestRunID},
      {"TestRuns module", [](Client& c) { return c.TestRuns->List(kCtx, Mod("public", ""), nullptr).err; },
       &ErrRequiredNamespace},
      {"TestRuns create without version",
       [](Client& c) { return c.TestRuns->Create(kCtx, {}).err; }, &ErrInvalidConfigVersionID},
      {"TestRuns create without module",
       [](Client& c) {
         // A configuration version without an ID is enough to get past the first check, so the
         // missing module is what gets reported.
         TestRunCreateOptions o;
         o.ConfigurationVersion = std::make_shared<ConfigurationVersion>();
         return c.TestRuns->Create(kCtx, o).err;
       },
       &ErrRequiredRegistryModule},
      {"TestRuns create without organization",
       [](Client& c) {
         // The module is entirely blank, with no name or provider either. The organization must be
         // the first thing reported.
         TestRunCreateOptions o;
         o.ConfigurationVersion = std::make_shared<ConfigurationVersion>();
         o.RegistryModule = std::make_shared<RegistryModule>();
         return c.TestRuns->Create(kCtx, o).err;
       },
       &ErrRequiredOrg},
      {"TestVariables id", [](Client& c) { return c.TestVariables->Read(kCtx, Mod(), "a b").err; },
       &ErrInvalidVariableID},
      {"TestVariables key", [](Client& c) { return c.TestVariables->Create(kCtx, Mod(), {}).err; }, &ErrRequiredKey},
      {"TestVariables category",
       [](Client& c) {
         // With the key in place the check moves on to the category; the row before, with neither,
         // reports the key.
         VariableCreateOptions o;
         o.Key = "k";
         return c.TestVariables->Create(kCtx, Mod(), o).err;
       },
       &ErrRequiredCategory},
      {"NoCode create org", [](Client& c) { return c.RegistryNoCodeModules->Create(kCtx, "", {}).err; },
       &ErrInvalidOrg},
      {"NoCode create module id",
       [](Client& c) {
         // A module that is present but has no ID is refused with the same error as one that is
         // absent.
         RegistryNoCodeModuleCreateOptions o;
         o.RegistryModule = std::make_shared<RegistryModule>();
         return c.RegistryNoCodeModules->Create(kCtx, "acme", o).err;
       },
       &ErrRequiredRegistryModule},
      {"NoCode update id first", [](Client& c) { return c.RegistryNoCodeModules->Update(kCtx, "a/b", {}).err; },
       &ErrInvalidModuleID},
      {"NoCode update module", [](Client& c) { return c.RegistryNoCodeModules->Update(kCtx, "nc-1", {}).err; },
       &ErrRequiredRegistryModule},
      {"NoCode workspace name",
       [](Client& c) { return c.RegistryNoCodeModules->CreateWorkspace(kCtx, "nc-1", {}).err; }, &ErrRequiredName},
      {"NoCode variables version",
       [](Client& c) { return c.RegistryNoCodeModules->ReadVariables(kCtx, "nc-1", "latest", nullptr).err; },
       &ErrInvalidVersion},
      {"NoCode variables module id first",
       [](Client& c) { return c.RegistryNoCodeModules->ReadVariables(kCtx, "", "latest", nullptr).err; },
       &ErrInvalidModuleID},
      {"NoCode delete", [](Client& c) { return c.RegistryNoCodeModules->Delete(kCtx, ""); }, &ErrInvalidModuleID},
      {"Provider namespace",
       [](Client& c) {
         auto id = ProvVer();
         id.Namespace = "a b";
         return c.RegistryProviders->Read(kCtx, id, nullptr).err;
       },
       &ErrInvalidNamespace},
      {"Provider empty registry", [](Client& c) { return c.RegistryProviders->Delete(kCtx, ProvVer("")); },
       &ErrInvalidRegistryName},
      {"Provider create name", [](Client& c) { return c.RegistryProviders->Create(kCtx, "acme", {}).err; },
       &ErrInvalidName},
      {"Version create public",
       [](Client& c) { return c.RegistryProviderVersions->Create(kCtx, ProvVer("public"), {}).err; },
       &ErrInvalidPrivateRegistry},
      {"Version create version",
       [](Client& c) { return c.RegistryProviderVersions->Create(kCtx, ProvVer(), {}).err; }, &ErrInvalidVersion},
      {"Version create key",
       [](Client& c) {
         // The version is given so that the missing signing key is reached; the row before has
         // neither and reports the version.
         RegistryProviderVersionCreateOptions o;
         o.Version = "1.0.0";
         return c.RegistryProviderVersions->Create(kCtx, ProvVer(), o).err;
       },
       &ErrInvalidKeyID},
      {"Version read empty version",
       [](Client& c) { return c.RegistryProviderVersions->Read(kCtx, ProvVer("private", "")).err; },
       &ErrInvalidVersion},
      {"Version read empty registry",
       [](Client& c) { return c.RegistryProviderVersions->Delete(kCtx, ProvVer("")); }, &ErrInvalidPrivateRegistry},
      {"Platform list public",
       [](Client& c) { return c.RegistryProviderPlatforms->List(kCtx, ProvVer("public"), nullptr).err; },
       &ErrInvalidPrivateRegistry},
      {"Platform os", [](Client& c) { return c.RegistryProviderPlatforms->Read(kCtx, Platform("")).err; },
       &ErrInvalidOS},
      {"Platform arch", [](Client& c) { return c.RegistryProviderPlatforms->Delete(kCtx, Platform("linux", "")); },
       &ErrInvalidArch},
      {"Platform create shasum",
       [](Client& c) {
         // The values are, in order, OS, architecture, checksum and file name. Only the checksum
         // is wrong: a text with a space in it is reported like a missing one.
         RegistryProviderPlatformCreateOptions o{"linux", "amd64", "a b", "f.zip"};
         return c.RegistryProviderPlatforms->Create(kCtx, ProvVer(), o).err;
       },
       &ErrRequiredShasum},
      {"Platform create filename",
       [](Client& c) {
         // Here the checksum passes and the file name fails because of its slash, again with the
         // error for a missing value.
         RegistryProviderPlatformCreateOptions o{"linux", "amd64", "abc", "a/b"};
         return c.RegistryProviderPlatforms->Create(kCtx, ProvVer(), o).err;
       },
       &ErrRequiredFilename},
      {"Platform create os",
       [](Client& c) { return c.RegistryProviderPlatforms->Create(kCtx, ProvVer(), {}).err; }, &ErrRequiredOS},
      {"GPG list none", [](Client& c) { return c.GPGKeys->ListPrivate(kCtx, {}).err; }, &ErrInvalidNamespace},
      {"GPG list empty one",
       [](Client& c) {
         // One empty entry is enough to refuse the list, even beside a valid one.
         GPGKeyListOptions o;
         o.Namespaces = {"a", ""};
         return c.GPGKeys->ListPrivate(kCtx, o).err;
       },
       &ErrInvalidNamespace},
      {"GPG create options before registry",
       [](Client& c) { return c.GPGKeys->Create(kCtx, "public", {}).err; }, &ErrInvalidNamespace},
      {"GPG create armor",
       [](Client& c) { return c.GPGKeys->Create(kCtx, "private", {"", "acme", ""}).err; }, &ErrInvalidAsciiArmor},
      {"GPG create registry",
       [](Client& c) { return c.GPGKeys->Create(kCtx, "public", {"", "acme", "-----BEGIN"}).err; },
       &ErrInvalidRegistryName},
      {"GPG update namespace first",
       [](Client& c) { return c.GPGKeys->Update(kCtx, {"public", "", ""}, {}).err; }, &ErrInvalidNamespace},
      {"GPG key registry", [](Client& c) { return c.GPGKeys->Read(kCtx, {"public", "acme", "K1"}).err; },
       &ErrInvalidRegistryName},
      {"GPG key id", [](Client& c) { return c.GPGKeys->Delete(kCtx, {"private", "acme", ""}); }, &ErrInvalidKeyID},
  };
}

// Both expectations are needed. The right error alone could also follow an answer from the
// service, and an empty record alone would not tell which rule stopped the call.
TEST_F(Families, RegistryChecksRefuseBeforeSending) {
  for (const auto& tc : CheckCases()) {
    EXPECT_EQ(tc.call(*client), *tc.err) << tc.name;
    EXPECT_TRUE(svc.Take().empty()) << tc.name << ": a refused call sent a request";
  }
}

// Two calls with two omissions each must give four lines, so a warning that was printed once per
// process would fail here. The namespace is two spaces, which shows that a blank one counts as
// missing.
TEST_F(Families, RegistryModuleDefaultsWarnOnEveryCall) {
  StdLogCapture log;
  for (int i = 0; i < 2; ++i) (void)client->RegistryModules->Read(ctx, Mod("", "  "));  // 404: only the lines matter
  // Fatal, because the lines are indexed below. Within one call the registry warning comes before
  // the namespace warning.
  ASSERT_EQ(log.lines.size(), 4u);
  EXPECT_NE(log.lines[0].find("[WARN] Support for using the RegistryModuleID without RegistryName is deprecated"),
            std::string::npos);
  EXPECT_NE(log.lines[1].find("without Namespace is deprecated"), std::string::npos);
  // "YYYY/MM/DD hh:mm:ss " before the message, one whole line each.
  EXPECT_EQ(log.lines[0].find(" [WARN]"), 19u) << log.lines[0];
  // The position 19 checked above is ten characters of date, one space and eight of time. The sink
  // receives the line with its line end, and that is the last character.
  EXPECT_EQ(log.lines[0].back(), '\n');

  // Starts a second step with an empty capture: neither a refused identifier nor a complete one
  // may log anything.
  log.lines.clear();
  (void)client->RegistryModules->Read(ctx, Mod("public", ""));  // refused by the identifier check
  (void)client->RegistryModules->Read(ctx, Mod());
  EXPECT_TRUE(log.lines.empty());
  // Two requests from the loop and one from the complete identifier. The public module without a
  // namespace adds none.
  EXPECT_EQ(svc.Take().size(), 3u);
}

TEST_F(Families, RegistryModuleNoCodeFieldWarnsAndIsSent) {
  StdLogCapture log;
  RegistryModuleCreateOptions o;
  o.Name = "vpc";
  o.Provider = "aws";
  // An explicit false, not an unset field. It must still cause the warning and still be written to
  // the body, so both depend on the field being given and not on its value.
  o.NoCode = false;
  (void)client->RegistryModules->Create(ctx, "acme", o);  // 404: only the body matters
  ASSERT_EQ(log.lines.size(), 1u);
  EXPECT_NE(log.lines[0].find("registryNoCodeModules.Create method."), std::string::npos);
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_NE(seen[0].body.find(R"("no-code":false)"), std::string::npos) << seen[0].body;
  // The namespace was never set, so its key must be absent from the body altogether, not present
  // with an empty value.
  EXPECT_EQ(seen[0].body.find("namespace"), std::string::npos) << seen[0].body;
}

// A deletion whose DELETE finds nothing retries on the older endpoints only
// where they cannot name another module.
TEST_F(Families, RegistryDeletionFallsBackOnlyWhereItNamesTheSameModule) {
  struct Case {
    const char* name;
    // Takes the module as well as the client, so that one operation can be run for a module that
    // may fall back and for two that may not.
    std::function<base::Error(Client&, RegistryModuleID)> call;
    std::string fallback;
  };
  std::vector<Case> cases = {
      {"DeleteByName", [](Client& c, RegistryModuleID id) { return c.RegistryModules->DeleteByName(kCtx, id); },
       "/api/v2/registry-modules/actions/delete/acme/vpc"},
      {"DeleteProvider", [](Client& c, RegistryModuleID id) { return c.RegistryModules->DeleteProvider(kCtx, id); },
       "/api/v2/registry-modules/actions/delete/acme/vpc/aws"},
      {"DeleteVersion",
       [](Client& c, RegistryModuleID id) { return c.RegistryModules->DeleteVersion(kCtx, id, "1.0.0"); },
       "/api/v2/registry-modules/actions/delete/acme/vpc/aws/1.0.0"},
  };
  // Only the DELETE fails. If the older endpoint is tried it answers 204, so a fall-back shows up
  // as success as well as a second request.
  svc.Reply([](const httplib::Request& r, httplib::Response& w) { w.status = r.method == "DELETE" ? 404 : 204; });
  for (const auto& tc : cases) {
    // An error converts to true when something went wrong. Here the 404 of the first request must
    // not surface, because the second one succeeded.
    EXPECT_FALSE(tc.call(*client, Mod("private", "acme"))) << tc.name;
    auto seen = svc.Take();
    // Order matters: the DELETE is tried first and the older POST endpoint only after its 404.
    ASSERT_EQ(seen.size(), 2u) << tc.name;
    EXPECT_EQ(seen[0].method, "DELETE") << tc.name;
    EXPECT_EQ(seen[1].method, "POST") << tc.name;
    EXPECT_EQ(seen[1].path, tc.fallback) << tc.name;

    // The older paths carry the organization but neither registry nor namespace. For public/acme
    // or private/team, actions/delete/acme/vpc would therefore mean private/acme/vpc, a different
    // module, and a retry could delete it. The 404 has to come back to the caller after a single
    // request.
    for (auto id : {Mod("public", "acme"), Mod("private", "team")}) {
      EXPECT_EQ(tc.call(*client, id), ErrStatusNotFound) << tc.name << " " << id.RegistryName << "/" << id.Namespace;
      auto once = svc.Take();
      ASSERT_EQ(once.size(), 1u) << tc.name;
      EXPECT_EQ(once[0].method, "DELETE") << tc.name;
    }
  }
}

// The answer has its fields at the top level, without the data and attributes wrapping that the
// other module answers use, so reading it takes a separate path through the client.
TEST_F(Families, RegistryModuleDocumentIsPlainJSON) {
  svc.Reply([](const httplib::Request& r, httplib::Response& w) {
    // One handler serves both calls and tells them apart by the namespace in the path.
    if (r.path.find("/missing/") != std::string::npos) {
      w.status = 404;
      return;
    }
    w.set_content(R"({"id":"team/vpc/aws/1.0.0","downloads":7,"verified":true,"versions":["1.0.0"],)"
                  R"("root":{"path":"","inputs":[{"name":"cidr","required":true}]}})",
                  "application/json");
  });
  auto [m, err] = client->RegistryModules->ReadZarnithRegistryModule(ctx, Mod("public"), "1.0.0");
  // Must be fatal, since m is dereferenced right below.
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(m->ID, "team/vpc/aws/1.0.0");
  EXPECT_EQ(m->Downloads, 7);
  EXPECT_TRUE(m->Verified);
  ASSERT_EQ(m->Root.Inputs.size(), 1u);
  EXPECT_TRUE(m->Root.Inputs[0].Required);
  // The namespace "missing" puts /missing/ into the path and so selects the 404. The error is
  // compared by its message, which carries the status code.
  auto missing = Mod("private", "missing");
  EXPECT_EQ(client->RegistryModules->ReadZarnithRegistryModule(ctx, missing, "1.0.0").err.Message(),
            "error HTTP response: 404");
}

TEST_F(Families, RegistryModuleBodiesAndAnswers) {
  // The answer is independent of what is sent: it has tests enabled and a version status that the
  // request never mentions, so the values read back can only come from here.
  svc.Reply(200, R"({"data":{"type":"registry-modules","id":"mod-1","attributes":{"name":"vpc",)"
                 R"("test-config":{"tests-enabled":true},"version-statuses":[{"version":"1.0.0","status":"ok"}]}}})");
  RegistryModuleCreateWithVCSConnectionOptions o;
  o.VCSRepo = Repo();
  o.VCSRepo->OAuthTokenID = "ot-1";
  // Allowed because no branch is set. With both, the call would be refused and there would be no
  // body to look at.
  o.VCSRepo->Tags = true;
  o.TestConfig = std::make_shared<RegistryModuleTestConfigOptions>();
  o.TestConfig->AgentExecutionMode = "agent";
  o.TestConfig->AgentPoolID = "apool-1";
  auto [m, err] = client->RegistryModules->CreateWithVCSConnection(ctx, o);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_EQ(m->Name, "vpc");
  // The test configuration is a pointer, so it is checked before it is followed.
  ASSERT_TRUE(m->TestConfig);
  EXPECT_TRUE(m->TestConfig->TestsEnabled);
  ASSERT_EQ(m->VersionStatuses.size(), 1u);
  EXPECT_EQ(m->VersionStatuses[0].Status, "ok");
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  const std::string& body = seen[0].body;
  // Matches across two fields, so the token has to follow the identifier directly. A new field
  // written between them, or a change in their order, fails this line.
  EXPECT_NE(body.find(R"("vcs-repo":{"identifier":"acme/vpc","oauth-token-id":"ot-1")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("tags":true)"), std::string::npos) << body;
  // A branch that was not given must leave no key behind. The search covers the whole body, so
  // another key or value containing this word would fail it too.
  EXPECT_EQ(body.find("branch"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("agent-pool-id":"apool-1")"), std::string::npos) << body;
  // TestsEnabled was left unset in the request, so it must be omitted and not sent as false. The
  // true read back above comes from the answer.
  EXPECT_EQ(body.find("tests-enabled"), std::string::npos) << body;
}

TEST_F(Families, RegistryUploadNeedsTheVersionsLink) {
  RegistryModuleVersion v;
  // The directory does not exist, yet the error is about the link: the link is looked up before
  // the directory is touched.
  EXPECT_EQ(client->RegistryModules->Upload(ctx, v, "no/such/dir").Message(),
            "provided RegistryModuleVersion does not contain an upload link");
  // A link that is there but is not a string is treated as no link at all, with the same message.
  v.Links["upload"] = base::json::Value::Number("1");
  EXPECT_EQ(client->RegistryModules->Upload(ctx, v, "no/such/dir").Message(),
            "provided RegistryModuleVersion does not contain an upload link");
  EXPECT_TRUE(svc.Take().empty());

  svc.Reply(200, "");
  // Takes the address directly and needs no version record. The archive is passed in memory and
  // must arrive byte for byte as the body.
  EXPECT_FALSE(client->RegistryModules->UploadTarGzip(ctx, svc.URL("/upload/abc"), std::string("archive")));
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].method, "PUT");
  EXPECT_EQ(seen[0].body, "archive");
  // The upload carries no authorization, unlike what a reader might expect from a client call. The
  // address is handed to the client from outside, so its credentials must not go along.
  EXPECT_EQ(seen[0].auth, "");
}

TEST_F(Families, RegistryProviderVersionLinks) {
  using Accessor = base::Result<std::string> (RegistryProviderVersion::*)() const;
  // Pairs an accessor with the link it reads and its two messages. The four accessors are near
  // copies of each other, and the table catches one that reads a neighbour's key or reports its
  // text.
  struct Case {
    Accessor get;
    const char* key;
    const char* empty;
    const char* missing;
  };
  std::vector<Case> cases = {
      {&RegistryProviderVersion::ShasumsUploadURL, "shasums-upload",
       "the Registry Provider Version shasums upload URL is empty",
       "the Registry Provider Version does not contain a shasums upload link"},
      {&RegistryProviderVersion::ShasumsSigUploadURL, "shasums-sig-upload",
       "the Registry Provider Version shasums sig upload URL is empty",
       "the Registry Provider Version does not contain a shasums sig upload link"},
      {&RegistryProviderVersion::ShasumsDownloadURL, "shasums-download",
       "the Registry Provider Version shasums download URL is empty",
       "the Registry Provider Version does not contain a shasums download link"},
      {&RegistryProviderVersion::ShasumsSigDownloadURL, "shasums-sig-download",
       "the Registry Provider Version shasums sig download URL is empty",
       "the Registry Provider Version does not contain a shasums sig download link"},
  };
  // Each accessor goes through three states of its link on a fresh record: absent, present but
  // empty, and usable. The first two must give different messages. Only the one key is set, so an
  // accessor reading another key would still report it missing.
  for (const auto& tc : cases) {
    RegistryProviderVersion v;
    EXPECT_EQ((v.*tc.get)().err.Message(), tc.missing);
    v.Links[tc.key] = base::json::Value::String("");
    EXPECT_EQ((v.*tc.get)().err.Message(), tc.empty);
    v.Links[tc.key] = base::json::Value::String("https://x.example/s");
    auto [url, err] = (v.*tc.get)();
    EXPECT_FALSE(err) << tc.key;
    EXPECT_EQ(url, "https://x.example/s");
  }
}

// The client recognises this refusal from the answer and returns its own error value, so callers
// can compare with ErrNamespaceNotAuthorized and need not search the message.
TEST_F(Families, RegistryGPGKeyUpdateMapsUnauthorizedNamespace) {
  svc.Reply(403, R"({"errors":[{"status":"403","title":"forbidden","detail":"the namespace not authorized here"}]})");
  GPGKeyUpdateOptions o;
  // The new namespace. The identifier in the call below still names the current one: acme must end
  // up in the path and other in the body.
  o.Namespace = "other";
  EXPECT_EQ(client->GPGKeys->Update(ctx, {"private", "acme", "K1"}, o).err, ErrNamespaceNotAuthorized);
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].path, "/api/registry/private/v2/gpg-keys/acme/K1");
  EXPECT_NE(seen[0].body.find(R"("namespace":"other")"), std::string::npos) << seen[0].body;
}

TEST_F(Families, RegistryNoCodeNewVariableOptionsTravelWithTheirAttributes) {
  RegistryNoCodeModuleCreateOptions o;
  o.RegistryModule = std::make_shared<RegistryModule>();
  o.RegistryModule->ID = "mod-1";
  // The option has no ID because it does not exist on the service yet. An ID alone could not
  // describe it, so its name, type and values have to be sent along.
  auto opt = std::make_shared<NoCodeVariableOption>();
  opt->VariableName = "region";
  opt->VariableType = "string";
  opt->Options = {"a", "b"};
  o.VariableOptions = {opt};
  (void)client->RegistryNoCodeModules->Create(ctx, "acme", o);  // 404: only the body matters
  auto seen = svc.Take();
  ASSERT_EQ(seen.size(), 1u);
  const std::string& body = seen[0].body;
  // The module, in contrast, exists already and is sent as a bare reference of type and ID. The
  // closing braces in the pattern make sure that none of its attributes follow.
  EXPECT_NE(body.find(R"("registry-module":{"data":{"type":"registry-modules","id":"mod-1"}})"), std::string::npos)
      << body;
  EXPECT_NE(body.find(R"("variable-name":"region")"), std::string::npos) << body;
  EXPECT_NE(body.find(R"("options":["a","b"])"), std::string::npos) << body;
}

}  // namespace
}  // namespace zne
