/*
 * Implements test runs and test variables of a registry module as requests below one module path.
 * An operation first checks the module identifier and then its own arguments, so nothing is sent
 * for input that fails. ModulePath builds the escaped base, and ModuleService adds a checked run
 * or variable identifier and, for actions, a fixed ending. Logs goes further: it reads the run for
 * its log address and hands a LogReader a check that reads the run again.
 */
#include "libs/zne/module_tests.h"

#include "libs/cleanhttp/url.h"
#include "libs/zne/errors.h"
#include "libs/zne/log_reader.h"
#include "libs/zne/org_records.h"
#include "libs/zne/requester.h"
#include "libs/zne/run_records.h"
#include "libs/zne/service.h"

namespace zne {
namespace {

// Escapes each part by itself and adds the separators afterwards. Organization "acme", registry
// "private", namespace "acme", name "vpc", provider "aws" and leaf "vars" give
// "organizations/acme/tests/registry-modules/private/acme/vpc/aws/vars". The leaf is not escaped,
// so pass only fixed text.
std::string ModulePath(const RegistryModuleID& id, std::string_view leaf) {
  using cleanhttp::PathEscape;
  return "organizations/" + PathEscape(id.Organization) + "/tests/registry-modules/" + PathEscape(id.RegistryName) +
         "/" + PathEscape(id.Namespace) + "/" + PathEscape(id.Name) + "/" + PathEscape(id.Provider) + "/" +
         std::string(leaf);
}

// The operations under one module path: the path is built first (it is
// already escaped), the run or variable identifier is the op's "%s".
class ModuleService : protected Service {
 public:
  using Service::Service;

 protected:
  // The request of `method` on `base` (an escaped path), plus "/id" when
  // `id` is given; the identifier must pass validStringID, else `bad`.
  template <class T>
  base::Result<Ptr<T>> fetchAt(const base::Context& ctx, std::string_view method, const std::string& base,
                               const std::string* id, const base::Error* bad, base::ConstRef v = {}) const {
    // A null `id` addresses the collection itself, as Create and List do; `bad` may be null only
    // in that case.
    auto [path, err] = Path(base, id, bad);
    if (err) return err;
    return fetch<T>(ctx, Op{method, path}, {}, v);
  }
  base::Error sendAt(const base::Context& ctx, std::string_view method, const std::string& base,
                     const std::string& id, const base::Error* bad, std::string_view leaf = "") const {
    auto [path, err] = Path(base, &id, bad);
    if (err) return err;
    // Added after the identifier has been escaped, so the slash in "/cancel" stays a separator:
    // ".../test-runs/" plus "trun-1" ends as ".../test-runs/trun-1/cancel".
    path += leaf;
    return send(ctx, Op{method, path}, {});
  }

 private:
  // Refuses a bad identifier before joining it to the path, with the caller's own error, so that
  // runs and variables report different ones.
  static base::Result<std::string> Path(const std::string& base, const std::string* id, const base::Error* bad) {
    if (id == nullptr) return base;
    if (!validStringID(*id)) return *bad;
    return base + "/" + cleanhttp::PathEscape(*id);
  }
};

// The private base keeps the request helpers out of reach of callers, who see only the TestRuns
// interface.
class TestRunsService final : public TestRuns, ModuleService {
 public:
  using ModuleService::ModuleService;

