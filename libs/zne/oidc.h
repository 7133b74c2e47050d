// An organization's trust settings: the four OIDC configuration families
// (the outside side of an OIDC trust per cloud) and the three families of
// customer-held keys (HYOK configurations, their key versions and the data
// keys encrypted under them).
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/deployment_records.h"

namespace zne {

// The four OIDC families share one shape.
#define ZNE_OIDC_FAMILY(Family, Record)                                                                   \
  class Family {                                                                                          \
   public:                                                                                                \
    using Ctx = base::Context;                                                                            \
    using Str = std::string;                                                                              \
    virtual ~Family() = default;                                                                          \
    virtual base::Result<Ptr<Record>> Create(const Ctx& ctx, const Str& organization,                     \
                                             const Record##CreateOptions& opts) = 0;                      \
    virtual base::Error Delete(const Ctx& ctx, const Str& configurationID) = 0;                           \
    virtual base::Result<Ptr<Record>> Read(const Ctx& ctx, const Str& configurationID) = 0;               \
    virtual base::Result<Ptr<Record>> Update(const Ctx& ctx, const Str& configurationID,                  \
                                             const Record##UpdateOptions& opts) = 0;                      \
  };
// Each use defines a whole abstract class. The macro pastes the record name to form the option
// types, so AWSOIDCConfiguration gives AWSOIDCConfigurationCreateOptions and
// AWSOIDCConfigurationUpdateOptions, and both must exist for a new family to compile. The macro
// text ends in a semicolon, so none follows here, and it is undefined after the last use.
ZNE_OIDC_FAMILY(AWSOIDCConfigurations, AWSOIDCConfiguration)
ZNE_OIDC_FAMILY(AzureOIDCConfigurations, AzureOIDCConfiguration)
ZNE_OIDC_FAMILY(GCPOIDCConfigurations, GCPOIDCConfiguration)
ZNE_OIDC_FAMILY(BrymmOIDCConfigurations, BrymmOIDCConfiguration)
#undef ZNE_OIDC_FAMILY

class HYOKConfigurations {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  // Virtual because the factory hands out the service as a unique_ptr to this class.
  virtual ~HYOKConfigurations() = default;
  // Needs a key id, a name, an OIDC configuration and an agent pool. AWS and GCP choices also need
  // key management options, checked before the request.
  virtual base::Result<Ptr<HYOKConfiguration>> Create(const Ctx& ctx, const Str& organization,
                                                      const HYOKConfigurationsCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& configurationID) = 0;
  // Takes an organization, unlike the calls below, which address one configuration by id.
  virtual base::Result<Ptr<HYOKConfigurationsList>> List(const Ctx& ctx, const Str& organization,
                                                         const HYOKConfigurationsListOptions* opts) = 0;
  // The options are a pointer, while Create and Update take theirs by reference and so cannot go
  // without.
  virtual base::Result<Ptr<HYOKConfiguration>> Read(const Ctx& ctx, const Str& configurationID,
                                                    const HYOKConfigurationsReadOptions* opts) = 0;
  // Separate from Delete, with its own action path; the result tells whether the request failed
  // and carries no record.
  virtual base::Error Revoke(const Ctx& ctx, const Str& configurationID) = 0;
  // Reports through the returned error alone, like Revoke.
  virtual base::Error Test(const Ctx& ctx, const Str& configurationID) = 0;
  // Required fields are not checked as they are for Create.
  virtual base::Result<Ptr<HYOKConfiguration>> Update(const Ctx& ctx, const Str& configurationID,
                                                      const HYOKConfigurationsUpdateOptions& opts) = 0;
};

// Versions belong to a configuration: List starts from the configuration id, and the ids found
// there feed Read, Revoke and Delete.
class HYOKCustomerKeyVersions {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~HYOKCustomerKeyVersions() = default;
  virtual base::Error Delete(const Ctx& ctx, const Str& keyVersionID) = 0;
  // The second argument is a HYOK configuration id, not a key version id; both are plain strings,
  // so the compiler cannot catch a mix-up.
  virtual base::Result<Ptr<HYOKCustomerKeyVersionList>> List(const Ctx& ctx, const Str& configurationID,
                                                             const HYOKCustomerKeyVersionListOptions* opts) = 0;
  virtual base::Result<Ptr<HYOKCustomerKeyVersion>> Read(const Ctx& ctx, const Str& keyVersionID) = 0;
  // Acts on one version, where HYOKConfigurations::Revoke acts on a whole configuration.
  virtual base::Error Revoke(const Ctx& ctx, const Str& keyVersionID) = 0;
};

// Offers a read by id and nothing else; there is no list call through which to find the ids.
class HYOKEncryptedDataKeys {
 public:
  virtual ~HYOKEncryptedDataKeys() = default;
  virtual base::Result<Ptr<HYOKEncryptedDataKey>> Read(const base::Context& ctx, const std::string& dataKeyID) = 0;
};

}  // namespace zne
