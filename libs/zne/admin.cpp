/*
 * Implements the administrative services as thin layers over HTTP operations. An Op holds the
 * method, the path template and the errors for its identifiers; a service method hands it to fetch
 * when a record is expected back, or to send when only success or failure matters. Two templates
 * carry the repeated shapes: ToolVersionsService for catalogues of tool versions and
 * SettingService for settings that exist once. Option checks made here run before the request, so
 * bad options cost no round trip. The concrete classes stay private to this file, and the factory
 * functions at the end hand them out as interfaces.
 */
#include "libs/zne/admin.h"

#include <algorithm>
#include <iterator>
#include <string_view>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/time/time.h"
#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/run_records.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Ops refer to errors by address. The address of an object with static storage is a constant
// expression, so the Ops below can be constexpr and do not depend on the order in which static
// objects are initialised.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kWs = &ErrInvalidWorkspaceValue;
const base::Error* const kUser = &ErrInvalidUserValue;

constexpr Op kOrgList{"GET", "admin/organizations"};
// The errors in the braces go with the %s places of the path in order, so a path without an
// identifier has none.
constexpr Op kOrgRead{"GET", "admin/organizations/%s", {kOrg}};
constexpr Op kOrgUpdate{"PATCH", "admin/organizations/%s", {kOrg}};
constexpr Op kOrgDelete{"DELETE", "admin/organizations/%s", {kOrg}};
// Reading and replacing the consumers use the same path and differ only in the method.
constexpr Op kOrgConsumers{"GET", "admin/organizations/%s/relationships/module-consumers", {kOrg}};
constexpr Op kOrgUpdateConsumers{"PATCH", "admin/organizations/%s/relationships/module-consumers", {kOrg}};

constexpr Op kWsList{"GET", "admin/workspaces"};
constexpr Op kWsRead{"GET", "admin/workspaces/%s", {kWs}};
constexpr Op kWsDelete{"DELETE", "admin/workspaces/%s", {kWs}};

constexpr Op kRunList{"GET", "admin/runs"};
constexpr Op kRunForceCancel{"POST", "admin/runs/%s/actions/force-cancel", {&ErrInvalidRunID}};

constexpr Op kUserList{"GET", "admin/users"};
constexpr Op kUserDelete{"DELETE", "admin/users/%s", {kUser}};
// The path has two places but one error: the second is filled with a fixed action name from this
// file, not with a caller's identifier.
constexpr Op kUserAction{"POST", "admin/users/%s/actions/%s", {kUser}};

// Service is a private base here, since a class inherits privately unless told otherwise. Callers
// therefore see the interface alone, while the methods can use send and fetch. The inherited
// constructor takes the Requester.
class AdminOrganizationsService final : public AdminOrganizations, Service {
 public:
  using Service::Service;
  base::Error Delete(const Ctx& ctx, const Str& org) override { return send(ctx, kOrgDelete, {org}); }
  base::Result<Ptr<AdminOrganizationList>> List(const Ctx& ctx, const AdminOrganizationListOptions* o) override {
    return fetch<AdminOrganizationList>(ctx, kOrgList, {}, Opt(o));
  }
  base::Result<Ptr<AdminOrganizationList>> ListModuleConsumers(
      const Ctx& ctx, const Str& org, const AdminOrganizationListModuleConsumersOptions* o) override {
    return fetch<AdminOrganizationList>(ctx, kOrgConsumers, {org}, Opt(o));
  }
  base::Result<Ptr<AdminOrganization>> Read(const Ctx& ctx, const Str& org) override {
    return fetch<AdminOrganization>(ctx, kOrgRead, {org});
  }
  base::Result<Ptr<AdminOrganization>> Update(const Ctx& ctx, const Str& org,
                                              const AdminOrganizationUpdateOptions& o) override {
    return fetch<AdminOrganization>(ctx, kOrgUpdate, {org}, base::ConstRef::To(o));
  }
  // Replaces the consumer list with one identifier record per name, so the names "a" and "b" give
  // a body of two records. A bad organization and a bad consumer name give the same error, and the
  // first bad name stops the call before anything is sent. An empty list of names passes the
  // checks and is sent as an empty body list.
  base::Error UpdateModuleConsumers(const Ctx& ctx, const Str& org, const std::vector<std::string>& names) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    std::vector<AdminOrganizationID> body;
    for (const auto& n : names) {
      if (!validStringID(n)) return ErrInvalidOrg;
      body.push_back({n});
    }
    return send(ctx, kOrgUpdateConsumers, {org}, base::ConstRef::To(body));
  }
};

