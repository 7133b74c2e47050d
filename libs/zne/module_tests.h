// The tests of a registry module: the TestRuns and TestVariables families.
#pragma once

#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cleanhttp/io.h"
#include "libs/zne/registry_records.h"
#include "libs/zne/workspace_records.h"

namespace zne {

// Operations on the test runs of one registry module. The module is named by a RegistryModuleID in
// all of them but Create, and a single run by its own identifier as well.
class TestRuns {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  using ID = RegistryModuleID;
  virtual ~TestRuns() = default;
  virtual base::Error Cancel(const Ctx& ctx, const ID& id, const Str& testRunID) = 0;
  // The module is taken from the options, which must hold the module record with its organization,
  // and a configuration version.
  virtual base::Result<Ptr<TestRun>> Create(const Ctx& ctx, const TestRunCreateOptions& opts) = 0;
  // Takes the same arguments as Cancel but posts to the run's "force-cancel" action instead of
  // "cancel".
  virtual base::Error ForceCancel(const Ctx& ctx, const ID& id, const Str& testRunID) = 0;
  virtual base::Result<Ptr<TestRunList>> List(const Ctx& ctx, const ID& id, const TestRunListOptions* opts) = 0;
  // The test run's log, read while the tests run (a LogReader).
  virtual base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const ID& id, const Str& testRunID) = 0;
  virtual base::Result<Ptr<TestRun>> Read(const Ctx& ctx, const ID& id, const Str& testRunID) = 0;
};

// The variables given to a module's tests, addressed like the runs by module identifier and, for a
// single one, variable identifier.
class TestVariables {
 public:
  using Ctx = base::Context;
  using Str = std::string;
  using ID = RegistryModuleID;
  // Virtual because the factory returns the service as a pointer to this interface.
  virtual ~TestVariables() = default;
  virtual base::Result<Ptr<Variable>> Create(const Ctx& ctx, const ID& id, const VariableCreateOptions& opts) = 0;
  virtual base::Error Delete(const Ctx& ctx, const ID& id, const Str& variableID) = 0;
  virtual base::Result<Ptr<VariableList>> List(const Ctx& ctx, const ID& id, const VariableListOptions* opts) = 0;
  virtual base::Result<Ptr<Variable>> Read(const Ctx& ctx, const ID& id, const Str& variableID) = 0;
  virtual base::Result<Ptr<Variable>> Update(const Ctx& ctx, const ID& id, const Str& variableID,
                                             const VariableUpdateOptions& opts) = 0;
};

// The paths under which a module's test runs and test variables live.
std::string testRunsPath(const RegistryModuleID& id);
std::string testVarsPath(const RegistryModuleID& id);

}  // namespace zne
