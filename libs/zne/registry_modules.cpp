/*
 * Carries out the registry module operations as HTTP calls. A method picks an entry from the table
 * of operations, supplies the path arguments and any options, and passes them to the fetch or send
 * of its Service base; the checks written here run before the request. Read and Update can
 * complete an older-form identifier on a copy. Three of the deletions try the current endpoint
 * first and an older one only when MayFallBack agrees. Uploads bypass the table and put an archive
 * straight to a URL.
 */
#include "libs/zne/registry_modules.h"

#include "libs/base/core/text.h"
#include "libs/base/time/stdlog.h"
#include "libs/version/version.h"
#include "libs/zne/errors.h"
#include "libs/zne/org_records.h"
#include "libs/zne/pack.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/workspace_records.h"

namespace zne {
namespace {

// Kept as an address because the constexpr entries below can hold a pointer to a global error
// without reading the error itself at compile time.
const base::Error* const kOrg = &ErrInvalidOrg;

constexpr Op kList{"GET", "organizations/%s/registry-modules", {kOrg}};
// The organization fills two places, its own and that of the namespace: organization "acme", name
// "vpc" and provider "aws" give
// "organizations/acme/registry-modules/private/acme/vpc/aws/commits".
constexpr Op kListCommits{"GET", "organizations/%s/registry-modules/private/%s/%s/%s/commits"};
constexpr Op kCreate{"POST", "organizations/%s/registry-modules", {kOrg}};
constexpr Op kCreateVCS{"POST", "registry-modules"};
constexpr Op kCreateVCSInOrg{"POST", "organizations/%s/registry-modules/vcs", {kOrg}};
// The method is left empty, so this entry has to go through With before use.
constexpr Op kModule{"", "organizations/%s/registry-modules/%s/%s/%s/%s"};  // Read, Update, DeleteProvider
constexpr Op kReadByID{"GET", "registry-modules/%s"};
constexpr Op kReadPublic{"GET", "/api/registry/public/v1/modules/%s/%s/%s/%s"};
constexpr Op kReadPrivate{"GET", "/api/registry/v1/modules/%s/%s/%s/%s"};
constexpr Op kReadVersion{"GET", "organizations/%s/registry-modules/private/%s/%s/%s/version"};
constexpr Op kCreateVersion{"POST", "registry-modules/%s/%s/%s/versions"};
constexpr Op kDelete{"POST", "registry-modules/actions/delete/%s/%s"};
constexpr Op kDeleteByName{"DELETE", "organizations/%s/registry-modules/%s/%s/%s"};
constexpr Op kDeleteVersion{"DELETE", "organizations/%s/registry-modules/%s/%s/%s/%s/%s"};
// The older deletion endpoints, reached only by the fall-back below.
constexpr Op kDeleteOldProvider{"POST", "registry-modules/actions/delete/%s/%s/%s"};
constexpr Op kDeleteOldVersion{"POST", "registry-modules/actions/delete/%s/%s/%s/%s"};

// Gives a copy with the method set and the path and checks kept, so one template serves GET, PATCH
// and DELETE.
constexpr Op With(const Op& op, std::string_view method) { return Op{method, op.path, op.checks}; }

// Treats an unset text and a present but empty one alike. Code that must tell them apart, such as
// the choice of path in CreateWithVCSConnection, asks has_value instead.
bool Empty(const OptText& v) { return !v || v->empty(); }
bool IsTrue(const OptBool& v) { return v && *v; }

// The registry-name part of the identifier checks; `requireName` refuses
// an empty one as well.
base::Error CheckRegistry(const RegistryName& registry, const std::string& ns, bool requireName) {
  if (registry.empty()) return requireName ? ErrInvalidRegistryName : base::Error{};
  // Only the public registry requires a namespace here. A private one passes with or without it,
  // and CheckCreate adds its own stricter rule.
  if (registry == kPublicRegistry) return ns.empty() ? ErrRequiredNamespace : base::Error{};
  if (registry == kPrivateRegistry) return {};
  return ErrInvalidRegistryName;
}

base::Error CheckOrgAndName(const RegistryModuleID& id) {
  if (!validStringID(id.Organization)) return ErrInvalidOrg;
  if (id.Name.empty()) return ErrRequiredName;
  if (!validStringID(id.Name)) return ErrInvalidName;
  return {};
}

base::Error CheckProvider(const std::string& provider) {
  if (provider.empty()) return ErrRequiredProvider;
  if (!validStringID(provider)) return ErrInvalidProvider;
  return {};
}

// Needs no provider, since the deletion covers the module under every provider. The registry name
// is mandatory, as the deletion does not fill in defaults.
base::Error ValidWhenDeleteByName(const RegistryModuleID& id) {
  if (auto err = CheckOrgAndName(id)) return err;
  return CheckRegistry(id.RegistryName, id.Namespace, true);
}

// As for deletion by name, but the provider must be present and valid too, because it selects what
// is removed.
base::Error ValidWhenDeleteByProvider(const RegistryModuleID& id) {
  if (auto err = CheckOrgAndName(id)) return err;
  if (auto err = CheckProvider(id.Provider)) return err;
  return CheckRegistry(id.RegistryName, id.Namespace, true);
}

base::Error CheckCreate(const RegistryModuleCreateOptions& o) {
  if (Empty(o.Name)) return ErrRequiredName;
  if (!validStringID(*o.Name)) return ErrInvalidName;
  if (Empty(o.Provider)) return ErrRequiredProvider;
  if (!validStringID(*o.Provider)) return ErrInvalidProvider;
  // On creation the private registry takes no namespace at all, even one equal to the
  // organization. This comes before CheckRegistry, which would accept the pair.
  if (o.RegistryName == kPrivateRegistry && !o.Namespace.empty()) {
    return ErrUnsupportedBothNamespaceAndPrivateRegistryName;
  }
  // The registry name may be left out; the namespace is then not examined.
  return CheckRegistry(o.RegistryName, o.Namespace, false);
}

// Requires a text that parses as a version. ReadVersion does not use this check and applies only
// the general identifier test.
base::Error CheckVersionText(const std::string& v) {
  if (v.empty()) return ErrRequiredVersion;
  // Only a test: the caller's text is what is sent.
  if (version::NewVersion(v).err) return ErrInvalidVersion;
  return {};
}

base::Error CheckVCSRepo(const RegistryModuleVCSRepoOptions& r) {
  if (Empty(r.Identifier)) return ErrRequiredIdentifier;
  // Either credential is enough; the error is for having neither.
  if (Empty(r.OAuthTokenID) && Empty(r.GHAInstallationID)) return ErrRequiredOauthTokenOrGithubAppInstallationID;
  // The organization may be missing only with an OAuth token and no branch. Token "t1" alone
  // passes; adding branch "main", or giving just an installation ID, makes the organization
  // necessary.
  if (Empty(r.OrganizationName) && (Empty(r.OAuthTokenID) || !Empty(r.Branch))) return ErrInvalidOrg;
  if (Empty(r.DisplayIdentifier)) return ErrRequiredDisplayIdentifier;
  return {};
}

base::Error CheckCreateWithVCS(const RegistryModuleCreateWithVCSConnectionOptions& o) {
  // Has to come first, since the later checks dereference the repository options.
  if (!o.VCSRepo) return ErrRequiredVCSRepo;
  // Tests need a branch to run against, while tags exclude one, so enabling both tests and tags is
  // refused whatever the branch: without it this check fails, with it the next one does.
  if (o.TestConfig && IsTrue(o.TestConfig->TestsEnabled) && Empty(o.VCSRepo->Branch)) {
    return ErrRequiredBranchWhenTestsEnabled;
  }
  if (IsTrue(o.VCSRepo->Tags) && !Empty(o.VCSRepo->Branch)) return ErrBranchMustBeEmptyWhenTagsEnabled;
  return CheckVCSRepo(*o.VCSRepo);
}

base::Error CheckAgentPool(const Ptr<RegistryModuleTestConfigOptions>& tc) {
  // The pool ID is tested for presence, not content, so in remote mode even an empty one that is
  // set is refused. Absent test options pass.
  if (tc && tc->AgentExecutionMode && *tc->AgentExecutionMode == "remote" && tc->AgentPoolID) {
    return ErrAgentPoolNotRequiredForRemoteExecution;
  }
  return {};
}

// Completes an identifier of the older form (no registry name, no
// namespace) with the private registry and the organization, warning each
// time; `id` is the operation's own copy.
void ApplyDefaults(RegistryModuleID& id) {
  // The registry name is settled first because the namespace default depends on it. With only
  // organization "acme" given, the registry becomes the private one and the namespace then becomes
  // "acme".
  if (id.RegistryName.empty()) {
    base::StdLog(
        "[WARN] Support for using the RegistryModuleID without RegistryName is deprecated as of release 1.5.0 and "
        "may be removed in a future version. The preferred method is to include the RegistryName in "
        "RegistryModuleID.");
    id.RegistryName = std::string(kPrivateRegistry);
  }
  // A namespace of blanks counts as missing. Under the public registry the namespace is left as
  // given, since the organization would be a wrong guess there.
  if (id.RegistryName == kPrivateRegistry && base::TrimSpace(id.Namespace).empty()) {
    base::StdLog(
        "[WARN] Support for using the RegistryModuleID without Namespace is deprecated as of release 1.5.0 and may "
        "be removed in a future version. The preferred method is to include the Namespace in RegistryModuleID.");
    id.Namespace = id.Organization;
  }
}

// Whether a deletion whose DELETE found nothing may retry on the older
// endpoints. Those name the module by organization and name in the
// private registry only, so for any other registry or namespace they could
// delete a different module than the one named: then the not-found stands.
bool MayFallBack(const RegistryModuleID& id, const base::Error& err) {
  // Success and errors other than not-found go back to the caller as they are. The deletions do
  // not fill in defaults, so a private identifier with its namespace left empty does not equal its
  // organization and gets no retry.
  return err == ErrStatusNotFound && id.RegistryName == kPrivateRegistry && id.Namespace == id.Organization;
}

// Service is a private base: its fetch, send and client_ serve these methods but are out of reach
// for holders of the interface.
class RegistryModulesService final : public RegistryModules, Service {
 public:
  using Service::Service;

