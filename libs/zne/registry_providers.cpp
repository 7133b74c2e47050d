/*
 * Serves providers, their versions and their platforms through three separate services over the
 * same Requester. Each level extends the path of the one above: a version lies under its provider,
 * a platform under its version. Methods check the identifier, fill the path from it in a fixed
 * order and pass the call to the Service base's fetch or send. Past these, the accessors of a
 * version record pick the checksum links out of its Links map.
 */
#include "libs/zne/registry_providers.h"

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

const base::Error* const kOrg = &ErrInvalidOrg;

constexpr Op kList{"GET", "organizations/%s/registry-providers", {kOrg}};
constexpr Op kCreate{"POST", "organizations/%s/registry-providers", {kOrg}};
// This entry and those below have no method yet; With supplies it at each call, so one path serves
// several operations.
constexpr Op kProvider{"", "organizations/%s/registry-providers/%s/%s/%s"};
constexpr Op kVersions{"", "organizations/%s/registry-providers/%s/%s/%s/versions"};
constexpr Op kVersion{"", "organizations/%s/registry-providers/%s/%s/%s/versions/%s"};
constexpr Op kPlatforms{"", "organizations/%s/registry-providers/%s/%s/%s/versions/%s/platforms"};
constexpr Op kPlatform{"", "organizations/%s/registry-providers/%s/%s/%s/versions/%s/platforms/%s/%s"};

// Returns a changed copy; the shared entry keeps its empty method.
constexpr Op With(const Op& op, std::string_view method) { return Op{method, op.path, op.checks}; }

// The first failing part decides the error, in the order organization, name, namespace, registry.
// That is not the order in the path, where the registry and namespace come before the name.
base::Error ValidProviderID(const RegistryProviderID& id) {
  if (!validStringID(id.OrganizationName)) return ErrInvalidOrg;
  if (!validStringID(id.Name)) return ErrInvalidName;
  if (!validStringID(id.Namespace)) return ErrInvalidNamespace;
  if (!validStringID(id.RegistryName)) return ErrInvalidRegistryName;
  return {};
}

// Accepts versions of the private registry only. The version is checked first, so an identifier
// with both a bad version and a foreign registry reports ErrInvalidVersion.
base::Error ValidVersionID(const RegistryProviderVersionID& id) {
  if (!validStringID(id.Version)) return ErrInvalidVersion;
  if (id.RegistryName != kPrivateRegistry) return ErrInvalidPrivateRegistry;
  // The version identifier is passed on as a provider identifier, so both levels share one set of
  // rules for the common parts.
  return ValidProviderID(id);
}

base::Error ValidPlatformID(const RegistryProviderPlatformID& id) {
  if (auto err = ValidProviderID(id)) return err;
  // System and architecture are tested only for being empty; no list of known names is applied.
  if (id.OS.empty()) return ErrInvalidOS;
  if (id.Arch.empty()) return ErrInvalidArch;
  return {};
}

class RegistryProvidersService final : public RegistryProviders, Service {
 public:
  using Service::Service;

  base::Result<Ptr<RegistryProvider>> Create(const Ctx& ctx, const Str& org,
                                             const RegistryProviderCreateOptions& o) override {
    if (!validStringID(org)) return ErrInvalidOrg;
    if (!validStringID(o.Name)) return ErrInvalidName;
    if (!validStringID(o.Namespace)) return ErrInvalidNamespace;
    // Only the organization goes into the path; name and namespace travel in the options.
    return fetch<RegistryProvider>(ctx, kCreate, {org}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const RegistryProviderID& id) override {
    if (auto err = ValidProviderID(id)) return err;
    // Organization "acme", registry "private", namespace "acme" and name "aws" give
    // "organizations/acme/registry-providers/private/acme/aws".
    return send(ctx, With(kProvider, "DELETE"), {id.OrganizationName, id.RegistryName, id.Namespace, id.Name});
  }
  base::Result<Ptr<RegistryProviderList>> List(const Ctx& ctx, const Str& org,
                                               const RegistryProviderListOptions* o) override {
    return fetch<RegistryProviderList>(ctx, kList, {org}, Opt(o));
  }
  base::Result<Ptr<RegistryProvider>> Read(const Ctx& ctx, const RegistryProviderID& id,
                                           const RegistryProviderReadOptions* o) override {
    if (auto err = ValidProviderID(id)) return err;
    return fetch<RegistryProvider>(ctx, With(kProvider, "GET"),
                                   {id.OrganizationName, id.RegistryName, id.Namespace, id.Name}, Opt(o));
  }
};

class RegistryProviderVersionsService final : public RegistryProviderVersions, Service {
 public:
  using Service::Service;

