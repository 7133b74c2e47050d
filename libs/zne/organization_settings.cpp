/*
 * Turns calls on organization memberships, tags, tokens and audit configurations into HTTP
 * requests, each described by a constant op holding a verb, a path template and the error for its
 * one path argument. A method may first check its arguments, then hands the op, the path value and
 * any options to the fetch or send helpers inherited from Service. Fetch calls give back a record
 * or list, send calls just an error. The tag changes first build a list document from plain ids,
 * and the audit test decodes its answer itself. Callers get the services through the factories at
 * the end, as interfaces.
 */
#include "libs/zne/organization_settings.h"

#include "libs/base/core/format.h"
#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// The ops hold the addresses of these errors, so building an op reads no Error object.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kMember = &ErrInvalidMembershipIDValue;
const base::Error* const kTag = &ErrInvalidTagID;

// Create and list go through the organization, while delete and read need just the membership's
// own id, hence the two different errors.
constexpr Op kMemberCreate{"POST", "organizations/%s/organization-memberships", {kOrg}};
constexpr Op kMemberDelete{"DELETE", "organization-memberships/%s", {kMember}};
constexpr Op kMemberList{"GET", "organizations/%s/organization-memberships", {kOrg}};
constexpr Op kMemberRead{"GET", "organization-memberships/%s", {kMember}};

constexpr Op kTagAddWorkspaces{"POST", "tags/%s/relationships/workspaces", {kTag}};
// The path names the organization and not a tag: the ids to delete travel in the body, so one
// request can delete several tags.
constexpr Op kTagDelete{"DELETE", "organizations/%s/tags", {kOrg}};
constexpr Op kTagList{"GET", "organizations/%s/tags", {kOrg}};

constexpr Op kTokenCreate{"POST", "organizations/%s/authentication-token", {kOrg}};
constexpr Op kTokenDelete{"DELETE", "organizations/%s/authentication-token", {kOrg}};
constexpr Op kTokenRead{"GET", "organizations/%s/authentication-token", {kOrg}};

constexpr Op kAuditRead{"GET", "organizations/%s/audit-configuration", {kOrg}};
constexpr Op kAuditTest{"POST", "organizations/%s/audit-configuration/test", {kOrg}};
constexpr Op kAuditUpdate{"PATCH", "organizations/%s/audit-configuration", {kOrg}};

// The elements of the two tag changes' list documents.
struct tagID {
  // The two records differ just in the resource type of their tag, "tags" or "workspaces". That
  // type is written beside each id in the document, so one record can't serve both changes.
  std::string ID;
  ZN_FIELDS(tagID, ZN_FIELD(ID, R"(jsonapi:"primary,tags")"))
};
struct workspaceID {
  std::string ID;
  ZN_FIELDS(workspaceID, ZN_FIELD(ID, R"(jsonapi:"primary,workspaces")"))
};

// The list document of `ids`, after the checks that every tag change makes.
template <class T>
base::Result<PtrList<T>> IDDocument(const std::vector<std::string>& ids, const base::Error& none) {
  // An empty list gives the caller's own error, so no request goes out with nothing to change.
  if (ids.empty()) return none;
  PtrList<T> out;
  for (const auto& id : ids) {
    // The first bad id ends the whole change. With three ids and the second invalid, the first is
    // already in the list, the error quotes the second, the third is not looked at and nothing is
    // sent.
    if (!validStringID(id)) return base::Errorf("%s is not a valid id value", id);
    // T{id} fills the record's first member, so a type used here must begin with its id. Order and
    // duplicates are kept as given.
    out.push_back(std::make_shared<T>(T{id}));
  }
  return out;
}

// Service is a private base, so its request helpers stay out of reach of callers, who see the
// interface alone.
class OrganizationMembershipsService final : public OrganizationMemberships, Service {
 public:
  using Service::Service;
  base::Result<Ptr<OrganizationMembership>> Create(const Ctx& ctx, const Str& org,
                                                   const OrganizationMembershipCreateOptions& o) override {
    // The organization is checked first, so a call with both a bad organization and no email
    // reports the organization.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (!o.Email) return ErrRequiredEmail;  // an empty address is the service's to judge
    return fetch<OrganizationMembership>(ctx, kMemberCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kMemberDelete, {id}); }
  base::Result<Ptr<OrganizationMembershipList>> List(const Ctx& ctx, const Str& org,
                                                     const OrganizationMembershipListOptions* o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    // Null options are allowed and skip the email checks, as does an empty Emails list. Otherwise
    // the first invalid address ends the call before any request.
    if (o != nullptr) {
      for (const auto& e : o->Emails) {
        if (!validEmail(e)) return ErrInvalidEmail;
      }
    }
    // The pointer may still be null here, so it goes through Opt rather than being dereferenced
    // for ConstRef::To.
    return fetch<OrganizationMembershipList>(ctx, kMemberList, {org}, Opt(o));
  }
  base::Result<Ptr<OrganizationMembership>> Read(const Ctx& ctx, const Str& id) override {
    return ReadWithOptions(ctx, id, {});
  }
  base::Result<Ptr<OrganizationMembership>> ReadWithOptions(const Ctx& ctx, const Str& id,
                                                            const OrganizationMembershipReadOptions& o) override {
    return fetch<OrganizationMembership>(ctx, kMemberRead, {id}, base::ConstRef::To(o));
  }
};

