// The providers of an organization's private registry: the
// RegistryProviders, RegistryProviderVersions and RegistryProviderPlatforms
// families.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/registry_records.h"

namespace zne {

// The three interfaces follow the nesting of the records: a provider holds versions, and a version
// holds platforms. Create and List take the identifier of the parent, here the organization's
// name, while Read and Delete take the full identifier of the record itself.
class RegistryProviders {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~RegistryProviders() = default;
  // The options come by reference because a new provider needs a body; List and Read take theirs
  // by pointer, so a caller can pass none.
  virtual base::Result<Ptr<RegistryProvider>> Create(const Ctx& ctx, const Str& organization,
                                                     const RegistryProviderCreateOptions& opts) = 0;
  // Version and platform identifiers derive from RegistryProviderID, so one of them also compiles
  // here and names the whole provider, its version part ignored.
  virtual base::Error Delete(const Ctx& ctx, const RegistryProviderID& id) = 0;
  virtual base::Result<Ptr<RegistryProviderList>> List(const Ctx& ctx, const Str& organization,
                                                       const RegistryProviderListOptions* opts) = 0;
  virtual base::Result<Ptr<RegistryProvider>> Read(const Ctx& ctx, const RegistryProviderID& id,
                                                   const RegistryProviderReadOptions* opts) = 0;
};

class RegistryProviderVersions {
 public:
  using Ctx = base::Context;
  virtual ~RegistryProviderVersions() = default;
  // The identifier is the provider's; the new version's number travels in the options.
  virtual base::Result<Ptr<RegistryProviderVersion>> Create(const Ctx& ctx, const RegistryProviderID& id,
                                                            const RegistryProviderVersionCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const RegistryProviderVersionID& id) = 0;
  virtual base::Result<Ptr<RegistryProviderVersionList>> List(const Ctx& ctx, const RegistryProviderID& id,
                                                              const RegistryProviderVersionListOptions* opts) = 0;
  // Takes no options, so unlike a provider's Read it cannot ask for related records.
  virtual base::Result<Ptr<RegistryProviderVersion>> Read(const Ctx& ctx, const RegistryProviderVersionID& id) = 0;
};

class RegistryProviderPlatforms {
 public:
  using Ctx = base::Context;
  virtual ~RegistryProviderPlatforms() = default;
  // The identifier stops at the version; operating system and architecture come from the options.
  virtual base::Result<Ptr<RegistryProviderPlatform>> Create(const Ctx& ctx, const RegistryProviderVersionID& id,
                                                             const RegistryProviderPlatformCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const RegistryProviderPlatformID& id) = 0;
  virtual base::Result<Ptr<RegistryProviderPlatformList>> List(const Ctx& ctx, const RegistryProviderVersionID& id,
                                                               const RegistryProviderPlatformListOptions* opts) = 0;
  virtual base::Result<Ptr<RegistryProviderPlatform>> Read(const Ctx& ctx, const RegistryProviderPlatformID& id) = 0;
};

}  // namespace zne
