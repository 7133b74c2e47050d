/*
 * Sends the configuration-version and query-run requests of the API. Each operation pairs a
 * constant Op (HTTP method and path pattern) with its identifiers and options, and passes them to
 * the Service base, which sends them and hands back an error or a decoded record. Uploads go
 * around the Ops, since they PUT to a complete address given by the caller. A query run's log is
 * opened from a first read of the run, and a callback then reads the run again to learn whether it
 * has ended.
 */
#include "libs/zne/configuration_versions.h"

#include "libs/zne/config.h"
#include "libs/zne/errors.h"
#include "libs/zne/log_reader.h"
#include "libs/zne/module_tests.h"
#include "libs/zne/pack.h"
#include "libs/zne/requester.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// The error an Op names for the identifier in its path. An Op that names none leaves the check to
// the method that uses it.
const base::Error* const kWs = &ErrInvalidWorkspaceID;
const base::Error* const kCV = &ErrInvalidConfigVersionID;

constexpr Op kCVArchive{"POST", "configuration-versions/%s/actions/archive", {kCV}};
constexpr Op kCVCreate{"POST", "workspaces/%s/configuration-versions", {kWs}};
constexpr Op kCVDownload{"GET", "configuration-versions/%s/download", {kCV}};
constexpr Op kCVList{"GET", "workspaces/%s/configuration-versions", {kWs}};
constexpr Op kCVRead{"GET", "configuration-versions/%s", {kCV}};
// The backing-data actions: the identifier, then the action's name.
constexpr Op kCVAction{"POST", "configuration-versions/%s/actions/%s", {kCV}};

// The query-run paths check their identifiers themselves (PresentID).
constexpr Op kQueryCancel{"POST", "queries/%s/actions/cancel"};
// No identifier in the path: the workspace travels in the body, so Create checks that it is set.
constexpr Op kQueryCreate{"POST", "queries"};
constexpr Op kQueryForceCancel{"POST", "queries/%s/actions/force-cancel"};
constexpr Op kQueryList{"GET", "workspaces/%s/queries"};
constexpr Op kQueryRead{"GET", "queries/%s"};

// A record without members: its body is a document with an empty type.
struct NoMembers {
  ZN_FIELDS(NoMembers)
};

// The query-run operations accept any identifier the service might hold,
// slashes included (they are escaped), but not one that URL resolution
// would turn into another path.
bool PresentID(const std::string& id) { return !id.empty() && id != "." && id != ".."; }

// Any other status, an empty or unknown one included, counts as still running, so a new final
// status has to be added here or a log would not see its end.
bool QueryEnded(const std::string& status) {
  return status == "errored" || status == "canceled" || status == "finished";
}

class ConfigurationVersionsService final : public ConfigurationVersions, Service {
 public:
  using Service::Service;
  // The body is an empty document, not no body at all as in the backing-data actions below. The
  // record is constant and can be shared by all calls.
  base::Error Archive(const Ctx& ctx, const Str& id) override {
    static const NoMembers kEmpty;
    return send(ctx, kCVArchive, {id}, base::ConstRef::To(kEmpty));
  }
  base::Result<Ptr<ConfigurationVersion>> Create(const Ctx& ctx, const Str& ws,
                                                 const ConfigurationVersionCreateOptions& o) override {
    return fetch<ConfigurationVersion>(ctx, kCVCreate, {ws}, base::ConstRef::To(o));
  }
  base::Result<Ptr<ConfigurationVersion>> CreateForRegistryModule(const Ctx& ctx,
                                                                  const RegistryModuleID& id) override {
    // The Op built below names no error for an identifier, so a bad module ID has to be stopped
    // here, before it becomes part of the path.
    if (auto err = ValidRegistryModuleID(id)) return err;
    // The test-runs path is already escaped; it takes no identifier.
    std::string path = testRunsPath(id) + "/configuration-versions";
    return fetch<ConfigurationVersion>(ctx, Op{"POST", path}, {});
  }
  base::Result<std::string> Download(const Ctx& ctx, const Str& id) override {
    auto [req, err] = request(kCVDownload, {id});
    if (err) return err;
    // Must come before Do: an archive may exceed the 64 MiB that DefaultConfig sets for an answer,
    // and this raises the bound to 512 MiB for this request.
    req.SetMaxAnswer(kMaxDownloadBytes);
    std::string body;
    if (auto derr = req.Do(ctx, &body)) return derr;
    return body;
  }
  base::Result<Ptr<ConfigurationVersionList>> List(const Ctx& ctx, const Str& ws,
                                                   const ConfigurationVersionListOptions* o) override {
    return fetch<ConfigurationVersionList>(ctx, kCVList, {ws}, Opt(o));
  }
  base::Error PermanentlyDeleteBackingData(const Ctx& ctx, const Str& id) override {
    // The second %s takes a fixed action name from this code, so kCVAction names an error for the
    // first one alone.
    return send(ctx, kCVAction, {id, "permanently_delete_backing_data"});
  }
  base::Result<Ptr<ConfigurationVersion>> Read(const Ctx& ctx, const Str& id) override {
    return ReadWithOptions(ctx, id, nullptr);
  }
  base::Result<Ptr<ConfigurationVersion>> ReadWithOptions(const Ctx& ctx, const Str& id,
                                                          const ConfigurationVersionReadOptions* o) override {
    return fetch<ConfigurationVersion>(ctx, kCVRead, {id}, Opt(o));
  }
  base::Error RestoreBackingData(const Ctx& ctx, const Str& id) override {
    return send(ctx, kCVAction, {id, "restore_backing_data"});
  }
  base::Error SoftDeleteBackingData(const Ctx& ctx, const Str& id) override {
    return send(ctx, kCVAction, {id, "soft_delete_backing_data"});
  }
  base::Error Upload(const Ctx& ctx, const Str& url, const Str& path) override {
    // Packing comes first, so a directory that cannot be packed fails before anything is sent.
    auto [archive, err] = packContents(path);
    if (err) return err;
    return client_->doForeignPUTRequest(ctx, url, retryablehttp::Body(std::move(archive)));
  }
  base::Error UploadTarGzip(const Ctx& ctx, const Str& url, cleanhttp::ReaderPtr archive) override {
    return client_->doForeignPUTRequest(ctx, url, retryablehttp::Body(std::move(archive)));
  }
};

