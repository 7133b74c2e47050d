// The step that keeps each deployment's sensitive values in a variable set
// of its own on the service.
#include <algorithm>

#include "commands/stacks/prepare/builder_step.h"
#include "commands/stacks/prepare/builders.h"
#include "constants/constants.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/cleanhttp/url.h"
#include "libs/zne/client.h"
#include "libs/zne/variables.h"
#include "libs/zne/workspace_records.h"

namespace stacksprep {
namespace {

// The creation document, sent as plain JSON with every variable in it.
struct varPayload {
  // Type has to stay ahead of Attributes, because CreateSets fills the entry by position with
  // {"vars", v}.
  std::string Type;
  VariableSetVar Attributes;
  ZN_FIELDS(varPayload, ZN_FIELD(Type, R"(json:"type")"), ZN_FIELD(Attributes, R"(json:"attributes")"))
};
// This wrapper and those below exist only for the nesting of the document: the variables end up
// under data.relationships.vars.data, the set's name under data.attributes.name.
struct VarsetVars {
  std::vector<varPayload> Data;
  ZN_FIELDS(VarsetVars, ZN_FIELD(Data, R"(json:"data")"))
};
struct VarsetRelationships {
  VarsetVars Vars;
  ZN_FIELDS(VarsetRelationships, ZN_FIELD(Vars, R"(json:"vars")"))
};
struct VarsetAttributes {
  std::string Name;
  std::string Description;
  ZN_FIELDS(VarsetAttributes, ZN_FIELD(Name, R"(json:"name")"),
            ZN_FIELD(Description, R"(json:"description,omitempty")"))
};
struct VarsetData {
  std::string Type;
  VarsetAttributes Attributes;
  VarsetRelationships Relationships;
  ZN_FIELDS(VarsetData, ZN_FIELD(Type, R"(json:"type")"), ZN_FIELD(Attributes, R"(json:"attributes")"),
            ZN_FIELD(Relationships, R"(json:"relationships")"))
};
struct VariableSetCreateWithVarsPayload {
  VarsetData Data;
  ZN_FIELDS(VariableSetCreateWithVarsPayload, ZN_FIELD(Data, R"(json:"data")"))
};

// Works in a fixed order: list the sets that exist, refuse if a name is taken, and only then
// create. A clash found beforehand thus stops the run before any set is made.
class stacksVarsetCreator final : public BuilderStep {
 public:
  explicit stacksVarsetCreator(const Deps& d) : BuilderStep("stacks-varset-creator", d) {}

  base::Error Work(runnerStore& store) override {
    // Without this flag the step counts as a success and leaves the store untouched, so the chain
    // goes on.
    if (!store.portSensitiveToVarset) return {};
    qvlog::Logger& log = Log();
    Spin("Creating variable sets for sensitive variables");
    log.Info("Creating variable sets for sensitive variables");
    zne::Config zc = zne::DefaultConfig();
    zc.Address = base::Sprintf("%s://%s", "https", constants::kDefaultHostname);
    // The cloud block is optional in the store, hence the null test before its token is read.
    zc.Token = store.ulvCloudBlock ? store.ulvCloudBlock->TokenAttribute : "";
    zc.RetryServerErrors = true;
    auto [client, cerr] = ClientFor(d_, zc);
    if (cerr || !client) {
      // A missing client without an error still needs a non-empty error here, since an empty one
      // would tell the chain that the step succeeded.
      base::Error e = cerr ? cerr : base::Error::New("no client");
      StopSpin();
      const std::string text =
          base::Sprintf("Error initializing Ulv Zarnith client, err: %v. No migration config will be generated.", e);
      Fail(text);
      return e;
    }
    // The organization of the migration configuration wins, but only if a configuration path was
    // given and the file's record is in the store; otherwise the cloud block's organization is
    // used, or an empty name if there is no block.
    const std::string org = !d_.configFilePath.empty() && store.stackCfg
                                ? store.stackCfg->OrganizationName
                                : (store.ulvCloudBlock ? store.ulvCloudBlock->OrganizationAttribute : "");
    auto [existing, lerr] = ExistingNames(*client, org);
    // ExistingNames, RefuseClashes and CreateSets stop the spinner and report their own failures,
    // so the error is only passed on here; reporting it again would show it twice.
    if (lerr) return lerr;
    if (base::Error err = RefuseClashes(store, existing)) return err;
    log.Debug("No conflicting variable sets found, proceeding with creation");
    if (base::Error err = CreateSets(store, *client, org)) return err;
    StopSpin();
    log.Info("Created variable set(s) for sensitive variables");
    if (d_.ui) d_.ui->Output(base::Sprintf("%s Created variable set(s) for sensitive variables", helper::CheckMark()));
    return {};
  }

