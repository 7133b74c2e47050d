// The configuration families: the uploaded configurations that runs
// execute (with the upload itself), and query runs over a workspace.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/registry_records.h"
#include "libs/zne/run_records.h"

namespace zne {

class ConfigurationVersions {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~ConfigurationVersions() = default;
  virtual base::Error Archive(const Ctx& ctx, const Str& cvID) = 0;
  virtual base::Result<Ptr<ConfigurationVersion>> Create(const Ctx& ctx, const Str& workspaceID,
                                                         const ConfigurationVersionCreateOptions& opts) = 0;
  virtual base::Result<Ptr<ConfigurationVersion>> CreateForRegistryModule(const Ctx& ctx,
                                                                          const RegistryModuleID& moduleID) = 0;
  virtual base::Result<std::string> Download(const Ctx& ctx, const Str& cvID) = 0;
  virtual base::Result<Ptr<ConfigurationVersionList>> List(const Ctx& ctx, const Str& workspaceID,
                                                           const ConfigurationVersionListOptions* opts) = 0;
  virtual base::Error PermanentlyDeleteBackingData(const Ctx& ctx, const Str& cvID) = 0;
  virtual base::Result<Ptr<ConfigurationVersion>> Read(const Ctx& ctx, const Str& cvID) = 0;
  virtual base::Result<Ptr<ConfigurationVersion>> ReadWithOptions(const Ctx& ctx, const Str& cvID,
                                                                  const ConfigurationVersionReadOptions* opts) = 0;
  virtual base::Error RestoreBackingData(const Ctx& ctx, const Str& cvID) = 0;
  virtual base::Error SoftDeleteBackingData(const Ctx& ctx, const Str& cvID) = 0;
  // Packs the directory at `path` and sends it to the upload address that
  // the service gave the version.
  virtual base::Error Upload(const Ctx& ctx, const Str& uploadURL, const Str& path) = 0;
  // Sends an archive the caller already holds (gzip-compressed tar).
  virtual base::Error UploadTarGzip(const Ctx& ctx, const Str& uploadURL, cleanhttp::ReaderPtr archive) = 0;
};

class QueryRuns {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~QueryRuns() = default;
  virtual base::Error Cancel(const Ctx& ctx, const Str& queryRunID) = 0;
  virtual base::Result<Ptr<QueryRun>> Create(const Ctx& ctx, const QueryRunCreateOptions& opts) = 0;
  virtual base::Error ForceCancel(const Ctx& ctx, const Str& queryRunID) = 0;
  virtual base::Result<Ptr<QueryRunList>> List(const Ctx& ctx, const Str& workspaceID,
                                               const QueryRunListOptions* opts) = 0;
  // The query's log, read while the query runs (a LogReader).
  virtual base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const Str& queryRunID) = 0;
  virtual base::Result<Ptr<QueryRun>> Read(const Ctx& ctx, const Str& queryRunID) = 0;
  virtual base::Result<Ptr<QueryRun>> ReadWithOptions(const Ctx& ctx, const Str& queryRunID,
                                                      const QueryRunReadOptions* opts) = 0;
};

}  // namespace zne
