/*
 * Turns operations on organizations into HTTP requests. Each operation has a constant Op with its
 * method, path pattern and the error for its path argument; the methods hand it to the inherited
 * fetch when a typed record comes back, or to send when only an error does. Organization reads
 * pass through ReadWithOptions, which also derives the older retention policy field from the newer
 * choice record. Apart from Create, the methods here make no checks of their own on their options.
 */
#include "libs/zne/organizations.h"

#include "libs/zne/errors.h"
#include "libs/zne/internal.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {

// Narrows the newer choice record to the older policy record. For example, a delete-older form
// with ID "p1" and 30 days becomes a new DataRetentionPolicy with the same ID and 30 days.
Ptr<DataRetentionPolicy> ConvertToLegacyStruct(const Ptr<DataRetentionPolicyChoice>& choice) {
  if (!choice) return nullptr;
  // The older form wins if it is present, and is returned as it is; only the delete-older form
  // needs a new object.
  if (choice->DataRetentionPolicy) return choice->DataRetentionPolicy;
  if (const auto& d = choice->DataRetentionPolicyDeleteOlder) {
    auto legacy = std::make_shared<DataRetentionPolicy>();
    legacy->ID = d->ID;
    legacy->DeleteOlderThanNDays = d->DeleteOlderThanNDays;
    return legacy;
  }
  // A choice with neither form set also gives null, so a null result does not prove that the
  // choice itself was absent.
  return nullptr;
}

namespace {

// The error listed for the single %s in the paths below. Operations on the whole collection have
// no placeholder and list none.
const base::Error* const kOrg = &ErrInvalidOrg;

constexpr Op kCreate{"POST", "organizations"};
constexpr Op kDelete{"DELETE", "organizations/%s", {kOrg}};
constexpr Op kList{"GET", "organizations"};
constexpr Op kRead{"GET", "organizations/%s", {kOrg}};
constexpr Op kReadCapacity{"GET", "organizations/%s/capacity", {kOrg}};
constexpr Op kReadEntitlements{"GET", "organizations/%s/entitlement-set", {kOrg}};
constexpr Op kReadRunQueue{"GET", "organizations/%s/runs/queue", {kOrg}};
constexpr Op kUpdate{"PATCH", "organizations/%s", {kOrg}};
// The four policy operations share one path and differ only in the HTTP method, so a change of
// path has to be made in all four.
constexpr Op kPolicyGet{"GET", "organizations/%s/relationships/data-retention-policy", {kOrg}};
constexpr Op kPolicyDelete{"DELETE", "organizations/%s/relationships/data-retention-policy", {kOrg}};
constexpr Op kPolicyPatch{"PATCH", "organizations/%s/relationships/data-retention-policy", {kOrg}};
constexpr Op kPolicyPost{"POST", "organizations/%s/relationships/data-retention-policy", {kOrg}};

// Service is a private base, so callers holding the class see only the Organizations operations.
class OrganizationsService final : public Organizations, Service {
 public:
  using Service::Service;
  using Ctx = base::Context;
  using Str = std::string;

