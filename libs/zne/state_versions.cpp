/*
 * Turns calls on state versions and their outputs into service requests. Methods pair an operation
 * constant with `fetch` when a record comes back, or with `send` when the error alone matters,
 * while downloads and uploads go through `client_` directly. Upload is the longest path: it checks
 * the options, creates the record, PUTs the bytes to the URLs that the record carries, then reads
 * the record again. Neither service class adds fields of its own.
 */
#include "libs/zne/state_versions.h"

#include "libs/base/sync/sync.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/config.h"
#include "libs/zne/errors.h"
#include "libs/zne/org_records.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Each pointer names the error for one kind of id; the operations below list it for the path slot
// that the id fills.
const base::Error* const kWS = &ErrInvalidWorkspaceID;
const base::Error* const kSV = &ErrInvalidStateVerID;
const base::Error* const kOut = &ErrInvalidOutputID;

constexpr Op kCreate{"POST", "workspaces/%s/state-versions", {kWS}};
// This path has no slot, so no id error is listed; the organization and workspace travel in the
// options and List checks them itself.
constexpr Op kList{"GET", "state-versions"};
constexpr Op kListOutputs{"GET", "state-versions/%s/outputs", {kSV}};
constexpr Op kPermanentlyDelete{"POST", "state-versions/%s/actions/permanently_delete_backing_data", {kSV}};
constexpr Op kRestore{"POST", "state-versions/%s/actions/restore_backing_data", {kSV}};
constexpr Op kSoftDelete{"POST", "state-versions/%s/actions/soft_delete_backing_data", {kSV}};
constexpr Op kRead{"GET", "state-versions/%s", {kSV}};
constexpr Op kReadCurrent{"GET", "workspaces/%s/current-state-version", {kWS}};
constexpr Op kOutputRead{"GET", "state-version-outputs/%s", {kOut}};
constexpr Op kOutputsCurrent{"GET", "workspaces/%s/current-state-version-outputs", {kWS}};

// An absent text and a present but empty one count alike. The presence test must come first,
// because the second test dereferences `v`.
bool Empty(const OptText& v) { return !v || v->empty(); }

// Shared by Create and Upload so that both refuse the same options before sending anything. The
// order decides the report: with MD5 and Serial both missing, the caller gets ErrRequiredMD5.
base::Error CheckCreate(const StateVersionCreateOptions& o) {
  if (Empty(o.MD5)) return ErrRequiredMD5;
  if (!o.Serial) return ErrRequiredSerial;
  return {};
}

class StateVersionsService final : public StateVersions, Service {
 public:
  using Service::Service;

  base::Result<Ptr<StateVersion>> Create(const Ctx& ctx, const Str& ws, const StateVersionCreateOptions& o) override {
    // Comes before the option checks, so a bad workspace id together with a missing MD5 yields
    // ErrInvalidWorkspaceID here, whereas Upload yields ErrRequiredMD5.
    if (!validStringID(ws)) return ErrInvalidWorkspaceID;
    if (auto err = CheckCreate(o)) return err;
    return fetch<StateVersion>(ctx, kCreate, {ws}, base::ConstRef::To(o));
  }
  base::Result<std::string> Download(const Ctx& ctx, const Str& url) override {
    // The URL is the service's own address for the bytes: it is used as it
    // is, and the request builder keeps the token to the service's origin.
    auto [req, err] = client_->NewRequest("GET", url);
    if (err) return err;
    req.Header().Set("Accept", "application/json");
    // The limit has to be set before Do, which reads the answer into `body`.
    req.SetMaxAnswer(kMaxDownloadBytes);
    std::string body;
    // On failure only the error is returned, so a partly filled `body` never reaches the caller.
    if (auto derr = req.Do(ctx, &body)) return derr;
    return body;
  }
  base::Result<Ptr<StateVersionList>> List(const Ctx& ctx, const StateVersionListOptions* o) override {
    // Null is refused here, unlike in the methods that pass their options through Opt, because
    // both required names live in the options.
    if (o == nullptr) return ErrRequiredStateVerListOps;
    if (o->Organization.empty()) return ErrRequiredOrg;
    if (o->Workspace.empty()) return ErrRequiredWorkspace;
    return fetch<StateVersionList>(ctx, kList, {}, base::ConstRef::To(*o));
  }
  base::Result<Ptr<StateVersionOutputsList>> ListOutputs(const Ctx& ctx, const Str& id,
                                                         const StateVersionOutputsListOptions* o) override {
    return fetch<StateVersionOutputsList>(ctx, kListOutputs, {id}, Opt(o));
  }
  base::Error PermanentlyDeleteBackingData(const Ctx& ctx, const Str& id) override {
    return send(ctx, kPermanentlyDelete, {id});
  }
  base::Result<Ptr<StateVersion>> Read(const Ctx& ctx, const Str& id) override {
    return ReadWithOptions(ctx, id, nullptr);
  }
  base::Result<Ptr<StateVersion>> ReadCurrent(const Ctx& ctx, const Str& ws) override {
    return ReadCurrentWithOptions(ctx, ws, nullptr);
  }
  base::Result<Ptr<StateVersion>> ReadCurrentWithOptions(const Ctx& ctx, const Str& ws,
                                                         const StateVersionCurrentOptions* o) override {
    return fetch<StateVersion>(ctx, kReadCurrent, {ws}, Opt(o));
  }
  base::Result<Ptr<StateVersion>> ReadWithOptions(const Ctx& ctx, const Str& id,
                                                  const StateVersionReadOptions* o) override {
    return fetch<StateVersion>(ctx, kRead, {id}, Opt(o));
  }
  base::Error RestoreBackingData(const Ctx& ctx, const Str& id) override { return send(ctx, kRestore, {id}); }
  base::Error SoftDeleteBackingData(const Ctx& ctx, const Str& id) override { return send(ctx, kSoftDelete, {id}); }