  base::Result<Ptr<RegistryModuleList>> List(const Ctx& ctx, const Str& org,
                                             const RegistryModuleListOptions* o) override {
    return fetch<RegistryModuleList>(ctx, kList, {org}, Opt(o));
  }
  base::Result<Ptr<CommitList>> ListCommits(const Ctx& ctx, const ID& id) override {
    if (!validStringID(id.Organization)) return ErrInvalidOrg;
    return fetch<CommitList>(ctx, kListCommits, {id.Organization, id.Organization, id.Name, id.Provider});
  }
  base::Result<Ptr<RegistryModule>> Create(const Ctx& ctx, const Str& org,
                                           const RegistryModuleCreateOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (auto err = CheckCreate(o)) return err;
    // This only warns; the options are still sent with the field in them.
    if (o.NoCode) {
      base::StdLog(
          "[WARN] Support for using the NoCode field is deprecated as of release 1.22.0 and may be removed in a "
          "future version. The preferred way to create a no-code module is with the registryNoCodeModules.Create "
          "method.");
    }
    return fetch<RegistryModule>(ctx, kCreate, {org}, base::ConstRef::To(o));
  }
  base::Result<Ptr<RegistryModule>> CreateWithVCSConnection(
      const Ctx& ctx, const RegistryModuleCreateWithVCSConnectionOptions& o) override {
    if (auto err = CheckCreateWithVCS(o)) return err;
    const auto& repo = *o.VCSRepo;
    // Selects the endpoint by presence, not content. A token with no branch set takes the path
    // without an organization; a token with a branch set to an empty text does not, and goes on to
    // the organization path.
    bool plain = repo.OAuthTokenID.has_value() && !repo.Branch.has_value();
    // The organization path needs an organization: with a branch present
    // but empty and an OAuth token, the repository checks let a missing
    // one through, and the path would name none.
    if (!plain && !validStringID(repo.OrganizationName ? *repo.OrganizationName : std::string())) {
      return ErrInvalidOrg;
    }
    if (auto err = CheckAgentPool(o.TestConfig)) return err;
    if (plain) return fetch<RegistryModule>(ctx, kCreateVCS, {}, base::ConstRef::To(o));
    // The dereference relies on the test above having turned away a missing organization for this
    // path.
    return fetch<RegistryModule>(ctx, kCreateVCSInOrg, {*repo.OrganizationName}, base::ConstRef::To(o));
  }
  base::Result<Ptr<RegistryModule>> Update(const Ctx& ctx, const ID& given,
                                           const RegistryModuleUpdateOptions& o) override {
    // Validation looks at the identifier as given, and accepts a missing registry name; the
    // defaults are filled in afterwards on the copy, so the caller's object stays unchanged.
    if (auto err = ValidRegistryModuleID(given)) return err;
    ID id = given;
    ApplyDefaults(id);
    if (o.NoCode) {
      base::StdLog(
          "[WARN] Support for using the NoCode field is deprecated as of release 1.22.0 and may be removed in a "
          "future version. The preferred way to update a no-code module is with the registryNoCodeModules.Update "
          "method.");
    }
    // The same exclusion of tags and branch as on creation. The other repository checks are not
    // repeated, so an update may leave out the identifier or the token.
    if (o.VCSRepo && IsTrue(o.VCSRepo->Tags) && !Empty(o.VCSRepo->Branch)) {
      return ErrBranchMustBeEmptyWhenTagsEnabled;
    }
    if (auto err = CheckAgentPool(o.TestConfig)) return err;
    // The arguments fill the placeholders by position: organization, registry, namespace, name,
    // provider. Swapping two would address a different module.
    return fetch<RegistryModule>(ctx, With(kModule, "PATCH"), {id.Organization, id.RegistryName, id.Namespace, id.Name, id.Provider}, base::ConstRef::To(o));
  }
  base::Result<Ptr<RegistryModule>> Read(const Ctx& ctx, const ID& given) override {
    if (auto err = ValidRegistryModuleID(given)) return err;
    // An ID is enough by itself: the name fields are ignored, and no default or deprecation
    // warning applies.
    if (!given.ID.empty()) return fetch<RegistryModule>(ctx, kReadByID, {given.ID});
    ID id = given;
    ApplyDefaults(id);
    return fetch<RegistryModule>(ctx, With(kModule, "GET"), {id.Organization, id.RegistryName, id.Namespace, id.Name, id.Provider});
  }
  base::Result<Ptr<ZarnithRegistryModule>> ReadZarnithRegistryModule(const Ctx& ctx, const ID& id,
                                                                     const Str& version) override {
    // Any registry name other than the public one, an empty one included, leads to the private
    // path.
    const Op& op = id.RegistryName == kPublicRegistry ? kReadPublic : kReadPrivate;
    auto [req, err] = request(op, {id.Namespace, id.Name, id.Provider, version});
    if (err) return err;
    // Filled in place by DoJSON and handed out only if that succeeds, so a caller does not receive
    // a partly decoded document.
    auto out = std::make_shared<ZarnithRegistryModule>();
    if (auto derr = req.DoJSON(ctx, out.get())) return derr;
    return out;
  }
  base::Result<Ptr<RegistryModuleVersion>> ReadVersion(const Ctx& ctx, const ID& id, const Str& version) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    if (version.empty()) return ErrRequiredVersion;
    if (!validStringID(version)) return ErrInvalidVersion;
    // The version travels in the query as `module_version`, not in the path, whose last part is
    // the fixed word "version".
    QueryValues extra{{"module_version", {version}}};
    return fetch<RegistryModuleVersion>(ctx, kReadVersion, {id.Organization, id.Organization, id.Name, id.Provider},
                                        {}, &extra);
  }
  base::Result<Ptr<RegistryModuleVersion>> CreateVersion(const Ctx& ctx, const ID& id,
                                                         const RegistryModuleCreateVersionOptions& o) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    // An unset version is checked as an empty text, and so reports ErrRequiredVersion.
    if (auto err = CheckVersionText(o.Version ? *o.Version : std::string())) return err;
    return fetch<RegistryModuleVersion>(ctx, kCreateVersion, {id.Organization, id.Name, id.Provider},
                                        base::ConstRef::To(o));
  }
  // Also the second step of DeleteByName, which comes here when its own request finds nothing.
  base::Error Delete(const Ctx& ctx, const Str& org, const Str& name) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (name.empty()) return ErrRequiredName;
    if (!validStringID(name)) return ErrInvalidName;
    return send(ctx, kDelete, {org, name});
  }
  base::Error DeleteByName(const Ctx& ctx, const ID& id) override {
    if (auto err = ValidWhenDeleteByName(id)) return err;
    auto err = send(ctx, kDeleteByName, {id.Organization, id.RegistryName, id.Namespace, id.Name});
    if (MayFallBack(id, err)) return Delete(ctx, id.Organization, id.Name);
    return err;
  }
  base::Error DeleteProvider(const Ctx& ctx, const ID& id) override {
    if (auto err = ValidWhenDeleteByProvider(id)) return err;
    auto err = send(ctx, With(kModule, "DELETE"), {id.Organization, id.RegistryName, id.Namespace, id.Name, id.Provider});
    // The older endpoint takes neither registry nor namespace, which is why MayFallBack has to
    // confirm both before this call.
    if (MayFallBack(id, err)) return send(ctx, kDeleteOldProvider, {id.Organization, id.Name, id.Provider});
    return err;
  }
  base::Error DeleteVersion(const Ctx& ctx, const ID& id, const Str& version) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    if (auto err = CheckVersionText(version)) return err;
    auto err = send(ctx, kDeleteVersion,
                    {id.Organization, id.RegistryName, id.Namespace, id.Name, id.Provider, version});
    if (MayFallBack(id, err)) {
      return send(ctx, kDeleteOldVersion, {id.Organization, id.Name, id.Provider, version});
    }
    return err;
  }
  base::Error Upload(const Ctx& ctx, RegistryModuleVersion v, const Str& path) override {
    // The link is looked up before the directory is packed, so a version without one fails without
    // that work. A link that is not a text counts as missing.
    auto link = v.Links.find("upload");
    if (link == v.Links.end() || !link->second.IsString()) {
      return base::Error::New("provided RegistryModuleVersion does not contain an upload link");
    }
    auto [archive, err] = packContents(path);
    if (err) return err;
    return client_->doForeignPUTRequest(ctx, link->second.Text(), std::move(archive));
  }
  base::Error UploadTarGzip(const Ctx& ctx, const Str& url, retryablehttp::Body archive) override {
    return client_->doForeignPUTRequest(ctx, url, std::move(archive));
  }
};

}  // namespace

base::Error ValidRegistryModuleID(const RegistryModuleID& id) {
  // A valid ID settles the matter and the remaining fields go unchecked. Without one,
  // organization, name and provider are needed, while an empty registry name is allowed for
  // ApplyDefaults to complete.
  if (validStringID(id.ID)) return {};
  if (auto err = CheckOrgAndName(id)) return err;
  if (auto err = CheckProvider(id.Provider)) return err;
  return CheckRegistry(id.RegistryName, id.Namespace, false);
}

// The class has internal linkage, so other sources obtain it through this function and see only
// the interface. The caller owns the result.
std::unique_ptr<RegistryModules> NewRegistryModulesService(Requester* c) {
  return std::make_unique<RegistryModulesService>(c);
}

}  // namespace zne
