// The site-administration families: the installation's organizations,
// workspaces, runs and users, its catalogues of tool versions and its
// settings, all under the "admin/" paths.
#pragma once

#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/admin_records.h"
#include "libs/zne/resources.h"

namespace zne {

// Declares the abstract calls with which a client administers a whole installation, grouped into
// one interface per kind of resource or setting. Calls take a context first and answer with a bare
// base::Error when there is no record to return, or with a base::Result that pairs a pointer to a
// record with an error. Callers reach them through the client's Admin member, and the settings one
// level deeper, through Admin->Settings. Bad identifiers and options are to be refused before a
// request is sent, which the tests pin down. The records passed in and out live in
// admin_records.h.
class AdminOrganizations {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // Virtual so that deleting an implementation through a pointer to this interface runs its own
  // destructor.
  virtual ~AdminOrganizations() = default;
  // Organizations are addressed by name: Name is the primary field of AdminOrganization, and that
  // record has no separate ID.
  virtual base::Error Delete(const Ctx& ctx, const Str& organization) = 0;
  virtual base::Result<Ptr<AdminOrganizationList>> List(const Ctx& ctx, const AdminOrganizationListOptions* opts) = 0;
  // Yields full organization records, whereas UpdateModuleConsumers takes bare identifiers.
  virtual base::Result<Ptr<AdminOrganizationList>> ListModuleConsumers(
      const Ctx& ctx, const Str& organization, const AdminOrganizationListModuleConsumersOptions* opts) = 0;
  virtual base::Result<Ptr<AdminOrganization>> Read(const Ctx& ctx, const Str& organization) = 0;
  // The path names the organization. The options hold no identifier, so one options value can be
  // applied to several organizations.
  virtual base::Result<Ptr<AdminOrganization>> Update(const Ctx& ctx, const Str& organization,
                                                      const AdminOrganizationUpdateOptions& opts) = 0;
  // Each string becomes one element of a PATCH to the organization's module-consumers
  // relationship, so {"a", "b"} sends two objects. Consumers are checked like the organization
  // itself: one bad entry such as "a/b" refuses the whole call.
  virtual base::Error UpdateModuleConsumers(const Ctx& ctx, const Str& organization,
                                            const std::vector<std::string>& consumers) = 0;
};

class AdminWorkspaces {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~AdminWorkspaces() = default;
  virtual base::Error Delete(const Ctx& ctx, const Str& workspaceID) = 0;
  // Filter in the options selects on the status of the current run, not on the workspace's own
  // state.
  virtual base::Result<Ptr<AdminWorkspaceList>> List(const Ctx& ctx, const AdminWorkspaceListOptions* opts) = 0;
  virtual base::Result<Ptr<AdminWorkspace>> Read(const Ctx& ctx, const Str& workspaceID) = 0;
};

class AdminRuns {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~AdminRuns() = default;
  // Passing {} still sends a body, an empty JSON object.
  virtual base::Error ForceCancel(const Ctx& ctx, const Str& runID, AdminRunForceCancelOptions opts) = 0;
  // Null opts lists without a query string. Otherwise the filters are checked first, and a
  // malformed date or unknown status comes back in the Result with no request sent.
  virtual base::Result<Ptr<AdminRunsList>> List(const Ctx& ctx, const AdminRunsListOptions* opts) = 0;
};

class AdminUsers {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~AdminUsers() = default;
  virtual base::Error Delete(const Ctx& ctx, const Str& userID) = 0;
  // There is no Read in this interface. A single user's record comes back from the state changes,
  // as here; otherwise it has to be found through List.
  virtual base::Result<Ptr<AdminUser>> Disable2FA(const Ctx& ctx, const Str& userID) = 0;
  virtual base::Result<Ptr<AdminUser>> GrantAdmin(const Ctx& ctx, const Str& userID) = 0;
  virtual base::Result<Ptr<AdminUserList>> List(const Ctx& ctx, const AdminUserListOptions* opts) = 0;
  virtual base::Result<Ptr<AdminUser>> RevokeAdmin(const Ctx& ctx, const Str& userID) = 0;
  virtual base::Result<Ptr<AdminUser>> Suspend(const Ctx& ctx, const Str& userID) = 0;
  virtual base::Result<Ptr<AdminUser>> Unsuspend(const Ctx& ctx, const Str& userID) = 0;
};

// The three catalogues of tool versions share one interface shape.
#define ZNE_TOOL_VERSION_INTERFACE(Name, ListT)                                                                    \
  class Admin##Name##Versions {                                                                                   \
   public:                                                                                                        \
    using Ctx = base::Context;                                                                                    \
    using Str = std::string;                                                                                      \
    virtual ~Admin##Name##Versions() = default;                                                                   \
    virtual base::Result<Ptr<Admin##Name##Version>> Create(const Ctx& ctx,                                        \
                                                           Admin##Name##VersionCreateOptions opts) = 0;           \
    virtual base::Error Delete(const Ctx& ctx, const Str& id) = 0;                                                \
    virtual base::Result<Ptr<ListT>> List(const Ctx& ctx, const Admin##Name##VersionsListOptions* opts) = 0;      \
    virtual base::Result<Ptr<Admin##Name##Version>> Read(const Ctx& ctx, const Str& id) = 0;                      \
    virtual base::Result<Ptr<Admin##Name##Version>> Update(const Ctx& ctx, const Str& id,                         \
                                                           Admin##Name##VersionUpdateOptions opts) = 0;           \
  };
// Name is pasted into the class and record names: Zarnith gives AdminZarnithVersions, whose Create
// takes AdminZarnithVersionCreateOptions. The spelling therefore has to match the structs in
// admin_records.h, or the expansion does not compile.
ZNE_TOOL_VERSION_INTERFACE(Zarnith, AdminZarnithVersionsList)
ZNE_TOOL_VERSION_INTERFACE(OPA, AdminOPAVersionsList)
ZNE_TOOL_VERSION_INTERFACE(Vardix, AdminVardixVersionsList)
#undef ZNE_TOOL_VERSION_INTERFACE

class GeneralSettings {
 public:
  using Ctx = base::Context;
  virtual ~GeneralSettings() = default;
  virtual base::Result<Ptr<AdminGeneralSetting>> Read(const Ctx& ctx) = 0;
  // An update that sets only the rate limit still mentions both timeouts, because the options
  // write those even when absent.
  virtual base::Result<Ptr<AdminGeneralSetting>> Update(const Ctx& ctx, AdminGeneralSettingsUpdateOptions opts) = 0;
};

class SAMLSettings {
 public:
  using Ctx = base::Context;
  virtual ~SAMLSettings() = default;
  virtual base::Result<Ptr<AdminSAMLSetting>> Read(const Ctx& ctx) = 0;
  // Answers with the settings record, as Read does, so the certificate fields can be inspected
  // without another call.
  virtual base::Result<Ptr<AdminSAMLSetting>> RevokeIdpCert(const Ctx& ctx) = 0;
  virtual base::Result<Ptr<AdminSAMLSetting>> Update(const Ctx& ctx, AdminSAMLSettingsUpdateOptions opts) = 0;
};

class CostEstimationSettings {
 public:
  using Ctx = base::Context;
  virtual ~CostEstimationSettings() = default;
  virtual base::Result<Ptr<AdminCostEstimationSetting>> Read(const Ctx& ctx) = 0;
  // The options hold the overall switch and the credentials; the per-provider flags of the record
  // can be read but not set here.
  virtual base::Result<Ptr<AdminCostEstimationSetting>> Update(const Ctx& ctx,
                                                               AdminCostEstimationSettingOptions opts) = 0;
};

class SMTPSettings {
 public:
  using Ctx = base::Context;
  virtual ~SMTPSettings() = default;
  virtual base::Result<Ptr<AdminSMTPSetting>> Read(const Ctx& ctx) = 0;
  // Auth is matched case-sensitively, and a bad value gives ErrInvalidSMTPAuth without a request.
  virtual base::Result<Ptr<AdminSMTPSetting>> Update(const Ctx& ctx, AdminSMTPSettingsUpdateOptions opts) = 0;
};

class TwilioSettings {
 public:
  using Ctx = base::Context;
  virtual ~TwilioSettings() = default;
  virtual base::Result<Ptr<AdminTwilioSetting>> Read(const Ctx& ctx) = 0;
  virtual base::Result<Ptr<AdminTwilioSetting>> Update(const Ctx& ctx, AdminTwilioSettingsUpdateOptions opts) = 0;
  // Needs a TestNumber, else it gives ErrRequiredTestNumber before any request. Success shows only
  // as the lack of an error, since no record comes back.
  virtual base::Error Verify(const Ctx& ctx, AdminTwilioSettingsVerifyOptions opts) = 0;
};

class CustomizationSettings {
 public:
  using Ctx = base::Context;
  virtual ~CustomizationSettings() = default;
  virtual base::Result<Ptr<AdminCustomizationSetting>> Read(const Ctx& ctx) = 0;
  virtual base::Result<Ptr<AdminCustomizationSetting>> Update(const Ctx& ctx,
                                                              AdminCustomizationSettingsUpdateOptions opts) = 0;
};

// Unlike the other settings interfaces, this one has no Read or Update and no record; callers
// learn only whether a call failed.
class OIDCSettings {
 public:
  using Ctx = base::Context;
  virtual ~OIDCSettings() = default;
  // Sends an empty body to the rotate-key action under oidc-settings.
  virtual base::Error RotateKey(const Ctx& ctx) = 0;
  virtual base::Error TrimKey(const Ctx& ctx) = 0;
};

// The check of a run listing's filters; absent options pass.
base::Error ValidAdminRunsListOptions(const AdminRunsListOptions* o);

}  // namespace zne
