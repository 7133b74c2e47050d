// The stack configuration families: creating a configuration and uploading
// its files, reading configurations, their diagnostics and schemas, waiting
// for a status, and the short summaries of a stack's configurations.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/base/sync/channel.h"
#include "libs/base/sync/context.h"
#include "libs/base/time/time.h"
#include "libs/retryablehttp/retryablehttp.h"
#include "libs/zne/deployment_records.h"
#include "libs/zne/stack_records.h"

namespace zne {

// The period of the upload-address poll and the time it may take in all
// (2 s and 15 s; tests shorten them).
extern base::Duration uploadURLPollInterval;
extern base::Duration uploadURLPollTimeout;

class StackConfigurations {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~StackConfigurations() = default;
  // Polls the configuration until it completes or fails.
  virtual base::Channel<WaitForStatusResult> AwaitCompleted(const Ctx& ctx, const Str& configurationID) = 0;
  // Polls the configuration until it reaches `status` or fails.
  virtual base::Channel<WaitForStatusResult> AwaitStatus(const Ctx& ctx, const Str& configurationID,
                                                         const StackConfigurationStatus& status) = 0;
  // Creates a configuration of the stack and uploads the directory at
  // `path` to it; the result is the configuration as created.
  virtual base::Result<Ptr<StackConfiguration>> CreateAndUpload(const Ctx& ctx, const Str& stackID, const Str& path,
                                                                const CreateStackConfigurationOptions* opts) = 0;
  virtual base::Result<Ptr<StackDiagnosticsList>> Diagnostics(const Ctx& ctx, const Str& configurationID) = 0;
  // The configuration's JSON schemas, as the service's bytes.
  virtual base::Result<std::string> JSONSchemas(const Ctx& ctx, const Str& configurationID) = 0;
  virtual base::Result<Ptr<StackConfigurationList>> List(const Ctx& ctx, const Str& stackID,
                                                         const StackConfigurationListOptions* opts) = 0;
  virtual base::Result<Ptr<StackConfiguration>> Read(const Ctx& ctx, const Str& configurationID) = 0;
  // PUTs an archive to an upload address that the service handed out.
  virtual base::Error UploadTarGzip(const Ctx& ctx, const Str& uploadURL, retryablehttp::Body archive) = 0;
};

class StackConfigurationSummaries {
 public:
  virtual ~StackConfigurationSummaries() = default;
  virtual base::Result<Ptr<StackConfigurationSummaryList>> List(const base::Context& ctx, const std::string& stackID,
                                                                const StackConfigurationSummaryListOptions* opts) = 0;
};

}  // namespace zne