  base::Result<Ptr<RegistryProviderVersion>> Create(const Ctx& ctx, const RegistryProviderID& id,
                                                    const RegistryProviderVersionCreateOptions& o) override {
    if (auto err = ValidProviderID(id)) return err;
    // The private-registry rule of ValidVersionID, written out because the identifier here is the
    // provider's and the new version comes in the options.
    if (id.RegistryName != kPrivateRegistry) return ErrInvalidPrivateRegistry;
    if (!validStringID(o.Version)) return ErrInvalidVersion;
    if (!validStringID(o.KeyID)) return ErrInvalidKeyID;
    return fetch<RegistryProviderVersion>(ctx, With(kVersions, "POST"),
                                          {id.OrganizationName, id.RegistryName, id.Namespace, id.Name},
                                          base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const RegistryProviderVersionID& id) override {
    if (auto err = ValidVersionID(id)) return err;
    return send(ctx, With(kVersion, "DELETE"),
                {id.OrganizationName, id.RegistryName, id.Namespace, id.Name, id.Version});
  }
  base::Result<Ptr<RegistryProviderVersionList>> List(const Ctx& ctx, const RegistryProviderID& id,
                                                      const RegistryProviderVersionListOptions* o) override {
    // Listing checks the provider identifier only, so unlike the other operations on versions it
    // is not limited to the private registry.
    if (auto err = ValidProviderID(id)) return err;
    return fetch<RegistryProviderVersionList>(ctx, With(kVersions, "GET"),
                                              {id.OrganizationName, id.RegistryName, id.Namespace, id.Name}, Opt(o));
  }
  base::Result<Ptr<RegistryProviderVersion>> Read(const Ctx& ctx, const RegistryProviderVersionID& id) override {
    if (auto err = ValidVersionID(id)) return err;
    return fetch<RegistryProviderVersion>(ctx, With(kVersion, "GET"),
                                          {id.OrganizationName, id.RegistryName, id.Namespace, id.Name, id.Version});
  }
};

class RegistryProviderPlatformsService final : public RegistryProviderPlatforms, Service {
 public:
  using Service::Service;

  base::Result<Ptr<RegistryProviderPlatform>> Create(const Ctx& ctx, const RegistryProviderVersionID& id,
                                                     const RegistryProviderPlatformCreateOptions& o) override {
    if (auto err = ValidVersionID(id)) return err;
    // In creation options an empty system or architecture reports a "required" error; in the
    // identifier of an existing platform, ValidPlatformID reports an "invalid" one.
    if (o.OS.empty()) return ErrRequiredOS;
    if (o.Arch.empty()) return ErrRequiredArch;
    // A checksum or file name that is present but malformed gets the same "required" error as a
    // missing one.
    if (!validStringID(o.Shasum)) return ErrRequiredShasum;
    if (!validStringID(o.Filename)) return ErrRequiredFilename;
    return fetch<RegistryProviderPlatform>(ctx, With(kPlatforms, "POST"),
                                           {id.OrganizationName, id.RegistryName, id.Namespace, id.Name, id.Version},
                                           base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const RegistryProviderPlatformID& id) override {
    if (auto err = ValidPlatformID(id)) return err;
    return send(ctx, With(kPlatform, "DELETE"),
                {id.OrganizationName, id.RegistryName, id.Namespace, id.Name, id.Version, id.OS, id.Arch});
  }
  base::Result<Ptr<RegistryProviderPlatformList>> List(const Ctx& ctx, const RegistryProviderVersionID& id,
                                                       const RegistryProviderPlatformListOptions* o) override {
    if (auto err = ValidVersionID(id)) return err;
    return fetch<RegistryProviderPlatformList>(
        ctx, With(kPlatforms, "GET"), {id.OrganizationName, id.RegistryName, id.Namespace, id.Name, id.Version},
        Opt(o));
  }
  base::Result<Ptr<RegistryProviderPlatform>> Read(const Ctx& ctx, const RegistryProviderPlatformID& id) override {
    if (auto err = ValidPlatformID(id)) return err;
    // The path ends with version, system and architecture in that order: "1.2.0", "linux" and
    // "amd64" give "versions/1.2.0/platforms/linux/amd64".
    return fetch<RegistryProviderPlatform>(
        ctx, With(kPlatform, "GET"),
        {id.OrganizationName, id.RegistryName, id.Namespace, id.Name, id.Version, id.OS, id.Arch});
  }
};

// One link of a provider version: a non-empty text, else an error telling
// an empty entry from a missing one.
base::Result<std::string> Link(const JSONMap& links, const char* key, const char* what) {
  auto it = links.find(key);
  // An entry of another JSON type falls through to the missing-link error, and only an empty text
  // reaches the error below.
  if (it != links.end() && it->second.IsString()) {
    if (!it->second.Text().empty()) return it->second.Text();
    return base::Error::New(std::string("the Registry Provider Version ") + what + " URL is empty");
  }
  return base::Error::New(std::string("the Registry Provider Version does not contain a ") + what + " link");
}

}  // namespace

// The first text is the key in Links and the second the wording for errors: an empty entry reports
// "the Registry Provider Version shasums upload URL is empty". The three accessors below work the
// same way.
base::Result<std::string> RegistryProviderVersion::ShasumsUploadURL() const {
  return Link(Links, "shasums-upload", "shasums upload");
}
base::Result<std::string> RegistryProviderVersion::ShasumsSigUploadURL() const {
  return Link(Links, "shasums-sig-upload", "shasums sig upload");
}
base::Result<std::string> RegistryProviderVersion::ShasumsDownloadURL() const {
  return Link(Links, "shasums-download", "shasums download");
}
base::Result<std::string> RegistryProviderVersion::ShasumsSigDownloadURL() const {
  return Link(Links, "shasums-sig-download", "shasums sig download");
}

// This factory and the two below are how other sources get the services, whose classes have
// internal linkage. Each call builds a new object, owned by the caller, around the Requester it is
// given.
std::unique_ptr<RegistryProviders> NewRegistryProvidersService(Requester* c) {
  return std::make_unique<RegistryProvidersService>(c);
}
std::unique_ptr<RegistryProviderVersions> NewRegistryProviderVersionsService(Requester* c) {
  return std::make_unique<RegistryProviderVersionsService>(c);
}
std::unique_ptr<RegistryProviderPlatforms> NewRegistryProviderPlatformsService(Requester* c) {
  return std::make_unique<RegistryProviderPlatformsService>(c);
}

}  // namespace zne
