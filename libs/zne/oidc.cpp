/*
 * Serves the OIDC configurations of four kinds and the customer-held key families over HTTP. One
 * template, OIDCService, implements the four OIDC families; its parameters supply the interface,
 * the record, the option types and the checks to run. The HYOK classes are written out one by one,
 * as their calls differ. In each class a method chooses an Op from the tables and passes it to
 * fetch for a record or to send for a bare error. Where options are checked, that happens before
 * the request.
 */
#include "libs/zne/oidc.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/stack_records.h"

namespace zne {
namespace {

// One error per kind of id. An Op lists the error that belongs to the id in its path, so callers
// can tell a bad organization from a bad configuration id.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kOIDC = &ErrInvalidOIDCConfigID;
const base::Error* const kHYOK = &ErrInvalidHYOKConfigID;
const base::Error* const kKeyVersion = &ErrInvalidHYOKCustomerKeyVersionID;

// These four paths serve all the OIDC kinds and do not name one. The record type given to fetch is
// what sets the families apart on a read.
constexpr Op kOIDCCreate{"POST", "organizations/%s/oidc-configurations", {kOrg}};
constexpr Op kOIDCDelete{"DELETE", "oidc-configurations/%s", {kOIDC}};
// The read sends its id unchecked (escaped); the service answers for it.
constexpr Op kOIDCRead{"GET", "oidc-configurations/%s"};
constexpr Op kOIDCUpdate{"PATCH", "oidc-configurations/%s", {kOIDC}};

// A configuration is created and listed under its organization, then addressed by its own id.
constexpr Op kHYOKCreate{"POST", "organizations/%s/hyok-configurations", {kOrg}};
constexpr Op kHYOKDelete{"DELETE", "hyok-configurations/%s", {kHYOK}};
constexpr Op kHYOKList{"GET", "organizations/%s/hyok-configurations", {kOrg}};
constexpr Op kHYOKRead{"GET", "hyok-configurations/%s", {kHYOK}};
// Actions are POSTs to a sub-path of the configuration. Revoke and Test pass no body with them.
constexpr Op kHYOKRevoke{"POST", "hyok-configurations/%s/actions/revoke", {kHYOK}};
constexpr Op kHYOKTest{"POST", "hyok-configurations/%s/actions/test", {kHYOK}};
constexpr Op kHYOKUpdate{"PATCH", "hyok-configurations/%s", {kHYOK}};

constexpr Op kKeyVersionDelete{"DELETE", "hyok-customer-key-versions/%s", {kKeyVersion}};
// Versions are listed under a configuration, so the id slot takes a configuration id and carries
// kHYOK; the other three version paths take a version id.
constexpr Op kKeyVersionList{"GET", "hyok-configurations/%s/hyok-customer-key-versions", {kHYOK}};
constexpr Op kKeyVersionRead{"GET", "hyok-customer-key-versions/%s", {kKeyVersion}};
constexpr Op kKeyVersionRevoke{"POST", "hyok-customer-key-versions/%s/actions/revoke", {kKeyVersion}};

constexpr Op kDataKeyRead{"GET", "hyok-encrypted-data-keys/%s", {&ErrInvalidHYOKEncryptedDataKeyID}};

// The families' own option checks.
base::Error CheckAWS(const AWSOIDCConfigurationCreateOptions& o) {
  // Also serves as the AWS update check. A default-constructed Error means no error, which is what
  // the callers' if tests rely on.
  return o.RoleARN.empty() ? ErrRequiredRoleARN : base::Error();
}
// Stops at the first empty field: with ClientID set and the other two empty, the result is
// ErrRequiredSubscriptionID.
base::Error CheckAzure(const AzureOIDCConfigurationCreateOptions& o) {
  if (o.ClientID.empty()) return ErrRequiredClientID;
  if (o.SubscriptionID.empty()) return ErrRequiredSubscriptionID;
  if (o.TenantID.empty()) return ErrRequiredTenantID;
  return {};
}
// All three texts are needed on create. Updates of this kind go through NoCheck, so a change may
// leave some of them out.
base::Error CheckGCP(const GCPOIDCConfigurationCreateOptions& o) {
  if (o.ServiceAccountEmail.empty()) return ErrRequiredServiceAccountEmail;
  if (o.ProjectNumber.empty()) return ErrRequiredProjectNumber;
  if (o.WorkloadProviderName.empty()) return ErrRequiredWorkloadProviderName;
  return {};
}
// Address is tested before RoleName, so a wholly empty record reports the address.
base::Error CheckBrymm(const BrymmOIDCConfigurationCreateOptions& o) {
  if (o.Address.empty()) return ErrRequiredBrymmAddress;
  if (o.RoleName.empty()) return ErrRequiredRoleName;
  return {};
}
// Fills the CheckUpdate slot for kinds whose updates have no required field; being a template, it
// matches any options type.
template <class T>
base::Error NoCheck(const T&) {
  return {};
}

// CheckCreate and CheckUpdate are function pointers fixed at compile time and must match C and U
// exactly. Passing CheckAWS for both therefore works because the AWS create and update options are
// one type. Ctx and Str are declared again in the class because names from the dependent base
// Family are not found by plain lookup.
template <class Family, class Record, class C, class U, base::Error (*CheckCreate)(const C&),
          base::Error (*CheckUpdate)(const U&)>
class OIDCService final : public Family, Service {
 public:
  using Service::Service;
  using Ctx = base::Context;
  using Str = std::string;
  base::Result<Ptr<Record>> Create(const Ctx& ctx, const Str& org, const C& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    // CheckCreate is the template argument here, for example CheckGCP in GCPService. It runs after
    // the organization test, so a bad organization is reported first.
    if (auto err = CheckCreate(o)) return err;
    return fetch<Record>(ctx, kOIDCCreate, {org}, base::ConstRef::To(o));
  }
  // The path is the same for the four families, so the request does not say which kind the id is
  // expected to be.
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kOIDCDelete, {id}); }
  base::Result<Ptr<Record>> Read(const Ctx& ctx, const Str& id) override { return fetch<Record>(ctx, kOIDCRead, {id}); }
  base::Result<Ptr<Record>> Update(const Ctx& ctx, const Str& id, const U& o) override {
    // Tested by hand although kOIDCUpdate names the same error, so that a bad id is reported ahead
    // of an option error.
    if (!validStringID(id)) return ErrInvalidOIDCConfigID;
    if (auto err = CheckUpdate(o)) return err;
    return fetch<Record>(ctx, kOIDCUpdate, {id}, base::ConstRef::To(o));
  }
};

