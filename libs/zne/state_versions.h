// The StateVersions and StateVersionOutputs families: stored snapshots of
// a workspace's state and their output values.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/zne/workspace_records.h"

namespace zne {

// Callers work through this interface and get an implementation from NewStateVersionsService.
// Failures come back as errors in the returned value, including those found before a request is
// sent.
class StateVersions {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  virtual ~StateVersions() = default;
  // Needs a valid workspace id, a non-empty MD5 and a Serial in the options.
  virtual base::Result<Ptr<StateVersion>> Create(const Ctx& ctx, const Str& workspaceID,
                                                 const StateVersionCreateOptions& opts) = 0;
  // The bytes at an address that the service handed out, unparsed.
  virtual base::Result<std::string> Download(const Ctx& ctx, const Str& url) = 0;
  // `opts` must not be null and must name both an organization and a workspace.
  virtual base::Result<Ptr<StateVersionList>> List(const Ctx& ctx, const StateVersionListOptions* opts) = 0;
  // `opts` may be null, as in the two WithOptions reads.
  virtual base::Result<Ptr<StateVersionOutputsList>> ListOutputs(const Ctx& ctx, const Str& stateVersionID,
                                                                 const StateVersionOutputsListOptions* opts) = 0;
  virtual base::Error PermanentlyDeleteBackingData(const Ctx& ctx, const Str& stateVersionID) = 0;
  virtual base::Result<Ptr<StateVersion>> Read(const Ctx& ctx, const Str& stateVersionID) = 0;
  // Same as ReadCurrentWithOptions with null options; Read relates to ReadWithOptions in the same
  // way.
  virtual base::Result<Ptr<StateVersion>> ReadCurrent(const Ctx& ctx, const Str& workspaceID) = 0;
  virtual base::Result<Ptr<StateVersion>> ReadCurrentWithOptions(const Ctx& ctx, const Str& workspaceID,
                                                                 const StateVersionCurrentOptions* opts) = 0;
  virtual base::Result<Ptr<StateVersion>> ReadWithOptions(const Ctx& ctx, const Str& stateVersionID,
                                                          const StateVersionReadOptions* opts) = 0;
  virtual base::Error RestoreBackingData(const Ctx& ctx, const Str& stateVersionID) = 0;
  virtual base::Error SoftDeleteBackingData(const Ctx& ctx, const Str& stateVersionID) = 0;
  // Needs RawState and takes RawJSONState if given; State and JSONState inside CreateOptions must
  // stay unset. It blocks until the uploads have ended.
  virtual base::Result<Ptr<StateVersion>> Upload(const Ctx& ctx, const Str& workspaceID,
                                                 const StateVersionUploadOptions& opts) = 0;
  // `url` is a pointer so that a missing upload address can be told apart and reported as
  // ErrSanitizedStateUploadURLMissing.
  virtual base::Error UploadSanitizedState(const Ctx& ctx, const std::string* url, const std::string& state) = 0;
};

// Reaches outputs without a state version id, which StateVersions::ListOutputs requires.
class StateVersionOutputs {
 public:
  virtual ~StateVersionOutputs() = default;
  virtual base::Result<Ptr<StateVersionOutput>> Read(const base::Context& ctx, const std::string& outputID) = 0;
  // Takes a workspace id where Read takes an output id, and returns a list, not one output.
  virtual base::Result<Ptr<StateVersionOutputsList>> ReadCurrent(const base::Context& ctx,
                                                                 const std::string& workspaceID) = 0;
};

}  // namespace zne
