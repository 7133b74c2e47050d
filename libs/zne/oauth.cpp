/*
 * Turns calls on OAuth clients, OAuth tokens and GitHub App installations into HTTP requests. Each
 * Op constant holds a verb and a path and, where the path has a %s, the error for the id that
 * fills it. The three service classes pick an Op and hand it on with ids and options, to fetch
 * when a record comes back and to send when the result is just an error. Local option checks run
 * before the request, so a rejected call sends nothing. Callers reach the classes through the New
 * functions at the end.
 */
#include "libs/zne/oauth.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Internal linkage lets another source file of the namespace define its own kOrg without a clash.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kClientID = &ErrInvalidOauthClientID;
const base::Error* const kTokenID = &ErrInvalidOAuthTokenID;

// Adding and removing projects share one path and differ in the verb, POST here and DELETE in
// kClientRemoveProjects.
constexpr Op kClientAddProjects{"POST", "oauth-clients/%s/relationships/projects", {kClientID}};
constexpr Op kClientCreate{"POST", "organizations/%s/oauth-clients", {kOrg}};
constexpr Op kClientDelete{"DELETE", "oauth-clients/%s", {kClientID}};
constexpr Op kClientList{"GET", "organizations/%s/oauth-clients", {kOrg}};
constexpr Op kClientRead{"GET", "oauth-clients/%s", {kClientID}};
constexpr Op kClientRemoveProjects{"DELETE", "oauth-clients/%s/relationships/projects", {kClientID}};
constexpr Op kClientUpdate{"PATCH", "oauth-clients/%s", {kClientID}};

constexpr Op kTokenDelete{"DELETE", "oauth-tokens/%s", {kTokenID}};
constexpr Op kTokenList{"GET", "organizations/%s/oauth-tokens", {kOrg}};
constexpr Op kTokenRead{"GET", "oauth-tokens/%s", {kTokenID}};
constexpr Op kTokenUpdate{"PATCH", "oauth-tokens/%s", {kTokenID}};

// The path has no %s, so there is no id error to name and List passes an empty id list.
constexpr Op kInstallationList{"GET", "github-app/installations"};
constexpr Op kInstallationRead{"GET", "github-app/installation/%s", {kClientID}};

// An unset option and a set but empty text count alike; testing !v first keeps v-> off an unset
// optional.
bool Empty(const OptText& v) { return !v || v->empty(); }

// The first failing rule wins: with neither APIURL nor HTTPURL set, the caller gets
// ErrRequiredAPIURL.
base::Error CheckCreate(const OAuthClientCreateOptions& o) {
  if (Empty(o.APIURL)) return ErrRequiredAPIURL;
  if (Empty(o.HTTPURL)) return ErrRequiredHTTPURL;
  if (!o.ServiceProvider) return ErrRequiredServiceProvider;
  const std::string& sp = *o.ServiceProvider;
  // Two providers may omit the token: "bitbucket_server" without one goes on to the next test,
  // while "github" without one stops with ErrRequiredOauthToken.
  if (Empty(o.OAuthToken) && sp != "bitbucket_server" && sp != "bitbucket_data_center") return ErrRequiredOauthToken;
  // A non-empty private key passes for "ado_server" alone, and that provider has already had to
  // supply a token above.
  if (!Empty(o.PrivateKey) && sp != "ado_server") return ErrUnsupportedPrivateKey;
  return {};
}

base::Error CheckProjects(const std::optional<PtrList<Project>>& projects) {
  // Must precede the empty() call, which needs a set optional. Unset and empty lists also get
  // different errors.
  if (!projects) return ErrRequiredProject;
  if (projects->empty()) return ErrRequiredProjects;
  return {};
}

// Service is a private base, so send and fetch serve these methods without widening the
// OAuthClients interface.
class OAuthClientsService final : public OAuthClients, Service {
 public:
  using Service::Service;
  using Ctx = base::Context;
  using Str = std::string;