using AWSService = OIDCService<AWSOIDCConfigurations, AWSOIDCConfiguration, AWSOIDCConfigurationCreateOptions,
                               AWSOIDCConfigurationUpdateOptions, CheckAWS, CheckAWS>;
using AzureService =
    OIDCService<AzureOIDCConfigurations, AzureOIDCConfiguration, AzureOIDCConfigurationCreateOptions,
                AzureOIDCConfigurationUpdateOptions, CheckAzure, NoCheck<AzureOIDCConfigurationUpdateOptions>>;
using GCPService = OIDCService<GCPOIDCConfigurations, GCPOIDCConfiguration, GCPOIDCConfigurationCreateOptions,
                               GCPOIDCConfigurationUpdateOptions, CheckGCP, NoCheck<GCPOIDCConfigurationUpdateOptions>>;
using BrymmService =
    OIDCService<BrymmOIDCConfigurations, BrymmOIDCConfiguration, BrymmOIDCConfigurationCreateOptions,
                BrymmOIDCConfigurationUpdateOptions, CheckBrymm, NoCheck<BrymmOIDCConfigurationUpdateOptions>>;

// The key management options that the chosen OIDC configuration needs; a
// choice holding several kinds must satisfy each of them.
base::Error CheckHYOKCreate(const HYOKConfigurationsCreateOptions& o) {
  // The four general requirements come first and apply whatever kind of OIDC configuration is
  // chosen.
  if (o.KEKID.empty()) return ErrRequiredKEKID;
  if (o.Name.empty()) return ErrRequiredName;
  // Must stay ahead of the kind tests below, which dereference OIDCConfiguration.
  if (!o.OIDCConfiguration) return ErrRequiredOIDCConfiguration;
  if (!o.AgentPool) return ErrRequiredAgentPool;
  // AWS needs a key region. With KMSOptions set but KeyRegion empty, the result is
  // ErrRequiredKMSOptionsKeyRegion.
  if (o.OIDCConfiguration->AWSOIDCConfiguration) {
    if (!o.KMSOptions) return ErrRequiredKMSOptions;
    if (o.KMSOptions->KeyRegion.empty()) return ErrRequiredKMSOptionsKeyRegion;
  }
  // A separate if, not an else: a choice with both AWS and GCP set must give KeyRegion,
  // KeyLocation and KeyRingID. A choice with neither passes without KMSOptions.
  if (o.OIDCConfiguration->GCPOIDCConfiguration) {
    if (!o.KMSOptions) return ErrRequiredKMSOptions;
    if (o.KMSOptions->KeyLocation.empty()) return ErrRequiredKMSOptionsKeyLocation;
    if (o.KMSOptions->KeyRingID.empty()) return ErrRequiredKMSOptionsKeyRingID;
  }
  return {};
}

