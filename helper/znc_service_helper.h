// The interactive exchanges with the hosted service: choosing or creating
// the organization, choosing a VCS provider, settling the stack's name and
// project, and reading workspaces and their state.
//
// Nothing here prints a failure. Each operation returns its error (the
// message in lower case) with a remedy beside it, and the command shows
// both. A question interrupted with Ctrl+C ends the process from inside the
// helper with the interrupt status, after one warning in the log.
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "helper/remedied.h"
#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/qvlog/qvlog.h"
#include "libs/zne/client.h"
#include "libs/zne/org_records.h"
#include "libs/zne/workspace_records.h"
#include "util/ui/prompts.h"
#include "util/ui/ui.h"

namespace helper {

// The project of a stack: its name and, when present, the identifier of an
// existing project (empty: a new project is to be made; absent: failure).
struct [[nodiscard]] ProjectAnswer {
  std::string name;
  std::string remedy;
  std::optional<std::string> projectID;
  base::Error err;
};

// What AskStacksProjectName is told in advance.
struct ProjectConfig {
  std::string projectName;
  bool isExisting = false;
};
using ProjectOption = std::function<void(ProjectConfig&)>;
// A preset project name: nothing is asked then.
ProjectOption WithProjectName(std::string name);
// With a preset name: the project must already exist.
ProjectOption WithIsExisting(bool existing);

// The project question, made once and shared.
ui::ListSelectionOptions<int>& ProjectQuestion();

// The green check mark that begins the line of a finished step.
std::string CheckMark();

// Stack names: 3 to 90 bytes of ASCII letters, digits, "-" and "_".
bool ValidStackName(std::string_view name);

// The identifier of the client's first OAuth token. A client without one
// cannot drive workspaces: an error with a remedy.
Remedied<std::string> FirstOAuthTokenID(const zne::OAuthClient& client);

class ZncServiceHelper {
 public:
  virtual ~ZncServiceHelper() = default;
  // The stack's name: the first of `names` when given, else asked. Returned
  // as given or typed; callers trim it.
  virtual Remedied<std::string> AskStacksName(const std::string& organization, zne::Client& client,
                                              const std::vector<std::string>& names) = 0;
  virtual ProjectAnswer AskStacksProjectName(const std::string& organization, zne::Client& client,
                                             const std::vector<ProjectOption>& options) = 0;
  // Asks for a name and an owner's e-mail address and creates the
  // organization; its name as created.
  virtual Remedied<std::string> CreateNewOrg(zne::Client& client) = 0;
  // The bytes of the workspace's current state.
  virtual base::Result<std::string> FetchUlvWorkspaceState(const std::string& workspace,
                                                           const std::string& organization, zne::Client& client) = 0;
  virtual Remedied<bool> IsStacksEnabled(zne::Client& client, const std::string& organization) = 0;
  // The first page of at most ten organizations, with the total count.
  virtual Remedied<zne::Ptr<zne::OrganizationList>> ListFirstTenOrgs(zne::Client& client) = 0;
  // The first page of at most ten OAuth clients, keeping those whose
  // provider's display name (lower case) holds `filter`; the pagination
  // still counts every client of the organization.
  virtual Remedied<zne::Ptr<zne::OAuthClientList>> ListFirstTenVcsProviders(zne::Client& client,
                                                                            const std::string& organization,
                                                                            const std::string& filter) = 0;
  virtual base::Result<zne::Ptr<zne::Workspace>> ReadWorkspace(zne::Client& client, const std::string& organization,
                                                               const std::string& workspace) = 0;
  // Shows the organizations and asks for one; its name, trimmed.
  virtual Remedied<std::string> SelectFromExistingOrg(zne::Client& client, const zne::OrganizationList& list) = 0;
  // Shows the VCS providers and asks for an OAuth client id.
  virtual Remedied<zne::Ptr<zne::OAuthClient>> SelectFromVcsList(zne::Client& client,
                                                                 const zne::OAuthClientList& list) = 0;
};

// The helper itself; commands fill in the three fields.
struct ZncService final : ZncServiceHelper {
  base::Context Ctx;
  qvlog::LoggerPtr Logger;
  std::shared_ptr<ui::Ui> Ui;
  // How an interrupted question ends the process and where tables and the
  // project question go; null: the process's own (tests replace it).
  ui::PromptEnv* Env = nullptr;
  // The terminal the project question is asked on; empty: a fresh
  // uncoloured one on the standard streams (tests replace it).
  std::function<std::shared_ptr<ui::ColoredUi>()> SelectorUi;

  Remedied<std::string> AskStacksName(const std::string& organization, zne::Client& client,
                                      const std::vector<std::string>& names) override;
  ProjectAnswer AskStacksProjectName(const std::string& organization, zne::Client& client,
                                     const std::vector<ProjectOption>& options) override;
  Remedied<std::string> CreateNewOrg(zne::Client& client) override;
  base::Result<std::string> FetchUlvWorkspaceState(const std::string& workspace, const std::string& organization,
                                                   zne::Client& client) override;
  Remedied<bool> IsStacksEnabled(zne::Client& client, const std::string& organization) override;
  Remedied<zne::Ptr<zne::OrganizationList>> ListFirstTenOrgs(zne::Client& client) override;
  Remedied<zne::Ptr<zne::OAuthClientList>> ListFirstTenVcsProviders(zne::Client& client,
                                                                    const std::string& organization,
                                                                    const std::string& filter) override;
  base::Result<zne::Ptr<zne::Workspace>> ReadWorkspace(zne::Client& client, const std::string& organization,
                                                       const std::string& workspace) override;
  Remedied<std::string> SelectFromExistingOrg(zne::Client& client, const zne::OrganizationList& list) override;
  Remedied<zne::Ptr<zne::OAuthClient>> SelectFromVcsList(zne::Client& client,
                                                         const zne::OAuthClientList& list) override;

 private:
  struct Asked {
    std::string answer;
    bool interrupted = false;
    base::Error err;
  };
  // Puts a bold question; an interrupt has already ended the process when
  // `interrupted` comes back set (only a test's exit returns).
  Asked Ask(std::string_view question, std::string_view warning, const base::Error& kind);
  void Output(std::string_view text);
  ui::PromptEnv& Prompts();
  qvlog::Logger& Log();
  Remedied<std::string> ProjectPrompt(const std::string& organization, zne::Client& client,
                                      const std::string& predefined, bool existing, std::string* projectID);
};

}  // namespace helper
