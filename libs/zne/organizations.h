// The Organizations family: organizations, their capacity, entitlements,
// run queue and data retention policy.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/org_records.h"

namespace zne {

// The organization's name is its identifier; operations are in slot order.
class Organizations {
 public:
  // NewOrganizationsService returns the implementation as a unique_ptr to this class, so deleting
  // it properly depends on a virtual destructor.
  virtual ~Organizations() = default;
  // The implementation refuses a missing, empty or malformed name and a missing or empty email
  // before it makes a request.
  virtual base::Result<Ptr<Organization>> Create(const base::Context& ctx, const OrganizationCreateOptions& opts) = 0;
  virtual base::Error Delete(const base::Context& ctx, const std::string& name) = 0;
  virtual base::Error DeleteDataRetentionPolicy(const base::Context& ctx, const std::string& name) = 0;
  virtual base::Result<Ptr<OrganizationList>> List(const base::Context& ctx, const OrganizationListOptions* opts) = 0;
  virtual base::Result<Ptr<Organization>> Read(const base::Context& ctx, const std::string& name) = 0;
  virtual base::Result<Ptr<Capacity>> ReadCapacity(const base::Context& ctx, const std::string& name) = 0;
  // Gives the policy as the older record type. ReadDataRetentionPolicyChoice returns the newer
  // record, which keeps the different forms apart.
  virtual base::Result<Ptr<DataRetentionPolicy>> ReadDataRetentionPolicy(const base::Context& ctx,
                                                                         const std::string& name) = 0;
  // The implementation reads the organization before the policy, so an error from that first read
  // can come back from here.
  virtual base::Result<Ptr<DataRetentionPolicyChoice>> ReadDataRetentionPolicyChoice(const base::Context& ctx,
                                                                                     const std::string& name) = 0;
  virtual base::Result<Ptr<Entitlements>> ReadEntitlements(const base::Context& ctx, const std::string& name) = 0;
  virtual base::Result<Ptr<RunQueue>> ReadRunQueue(const base::Context& ctx, const std::string& name,
                                                   const ReadRunQueueOptions& opts) = 0;
  // Besides fetching, the implementation fills the record's DataRetentionPolicy from its
  // DataRetentionPolicyChoice. Read shares this, being the same call with default options.
  virtual base::Result<Ptr<Organization>> ReadWithOptions(const base::Context& ctx, const std::string& name,
                                                          const OrganizationReadOptions& opts) = 0;
  // Sends the older form of the policy with PATCH.
  virtual base::Result<Ptr<DataRetentionPolicy>> SetDataRetentionPolicy(const base::Context& ctx,
                                                                        const std::string& name,
                                                                        const DataRetentionPolicySetOptions& opts) = 0;
  // Sends the delete-older form with POST and returns that form's own record type.
  virtual base::Result<Ptr<DataRetentionPolicyDeleteOlder>> SetDataRetentionPolicyDeleteOlder(
      const base::Context& ctx, const std::string& name, const DataRetentionPolicyDeleteOlderSetOptions& opts) = 0;
  // Uses the same method and path as SetDataRetentionPolicyDeleteOlder; only the options in the
  // body tell the two requests apart.
  virtual base::Result<Ptr<DataRetentionPolicyDontDelete>> SetDataRetentionPolicyDontDelete(
      const base::Context& ctx, const std::string& name, const DataRetentionPolicyDontDeleteSetOptions& opts) = 0;
  // The name addresses the organization in the path, and opts goes out as the body without the
  // checks that Create makes.
  virtual base::Result<Ptr<Organization>> Update(const base::Context& ctx, const std::string& name,
                                                 const OrganizationUpdateOptions& opts) = 0;
};

}  // namespace zne