  base::Error AddProjects(const Ctx& ctx, const Str& id, const OAuthClientAddProjectsOptions& o) override {
    return ChangeProjects(ctx, kClientAddProjects, id, o.Projects);
  }
  base::Result<Ptr<OAuthClient>> Create(const Ctx& ctx, const Str& org, const OAuthClientCreateOptions& o) override {
    // Tested ahead of the options, so a bad organization is the error reported when both are
    // wrong.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (auto err = CheckCreate(o)) return err;
    return fetch<OAuthClient>(ctx, kClientCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kClientDelete, {id}); }
  base::Result<Ptr<OAuthClientList>> List(const Ctx& ctx, const Str& org, const OAuthClientListOptions* o) override {
    return fetch<OAuthClientList>(ctx, kClientList, {org}, Opt(o));
  }
  base::Result<Ptr<OAuthClient>> Read(const Ctx& ctx, const Str& id) override {
    return ReadWithOptions(ctx, id, nullptr);
  }
  base::Result<Ptr<OAuthClient>> ReadWithOptions(const Ctx& ctx, const Str& id,
                                                 const OAuthClientReadOptions* o) override {
    return fetch<OAuthClient>(ctx, kClientRead, {id}, Opt(o));
  }
  base::Error RemoveProjects(const Ctx& ctx, const Str& id, const OAuthClientRemoveProjectsOptions& o) override {
    return ChangeProjects(ctx, kClientRemoveProjects, id, o.Projects);
  }
  // No option check here: the update record may leave its values unset.
  base::Result<Ptr<OAuthClient>> Update(const Ctx& ctx, const Str& id, const OAuthClientUpdateOptions& o) override {
    return fetch<OAuthClient>(ctx, kClientUpdate, {id}, base::ConstRef::To(o));
  }

 private:
  // Shared by AddProjects and RemoveProjects, which differ in the Op alone. A bad id is reported
  // before a bad list.
  base::Error ChangeProjects(const Ctx& ctx, const Op& op, const Str& id,
                             const std::optional<PtrList<Project>>& projects) const {
    if (!validStringID(id)) return ErrInvalidOauthClientID;
    if (auto err = CheckProjects(projects)) return err;
    // The body is the bare project list, not the options record around it. The dereference relies
    // on CheckProjects having refused an unset list.
    return send(ctx, op, {id}, base::ConstRef::To(*projects));
  }
};

class OAuthTokensService final : public OAuthTokens, Service {
 public:
  using Service::Service;
  using Ctx = base::Context;
  using Str = std::string;

  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kTokenDelete, {id}); }
  base::Result<Ptr<OAuthTokenList>> List(const Ctx& ctx, const Str& org, const OAuthTokenListOptions* o) override {
    return fetch<OAuthTokenList>(ctx, kTokenList, {org}, Opt(o));
  }
  base::Result<Ptr<OAuthToken>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<OAuthToken>(ctx, kTokenRead, {id});
  }
  // The result is the token record decoded from the reply, not an echo of the options.
  base::Result<Ptr<OAuthToken>> Update(const Ctx& ctx, const Str& id, const OAuthTokenUpdateOptions& o) override {
    return fetch<OAuthToken>(ctx, kTokenUpdate, {id}, base::ConstRef::To(o));
  }
};

class GHAInstallationsService final : public GHAInstallations, Service {
 public:
  using Service::Service;

  base::Result<Ptr<GHAInstallationList>> List(const base::Context& ctx,
                                              const GHAInstallationListOptions* o) override {
    return fetch<GHAInstallationList>(ctx, kInstallationList, {}, Opt(o));
  }
  base::Result<Ptr<GHAInstallation>> Read(const base::Context& ctx, const std::string& id) override {
    return fetch<GHAInstallation>(ctx, kInstallationRead, {id});
  }
};

}  // namespace

// The caller owns the returned service; c is taken as a raw pointer and handed to the Service
// constructor.
std::unique_ptr<OAuthClients> NewOAuthClientsService(Requester* c) { return std::make_unique<OAuthClientsService>(c); }
std::unique_ptr<OAuthTokens> NewOAuthTokensService(Requester* c) { return std::make_unique<OAuthTokensService>(c); }
std::unique_ptr<GHAInstallations> NewGHAInstallationsService(Requester* c) {
  return std::make_unique<GHAInstallationsService>(c);
}

}  // namespace zne
