// The GPGKeys family: the signing keys of the private registry, each under
// a namespace. Its paths are the registry's own, not the API's.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/registry_records.h"

namespace zne {

class GPGKeys {
 public:
  using Ctx = base::Context;
  virtual ~GPGKeys() = default;
  virtual base::Result<Ptr<GPGKey>> Create(const Ctx& ctx, const RegistryName& registry,
                                           const GPGKeyCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const GPGKeyID& id) = 0;
  virtual base::Result<Ptr<GPGKeyList>> ListPrivate(const Ctx& ctx, const GPGKeyListOptions& opts) = 0;
  virtual base::Result<Ptr<GPGKey>> Read(const Ctx& ctx, const GPGKeyID& id) = 0;
  virtual base::Result<Ptr<GPGKey>> Update(const Ctx& ctx, const GPGKeyID& id, const GPGKeyUpdateOptions& opts) = 0;
};

}  // namespace zne
