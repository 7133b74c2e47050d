/*
 * Stack configurations are created, uploaded, read and waited for here, and their summaries are
 * listed. CreateAndUpload runs in a fixed order: check the directory, create the record, poll for
 * the upload address with the new ID, pack the files, then PUT the archive to that address. The
 * waiting calls hand a small status reader to awaitPoll and return a channel at once instead of
 * blocking. Apart from the client pointer, the shared state is the pair of polling durations,
 * which are read when a poll starts.
 */
#include "libs/zne/stack_configurations.h"

#include <chrono>
#include <filesystem>
#include <system_error>

#include "libs/base/core/format.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/errors.h"
#include "libs/zne/pack.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"
#include "libs/zne/stacks.h"

namespace zne {

// The interval must stay above zero, because the catch-up loop in pollForUploadURL moves forward
// by it.
base::Duration uploadURLPollInterval = 2 * base::kSecond;
// With these values the ticks fall at 2, 4, up to 14 seconds and the timer at 15, so at most seven
// requests are made.
base::Duration uploadURLPollTimeout = 15 * base::kSecond;

namespace {

// The configuration operations check no identifiers; the service's answer
// decides.
constexpr Op kCreate{"POST", "stacks/%s/stack-configurations"};
constexpr Op kDiagnostics{"GET", "stack-configurations/%s/stack-diagnostics"};
constexpr Op kJSONSchemas{"GET", "stack-configurations/%s/json-schemas"};
constexpr Op kList{"GET", "stacks/%s/stack-configurations"};
constexpr Op kRead{"GET", "stack-configurations/%s"};
// The id comes from the service, but it is escaped all the same so that
// an odd id cannot reach another path.
constexpr Op kUploadURL{"GET", "stack-configurations/%s/upload-url"};

constexpr Op kSummaryList{"GET", "stacks/%s/stack-configuration-summaries"};

class StackConfigurationsService final : public StackConfigurations, Service {
 public:
  using Service::Service;

  // A failed configuration ends the wait too, so the caller has to look at the status it receives
  // and not take the end of the wait as success.
  base::Channel<WaitForStatusResult> AwaitCompleted(const Ctx& ctx, const Str& id) override {
    return awaitPoll(ctx, id, reader(id), {kStackConfigurationCompleted, kStackConfigurationFailed});
  }
  // The failed status is added to the requested one, so that a configuration that can no longer
  // get there does not keep the caller waiting.
  base::Channel<WaitForStatusResult> AwaitStatus(const Ctx& ctx, const Str& id,
                                                 const StackConfigurationStatus& status) override {
    return awaitPoll(ctx, id, reader(id), {status, kStackConfigurationFailed});
  }

  base::Result<Ptr<StackConfiguration>> CreateAndUpload(const Ctx& ctx, const Str& stackID, const Str& path,
                                                        const CreateStackConfigurationOptions* o) override {
    // Checked before anything is created: a configuration without files
    // would stay on the service.
    std::error_code ec;
    // The overload with an error code reports a missing or unreadable path as false instead of
    // throwing.
    if (!std::filesystem::is_directory(path, ec)) return ErrMissingDirectory;
    CreateStackConfigurationOptions none;
    // Null options are replaced by a default record, so the POST has a body either way, unlike
    // with Opt, which would send none.
    auto [req, err] = request(kCreate, {stackID}, base::ConstRef::To(o != nullptr ? *o : none));
    if (err) return base::Errorf("error creating stack configuration request for stack %q: %w", stackID, err);
    auto cfg = std::make_shared<StackConfiguration>();
    if (auto derr = req.Do(ctx, cfg.get())) {
      return base::Errorf("error creating stack configuration for stack %q: %w", stackID, derr);
    }
    // The upload needs an address of its own, which is asked for by the ID that the creation
    // answer just filled in.
    auto [url, uerr] = pollForUploadURL(ctx, cfg->ID);
    if (uerr) {
      return base::Errorf("error retrieving upload URL for stack configuration %q: %w", cfg->ID, uerr);
    }
    auto [archive, perr] = packContents(path);
    if (perr) return perr;
    // The archive is moved into the request body, so it must not be used after this call.
    if (auto put = client_->doForeignPUTRequest(ctx, url, retryablehttp::Body(std::move(archive)))) {
      return put;
    }
    // This is the record as decoded at creation. It is not read again after the upload, so its
    // status may already be out of date.
    return cfg;
  }