class AdminWorkspacesService final : public AdminWorkspaces, Service {
 public:
  using Service::Service;
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kWsDelete, {id}); }
  base::Result<Ptr<AdminWorkspaceList>> List(const Ctx& ctx, const AdminWorkspaceListOptions* o) override {
    return fetch<AdminWorkspaceList>(ctx, kWsList, {}, Opt(o));
  }
  base::Result<Ptr<AdminWorkspace>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<AdminWorkspace>(ctx, kWsRead, {id});
  }
};

class AdminRunsService final : public AdminRuns, Service {
 public:
  using Service::Service;
  base::Error ForceCancel(const Ctx& ctx, const Str& id, AdminRunForceCancelOptions o) override {
    // Only the comment is carried over into a fresh record, so whatever else the caller set in the
    // options does not reach the request.
    AdminRunForceCancelOptions body;
    body.Comment = o.Comment;
    return send(ctx, kRunForceCancel, {id}, base::ConstRef::To(body));
  }
  base::Result<Ptr<AdminRunsList>> List(const Ctx& ctx, const AdminRunsListOptions* o) override {
    // A bad filter is reported here and never reaches the server.
    if (auto err = ValidAdminRunsListOptions(o)) return err;
    return fetch<AdminRunsList>(ctx, kRunList, {}, Opt(o));
  }
};

class AdminUsersService final : public AdminUsers, Service {
 public:
  using Service::Service;
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kUserDelete, {id}); }
  base::Result<Ptr<AdminUser>> Disable2FA(const Ctx& ctx, const Str& id) override {
    return action(ctx, id, "disable_two_factor");
  }
  base::Result<Ptr<AdminUser>> GrantAdmin(const Ctx& ctx, const Str& id) override {
    return action(ctx, id, "grant_admin");
  }
  base::Result<Ptr<AdminUserList>> List(const Ctx& ctx, const AdminUserListOptions* o) override {
    return fetch<AdminUserList>(ctx, kUserList, {}, Opt(o));
  }
  base::Result<Ptr<AdminUser>> RevokeAdmin(const Ctx& ctx, const Str& id) override {
    return action(ctx, id, "revoke_admin");
  }
  base::Result<Ptr<AdminUser>> Suspend(const Ctx& ctx, const Str& id) override { return action(ctx, id, "suspend"); }
  base::Result<Ptr<AdminUser>> Unsuspend(const Ctx& ctx, const Str& id) override {
    return action(ctx, id, "unsuspend");
  }

 private:
  // Shared by the methods that change a user's standing. The name fills the second place of the
  // path: id "u1" with "suspend" posts to admin/users/u1/actions/suspend. The result is the user
  // record from the response.
  base::Result<Ptr<AdminUser>> action(const Ctx& ctx, const Str& id, std::string_view name) const {
    return fetch<AdminUser>(ctx, kUserAction, {id, name});
  }
};

// The facts of a catalogue's create options that its check reads.
struct CreateFacts {
  // These are worked out by the caller, because the option types of the catalogues differ in their
  // fields; the check itself then needs no template.
  bool anything, version, url, sha;
  // A reference, not a copy: the options it came from must outlive this record.
  const std::vector<ToolVersionArchitecture>& archs;
};

// An entry needs a URL, a checksum and one of two platforms, linux/amd64 or linux/arm64. The
// comparison is exact, so "Linux" or "darwin" is refused.
bool validArch(const ToolVersionArchitecture& a) {
  return !a.URL.empty() && !a.Sha.empty() && a.OS == "linux" && (a.Arch == "amd64" || a.Arch == "arm64");
}

