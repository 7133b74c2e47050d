// The RegistryModules family: the modules of an organization's registry,
// their versions and commits, and the registry's own module documents.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/retryablehttp/retryablehttp.h"
#include "libs/zne/registry_records.h"

namespace zne {

// Declares the operations on registry modules as an abstract interface, obtained from
// NewRegistryModulesService. Modules are addressed by a RegistryModuleID, or by plain organization
// and name where that is enough. To publish content, a caller first creates a version and then
// passes a version record carrying an upload link to Upload, or puts a finished archive to a URL
// itself.
class RegistryModules {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  using ID = RegistryModuleID;
  // Virtual because the factory returns the service as a pointer to this base, and destroying it
  // through that pointer must reach the real object.
  virtual ~RegistryModules() = default;
  virtual base::Result<Ptr<RegistryModule>> Create(const Ctx& ctx, const Str& organization,
                                                   const RegistryModuleCreateOptions& opts) = 0;
  virtual base::Result<Ptr<RegistryModuleVersion>> CreateVersion(const Ctx& ctx, const ID& id,
                                                                 const RegistryModuleCreateVersionOptions& opts) = 0;
  virtual base::Result<Ptr<RegistryModule>> CreateWithVCSConnection(
      const Ctx& ctx, const RegistryModuleCreateWithVCSConnectionOptions& opts) = 0;
  // Names the module by organization and name alone, with no registry or namespace; DeleteByName
  // takes both into account.
  virtual base::Error Delete(const Ctx& ctx, const Str& organization, const Str& name) = 0;
  virtual base::Error DeleteByName(const Ctx& ctx, const ID& id) = 0;
  // Removes one provider of a module, so unlike DeleteByName it needs the provider in `id`.
  virtual base::Error DeleteProvider(const Ctx& ctx, const ID& id) = 0;
  virtual base::Error DeleteVersion(const Ctx& ctx, const ID& id, const Str& version) = 0;
  virtual base::Result<Ptr<RegistryModuleList>> List(const Ctx& ctx, const Str& organization,
                                                     const RegistryModuleListOptions* opts) = 0;
  virtual base::Result<Ptr<CommitList>> ListCommits(const Ctx& ctx, const ID& id) = 0;
  // An `id` with its ID set is read by that alone; otherwise the names are used.
  virtual base::Result<Ptr<RegistryModule>> Read(const Ctx& ctx, const ID& id) = 0;
  virtual base::Result<Ptr<ZarnithRegistryModule>> ReadZarnithRegistryModule(const Ctx& ctx, const ID& id,
                                                                             const Str& version) = 0;
  // The version must not be empty; there is no default to a latest one.
  virtual base::Result<Ptr<RegistryModuleVersion>> ReadVersion(const Ctx& ctx, const ID& id,
                                                               const Str& version) = 0;
  virtual base::Result<Ptr<RegistryModule>> Update(const Ctx& ctx, const ID& id,
                                                   const RegistryModuleUpdateOptions& opts) = 0;
  // Packs the directory at `path` and puts it to the version's upload link.
  virtual base::Error Upload(const Ctx& ctx, RegistryModuleVersion version, const Str& path) = 0;
  // Puts a ready gzip-compressed tar archive to `url`, unchanged.
  virtual base::Error UploadTarGzip(const Ctx& ctx, const Str& url, retryablehttp::Body archive) = 0;
};

}  // namespace zne
