// The NotificationConfigurations family: where the service reports the run,
// assessment, workspace and change-request events of a workspace or a team.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/policy_records.h"

namespace zne {

class NotificationConfigurations {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~NotificationConfigurations() = default;
  // `subscribableID` names a team when the options' choice names one, a
  // workspace otherwise.
  virtual base::Result<Ptr<NotificationConfiguration>> Create(const Ctx& ctx, const Str& subscribableID,
                                                              NotificationConfigurationCreateOptions opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const Str& id) = 0;
  // Gives the options a workspace choice when they have none (the caller's
  // record is changed).
  virtual base::Result<Ptr<NotificationConfigurationList>> List(const Ctx& ctx, const Str& subscribableID,
                                                                NotificationConfigurationListOptions* opts) = 0;
  virtual base::Result<Ptr<NotificationConfiguration>> Read(const Ctx& ctx, const Str& id) = 0;
  virtual base::Result<Ptr<NotificationConfiguration>> Update(const Ctx& ctx, const Str& id,
                                                              const NotificationConfigurationUpdateOptions& opts) = 0;
  virtual base::Result<Ptr<NotificationConfiguration>> Verify(const Ctx& ctx, const Str& id) = 0;
};

// Fills the workspace-only subscribable from the choice when only the
// choice came back naming a workspace.
void BackfillDeprecatedSubscribable(NotificationConfiguration& nc);

}  // namespace zne
