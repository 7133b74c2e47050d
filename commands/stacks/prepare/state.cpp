// The step that settles the source workspaces and the stack's names and
// keeps the outputs of one source workspace's latest state.
#include <algorithm>

#include "cli_errors/cli_errors.h"
#include "commands/stacks/prepare/runners.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "system/log.h"

namespace stacksprep {
namespace {

// Work goes through four stages, and a failure in an earlier one keeps the later ones from
// running: pick the source workspace, get a client, ask for the project and stack, read the
// outputs. A set configFilePath takes the source from the parsed file and leaves out the
// questions. Without it the source comes from the tool and the cloud block, and the user is asked.
class znStateFileParser final : public Runner {
 public:
  znStateFileParser(const Deps& d, std::shared_ptr<RunnerLogHandler> h)
      : Runner("state-file-parser"), d_(d), h_(std::move(h)) {}

  base::Error Work(runnerStore& store) override {
    h_->SetLoggerName(Name());
    logger_ = d_.logger ? d_.logger->Named(base::Sprintf("[%s]", Name())) : nullptr;
    const bool configMode = !d_.configFilePath.empty();
    auto [where, werr] = configMode ? FromConfigFile(store) : FromTool(store);
    if (werr) return werr;

    zne::Config zc = zne::DefaultConfig();
    zc.Address = base::Sprintf("%s://%s", "https", where.host);
    // The token comes from the cloud block in both modes, even when the organization and host were
    // taken from the configuration file. Without a block it is empty.
    zc.Token = store.ulvCloudBlock ? store.ulvCloudBlock->TokenAttribute : "";
    zc.RetryServerErrors = true;
    auto [client, cerr] = ClientFor(d_, zc);
    // An empty client counts as a failure even when no error came with it, because the client is
    // dereferenced below.
    if (cerr || !client) {
      base::Error e = cerr ? cerr : base::Error::New("no client");
      h_->LogAndDisplayMsg(
          base::Sprintf("Error initializing Ulv Zarnith client, err: %v. No migration config will be generated.", e),
          constants::kContactSupportRemedy, qvlog::Level::kError);
      return e;
    }
    // In file mode this step leaves the store's project and stack names as it found them.
    if (!configMode) {
      if (base::Error err = AskForTheStack(store, *client, where.organization)) return err;
    }
    return ReadStateOutputs(store, *client, where);
  }

 private:
  // The workspace whose state is read, its organization and service host.
  struct Source {
    std::string workspace, organization, host;
  };

  // The configuration file's first workspace.
  base::Result<Source> FromConfigFile(const runnerStore& store) {
    if (!store.stackCfg) return base::Error::New("no configuration file has been read");
    Source s;
    // An empty WorkspaceConfig does not fail here: the workspace name stays empty and goes on to
    // the state fetch as such.
    if (!store.stackCfg->WorkspaceConfig.empty()) s.workspace = store.stackCfg->WorkspaceConfig.begin()->first;
    s.organization = store.stackCfg->OrganizationName;
    // The cloud block's HostnameAttribute is not consulted in this mode, so a block that names
    // another host does not change where the state is read.
    s.host = constants::kDefaultHostname;
    return s;
  }

  // The tool's workspaces less the skipped ones, kept in the store; the
  // first of them, with the cloud block's organization and host.
  base::Result<Source> FromTool(runnerStore& store) {
    qvlog::Logger& log = sys::LoggerOrOff(logger_);
    auto [names, err] = d_.znOps->GetWorkspaces(store.Abs("."));
    if (err) {
      d_.Report(logger_).Fail("failed to get workspaces: " + err.Message(), "failed to get workspaces");
      return err;
    }
    std::string listed;
    for (const auto& n : names) listed += (listed.empty() ? "" : " ") + n;
    log.Debug("workspaces found for stack migration", "workspaces", "[" + listed + "]");
    for (const auto& n : names) {
      const auto& skip = d_.skipWorkspacesList;
      // Names are compared whole and by case: skipping "dev" keeps "dev-eu". With the workspaces
      // default, dev and prod and a skip list of default, the store gets dev and prod, and dev
      // becomes the source.
      if (std::find(skip.begin(), skip.end(), n) != skip.end()) {
        log.Debug("skipping workspace for stack migration", "workspace", n);
        continue;
      }
      // Names are appended and the list is not cleared first, so the step counts on finding it
      // empty.
      store.processedWorkspaces.push_back(n);
    }
    // This check must stay ahead of front() below, which is undefined on an empty list.
    if (store.processedWorkspaces.empty()) {
      return {
          {},
          base::Error::New("all workspaces are skipped for stack migration, please check the --skip-workspaces flag")};
    }
    Source s;
    s.workspace = store.processedWorkspaces.front();
    if (store.ulvCloudBlock) {
      s.organization = store.ulvCloudBlock->OrganizationAttribute;
      s.host = store.ulvCloudBlock->HostnameAttribute;
    }
    return s;
  }