// The order decides which error a caller sees: wholly empty options first, then a missing version,
// then the source of the download. That source is either a list of architectures or a URL together
// with its checksum. A version with a URL but no checksum and no architectures thus gives
// ErrRequiredArchsOrURLAndSha.
base::Error CheckCreate(const CreateFacts& f, const base::Error& all_empty) {
  if (!f.anything) return all_empty;
  if (!f.version) return ErrRequiredVersion;
  if (f.archs.empty()) return f.url && f.sha ? base::Error{} : ErrRequiredArchsOrURLAndSha;
  // Once architectures are listed, the top-level URL and checksum are not looked at, and a single
  // bad entry refuses the whole request.
  for (const auto& a : f.archs) {
    if (!validArch(a)) return ErrRequiredArchsOrURLAndSha;
  }
  return {};
}

// A text counts as set when it is not empty; for options to count as all
// empty, an optional text must not even be given.
bool Set(const std::string& s) { return !s.empty(); }
// An absent text and one given as empty are alike here.
bool Set(const OptText& s) { return s && !s->empty(); }
bool Given(const std::string& s) { return !s.empty(); }
// Unlike Set, this counts a text given as empty. Options holding nothing but an empty optional URL
// are therefore not "all empty", and fail for the missing version instead.
bool Given(const OptText& s) { return s.has_value(); }
// The checksum comes in separately because its field name varies between option types. Its type is
// taken from URL, so the two must be declared alike, and the overloads of Given handle both the
// plain and the optional form.
template <class O>
bool AnyGiven(const O& o, const decltype(o.URL)& sha) {
  return !o.Type.empty() || Given(o.Version) || Given(o.URL) || Given(sha) || o.Official || o.Deprecated ||
         o.DeprecatedReason || o.Enabled || o.Beta || !o.Archs.empty();
}

// One catalogue service: its paths, the error of its identifier check and
// that of all-empty create options.
template <class Iface, class Rec, class CreateOpts, class UpdateOpts, class ListRec, class ListOpts>
class ToolVersionsService final : public Iface, Service {
 public:
  // The path in `one` must contain a %s for the identifier, while `collection` has none and so
  // gets no identifier error. The all-empty error is kept by reference and must live as long as
  // the service; the factories pass named error objects.
  ToolVersionsService(Requester* c, std::string_view collection, std::string_view one, const base::Error* id_err,
                      const base::Error& all_empty)
      : Service(c),
        list_{"GET", collection},
        create_{"POST", collection},
        read_{"GET", one, {id_err}},
        update_{"PATCH", one, {id_err}},
        delete_{"DELETE", one, {id_err}},
        all_empty_(all_empty) {}
  base::Result<Ptr<Rec>> Create(const base::Context& ctx, CreateOpts o) override {
    // The facts refer to o.Archs, which is fine because o is this call's own parameter and lives
    // until it returns.
    CreateFacts f{AnyGiven(o, ShaOf(o)), Set(o.Version), Set(o.URL), Set(ShaOf(o)), o.Archs};
    if (auto err = CheckCreate(f, all_empty_)) return err;
    return fetch<Rec>(ctx, create_, {}, base::ConstRef::To(o));
  }
  base::Error Delete(const base::Context& ctx, const std::string& id) override { return send(ctx, delete_, {id}); }
  base::Result<Ptr<ListRec>> List(const base::Context& ctx, const ListOpts* o) override {
    return fetch<ListRec>(ctx, list_, {}, Opt(o));
  }
  base::Result<Ptr<Rec>> Read(const base::Context& ctx, const std::string& id) override {
    return fetch<Rec>(ctx, read_, {id});
  }
  // The rules for creation do not apply here: a change may name just a few fields, so the options
  // go out without a check in this method.
  base::Result<Ptr<Rec>> Update(const base::Context& ctx, const std::string& id, UpdateOpts o) override {
    return fetch<Rec>(ctx, update_, {id}, base::ConstRef::To(o));
  }