// Ctx and Str come from the HYOKConfigurations base, which is not a dependent type here, so they
// need no second declaration.
class HYOKConfigurationsService final : public HYOKConfigurations, Service {
 public:
  using Service::Service;
  base::Result<Ptr<HYOKConfiguration>> Create(const Ctx& ctx, const Str& org,
                                              const HYOKConfigurationsCreateOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (auto err = CheckHYOKCreate(o)) return err;
    return fetch<HYOKConfiguration>(ctx, kHYOKCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kHYOKDelete, {id}); }
  base::Result<Ptr<HYOKConfigurationsList>> List(const Ctx& ctx, const Str& org,
                                                 const HYOKConfigurationsListOptions* o) override {
    return fetch<HYOKConfigurationsList>(ctx, kHYOKList, {org}, Opt(o));
  }
  // Unlike the OIDC read, this one takes options and has an id error in its Op.
  base::Result<Ptr<HYOKConfiguration>> Read(const Ctx& ctx, const Str& id,
                                            const HYOKConfigurationsReadOptions* o) override {
    return fetch<HYOKConfiguration>(ctx, kHYOKRead, {id}, Opt(o));
  }
  // Revoke and Test return an error alone; a caller who needs the resulting state has to call
  // Read.
  base::Error Revoke(const Ctx& ctx, const Str& id) override { return send(ctx, kHYOKRevoke, {id}); }
  base::Error Test(const Ctx& ctx, const Str& id) override { return send(ctx, kHYOKTest, {id}); }
  // Options go out without the checks that Create makes, so a partial change is accepted here.
  base::Result<Ptr<HYOKConfiguration>> Update(const Ctx& ctx, const Str& id,
                                              const HYOKConfigurationsUpdateOptions& o) override {
    return fetch<HYOKConfiguration>(ctx, kHYOKUpdate, {id}, base::ConstRef::To(o));
  }
};

// Has no create or update call: versions can be listed, read, revoked and deleted.
class HYOKCustomerKeyVersionsService final : public HYOKCustomerKeyVersions, Service {
 public:
  using Service::Service;
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kKeyVersionDelete, {id}); }
  // cfg is a HYOK configuration id, whereas the sibling methods take a key version id.
  base::Result<Ptr<HYOKCustomerKeyVersionList>> List(const Ctx& ctx, const Str& cfg,
                                                     const HYOKCustomerKeyVersionListOptions* o) override {
    return fetch<HYOKCustomerKeyVersionList>(ctx, kKeyVersionList, {cfg}, Opt(o));
  }
  base::Result<Ptr<HYOKCustomerKeyVersion>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<HYOKCustomerKeyVersion>(ctx, kKeyVersionRead, {id});
  }
  base::Error Revoke(const Ctx& ctx, const Str& id) override { return send(ctx, kKeyVersionRevoke, {id}); }
};

// Context and string types are spelled out because the HYOKEncryptedDataKeys base declares no
// aliases for them.
class HYOKEncryptedDataKeysService final : public HYOKEncryptedDataKeys, Service {
 public:
  using Service::Service;
  base::Result<Ptr<HYOKEncryptedDataKey>> Read(const base::Context& ctx, const std::string& id) override {
    return fetch<HYOKEncryptedDataKey>(ctx, kDataKeyRead, {id});
  }
};

}  // namespace

// Callers see the abstract family alone, since AWSService is an alias local to this source file.
// Ownership moves to the caller.
std::unique_ptr<AWSOIDCConfigurations> NewAWSOIDCConfigurationsService(Requester* c) {
  return std::make_unique<AWSService>(c);
}
std::unique_ptr<AzureOIDCConfigurations> NewAzureOIDCConfigurationsService(Requester* c) {
  return std::make_unique<AzureService>(c);
}
std::unique_ptr<GCPOIDCConfigurations> NewGCPOIDCConfigurationsService(Requester* c) {
  return std::make_unique<GCPService>(c);
}
std::unique_ptr<BrymmOIDCConfigurations> NewBrymmOIDCConfigurationsService(Requester* c) {
  return std::make_unique<BrymmService>(c);
}
// The three HYOK services may share one Requester with the OIDC ones; each factory just takes the
// pointer it is given.
std::unique_ptr<HYOKConfigurations> NewHYOKConfigurationsService(Requester* c) {
  return std::make_unique<HYOKConfigurationsService>(c);
}
std::unique_ptr<HYOKCustomerKeyVersions> NewHYOKCustomerKeyVersionsService(Requester* c) {
  return std::make_unique<HYOKCustomerKeyVersionsService>(c);
}
std::unique_ptr<HYOKEncryptedDataKeys> NewHYOKEncryptedDataKeysService(Requester* c) {
  return std::make_unique<HYOKEncryptedDataKeysService>(c);
}

}  // namespace zne