  base::Error Cancel(const Ctx& ctx, const ID& id, const Str& run) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return sendAt(ctx, "POST", testRunsPath(id), run, &ErrInvalidTestRunID, "/cancel");
  }
  // Takes no module identifier; it is put together from the module record in the options. That
  // record must therefore carry its organization, and the checks for both pointers have to come
  // before they are followed.
  base::Result<Ptr<TestRun>> Create(const Ctx& ctx, const TestRunCreateOptions& o) override {
    if (!o.ConfigurationVersion) return ErrInvalidConfigVersionID;
    if (!o.RegistryModule) return ErrRequiredRegistryModule;
    if (!o.RegistryModule->Organization) return ErrRequiredOrg;
    const RegistryModule& m = *o.RegistryModule;
    // The values are matched by position, so their order must follow the fields of
    // RegistryModuleID. The first stays empty; ModulePath does not use it.
    RegistryModuleID id{"", m.Organization->Name, m.Name, m.Provider, m.Namespace, m.RegistryName};
    if (auto err = ValidRegistryModuleID(id)) return err;
    return fetchAt<TestRun>(ctx, "POST", testRunsPath(id), nullptr, nullptr, base::ConstRef::To(o));
  }
  base::Error ForceCancel(const Ctx& ctx, const ID& id, const Str& run) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return sendAt(ctx, "POST", testRunsPath(id), run, &ErrInvalidTestRunID, "/force-cancel");
  }
  base::Result<Ptr<TestRunList>> List(const Ctx& ctx, const ID& id, const TestRunListOptions* o) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return fetchAt<TestRunList>(ctx, "GET", testRunsPath(id), nullptr, nullptr, Opt(o));
  }
  // Needs one read of the run before the log can be opened, because the log address comes from the
  // run's record. A run without an address gives OpenLog's error rather than an empty log.
  base::Result<cleanhttp::ReaderPtr> Logs(const Ctx& ctx, const ID& id, const Str& run) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    if (!validStringID(run)) return ErrInvalidTestRunID;
    auto [tr, err] = Read(ctx, id, run);
    if (err) return err;
    // The reader calls this check long after Logs has returned, so the context and both
    // identifiers are captured by value. The service itself is captured as a bare pointer and must
    // outlive the reader.
    return OpenLog(client_, ctx, "test run", run, tr->LogReadURL, [this, ctx, id, run]() -> base::Result<bool> {
      auto [again, rerr] = Read(ctx, id, run);
      if (rerr) return {false, rerr};
      // Only these three statuses let the reader finish; with any other it waits and fetches
      // again. A final status left out here would keep it polling until its context ends.
      const auto& s = again->Status;
      return s == "errored" || s == "canceled" || s == "finished";
    });
  }
  base::Result<Ptr<TestRun>> Read(const Ctx& ctx, const ID& id, const Str& run) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return fetchAt<TestRun>(ctx, "GET", testRunsPath(id), &run, &ErrInvalidTestRunID);
  }
};

class TestVariablesService final : public TestVariables, ModuleService {
 public:
  using ModuleService::ModuleService;

  // The key must be set and not empty, while the category need only be set. The module identifier
  // is checked first, so its error wins when several inputs are bad.
  base::Result<Ptr<Variable>> Create(const Ctx& ctx, const ID& id, const VariableCreateOptions& o) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    if (!o.Key || o.Key->empty()) return ErrRequiredKey;
    if (!o.Category) return ErrRequiredCategory;
    return fetchAt<Variable>(ctx, "POST", testVarsPath(id), nullptr, nullptr, base::ConstRef::To(o));
  }
  base::Error Delete(const Ctx& ctx, const ID& id, const Str& var) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return sendAt(ctx, "DELETE", testVarsPath(id), var, &ErrInvalidVariableID);
  }
  base::Result<Ptr<VariableList>> List(const Ctx& ctx, const ID& id, const VariableListOptions* o) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return fetchAt<VariableList>(ctx, "GET", testVarsPath(id), nullptr, nullptr, Opt(o));
  }
  base::Result<Ptr<Variable>> Read(const Ctx& ctx, const ID& id, const Str& var) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return fetchAt<Variable>(ctx, "GET", testVarsPath(id), &var, &ErrInvalidVariableID);
  }
  // Unlike Create, asks for no particular field; the options are sent as the caller filled them.
  base::Result<Ptr<Variable>> Update(const Ctx& ctx, const ID& id, const Str& var,
                                     const VariableUpdateOptions& o) override {
    if (auto err = ValidRegistryModuleID(id)) return err;
    return fetchAt<Variable>(ctx, "PATCH", testVarsPath(id), &var, &ErrInvalidVariableID, base::ConstRef::To(o));
  }
};

}  // namespace

// Defined outside the unnamed namespace because the header declares them for other units too; the
// services above build their paths through the same two functions.
std::string testRunsPath(const RegistryModuleID& id) { return ModulePath(id, "test-runs"); }
std::string testVarsPath(const RegistryModuleID& id) { return ModulePath(id, "vars"); }

// The caller owns the service, but the Requester is handed over as a bare pointer and has to stay
// alive while the service or a log reader from it is in use.
std::unique_ptr<TestRuns> NewTestRunsService(Requester* c) { return std::make_unique<TestRunsService>(c); }
std::unique_ptr<TestVariables> NewTestVariablesService(Requester* c) {
  return std::make_unique<TestVariablesService>(c);
}

}  // namespace zne