 private:
  // Option types spell the checksum field either Sha or SHA, and the choice is made at compile
  // time. The branch not taken is never instantiated, so the missing field does no harm. The
  // result is a reference into the options, which keeps both plain and optional texts uncopied.
  static const auto& ShaOf(const CreateOpts& o) {
    if constexpr (requires { o.Sha; }) {
      return o.Sha;
    } else {
      return o.SHA;
    }
  }
  // These are members rather than constants because the paths differ between catalogues.
  Op list_, create_, read_, update_, delete_;
  const base::Error& all_empty_;
};

// The settings: each one resource without an identifier.
template <class Rec>
class SettingService : protected Service {
 public:
  // One path serves both operations, and no identifier means no identifier errors. Service is a
  // protected base so that the derived settings can still call fetch and send for their extra
  // actions.
  SettingService(Requester* c, std::string_view path) : Service(c), read_{"GET", path}, update_{"PATCH", path} {}

 protected:
  base::Result<Ptr<Rec>> read(const base::Context& ctx) const { return fetch<Rec>(ctx, read_, {}); }
  // A template because each setting has its own options type. The body refers to the caller's
  // object, which must stay alive until the call returns.
  template <class O>
  base::Result<Ptr<Rec>> update(const base::Context& ctx, const O& o) const {
    return fetch<Rec>(ctx, update_, {}, base::ConstRef::To(o));
  }
  Op read_, update_;
};

// The settings classes share this pattern: the interface is public, the template is a private
// base, and the overrides forward to its read and update. Anything a setting needs beyond that,
// such as a check or an extra action, sits in its own class.
class GeneralSettingsService final : public GeneralSettings, SettingService<AdminGeneralSetting> {
 public:
  explicit GeneralSettingsService(Requester* c) : SettingService(c, "admin/general-settings") {}
  base::Result<Ptr<AdminGeneralSetting>> Read(const Ctx& ctx) override { return read(ctx); }
  base::Result<Ptr<AdminGeneralSetting>> Update(const Ctx& ctx, AdminGeneralSettingsUpdateOptions o) override {
    return update(ctx, o);
  }
};

constexpr Op kRevokeIdpCert{"POST", "admin/saml-settings/actions/revoke-old-certificate"};

class SAMLSettingsService final : public SAMLSettings, SettingService<AdminSAMLSetting> {
 public:
  explicit SAMLSettingsService(Requester* c) : SettingService(c, "admin/saml-settings") {}
  base::Result<Ptr<AdminSAMLSetting>> Read(const Ctx& ctx) override { return read(ctx); }
  // Goes straight to fetch because the action has its own path below the settings. It sends no
  // body and returns the settings record.
  base::Result<Ptr<AdminSAMLSetting>> RevokeIdpCert(const Ctx& ctx) override {
    return fetch<AdminSAMLSetting>(ctx, kRevokeIdpCert, {});
  }
  base::Result<Ptr<AdminSAMLSetting>> Update(const Ctx& ctx, AdminSAMLSettingsUpdateOptions o) override {
    return update(ctx, o);
  }
};

class CostEstimationSettingsService final : public CostEstimationSettings,
                                            SettingService<AdminCostEstimationSetting> {
 public:
  explicit CostEstimationSettingsService(Requester* c) : SettingService(c, "admin/cost-estimation-settings") {}
  base::Result<Ptr<AdminCostEstimationSetting>> Read(const Ctx& ctx) override { return read(ctx); }
  base::Result<Ptr<AdminCostEstimationSetting>> Update(const Ctx& ctx, AdminCostEstimationSettingOptions o) override {
    return update(ctx, o);
  }
};