 private:
  // The names of the organization's variable sets, every page of them.
  base::Result<std::vector<std::string>> ExistingNames(zne::Client& client, const std::string& org) {
    qvlog::Logger& log = Log();
    log.Debug("Checking for existing variable sets");
    std::vector<std::string> existing;
    zne::VariableSetListOptions opts;
    opts.ListOptions.PageNumber = 1;
    opts.ListOptions.PageSize = 100;
    // If the service honours the page size, 250 sets take three rounds: pages 1 and 2 give 100
    // names each, page 3 the last 50.
    for (;;) {
      auto [list, lerr] = client.VariableSets->List(d_.ctx, org, &opts);
      if (lerr) {
        StopSpin();
        const std::string text = base::Sprintf("error listing existing variable sets: %s", lerr.Message());
        Fail(text);
        return lerr;
      }
      for (const auto& v : list->Items) existing.push_back(v->Name);
      // A list without pagination, or one that names no later page, is the last.
      if (!list->Pagination || list->Pagination->NextPage == 0 ||
          list->Pagination->NextPage <= opts.ListOptions.PageNumber) {
        // Asking for a strictly later page also ends the loop when an answer names the current or
        // an earlier page, which would otherwise be fetched again without end.
        break;
      }
      opts.ListOptions.PageNumber = list->Pagination->NextPage;
    }
    return existing;
  }

  // A set this run would create must not exist yet.
  base::Error RefuseClashes(const runnerStore& store, const std::vector<std::string>& existing) {
    // Gathers every clash before failing, so that the user can deal with them all at once.
    std::vector<std::string> clashes;
    for (const auto& [dep, vars] : store.deployementToVarsetVariablesMapping) {
      // Must match the name CreateSets builds: deployment "prod" gives "zn-migrate-stack_prod" in
      // both places. If the two drift apart, this check looks for names that are never created.
      const std::string name = "zn-migrate-stack_" + dep;
      if (std::find(existing.begin(), existing.end(), name) != existing.end()) clashes.push_back(name);
    }
    if (!clashes.empty()) {
      std::string list;
      for (const auto& c : clashes) list += (list.empty() ? "" : " ") + c;
      StopSpin();
      const std::string text = base::Sprintf(
          "variable set(s) already exist: [%s]. Please delete or rename them before proceeding", list);
      Fail(text);
      return base::Errorf("variable sets already exist: [%s]", list);
    }
    return {};
  }

  // One set per deployment with its variables, in one request each; the
  // identifiers go into the store.
  base::Error CreateSets(runnerStore& store, zne::Client& client, const std::string& org) {
    qvlog::Logger& log = Log();
    std::vector<std::string> created;
    // The map is walked in order of deployment name, and the first failure ends the loop, leaving
    // later deployments without a set. A deployment whose list is empty still gets a request.
    for (const auto& [dep, vars] : store.deployementToVarsetVariablesMapping) {
      VariableSetCreateWithVarsPayload doc;
      doc.Data.Type = "varsets";
      doc.Data.Attributes.Name = base::Sprintf("zn-migrate-stack_%s", dep);
      doc.Data.Attributes.Description =
          base::Sprintf("Created by zn-migrate, for sensitive variables on deployment: %s.", dep);
      for (const auto& v : vars) doc.Data.Relationships.Vars.Data.push_back({"vars", v});
      // Escaping keeps an organization name with a slash or a space within its one path segment.
      auto [req, rerr] = client.NewRequestWithAdditionalQueryParams(
          "POST", base::Sprintf("organizations/%s/varsets", cleanhttp::PathEscape(org)), base::ConstRef::To(doc),
          nullptr);
      base::Error err = rerr;
      base::FormatString<std::string, std::string> what = "error creating request for variable set for deployment %s: %s";
      zne::VariableSet set;
      if (!err) {
        err = req.Do(d_.ctx, &set);
        // Building and sending the request share the error exit below; the wording changes here so
        // that it names the stage that failed.
        what = "error creating variable set with variables for deployment %s: %s";
      }
      if (err) {
        StopSpin();
        std::string text = base::Sprintf(what, dep, err.Message());
        // The sets made before this one stay on the service; naming them
        // lets the user remove them before the next run.
        if (!created.empty()) {
          std::string list;
          for (const auto& c : created) list += (list.empty() ? "" : ", ") + c;
          text += base::Sprintf(" (variable sets already created: %s)", list);
        }
        Fail(text);
        return err;
      }
      // Recorded only once the request has succeeded. Entries from earlier rounds stay in the
      // store even if a later deployment fails.
      store.deployementToVarsetIDMap[dep] = set.ID;
      created.push_back(doc.Data.Attributes.Name);
      log.Debug(base::Sprintf("Successfully created variable set %s with %d variables in single request", dep,
                              static_cast<int>(vars.size())));
    }
    return {};
  }
};

}  // namespace

// Hands the step out as a RunnerPtr, since its class is visible only inside this file.
RunnerPtr NewVarsetCreator(const Deps& d) { return std::make_shared<stacksVarsetCreator>(d); }

}  // namespace stacksprep