  // Without a configuration file: the organization must have stacks, and
  // the user names the stack's project and the stack.
  base::Error AskForTheStack(runnerStore& store, zne::Client& client, const std::string& organization) {
    // A failed check and a plain "no" end differently: the first returns the service's own error,
    // the second ErrStacksNotEnabled, which a caller can match with base::Is.
    helper::Remedied<bool> enabled = d_.zncSvcHelper->IsStacksEnabled(client, organization);
    if (enabled.err) {
      if (d_.animation) d_.animation->Stop();
      h_->LogAndDisplayMsg(
          base::Sprintf("Error checking if Stacks is enabled for organization %s. err: %v", organization, enabled.err),
          constants::kContactSupportRemedy, qvlog::Level::kError);
      return enabled.err;
    }
    if (!enabled.value) {
      if (d_.animation) d_.animation->Stop();
      h_->LogAndDisplayMsg(base::Sprintf("Stacks is not enabled for organization %s.", organization),
                           "Please enable Stacks in your Zarnith Cloud organization settings to proceed.",
                           qvlog::Level::kError);
      return cli_errors::ErrStacksNotEnabled;
    }
    helper::ProjectAnswer project = d_.zncSvcHelper->AskStacksProjectName(organization, client, {});
    if (project.err) {
      h_->LogAndDisplayMsg(project.err.Message(), project.remedy, qvlog::Level::kError);
      return project.err;
    }
    // The ID is kept when the answer carries one that is not empty; otherwise
    // existingStackProjectId keeps its value. The name is stored in either case.
    if (project.projectID && !project.projectID->empty()) store.existingStackProjectId = project.projectID;
    store.stacksProjectNameIO = project.name;
    helper::Remedied<std::string> stack = d_.zncSvcHelper->AskStacksName(organization, client, {});
    if (stack.err) {
      h_->LogAndDisplayMsg(stack.err.Message(), stack.remedy, qvlog::Level::kError);
      return stack.err;
    }
    // Blanks around the typed name are dropped, so " prod " is stored as "prod". The project name
    // above is stored as the helper returned it.
    store.stacksNameIO = base::TrimSpace(stack.value);
    return {};
  }

  // The outputs of the workspace's latest state.
  base::Error ReadStateOutputs(runnerStore& store, zne::Client& client, const Source& where) {
    if (d_.animation) {
      d_.animation->PrintMessage(base::Sprintf("Fetching latest state file for workspace: %s", where.workspace));
      d_.animation->Start();
    }
    auto [state, serr] = d_.zncSvcHelper->FetchUlvWorkspaceState(where.workspace, where.organization, client);
    if (serr) {
      h_->LogAndDisplayMsg(base::Sprintf("Unable to fetch state file for workspace %s, err: %v. No migration config "
                                         "will be generated.",
                                         where.workspace, serr),
                           "You can use an existing workspace for stacks migration. Please provide a valid workspace "
                           "name in your config file.",
                           qvlog::Level::kError);
      return serr;
    }
    if (d_.animation) d_.animation->Stop();
    if (d_.ui) {
      d_.ui->Info(
          base::Sprintf("%s Fetched latest state file for workspace: %s", helper::CheckMark(), where.workspace));
    }
    auto [outputs, perr] = ParseStateOutputs(state);
    if (perr) return perr;
    // The store is assigned after the whole document has parsed, so a malformed state leaves the
    // earlier outputs in place instead of a partial set.
    store.parsedOutputFromState = std::move(outputs);
    if (d_.ui) {
      d_.ui->Info(base::Sprintf("%s Parsed state file for workspace: %s", helper::CheckMark(), where.workspace));
    }
    return {};
  }

  // A copy, not a reference: the step does not depend on the caller's Deps staying alive, while
  // the shared pointers in it still lead to the same screen, clients and helpers.
  Deps d_;
  std::shared_ptr<RunnerLogHandler> h_;
  // Null until Work sets it, and null after that too when the run has no logger, so FromTool logs
  // through LoggerOrOff.
  qvlog::LoggerPtr logger_;
};

}  // namespace

// Malformed JSON is an error, but a document without outputs is not: it gives an empty map. For
// {"outputs": {"vpc": {"type": "string", "value": "v-1"}}} the result has one entry, vpc, whose
// Type and Value are still JSON values, so a list type or a number keeps its form.
base::Result<OutputsType> ParseStateOutputs(std::string_view state) {
  auto [doc, err] = base::json::Parse(state);
  if (err) return err;
  OutputsType out;
  const base::json::Value* outputs = doc.IsObject() ? doc.Find("outputs") : nullptr;
  // A document that is not an object, such as [], also ends here, because outputs is then null.
  if (outputs == nullptr || outputs->IsNull()) return out;
  if (!outputs->IsObject()) return base::Error::New("the state's outputs are not an object");
  for (const auto& m : outputs->Members()) {
    StateOutput o;
    // An output that is not an object, or lacks one of the two keys, still gets its entry below,
    // with the absent parts left at their defaults. The name is therefore not lost.
    if (m.value.IsObject()) {
      if (const auto* t = m.value.Find("type")) o.Type = *t;
      if (const auto* v = m.value.Find("value")) o.Value = *v;
    }
    out[m.key] = std::move(o);
  }
  return out;
}

RunnerPtr NewStateFileParser(const Deps& d, std::shared_ptr<RunnerLogHandler> h) {
  return std::make_shared<znStateFileParser>(d, std::move(h));
}

}  // namespace stacksprep