class SMTPSettingsService final : public SMTPSettings, SettingService<AdminSMTPSetting> {
 public:
  explicit SMTPSettingsService(Requester* c) : SettingService(c, "admin/smtp-settings") {}
  base::Result<Ptr<AdminSMTPSetting>> Read(const Ctx& ctx) override { return read(ctx); }
  // An absent authentication type passes, as do "none", "login" and "plain". Matching is exact, so
  // "PLAIN" is refused before a request is made.
  base::Result<Ptr<AdminSMTPSetting>> Update(const Ctx& ctx, AdminSMTPSettingsUpdateOptions o) override {
    // An empty type is sent as it is; only a named one must be known.
    if (o.Auth && !o.Auth->empty() && *o.Auth != "none" && *o.Auth != "login" && *o.Auth != "plain") {
      return ErrInvalidSMTPAuth;
    }
    return update(ctx, o);
  }
};

constexpr Op kTwilioVerify{"PATCH", "admin/twilio-settings/verify"};

class TwilioSettingsService final : public TwilioSettings, SettingService<AdminTwilioSetting> {
 public:
  explicit TwilioSettingsService(Requester* c) : SettingService(c, "admin/twilio-settings") {}
  base::Result<Ptr<AdminTwilioSetting>> Read(const Ctx& ctx) override { return read(ctx); }
  base::Result<Ptr<AdminTwilioSetting>> Update(const Ctx& ctx, AdminTwilioSettingsUpdateOptions o) override {
    return update(ctx, o);
  }
  // Verification has its own path and yields only success or failure, so it uses send instead of
  // the base's update.
  base::Error Verify(const Ctx& ctx, AdminTwilioSettingsVerifyOptions o) override {
    // Presence is tested before the text is read. A number given as empty is refused just like an
    // absent one.
    if (!o.TestNumber || o.TestNumber->empty()) return ErrRequiredTestNumber;
    return send(ctx, kTwilioVerify, {}, base::ConstRef::To(o));
  }
};

class CustomizationSettingsService final : public CustomizationSettings, SettingService<AdminCustomizationSetting> {
 public:
  explicit CustomizationSettingsService(Requester* c) : SettingService(c, "admin/customization-settings") {}
  base::Result<Ptr<AdminCustomizationSetting>> Read(const Ctx& ctx) override { return read(ctx); }
  base::Result<Ptr<AdminCustomizationSetting>> Update(const Ctx& ctx,
                                                      AdminCustomizationSettingsUpdateOptions o) override {
    return update(ctx, o);
  }
};

constexpr Op kRotateKey{"POST", "admin/oidc-settings/actions/rotate-key"};
constexpr Op kTrimKey{"POST", "admin/oidc-settings/actions/trim-key"};

// Derives from Service directly, since it offers only two actions on the keys and no settings
// record to read or update.
class OIDCSettingsService final : public OIDCSettings, Service {
 public:
  using Service::Service;
  base::Error RotateKey(const Ctx& ctx) override { return send(ctx, kRotateKey, {}); }
  base::Error TrimKey(const Ctx& ctx) override { return send(ctx, kTrimKey, {}); }
};

}  // namespace

// Returns the first problem found, looking at CreatedBefore, then CreatedAfter, then the statuses.
// Null options mean no filter and are valid. It is defined outside the unnamed namespace, so code
// elsewhere can run the same check.
base::Error ValidAdminRunsListOptions(const AdminRunsListOptions* o) {
  if (o == nullptr) return {};
  // Empty means the filter is not set, so it is skipped rather than parsed. RFC 3339 wants a time
  // and an offset as well, so a bare calendar day is refused.
  if (!o->CreatedBefore.empty() && base::ParseRFC3339(o->CreatedBefore).err) {
    return base::Errorf("invalid date format for CreatedBefore: '%s', must be in RFC3339 format", o->CreatedBefore);
  }
  if (!o->CreatedAfter.empty() && base::ParseRFC3339(o->CreatedAfter).err) {
    return base::Errorf("invalid date format for CreatedAfter: '%s', must be in RFC3339 format", o->CreatedAfter);
  }
  if (!o->RunStatus.empty()) {
    // Only the whole text is trimmed: a blank after a comma is part of the
    // next status and makes it unknown.
    for (std::string_view item : base::Split(base::TrimSpace(o->RunStatus), ',')) {
      // Empty items are passed over, so a doubled or trailing comma does no harm, and a text of
      // blanks alone trims down to no filter.
      if (item.empty()) continue;
      if (std::find(std::begin(kRunStatuses), std::end(kRunStatuses), item) == std::end(kRunStatuses)) {
        return base::Errorf("invalid value \"%s\" for run status", std::string(item));
      }
    }
  }
  return {};
}

