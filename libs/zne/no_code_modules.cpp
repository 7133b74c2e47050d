/*
 * Implements the no-code module operations as a table of request descriptions and thin methods
 * that pick one, fill its path and pass the options as query or body. What a method tests itself,
 * such as a required name, module or version, is tested before the request is made. The path
 * arguments must be given in the order of the "%s" places.
 */
#include "libs/zne/no_code_modules.h"

#include "libs/version/version.h"
#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Short names for the errors that the table below attaches to a path's identifier.
const base::Error* const kOrg = &ErrInvalidOrg;
const base::Error* const kID = &ErrInvalidModuleID;

constexpr Op kCreate{"POST", "organizations/%s/no-code-modules", {kOrg}};
constexpr Op kCreateWorkspace{"POST", "no-code-modules/%s/workspaces"};
constexpr Op kDelete{"DELETE", "no-code-modules/%s", {kID}};
constexpr Op kRead{"GET", "no-code-modules/%s", {kID}};
// Has two places to fill; ReadVariables checks both values itself, with a different error for
// each.
constexpr Op kReadVariables{"GET", "no-code-modules/%s/versions/%s/module-variables"};
constexpr Op kUpdate{"PATCH", "no-code-modules/%s", {kID}};
constexpr Op kUpgradeWorkspace{"POST", "no-code-modules/%s/workspaces/%s/upgrade"};

// A module record without an identifier counts as missing, since a non-null pointer alone does not
// say which module is meant.
bool HasModule(const Ptr<RegistryModule>& m) { return m && !m->ID.empty(); }

class RegistryNoCodeModulesService final : public RegistryNoCodeModules, Service {
 public:
  using Service::Service;

  base::Result<Ptr<RegistryNoCodeModule>> Create(const Ctx& ctx, const Str& org,
                                                 const RegistryNoCodeModuleCreateOptions& o) override {
    // Checked ahead of the module, so a call with both wrong reports the organization.
    if (!validStringID(org)) return ErrInvalidOrg;
    if (!HasModule(o.RegistryModule)) return ErrRequiredRegistryModule;
    return fetch<RegistryNoCodeModule>(ctx, kCreate, {org}, base::ConstRef::To(o));
  }
  base::Result<Ptr<Workspace>> CreateWorkspace(const Ctx& ctx, const Str& id,
                                               const RegistryNoCodeModuleCreateWorkspaceOptions& o) override {
    if (o.Name.empty()) return ErrRequiredName;
    return fetch<Workspace>(ctx, kCreateWorkspace, {id}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kDelete, {id}); }
  base::Result<Ptr<RegistryNoCodeModule>> Read(const Ctx& ctx, const Str& id,
                                               const RegistryNoCodeModuleReadOptions* o) override {
    return fetch<RegistryNoCodeModule>(ctx, kRead, {id}, Opt(o));
  }
  base::Result<Ptr<RegistryModuleVariableList>> ReadVariables(
      const Ctx& ctx, const Str& id, const Str& moduleVersion,
      const RegistryNoCodeModuleReadVariablesOptions* o) override {
    // Both checks must pass before the path is filled: "nocode-1" and "1.2.0" give
    // "no-code-modules/nocode-1/versions/1.2.0/module-variables".
    if (!validStringID(id)) return ErrInvalidModuleID;
    // Only a test: the path carries the caller's text.
    if (version::NewVersion(moduleVersion).err) return ErrInvalidVersion;
    return fetch<RegistryModuleVariableList>(ctx, kReadVariables, {id, moduleVersion}, Opt(o));
  }
  // The registry module is required here just as in Create, even when the caller wants to change
  // something else.
  base::Result<Ptr<RegistryNoCodeModule>> Update(const Ctx& ctx, const Str& id,
                                                 const RegistryNoCodeModuleUpdateOptions& o) override {
    if (!validStringID(id)) return ErrInvalidModuleID;
    if (!HasModule(o.RegistryModule)) return ErrRequiredRegistryModule;
    return fetch<RegistryNoCodeModule>(ctx, kUpdate, {id}, base::ConstRef::To(o));
  }
  base::Result<Ptr<WorkspaceUpgrade>> UpgradeWorkspace(const Ctx& ctx, const Str& id, const Str& ws,
                                                       const RegistryNoCodeModuleUpgradeWorkspaceOptions& o) override {
    // The module identifier fills the first place of the path and the workspace identifier the
    // second; swapping them would still compile, as both are strings.
    return fetch<WorkspaceUpgrade>(ctx, kUpgradeWorkspace, {id, ws}, base::ConstRef::To(o));
  }
};

}  // namespace

// The caller owns the result; the Requester must outlive it.
std::unique_ptr<RegistryNoCodeModules> NewRegistryNoCodeModulesService(Requester* c) {
  return std::make_unique<RegistryNoCodeModulesService>(c);
}

}  // namespace zne