  base::Result<Ptr<StackDiagnosticsList>> Diagnostics(const Ctx& ctx, const Str& id) override {
    return fetch<StackDiagnosticsList>(ctx, kDiagnostics, {id});
  }
  base::Result<std::string> JSONSchemas(const Ctx& ctx, const Str& id) override {
    // The request is built by hand because fetch sends at once and leaves no chance to set a
    // header.
    auto [req, err] = request(kJSONSchemas, {id});
    if (err) return err;
    req.Header().Set("Accept", "application/json");
    // A string is passed in place of a record, so the caller gets the schemas as text and parses
    // them itself.
    std::string body;
    if (auto derr = req.Do(ctx, &body)) return derr;
    return body;
  }
  base::Result<Ptr<StackConfigurationList>> List(const Ctx& ctx, const Str& stackID,
                                                 const StackConfigurationListOptions* o) override {
    StackConfigurationListOptions none;
    return fetch<StackConfigurationList>(ctx, kList, {stackID}, base::ConstRef::To(o != nullptr ? *o : none));
  }
  base::Result<Ptr<StackConfiguration>> Read(const Ctx& ctx, const Str& id) override {
    return fetch<StackConfiguration>(ctx, kRead, {id});
  }
  base::Error UploadTarGzip(const Ctx& ctx, const Str& url, retryablehttp::Body archive) override {
    return client_->doForeignPUTRequest(ctx, url, std::move(archive));
  }

 private:
  StatusReader reader(const Str& id) {
    // The ID is copied because polling goes on after the awaiting call has returned. The service
    // is captured by pointer and must live until the wait ends.
    return [this, id](const base::Context& ctx) -> base::Result<std::string> {
      auto [cfg, err] = Read(ctx, id);
      if (err) return err;
      return cfg->Status;
    };
  }

  // Asks for the upload address on every tick until the service has one,
  // the timer runs out or the context ends. Ticks that fall due while a
  // request runs count once.
  base::Result<std::string> pollForUploadURL(const Ctx& ctx, const Str& id) {
    using Clock = std::chrono::steady_clock;
    // The durations are read once, so a change made during a poll affects the next poll only.
    const auto period = uploadURLPollInterval.Chrono();
    const auto start = Clock::now();
    const auto deadline = start + uploadURLPollTimeout.Chrono();
    // The first request waits one full period; nothing is asked at time zero.
    auto next = start + period;
    for (;;) {
      bool timer = deadline <= next;  // the timer wins a tie
      auto wake = timer ? deadline : next;
      // A wake time already in the past leaves nothing to wait for, so an overdue tick is handled
      // right away.
      if (base::SleepFor(ctx, wake - Clock::now())) return ctx.Err();
      if (timer) return base::Errorf("timeout waiting for upload URL for stack configuration %q", id);
      auto [req, err] = request(kUploadURL, {id});
      if (err) return base::Errorf("error creating upload URL request for stack configuration %q: %w", id, err);
      UploadURLResponse resp;
      if (auto derr = req.DoJSON(ctx, &resp)) {
        return base::Errorf("error getting upload URL for stack configuration %q: %w", id, derr);
      }
      // An answer without an address is not an error; it means the service is not ready, and the
      // loop goes on.
      if (resp.Data.SourceUploadURL) return *resp.Data.SourceUploadURL;
      // Say the tick at 2 seconds has a request that ends at 7: next becomes 4, then the loop
      // below moves it to 6 and stops, since 8 is still ahead. The ticks at 4 and 6 thus lead to
      // one request, and the following tick is due at 8.
      next += period;
      while (next + period <= Clock::now()) next += period;
    }
  }
};

class StackConfigurationSummariesService final : public StackConfigurationSummaries, Service {
 public:
  using Service::Service;
  base::Result<Ptr<StackConfigurationSummaryList>> List(const base::Context& ctx, const std::string& stackID,
                                                        const StackConfigurationSummaryListOptions* o) override {
    // The table entry carries no check, so the ID is tested here, which also lets the message name
    // the bad value.
    if (!validStringID(stackID)) return base::Errorf("invalid stack ID: %s", stackID);
    StackConfigurationSummaryListOptions none;
    return fetch<StackConfigurationSummaryList>(ctx, kSummaryList, {stackID},
                                                base::ConstRef::To(o != nullptr ? *o : none));
  }
};

}  // namespace

// Both services keep c without owning it, so it has to stay alive as long as they do, including
// during waits started by the Await calls.
std::unique_ptr<StackConfigurations> NewStackConfigurationsService(Requester* c) {
  return std::make_unique<StackConfigurationsService>(c);
}
std::unique_ptr<StackConfigurationSummaries> NewStackConfigurationSummariesService(Requester* c) {
  return std::make_unique<StackConfigurationSummariesService>(c);
}

}  // namespace zne