// The concrete classes cannot be named from other files, so these functions are the way to create
// them. The caller owns the returned service.
std::unique_ptr<AdminOrganizations> NewAdminOrganizationsService(Requester* c) {
  return std::make_unique<AdminOrganizationsService>(c);
}
std::unique_ptr<AdminWorkspaces> NewAdminWorkspacesService(Requester* c) {
  return std::make_unique<AdminWorkspacesService>(c);
}
std::unique_ptr<AdminRuns> NewAdminRunsService(Requester* c) { return std::make_unique<AdminRunsService>(c); }
std::unique_ptr<AdminUsers> NewAdminUsersService(Requester* c) { return std::make_unique<AdminUsersService>(c); }
// The template arguments run: interface, record, create options, update options, list, list
// options. The first error is for a bad identifier; the second, for all-empty create options, is
// forwarded by reference through make_unique, so the service refers to the named object and not to
// a temporary.
std::unique_ptr<AdminZarnithVersions> NewAdminZarnithVersionsService(Requester* c) {
  return std::make_unique<
      ToolVersionsService<AdminZarnithVersions, AdminZarnithVersion, AdminZarnithVersionCreateOptions,
                          AdminZarnithVersionUpdateOptions, AdminZarnithVersionsList, AdminZarnithVersionsListOptions>>(
      c, "admin/zarnith-versions", "admin/zarnith-versions/%s", &ErrInvalidZarnithVersionID,
      ErrRequiredZarnithVerCreateOps);
}
// Differs from the other catalogues only in its types, paths and errors; the create check is the
// same.
std::unique_ptr<AdminOPAVersions> NewAdminOPAVersionsService(Requester* c) {
  return std::make_unique<ToolVersionsService<AdminOPAVersions, AdminOPAVersion, AdminOPAVersionCreateOptions,
                                              AdminOPAVersionUpdateOptions, AdminOPAVersionsList,
                                              AdminOPAVersionsListOptions>>(
      c, "admin/opa-versions", "admin/opa-versions/%s", &ErrInvalidOPAVersionID, ErrRequiredOPAVerCreateOps);
}
std::unique_ptr<AdminVardixVersions> NewAdminVardixVersionsService(Requester* c) {
  return std::make_unique<ToolVersionsService<AdminVardixVersions, AdminVardixVersion,
                                              AdminVardixVersionCreateOptions, AdminVardixVersionUpdateOptions,
                                              AdminVardixVersionsList, AdminVardixVersionsListOptions>>(
      c, "admin/vardix-versions", "admin/vardix-versions/%s", &ErrInvalidVardixVersionID,
      ErrRequiredVardixVerCreateOps);
}
std::unique_ptr<GeneralSettings> NewGeneralSettingsService(Requester* c) {
  return std::make_unique<GeneralSettingsService>(c);
}
std::unique_ptr<SAMLSettings> NewSAMLSettingsService(Requester* c) { return std::make_unique<SAMLSettingsService>(c); }
std::unique_ptr<CostEstimationSettings> NewCostEstimationSettingsService(Requester* c) {
  return std::make_unique<CostEstimationSettingsService>(c);
}
std::unique_ptr<SMTPSettings> NewSMTPSettingsService(Requester* c) { return std::make_unique<SMTPSettingsService>(c); }
std::unique_ptr<TwilioSettings> NewTwilioSettingsService(Requester* c) {
  return std::make_unique<TwilioSettingsService>(c);
}
std::unique_ptr<CustomizationSettings> NewCustomizationSettingsService(Requester* c) {
  return std::make_unique<CustomizationSettingsService>(c);
}
std::unique_ptr<OIDCSettings> NewOIDCSettingsService(Requester* c) { return std::make_unique<OIDCSettingsService>(c); }

}  // namespace zne
