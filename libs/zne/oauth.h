// The families that connect an organization to version-control services:
// OAuth clients, their OAuth tokens, and GitHub App installations.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/org_records.h"

namespace zne {

// Create and List take an organization, the other calls a client id. Implementations come from
// NewOAuthClientsService.
class OAuthClients {
 public:
  // Needed because the factory returns the service as a unique_ptr to this base, which deletes
  // through it.
  virtual ~OAuthClients() = default;
  // An unset project list and an empty one are both refused, each with its own error, before a
  // request is made.
  virtual base::Error AddProjects(const base::Context& ctx, const std::string& oAuthClientID,
                                  const OAuthClientAddProjectsOptions& opts) = 0;
  // Needs APIURL, HTTPURL and a service provider; whether a token or private key is needed or
  // allowed depends on the provider.
  virtual base::Result<Ptr<OAuthClient>> Create(const base::Context& ctx, const std::string& organization,
                                                const OAuthClientCreateOptions& opts) = 0;
  virtual base::Error Delete(const base::Context& ctx, const std::string& oAuthClientID) = 0;
  virtual base::Result<Ptr<OAuthClientList>> List(const base::Context& ctx, const std::string& organization,
                                                  const OAuthClientListOptions* opts) = 0;
  virtual base::Result<Ptr<OAuthClient>> Read(const base::Context& ctx, const std::string& oAuthClientID) = 0;
  // Read is this call with null opts, so null is a valid way to ask for no extras.
  virtual base::Result<Ptr<OAuthClient>> ReadWithOptions(const base::Context& ctx, const std::string& oAuthClientID,
                                                         const OAuthClientReadOptions* opts) = 0;
  // Holds its list to the same rules as AddProjects.
  virtual base::Error RemoveProjects(const base::Context& ctx, const std::string& oAuthClientID,
                                     const OAuthClientRemoveProjectsOptions& opts) = 0;
  virtual base::Result<Ptr<OAuthClient>> Update(const base::Context& ctx, const std::string& oAuthClientID,
                                                const OAuthClientUpdateOptions& opts) = 0;
};

// Has no create call; a token text is given through the options of an OAuth client.
class OAuthTokens {
 public:
  virtual ~OAuthTokens() = default;
  virtual base::Error Delete(const base::Context& ctx, const std::string& oAuthTokenID) = 0;
  // Tokens are listed for an organization, whichever client they belong to.
  virtual base::Result<Ptr<OAuthTokenList>> List(const base::Context& ctx, const std::string& organization,
                                                 const OAuthTokenListOptions* opts) = 0;
  virtual base::Result<Ptr<OAuthToken>> Read(const base::Context& ctx, const std::string& oAuthTokenID) = 0;
  virtual base::Result<Ptr<OAuthToken>> Update(const base::Context& ctx, const std::string& oAuthTokenID,
                                               const OAuthTokenUpdateOptions& opts) = 0;
};

// Read-only family: its calls list installations or read one, and the list takes no organization.
class GHAInstallations {
 public:
  virtual ~GHAInstallations() = default;
  virtual base::Result<Ptr<GHAInstallationList>> List(const base::Context& ctx,
                                                      const GHAInstallationListOptions* opts) = 0;
  virtual base::Result<Ptr<GHAInstallation>> Read(const base::Context& ctx, const std::string& id) = 0;
};

}  // namespace zne