  base::Result<Ptr<StateVersion>> Upload(const Ctx& ctx, const Str& ws, const StateVersionUploadOptions& o) override {
    if (auto err = CheckCreate(o.CreateOptions)) return err;
    // The state travels as raw bytes in the PUTs below, so options that also embed it are refused
    // before a record exists.
    if (o.CreateOptions.State || o.CreateOptions.JSONState) return ErrStateMustBeOmitted;
    if (!o.RawState) return ErrRequiredRawState;
    // Create repeats CheckCreate and adds the workspace id check, which Upload does not make
    // itself.
    auto [sv, err] = Create(ctx, ws, o.CreateOptions);
    if (err) {
      // This answer means the service still wants the state inside the create request. The match
      // is on message text anywhere in the error, so it depends on this exact wording; other
      // errors pass through unchanged.
      if (err.Message().find("param is missing or the value is empty: state") != std::string::npos) {
        return ErrStateVersionUploadNotSupported;
      }
      return err;
    }
    // The uploads get the caller's context, not the group's, so that one
    // failing upload does not cut the other short.
    base::TaskGroup group;
    // The tasks capture `sv`, `o` and `ctx` by reference, so Wait must finish before this function
    // returns.
    group.Spawn([&] { return client_->doForeignPUTRequest(ctx, sv->UploadURL, *o.RawState); });
    // The JSON form is optional: without it the group runs a single upload.
    if (o.RawJSONState) {
      group.Spawn([&] { return client_->doForeignPUTRequest(ctx, sv->JSONUploadURL, *o.RawJSONState); });
    }
    // A failed upload ends the call here, but the record made by Create is not removed, and
    // calling Upload again creates anew.
    if (auto werr = group.Wait()) return werr;
    // `sv` was filled before the bytes were sent, so the record is read afresh.
    return ReadWithOptions(ctx, sv->ID, nullptr);
  }
  base::Error UploadSanitizedState(const Ctx& ctx, const std::string* url, const std::string& state) override {
    // Only a null pointer is caught here; an empty URL is passed on to the PUT.
    if (url == nullptr) return ErrSanitizedStateUploadURLMissing;
    return client_->doForeignPUTRequest(ctx, *url, state);
  }
};

class StateVersionOutputsService final : public StateVersionOutputs, Service {
 public:
  using Service::Service;
  base::Result<Ptr<StateVersionOutput>> Read(const base::Context& ctx, const std::string& id) override {
    return fetch<StateVersionOutput>(ctx, kOutputRead, {id});
  }
  base::Result<Ptr<StateVersionOutputsList>> ReadCurrent(const base::Context& ctx, const std::string& ws) override {
    return fetch<StateVersionOutputsList>(ctx, kOutputsCurrent, {ws});
  }
};

}  // namespace

std::unique_ptr<StateVersions> NewStateVersionsService(Requester* c) {
  return std::make_unique<StateVersionsService>(c);
}
std::unique_ptr<StateVersionOutputs> NewStateVersionOutputsService(Requester* c) {
  return std::make_unique<StateVersionOutputsService>(c);
}

}  // namespace zne
