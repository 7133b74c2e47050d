/*
 * Turns calls on the audit trail, address range and reserved tag key interfaces into HTTP requests
 * made through the Requester given at construction. A table of Op values holds the verb and path
 * of each call. The tag key calls hand their Op to the shared fetch and send helpers, while the
 * other two families build the request themselves because they touch its headers before it goes
 * out.
 */
#include "libs/zne/audit_trails.h"

#include "libs/base/json/json.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// The table entries point to these shared error values, one for each %s in their path.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kKey = &ErrInvalidReservedTagKeyID;

// Absolute paths: they replace whatever base path the client has.
constexpr Op kAuditTrailList{"GET", "/api/v2/organization/audit-trail"};
constexpr Op kIPRangesRead{"GET", "/api/meta/ip-ranges"};

// Creating and listing go through the organization, deleting and updating through the key's ID
// alone. The IDs a call passes must match the %s marks in number and order.
constexpr Op kKeyCreate{"POST", "organizations/%s/reserved-tag-keys", {kOrg}};
constexpr Op kKeyDelete{"DELETE", "reserved-tag-keys/%s", {kKey}};
constexpr Op kKeyList{"GET", "organizations/%s/reserved-tag-keys", {kOrg}};
constexpr Op kKeyUpdate{"PATCH", "reserved-tag-keys/%s", {kKey}};

class AuditTrailsService final : public AuditTrails, Service {
 public:
  using Service::Service;
  // The audit trail endpoint takes only the user agent, the token and the
  // content type: none of the client's configured headers and no Accept.
  base::Result<Ptr<AuditTrailList>> List(const base::Context& ctx, const AuditTrailListOptions* o) override {
    auto [req, err] = request(kAuditTrailList, {}, Opt(o));
    if (err) return err;
    // Read before the map is cleared; afterwards there would be no token left to put back.
    std::string auth = req.Header().Get("Authorization");
    req.Header().map().clear();
    req.Header().Set("User-Agent", client_->DefaultUserAgent());
    req.Header().Set("Authorization", auth);
    req.Header().Set("Content-Type", "application/json");
    std::string body;
    // Do hands over the raw text, which is decoded below as plain JSON, not as a JSON:API
    // document.
    if (auto derr = req.Do(ctx, &body)) return derr;
    auto out = std::make_shared<AuditTrailList>();
    if (auto jerr = base::json::Unmarshal(body, base::Ref::To(*out))) return jerr;
    return out;
  }
};

class IPRangesService final : public IPRanges, Service {
 public:
  using Service::Service;
  base::Result<Ptr<IPRange>> Read(const base::Context& ctx, const std::string& since) override {
    auto [req, err] = request(kIPRangesRead, {});
    if (err) return err;
    if (!since.empty()) req.Header().Set("If-Modified-Since", since);
    auto out = std::make_shared<IPRange>();
    // On a 304 DoJSON leaves the model as it is, so the record made just above goes back still
    // empty.
    if (auto derr = req.DoJSON(ctx, out.get())) return derr;
    return out;
  }
};

class ReservedTagKeysService final : public ReservedTagKeys, Service {
 public:
  using Service::Service;
  base::Result<Ptr<ReservedTagKey>> Create(const Ctx& ctx, const Str& org,
                                           const ReservedTagKeyCreateOptions& o) override {
    // The organization is checked before the key, so a call with both wrong gets ErrInvalidOrg.
    // Neither failure builds a request.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (o.Key.empty()) return ErrRequiredKey;
    return fetch<ReservedTagKey>(ctx, kKeyCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kKeyDelete, {id}); }
  base::Result<Ptr<ReservedTagKeyList>> List(const Ctx& ctx, const Str& org,
                                             const ReservedTagKeyListOptions* o) override {
    return fetch<ReservedTagKeyList>(ctx, kKeyList, {org}, Opt(o));
  }
  base::Result<Ptr<ReservedTagKey>> Update(const Ctx& ctx, const Str& id,
                                           const ReservedTagKeyUpdateOptions& o) override {
    return fetch<ReservedTagKey>(ctx, kKeyUpdate, {id}, base::ConstRef::To(o));
  }
};

}  // namespace

// NewClient passes the address of a client it goes on owning, so a service does not own `c` and
// must not be used after it is gone.
std::unique_ptr<AuditTrails> NewAuditTrailsService(Requester* c) { return std::make_unique<AuditTrailsService>(c); }
std::unique_ptr<IPRanges> NewIPRangesService(Requester* c) { return std::make_unique<IPRangesService>(c); }
std::unique_ptr<ReservedTagKeys> NewReservedTagKeysService(Requester* c) {
  return std::make_unique<ReservedTagKeysService>(c);
}

}  // namespace zne
