// The families around an organization's members and settings: its
// memberships, workspace tags, API token and audit configuration.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/stack_records.h"

namespace zne {

// Create and List are addressed by the organization, while Delete, Read and ReadWithOptions take
// the membership's own ID. Both are plain strings, so the compiler will not notice one passed for
// the other.
class OrganizationMemberships {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // Virtual, because an implementation may be destroyed through a pointer to this interface.
  virtual ~OrganizationMemberships() = default;
  virtual base::Result<Ptr<OrganizationMembership>> Create(const Ctx& ctx, const Str& organization,
                                                           const OrganizationMembershipCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& membershipID) = 0;
  // The options come by pointer, so the signature admits null; Create and ReadWithOptions take a
  // reference and need an object.
  virtual base::Result<Ptr<OrganizationMembershipList>> List(const Ctx& ctx, const Str& organization,
                                                             const OrganizationMembershipListOptions* opts) = 0;
  virtual base::Result<Ptr<OrganizationMembership>> Read(const Ctx& ctx, const Str& membershipID) = 0;
  virtual base::Result<Ptr<OrganizationMembership>> ReadWithOptions(
      const Ctx& ctx, const Str& membershipID, const OrganizationMembershipReadOptions& opts) = 0;
};

// AddWorkspaces is addressed by a tag's ID, but Delete and List by the organization.
class OrganizationTags {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~OrganizationTags() = default;
  virtual base::Error AddWorkspaces(const Ctx& ctx, const Str& tagID, const AddWorkspacesToTagOptions& opts) = 0;
  // No parameter names a tag, so the choice of what to delete can only travel in opts.
  virtual base::Error Delete(const Ctx& ctx, const Str& organization, const OrganizationTagsDeleteOptions& opts) = 0;
  virtual base::Result<Ptr<OrganizationTagsList>> List(const Ctx& ctx, const Str& organization,
                                                       const OrganizationTagsListOptions* opts) = 0;
};

// Each operation is addressed by the organization alone. No signature has a token ID, so a caller
// cannot pick out one token by ID here.
class OrganizationTokens {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~OrganizationTokens() = default;
  virtual base::Result<Ptr<OrganizationToken>> Create(const Ctx& ctx, const Str& organization) = 0;
  // Differs from Create only in its options, as the other WithOptions methods differ from their
  // short forms.
  virtual base::Result<Ptr<OrganizationToken>> CreateWithOptions(const Ctx& ctx, const Str& organization,
                                                                 const OrganizationTokenCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& organization) = 0;
  virtual base::Error DeleteWithOptions(const Ctx& ctx, const Str& organization,
                                        const OrganizationTokenDeleteOptions& opts) = 0;
  virtual base::Result<Ptr<OrganizationToken>> Read(const Ctx& ctx, const Str& organization) = 0;
  virtual base::Result<Ptr<OrganizationToken>> ReadWithOptions(const Ctx& ctx, const Str& organization,
                                                               const OrganizationTokenReadOptions& opts) = 0;
};

// The configuration can be read, tested and updated, but this interface has no way to create or
// delete one.
class OrganizationAuditConfigurations {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~OrganizationAuditConfigurations() = default;
  virtual base::Result<Ptr<OrganizationAuditConfiguration>> Read(const Ctx& ctx, const Str& organization) = 0;
  // Takes no settings, so a caller cannot pass candidate values to be tried. The result is a
  // record of its own type, not the configuration.
  virtual base::Result<Ptr<OrganizationAuditConfigurationTest>> Test(const Ctx& ctx, const Str& organization) = 0;
  virtual base::Result<Ptr<OrganizationAuditConfiguration>> Update(
      const Ctx& ctx, const Str& organization, const OrganizationAuditConfigurationOptions& opts) = 0;
};

}  // namespace zne