class OrganizationTagsService final : public OrganizationTags, Service {
 public:
  using Service::Service;
  base::Error AddWorkspaces(const Ctx& ctx, const Str& tag, const AddWorkspacesToTagOptions& o) override {
    if (!validStringID(tag)) return ErrInvalidTagID;
    // The document is built before the request, and doc may be used only once err has been tested.
    auto [doc, err] = IDDocument<workspaceID>(o.WorkspaceIDs, ErrRequiredTagWorkspaceID);
    if (err) return err;
    return send(ctx, kTagAddWorkspaces, {tag}, base::ConstRef::To(doc));
  }
  base::Error Delete(const Ctx& ctx, const Str& org, const OrganizationTagsDeleteOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    auto [doc, err] = IDDocument<tagID>(o.IDs, ErrRequiredTagID);
    if (err) return err;
    return send(ctx, kTagDelete, {org}, base::ConstRef::To(doc));
  }
  base::Result<Ptr<OrganizationTagsList>> List(const Ctx& ctx, const Str& org,
                                               const OrganizationTagsListOptions* o) override {
    return fetch<OrganizationTagsList>(ctx, kTagList, {org}, Opt(o));
  }
};

// The short forms call their WithOptions forms with default options, so a check added to the
// latter covers both.
class OrganizationTokensService final : public OrganizationTokens, Service {
 public:
  using Service::Service;
  base::Result<Ptr<OrganizationToken>> Create(const Ctx& ctx, const Str& org) override {
    return CreateWithOptions(ctx, org, {});
  }
  // A POST takes no query from its body record, so the token type travels
  // as extra parameters; the expiry is the body's only member.
  base::Result<Ptr<OrganizationToken>> CreateWithOptions(const Ctx& ctx, const Str& org,
                                                         const OrganizationTokenCreateOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    // The same options are used twice: here for the query values, then as the request body. Extra
    // is passed by address and must live until fetch returns.
    auto [extra, qerr] = QueryValuesOf(base::ConstRef::To(o));
    if (qerr) return qerr;
    return fetch<OrganizationToken>(ctx, kTokenCreate, {org}, base::ConstRef::To(o), &extra);
  }
  base::Error Delete(const Ctx& ctx, const Str& org) override { return DeleteWithOptions(ctx, org, {}); }
  base::Error DeleteWithOptions(const Ctx& ctx, const Str& org, const OrganizationTokenDeleteOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    auto [extra, qerr] = QueryValuesOf(base::ConstRef::To(o));
    if (qerr) return qerr;
    // The empty braces leave the body out, so the options reach the service through the extra
    // parameters alone.
    return send(ctx, kTokenDelete, {org}, {}, &extra);
  }
  base::Result<Ptr<OrganizationToken>> Read(const Ctx& ctx, const Str& org) override {
    return ReadWithOptions(ctx, org, {});
  }
  base::Result<Ptr<OrganizationToken>> ReadWithOptions(const Ctx& ctx, const Str& org,
                                                       const OrganizationTokenReadOptions& o) override {
    // Unlike create and delete, a read passes its options once and needs no extra parameters.
    return fetch<OrganizationToken>(ctx, kTokenRead, {org}, base::ConstRef::To(o));
  }
};

class OrganizationAuditConfigurationsService final : public OrganizationAuditConfigurations, Service {
 public:
  using Service::Service;
  base::Result<Ptr<OrganizationAuditConfiguration>> Read(const Ctx& ctx, const Str& org) override {
    return fetch<OrganizationAuditConfiguration>(ctx, kAuditRead, {org});
  }
  // The test answers in plain JSON.
  base::Result<Ptr<OrganizationAuditConfigurationTest>> Test(const Ctx& ctx, const Str& org) override {
    // The request is built and run in two steps because fetch is not used for this answer. If
    // either step fails its error is returned, and a partly filled result is dropped with its
    // shared pointer.
    auto [req, err] = request(kAuditTest, {org});
    if (err) return err;
    auto out = std::make_shared<OrganizationAuditConfigurationTest>();
    if (auto derr = req.DoJSON(ctx, out.get())) return derr;
    return out;
  }
  base::Result<Ptr<OrganizationAuditConfiguration>> Update(const Ctx& ctx, const Str& org,
                                                           const OrganizationAuditConfigurationOptions& o) override {
    return fetch<OrganizationAuditConfiguration>(ctx, kAuditUpdate, {org}, base::ConstRef::To(o));
  }
};

}  // namespace

// The caller owns the service but not the requester, which is handed on as a raw pointer with no
// null check here. The service is destroyed through its interface type, so that interface needs a
// virtual destructor. The same holds for the factories below.
std::unique_ptr<OrganizationMemberships> NewOrganizationMembershipsService(Requester* c) {
  return std::make_unique<OrganizationMembershipsService>(c);
}
std::unique_ptr<OrganizationTags> NewOrganizationTagsService(Requester* c) {
  return std::make_unique<OrganizationTagsService>(c);
}
std::unique_ptr<OrganizationTokens> NewOrganizationTokensService(Requester* c) {
  return std::make_unique<OrganizationTokensService>(c);
}
std::unique_ptr<OrganizationAuditConfigurations> NewOrganizationAuditConfigurationsService(Requester* c) {
  return std::make_unique<OrganizationAuditConfigurationsService>(c);
}

}  // namespace zne
