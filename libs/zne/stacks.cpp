#include "libs/zne/stacks.h"

#include <set>
#include <thread>

#include "libs/base/core/format.h"
#include "libs/zne/errors.h"
#include "libs/zne/internal.h"
#include "libs/zne/org_records.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// No operation checks the stack id or the organization: whatever is given
// is sent escaped as one path segment, and the service's answer decides.
constexpr Op kCreate{"POST", "stacks"};
constexpr Op kDelete{"DELETE", "stacks/%s"};
constexpr Op kFetchLatest{"POST", "stacks/%s/fetch-latest-from-vcs"};
// The path's own query survives the request builder.
constexpr Op kForceDelete{"DELETE", "stacks/%s?force=true"};
constexpr Op kList{"GET", "organizations/%s/stacks"};
constexpr Op kRead{"GET", "stacks/%s"};
constexpr Op kUpdate{"PATCH", "stacks/%s"};

class StacksService final : public Stacks, Service {
 public:
  using Service::Service;

  base::Result<Ptr<Stack>> Create(const Ctx& ctx, const StackCreateOptions& o) override {
    if (o.Name.empty()) return ErrRequiredName;
    if (!o.Project || o.Project->ID.empty()) return ErrRequiredProject;
    return fetch<Stack>(ctx, kCreate, {}, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const Str& id) override { return send(ctx, kDelete, {id}); }
  base::Result<Ptr<Stack>> FetchLatestFromVcs(const Ctx& ctx, const Str& id) override {
    return fetch<Stack>(ctx, kFetchLatest, {id});
  }
  base::Error ForceDelete(const Ctx& ctx, const Str& id) override { return send(ctx, kForceDelete, {id}); }
  base::Result<Ptr<StackList>> List(const Ctx& ctx, const Str& org, const StackListOptions* o) override {
    return fetch<StackList>(ctx, kList, {org}, Opt(o));
  }
  base::Result<Ptr<Stack>> Read(const Ctx& ctx, const Str& id) override { return fetch<Stack>(ctx, kRead, {id}); }
  base::Result<Ptr<Stack>> Update(const Ctx& ctx, const Str& id, const StackUpdateOptions& o) override {
    return fetch<Stack>(ctx, kUpdate, {id}, base::ConstRef::To(o));
  }
};

}  // namespace

std::unique_ptr<Stacks> NewStacksService(Requester* c) { return std::make_unique<StacksService>(c); }

base::Channel<WaitForStatusResult> awaitPoll(const base::Context& ctx, std::string id, StatusReader reader,
                                             std::vector<std::string> quitStatuses, PollWait wait) {
  base::Channel<WaitForStatusResult> out(1);
  if (!wait) wait = [](int reads) { return backoff(3000, 5000, reads); };
  std::thread([ctx, out, id = std::move(id), reader = std::move(reader),
               quit = std::set<std::string>(quitStatuses.begin(), quitStatuses.end()), wait = std::move(wait)] {
    // Waits for room while the context lasts; once it has ended, a report
    // goes only into free room, so the task never blocks on a caller that
    // has gone.
    auto deliver = [&](WaitForStatusResult r) {
      if (!ctx.IsDone() && out.Send(r, ctx)) return;
      (void)out.TrySend(std::move(r));  // no room: nobody listens any more
    };
    int reads = 0;
    std::string last;
    for (;;) {
      if (auto err = base::SleepFor(ctx, wait(reads).Chrono())) {
        deliver({id, "", 0, base::Errorf("context canceled: %w", err), false});
        break;
      }
      auto [status, err] = reader(ctx);
      if (err) {
        deliver({id, "", reads + 1, err, true});
        break;
      }
      bool terminal = quit.count(status) > 0;
      if (status != last) deliver({id, status, reads + 1, {}, terminal});
      if (terminal) break;
      last = status;
      ++reads;
    }
    out.Close();
  }).detach();
  return out;
}

}  // namespace zne
