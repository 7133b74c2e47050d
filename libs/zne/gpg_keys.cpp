/*
 * Manages registry GPG keys over HTTP, with each operation checking its arguments locally before
 * building a request. A failed check returns its error at once and nothing is sent. Requests pair
 * one of two path templates with an HTTP method, then go through fetch when a document is expected
 * back or send when only an error is.
 */
#include "libs/zne/gpg_keys.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Absolute registry paths: resolved against the registry's address.
constexpr Op kKeys{"", "/api/registry/%s/v2/gpg-keys"};
// The slots fill left to right with registry, namespace and key ID, so argument lists must keep
// that order.
constexpr Op kKey{"", "/api/registry/%s/v2/gpg-keys/%s/%s"};

constexpr Op With(const Op& op, std::string_view method) { return Op{method, op.path, op.checks}; }

// Returns the first failure in path order; an empty error tests false, which lets callers write
// `if (auto err = ...)`.
base::Error CheckKey(const GPGKeyID& id) {
  if (id.RegistryName != kPrivateRegistry) return ErrInvalidRegistryName;
  if (id.Namespace.empty()) return ErrInvalidNamespace;
  if (id.KeyID.empty()) return ErrInvalidKeyID;
  return {};
}

class GPGKeysService final : public GPGKeys, Service {
 public:
  using Service::Service;

  base::Result<Ptr<GPGKey>> Create(const Ctx& ctx, const RegistryName& registry,
                                   const GPGKeyCreateOptions& o) override {
    if (o.Namespace.empty()) return ErrInvalidNamespace;
    if (o.AsciiArmor.empty()) return ErrInvalidAsciiArmor;
    if (registry != kPrivateRegistry) return ErrInvalidRegistryName;
    return fetch<GPGKey>(ctx, With(kKeys, "POST"), {registry}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const GPGKeyID& id) override {
    if (auto err = CheckKey(id)) return err;
    return send(ctx, With(kKey, "DELETE"), {id.RegistryName, id.Namespace, id.KeyID});
  }
  base::Result<Ptr<GPGKeyList>> ListPrivate(const Ctx& ctx, const GPGKeyListOptions& o) override {
    if (o.Namespaces.empty()) return ErrInvalidNamespace;
    // One empty entry rejects the whole list.
    for (const auto& ns : o.Namespaces) {
      if (ns.empty()) return ErrInvalidNamespace;
    }
    return fetch<GPGKeyList>(ctx, With(kKeys, "GET"), {kPrivateRegistry}, base::ConstRef::To(o));
  }
  base::Result<Ptr<GPGKey>> Read(const Ctx& ctx, const GPGKeyID& id) override {
    if (auto err = CheckKey(id)) return err;
    return fetch<GPGKey>(ctx, With(kKey, "GET"), {id.RegistryName, id.Namespace, id.KeyID});
  }
  base::Result<Ptr<GPGKey>> Update(const Ctx& ctx, const GPGKeyID& id, const GPGKeyUpdateOptions& o) override {
    // This namespace travels in the body, while id.Namespace fills the path, so the two may
    // differ.
    if (o.Namespace.empty()) return ErrInvalidNamespace;
    if (auto err = CheckKey(id)) return err;
    auto r = fetch<GPGKey>(ctx, With(kKey, "PATCH"), {id.RegistryName, id.Namespace, id.KeyID}, base::ConstRef::To(o));
    // Matching relies on the error's wording; other errors pass through unchanged.
    if (r.err && r.err.Message().find("namespace not authorized") != std::string::npos) {
      return ErrNamespaceNotAuthorized;
    }
    return r;
  }
};

}  // namespace

std::unique_ptr<GPGKeys> NewGPGKeysService(Requester* c) { return std::make_unique<GPGKeysService>(c); }

}  // namespace zne