class QueryRunsService final : public QueryRuns, Service {
 public:
  using Service::Service;
  base::Error Cancel(const Ctx& ctx, const Str& id) override {
    // An ID such as "a/b" passes and is escaped into one path segment; "", "." and ".." end here
    // without a request.
    if (!PresentID(id)) return ErrInvalidQueryRunID;
    return send(ctx, kQueryCancel, {id});
  }
  base::Result<Ptr<QueryRun>> Create(const Ctx& ctx, const QueryRunCreateOptions& o) override {
    if (!o.Workspace) return ErrRequiredWorkspace;
    return fetch<QueryRun>(ctx, kQueryCreate, {}, base::ConstRef::To(o));
  }
  base::Error ForceCancel(const Ctx& ctx, const Str& id) override {
    if (!PresentID(id)) return ErrInvalidQueryRunID;
    return send(ctx, kQueryForceCancel, {id});
  }
  base::Result<Ptr<QueryRunList>> List(const Ctx& ctx, const Str& ws, const QueryRunListOptions* o) override {
    if (!PresentID(ws)) return ErrInvalidWorkspaceID;
    return fetch<QueryRunList>(ctx, kQueryList, {ws}, Opt(o));
  }
  base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& id) override {
    // The ID has to pass this check and then PresentID as well, inside ReadWithOptions.
    if (!validStringID(id)) return ErrInvalidQueryRunID;
    QueryRunReadOptions none;
    auto [q, err] = ReadWithOptions(ctx, id, &none);
    if (err) return err;
    // The callback runs after this method has returned, so it holds its own copies of the ID and
    // the context. It also holds this service by plain pointer, which must therefore outlive the
    // reader.
    std::string own = q->ID;
    return OpenLog(client_, ctx, "query", id, q->LogReadURL, [this, ctx, own]() -> base::Result<bool> {
      QueryRunReadOptions none;
      auto [again, rerr] = ReadWithOptions(ctx, own, &none);
      if (rerr) return {false, rerr};
      return QueryEnded(again->Status);
    });
  }
  base::Result<Ptr<QueryRun>> Read(const Ctx& ctx, const Str& id) override {
    QueryRunReadOptions none;
    return ReadWithOptions(ctx, id, &none);
  }
  base::Result<Ptr<QueryRun>> ReadWithOptions(const Ctx& ctx, const Str& id, const QueryRunReadOptions* o) override {
    // Read, Logs and the log's callback all come through here, so this one check covers them.
    if (!PresentID(id)) return ErrInvalidQueryRunID;
    return fetch<QueryRun>(ctx, kQueryRead, {id}, Opt(o));
  }
};

}  // namespace

// The service sends through c in every call, so c must outlive it.
std::unique_ptr<ConfigurationVersions> NewConfigurationVersionsService(Requester* c) {
  return std::make_unique<ConfigurationVersionsService>(c);
}
std::unique_ptr<QueryRuns> NewQueryRunsService(Requester* c) { return std::make_unique<QueryRunsService>(c); }

}  // namespace zne