  // The checks run in order and the first failure returns before a request is made. A missing and
  // an empty name give the same error, and the email is tested only for presence.
  base::Result<Ptr<Organization>> Create(const Ctx& ctx, const OrganizationCreateOptions& o) override {
    if (!o.Name || o.Name->empty()) return ErrRequiredName;
    if (!validStringID(*o.Name)) return ErrInvalidName;
    if (!o.Email || o.Email->empty()) return ErrRequiredEmail;
    return fetch<Organization>(ctx, kCreate, {}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& name) override { return send(ctx, kDelete, {name}); }
  base::Error DeleteDataRetentionPolicy(const Ctx& ctx, const Str& name) override {
    return send(ctx, kPolicyDelete, {name});
  }
  base::Result<Ptr<OrganizationList>> List(const Ctx& ctx, const OrganizationListOptions* o) override {
    return fetch<OrganizationList>(ctx, kList, {}, Opt(o));
  }
  // Goes through ReadWithOptions with default options, so the older policy field is filled here
  // too.
  base::Result<Ptr<Organization>> Read(const Ctx& ctx, const Str& name) override {
    return ReadWithOptions(ctx, name, {});
  }
  base::Result<Ptr<Capacity>> ReadCapacity(const Ctx& ctx, const Str& name) override {
    return fetch<Capacity>(ctx, kReadCapacity, {name});
  }
  base::Result<Ptr<DataRetentionPolicy>> ReadDataRetentionPolicy(const Ctx& ctx, const Str& name) override {
    return ReadLegacyPolicy(ctx, kPolicyGet, name);
  }
  // Takes two steps: the organization is read first, and the choice found in it goes to
  // ReadPolicyChoice with the policy operation. An error from the first step ends the call.
  base::Result<Ptr<DataRetentionPolicyChoice>> ReadDataRetentionPolicyChoice(const Ctx& ctx,
                                                                             const Str& name) override {
    auto [org, err] = ReadWithOptions(ctx, name, {});
    if (err) return err;
    return ReadPolicyChoice(ctx, kPolicyGet, name, org->DataRetentionPolicyChoice);
  }
  base::Result<Ptr<Entitlements>> ReadEntitlements(const Ctx& ctx, const Str& name) override {
    return fetch<Entitlements>(ctx, kReadEntitlements, {name});
  }
  base::Result<Ptr<RunQueue>> ReadRunQueue(const Ctx& ctx, const Str& name, const ReadRunQueueOptions& o) override {
    return fetch<RunQueue>(ctx, kReadRunQueue, {name}, base::ConstRef::To(o));
  }
  base::Result<Ptr<Organization>> ReadWithOptions(const Ctx& ctx, const Str& name,
                                                  const OrganizationReadOptions& o) override {
    auto r = fetch<Organization>(ctx, kRead, {name}, base::ConstRef::To(o));
    // Runs only when there is a record to fill; a failed fetch passes through unchanged. The field
    // is replaced in any case, with null if the choice does not convert.
    if (r.value) r.value->DataRetentionPolicy = ConvertToLegacyStruct(r.value->DataRetentionPolicyChoice);
    return r;
  }
  // The older form is set with PATCH, while the two newer setters below use POST on the same path.
  base::Result<Ptr<DataRetentionPolicy>> SetDataRetentionPolicy(const Ctx& ctx, const Str& name,
                                                                const DataRetentionPolicySetOptions& o) override {
    return fetch<DataRetentionPolicy>(ctx, kPolicyPatch, {name}, base::ConstRef::To(o));
  }
  base::Result<Ptr<DataRetentionPolicyDeleteOlder>> SetDataRetentionPolicyDeleteOlder(
      const Ctx& ctx, const Str& name, const DataRetentionPolicyDeleteOlderSetOptions& o) override {
    return fetch<DataRetentionPolicyDeleteOlder>(ctx, kPolicyPost, {name}, base::ConstRef::To(o));
  }
  base::Result<Ptr<DataRetentionPolicyDontDelete>> SetDataRetentionPolicyDontDelete(
      const Ctx& ctx, const Str& name, const DataRetentionPolicyDontDeleteSetOptions& o) override {
    return fetch<DataRetentionPolicyDontDelete>(ctx, kPolicyPost, {name}, base::ConstRef::To(o));
  }
  base::Result<Ptr<Organization>> Update(const Ctx& ctx, const Str& name,
                                         const OrganizationUpdateOptions& o) override {
    return fetch<Organization>(ctx, kUpdate, {name}, base::ConstRef::To(o));
  }
};

}  // namespace

// The service makes its requests through c, so c has to stay usable for as long as the service is.
std::unique_ptr<Organizations> NewOrganizationsService(Requester* c) {
  return std::make_unique<OrganizationsService>(c);
}

}  // namespace zne
