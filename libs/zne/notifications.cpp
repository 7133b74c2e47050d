/*
 * Manages notification configurations, which belong to either a workspace or a team. Create and
 * List choose the path from the subscribable in the options, with a workspace as the default,
 * while the other operations need only the configuration's identifier. Create and Update check the
 * triggers against a fixed list before sending. Create, Read, Update and List also fill the older
 * Subscribable field of the records they return, for callers that still use it.
 */
#include "libs/zne/notifications.h"

#include <algorithm>
#include <array>
#include <string_view>

#include "libs/zne/errors.h"
#include "libs/zne/requester.h"
#include "libs/zne/run_records.h"
#include "libs/zne/service.h"
#include "libs/zne/workspace_records.h"

namespace zne {
namespace {

const base::Error* const kNC = &ErrInvalidNotificationConfigID;

// Creating and listing have one entry per kind of owner, so that a bad identifier is reported as a
// workspace's or a team's.
constexpr Op kCreateWs{"POST", "workspaces/%s/notification-configurations", {&ErrInvalidWorkspaceID}};
constexpr Op kCreateTeam{"POST", "teams/%s/notification-configurations", {&ErrInvalidTeamID}};
constexpr Op kListWs{"GET", "workspaces/%s/notification-configurations", {&ErrInvalidWorkspaceID}};
constexpr Op kListTeam{"GET", "teams/%s/notification-configurations", {&ErrInvalidTeamID}};
constexpr Op kRead{"GET", "notification-configurations/%s", {kNC}};
constexpr Op kUpdate{"PATCH", "notification-configurations/%s", {kNC}};
constexpr Op kDelete{"DELETE", "notification-configurations/%s", {kNC}};
constexpr Op kVerify{"POST", "notification-configurations/%s/actions/verify", {kNC}};

// The size must match the number of entries. A larger one would add empty texts at the end, and
// CheckTriggers would then accept an empty trigger.
constexpr std::array<std::string_view, 12> kTriggers = {
    "run:created",           "run:planning",          "run:needs_attention",
    "run:applying",          "run:completed",         "run:errored",
    "assessment:drifted",    "assessment:failed",     "assessment:check_failure",
    "workspace:auto_destroy_reminder", "workspace:auto_destroy_run_results", "change_request:created"};

// Stops at the first trigger that is not in the list; the comparison is exact, including case. An
// empty list passes, so triggers are optional.
base::Error CheckTriggers(const std::vector<NotificationTriggerType>& triggers) {
  for (const auto& t : triggers) {
    if (std::find(kTriggers.begin(), kTriggers.end(), t) == kTriggers.end()) return ErrInvalidNotificationTrigger;
  }
  return {};
}

// The destinations that deliver to an address and so cannot do without one.
bool NeedsURL(const std::string& d) { return d == "generic" || d == "slack" || d == "microsoft-teams"; }

// A missing choice, or one without a team, means a workspace.
bool NamesTeam(const Ptr<NotificationConfigurationSubscribableChoice>& c) { return c && c->Team; }

// Passes errors and null records through untouched, so a fetch can be wrapped directly.
base::Result<Ptr<NotificationConfiguration>> Filled(base::Result<Ptr<NotificationConfiguration>> r) {
  if (!r.err && r.value) BackfillDeprecatedSubscribable(*r.value);
  return r;
}

class NotificationConfigurationsService final : public NotificationConfigurations, Service {
 public:
  using Service::Service;
  // Takes the options by value because it replaces their subscribable; the caller's record keeps
  // its own.
  base::Result<Ptr<NotificationConfiguration>> Create(const Ctx& ctx, const Str& id,
                                                      NotificationConfigurationCreateOptions o) override {
    // Must be read before the choice is replaced below, since it decides the owner, the error and
    // the path.
    bool team = NamesTeam(o.SubscribableChoice);
    // The subscribable sent is always the one the path names.
    auto choice = std::make_shared<NotificationConfigurationSubscribableChoice>();
    if (team) {
      choice->Team = std::make_shared<Team>();
      choice->Team->ID = id;
    } else {
      choice->Workspace = std::make_shared<Workspace>();
      choice->Workspace->ID = id;
    }
    // Only the kind of owner survives from the caller's choice. A choice naming team "team-1" with
    // `id` "team-2" is sent as "team-2", the same as in the path.
    o.SubscribableChoice = choice;
    if (!validStringID(id)) return team ? ErrInvalidTeamID : ErrInvalidWorkspaceID;
    if (!o.DestinationType) return ErrRequiredDestinationType;
    if (!o.Enabled) return ErrRequiredEnabled;
    if (!o.Name || o.Name->empty()) return ErrRequiredName;
    if (auto err = CheckTriggers(o.Triggers)) return err;
    // Relies on the check above that a destination type is set, as it is dereferenced here. Only
    // the presence of the address is tested, and other destination types may go without one.
    if (NeedsURL(*o.DestinationType) && !o.URL) return ErrRequiredURL;
    return Filled(fetch<NotificationConfiguration>(ctx, team ? kCreateTeam : kCreateWs, {id}, base::ConstRef::To(o)));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kDelete, {id}); }
  // May write to the caller's options: when they hold no choice, they name the workspace `id`
  // afterwards. Null options are replaced by a local record, which lives until the request is
  // done.
  base::Result<Ptr<NotificationConfigurationList>> List(const Ctx& ctx, const Str& id,
                                                        NotificationConfigurationListOptions* o) override {
    NotificationConfigurationListOptions fresh;
    if (o == nullptr) o = &fresh;
    if (!o->SubscribableChoice) {
      o->SubscribableChoice = std::make_shared<NotificationConfigurationSubscribableChoice>();
      o->SubscribableChoice->Workspace = std::make_shared<Workspace>();
      o->SubscribableChoice->Workspace->ID = id;
    }
    const Op& op = NamesTeam(o->SubscribableChoice) ? kListTeam : kListWs;
    auto r = fetch<NotificationConfigurationList>(ctx, op, {id}, base::ConstRef::To(*o));
    // The list is touched only on success; null items in it are skipped.
    if (!r.err) {
      for (auto& item : r.value->Items) {
        if (item) BackfillDeprecatedSubscribable(*item);
      }
    }
    return r;
  }
  base::Result<Ptr<NotificationConfiguration>> Read(const Ctx& ctx, const Str& id) override {
    return Filled(fetch<NotificationConfiguration>(ctx, kRead, {id}));
  }
  base::Result<Ptr<NotificationConfiguration>> Update(const Ctx& ctx, const Str& id,
                                                      const NotificationConfigurationUpdateOptions& o) override {
    if (!validStringID(id)) return ErrInvalidNotificationConfigID;
    // An unset name is accepted and differs from one set to empty, which is refused.
    if (o.Name && o.Name->empty()) return ErrRequiredName;
    if (auto err = CheckTriggers(o.Triggers)) return err;
    return Filled(fetch<NotificationConfiguration>(ctx, kUpdate, {id}, base::ConstRef::To(o)));
  }
  base::Result<Ptr<NotificationConfiguration>> Verify(const Ctx& ctx, const Str& id) override {
    return fetch<NotificationConfiguration>(ctx, kVerify, {id});
  }
};

}  // namespace

// Does nothing when Subscribable is already set, so a second call is harmless. A team's
// configuration has no workspace in its choice and keeps Subscribable null. Otherwise both fields
// refer to the same Workspace record.
void BackfillDeprecatedSubscribable(NotificationConfiguration& nc) {
  if (nc.Subscribable || !nc.SubscribableChoice || !nc.SubscribableChoice->Workspace) return;
  nc.Subscribable = nc.SubscribableChoice->Workspace;
}

// The service goes to the caller, while the Requester stays with its owner and must live longer.
std::unique_ptr<NotificationConfigurations> NewNotificationConfigurationsService(Requester* c) {
  return std::make_unique<NotificationConfigurationsService>(c);
}

}  // namespace zne
