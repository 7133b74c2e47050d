/*
 * Settles an organization, a VCS provider, and a stack with its project by putting questions on
 * the terminal and checking the answers with the service. Typed answers come through Ask, are
 * trimmed and validated, and only then reach a service call; the numbered project question goes
 * through a list selector instead. The organization and VCS steps work in pairs: a List method
 * fetches the first page, and its result is meant for the matching SelectFrom method, which reads
 * the record directly when the answer is not among those shown. A reply with neither an error nor
 * a record is turned into an error before it is used. The methods share Ctx, Logger and Ui, so
 * these must be filled in before the first call.
 */
#include "helper/znc_service_helper.h"

#include <csignal>

#include "cli_errors/cli_errors.h"
#include "constants/constants.h"
#include "helper/remedied.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/zne/oauth.h"
#include "libs/zne/organizations.h"
#include "libs/zne/projects.h"
#include "libs/zne/stacks.h"
#include "libs/zne/state_versions.h"
#include "libs/zne/workspaces.h"
#include "util/string/string.h"
#include "util/ui/table.h"

namespace helper {

namespace {

// Also the threshold above which the two selection steps tell the user that an unlisted name can
// be entered, so the hint and the size of the page change together.
constexpr int kFirstPageSize = 10;
// Stack names are searched page by page; the service's name search matches
// parts of names, so only an exact name among the results counts.
constexpr int kSearchPageSize = 100;
// Upper bound on the duplicate search in AskStacksName: 1000 pages of 100 names cover 100,000
// results. The loop normally ends much sooner, when the service announces no later page.
constexpr int kMaxSearchPages = 1000;

// The messages of the helper: the formatted text in lower case, keeping
// the cause (when there is one) reachable through the wrap.
using internal::Fail;
using internal::Lower;

// Returns a string that owns its bytes, so the result stays valid after the answer it was cut from
// is moved or destroyed.
std::string Trim(std::string_view s) { return std::string(base::TrimSpace(s)); }

// A reply without pagination counts as zero, which spares the callers a null check.
int TotalCount(const zne::Ptr<zne::Pagination>& p) { return p ? p->TotalCount : 0; }

// The name given to a client is optional; a missing or empty one falls back to the provider's
// name, so tables and messages do not show a blank where the provider is known.
std::string DisplayName(const zne::OAuthClient& c) {
  return c.Name && !c.Name->empty() ? *c.Name : c.ServiceProviderName;
}

}  // namespace

// The name is kept inside the returned function and copied into the config on each call, so one
// option can be applied to several configs.
ProjectOption WithProjectName(std::string name) {
  return [name = std::move(name)](ProjectConfig& c) { c.projectName = name; };
}

// Matters only together with a preset name: without one, AskStacksProjectName takes the choice
// from the user and this flag does not influence it.
ProjectOption WithIsExisting(bool existing) {
  return [existing](ProjectConfig& c) { c.isExisting = existing; };
}

// The keys 1 and 2 of the entries are what the selector hands back, and AskStacksProjectName
// branches on them, so they must be changed together. The object is one function-local static
// returned by mutable reference, so a change made through it is seen by later callers.
ui::ListSelectionOptions<int>& ProjectQuestion() {
  static ui::ListSelectionOptions<int> q{
      "You can create a new project or use an existing one in your Ulv Zarnith organization.\n"
      "  1. Project names must be 3\u201340 characters long.\n"
      "  2. New project names must be unique within your organization.\n"
      "  3. Existing project names must already exist in your organization.",
      "\nPlease select one of the following options to specify the project for the stack:",
      {{1, {"Create a new project", "Creates a new project for the stack in your Ulv Zarnith organization"}},
       {2, {"Use an existing project", "Select an existing project in your Ulv Zarnith organization for the stack"}}}};
  return q;
}

std::string CheckMark() { return ui::Colorize("\u2713", ui::UiColor{32, false}); }

// The length test comes first and also refuses an empty name. The ranges are spelled out in ASCII,
// so the result does not depend on the locale, and a letter such as "é" fails because its UTF-8
// bytes lie outside them.
bool ValidStackName(std::string_view name) {
  if (name.size() < 3 || name.size() > 90) return false;
  for (char ch : name) {
    bool ok =
        (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '-' || ch == '_';
    if (!ok) return false;
  }
  return true;
}

// Null entries and tokens with an empty identifier are passed over: for a null, a token without an
// identifier and then "ot-1", the result is "ot-1". The error is returned only when no entry
// qualifies.
Remedied<std::string> FirstOAuthTokenID(const zne::OAuthClient& client) {
  for (const auto& t : client.OAuthTokens) {
    if (t && !t->ID.empty()) return {t->ID, "", {}};
  }
  return Fail<std::string>(
      "Connect the VCS provider in your Ulv Zarnith organization settings, or choose another VCS provider.", {},
      "VCS provider %s (%s) has no OAuth token. Zarnith Migrate will not generate migration configuration.",
      DisplayName(client), client.ID);
}

// ---- plumbing

ui::PromptEnv& ZncService::Prompts() { return Env ? *Env : ui::DefaultPromptEnv(); }

// Falls back to the library's default logger on first use and stores it in the field, so a logger
// has to be set before the first message to receive all of them.
qvlog::Logger& ZncService::Log() {
  if (!Logger) Logger = qvlog::L();
  return *Logger;
}

// Ui is dereferenced without a check here and in Ask, so it must be set before calling an
// operation that prints or asks.
void ZncService::Output(std::string_view text) { Ui->Output(text); }

// Has three outcomes: an answer without an error, an ordinary failure carrying the prompt's own
// error, or an interrupt, where `kind` replaces that error so that the caller gets a value it can
// recognise.
ZncService::Asked ZncService::Ask(std::string_view question, std::string_view warning, const base::Error& kind) {
  auto [answer, err] = Ui->Ask(ui::Colorize(question, ui::UiColor{1, false}));
  if (!err) return {std::move(answer), false, {}};
  // An interrupt is recognised only by the word "interrupted" in the message, so the prompt's
  // error text has to keep it. Any other failure goes back untouched for the caller to wrap with
  // its own wording.
  if (err.Message().find("interrupted") == std::string::npos) return {"", false, err};
  // `warning` is a format string resolved at run time and receives one argument, the message of
  // `kind`, so each caller's text needs exactly one placeholder.
  Log().Warn(base::Sprintf(base::RuntimeFormat(warning), kind.Message()));
  // The terminal has to be restored before the exit call, since normally nothing after that call
  // runs. The status follows the shell convention for signals: 128 + 2 = 130 for SIGINT.
  ui::RestoreTerminal();
  // The user asked to stop: the run ends here with the interrupt status.
  Prompts().Exit(128 + SIGINT);
  return {"", true, kind};
}

// ---- organizations

Remedied<std::string> ZncService::CreateNewOrg(zne::Client& client) {
  Output("No Ulv Zarnith organization found. Zarnith Migrate will create a new organization.");
  // Both questions below share this error, so an interrupt at either one looks the same to the
  // caller.
  const base::Error aborted = cli_errors::ErrUserAbortedOrgCreation;
  constexpr const char* kWarning = "could not create a ULV org, err: %v";

  auto name = Ask("Enter the name of the Ulv Zarnith organization you want to create: ", kWarning, aborted);
  // An interrupt sets `err` as well, so it is tested first here and after the other questions. In
  // the opposite order the abort error would be wrapped as a failed question and gain a
  // contact-support remedy.
  if (name.interrupted) return {"", "", name.err};
  if (name.err) {
    return Fail<std::string>(constants::kContactSupportRemedy, name.err,
                             "Error asking for organization name, err: %v. Zarnith Migrate will not generate "
                             "migration configuration.",
                             name.err);
  }
  // The name and address that pass the checks are the ones sent: blanks
  // around an answer are not part of it.
  const std::string org = Trim(name.answer);
  // Checked before the second question, so an unusable name ends the exchange without asking for
  // an address, and nothing is sent to the service until both answers have passed.
  if (!stringutil::MatchesOrgNamePattern(org)) {
    return Fail<std::string>(
        "Provide a valid organization name to proceed.", {},
        "Invalid organization name provided. Zarnith Migrate will not generate migration configuration.");
  }
  auto email = Ask("Enter the email address of the organization owner: ", kWarning, aborted);
  if (email.interrupted) return {"", "", email.err};
  if (email.err) {
    return Fail<std::string>(constants::kContactSupportRemedy, email.err,
                             "Error asking for email, err: %v. No migration config will be generated.", email.err);
  }
  const std::string mail = Trim(email.answer);
  if (!stringutil::ValidEmail(mail)) {
    return Fail<std::string>("Provide a valid email address to proceed.", {},
                             "Invalid email address provided. No migration config will be generated.");
  }

  zne::OrganizationCreateOptions opts;
  opts.Name = org;
  opts.Email = mail;
  auto [created, err] = client.Organizations->Create(Ctx, opts);
  if (err || !created) {
    // Gives the missing record a cause, so that the message below has something to show and the
    // wrap has an error to hold.
    if (!err) err = base::Error::New("no organization in the reply");
    return Fail<std::string>(
        "Ensure that you have the required permissions to create an Ulv Zarnith organization.", err,
        "Error creating Ulv Zarnith organization, err %v. Zarnith Migrate will not generate migration configuration.",
        err);
  }
  Output(base::Sprintf("%s Ulv Zarnith organization %s created successfully.", CheckMark(), created->Name));
  // The name comes from the service's record rather than from the typed answer, so later calls use
  // the spelling the service stored.
  return {created->Name, "", {}};
}

// An organization count of zero with an empty page is a success, which lets the caller tell "none
// yet" from a failure and go on to create one. A count of 12 with an empty page is an error
// instead.
Remedied<zne::Ptr<zne::OrganizationList>> ZncService::ListFirstTenOrgs(zne::Client& client) {
  using R = zne::Ptr<zne::OrganizationList>;
  constexpr const char* kRemedy = "Ensure that you have the required permissions to list Ulv Zarnith organizations.";
  constexpr const char* kFormat =
      "Error listing Ulv Zarnith organizations, err: %v. Zarnith Migrate will not generate migration configuration.";
  zne::OrganizationListOptions opts;
  opts.ListOptions.PageNumber = 1;
  opts.ListOptions.PageSize = kFirstPageSize;
  auto [list, err] = client.Organizations->List(Ctx, &opts);
  if (err) return Fail<R>(kRemedy, err, kFormat, err);
  // A count with an empty page would leave the caller nothing to take.
  if (!list || (TotalCount(list->Pagination) > 0 && list->Items.empty())) {
    base::Error e = base::Error::New(
        list ? base::Sprintf("the service counted %d organizations but sent none", TotalCount(list->Pagination))
             : "no organization list in the reply");
    return Fail<R>(kRemedy, e, kFormat, e);
  }
  return {list, "", {}};
}

// Expects a list as ListFirstTenOrgs returns it. The count printed is the service's total, not the
// number of rows: with 23 organizations it says 23, shows at most ten and adds the hint about
// unlisted names.
Remedied<std::string> ZncService::SelectFromExistingOrg(zne::Client& client, const zne::OrganizationList& list) {
  const int total = TotalCount(list.Pagination);
  Output(base::Sprintf("%s Found %d Ulv Zarnith organizations", CheckMark(), total));
  if (total > kFirstPageSize) Output("  Enter the name of your organization if it is not listed.");

  std::vector<std::string> names;
  for (const auto& o : list.Items) {
    // Null records are dropped here, so the table and the comparison with the answer work on the
    // same names.
    if (o) names.push_back(o->Name);
  }
  ui::NewTablePrinter(Prompts().Stdout)->PrintListAsTable(names, "Available Orgs", 14);

  auto asked =
      Ask("Enter the name of the Ulv Zarnith organization to migrate to: ", "could not select a ULV org, err: %v",
          cli_errors::ErrUserAbortedOrgCreation);
  if (asked.interrupted) return {"", "", asked.err};
  if (asked.err) {
    return Fail<std::string>(constants::kContactSupportRemedy, asked.err,
                             "Error asking for the Ulv Zarnith organization, err: %v. Zarnith Migrate will not "
                             "generate migration configuration.",
                             asked.err);
  }
  const std::string answer = Trim(asked.answer);
  for (const auto& n : names) {
    // A name from the table was just reported by the service, so it is accepted without another
    // request. The comparison is exact; an answer that differs even in case goes on to the read
    // below.
    if (n == answer) return {answer, "", {}};
  }
  auto [org, err] = client.Organizations->Read(Ctx, answer);
  if (err || !org) {
    if (!err) err = cli_errors::ErrOrgNotFound;
    return Fail<std::string>(
        "Ensure that you have the required permissions to read the organization in Ulv Zarnith and that the "
        "organization exists.",
        err,
        "Error checking Ulv Zarnith organization: %s, err: %v. Zarnith Migrate will not generate migration "
        "configuration.",
        answer, err);
  }
  // Uses the name in the record that was read, which may be spelled differently from the answer.
  return {org->Name, "", {}};
}

// ---- VCS providers

Remedied<zne::Ptr<zne::OAuthClientList>> ZncService::ListFirstTenVcsProviders(zne::Client& client,
                                                                              const std::string& organization,
                                                                              const std::string& filter) {
  // The filter is applied here, after the page has arrived, and not by the service. A matching
  // client beyond the first ten is therefore absent from the result, though SelectFromVcsList can
  // still reach it by its identifier.
  zne::OAuthClientListOptions opts;
  opts.ListOptions.PageNumber = 1;
  opts.ListOptions.PageSize = kFirstPageSize;
  auto [list, err] = client.OAuthClients->List(Ctx, organization, &opts);
  if (err || !list) {
    if (!err) err = base::Error::New("no VCS provider list in the reply");
    // Only the message is lowered here: the service's own text keeps its case.
    return {nullptr, "Ensure that you have the required permissions to list VCS providers.",
            base::Error::Wrap(base::Sprintf("error listing vcs providers, err: %v. zarnith migrate will not generate "
                                            "migration configuration.",
                                            err),
                              err)};
  }
  // A new list is filled, so the service's reply stays unchanged. The pagination is carried over
  // as it came: if 3 of the 10 clients on the page match and the organization has 12, the result
  // holds 3 items and a total of 12.
  auto kept = std::make_shared<zne::OAuthClientList>();
  kept->Pagination = list->Pagination;
  for (const auto& c : list->Items) {
    // Only the provider's name is lowered, so `filter` must already be in lower case to match. An
    // empty filter is found in every name and keeps all clients that are not null.
    if (c && base::ToLower(c->ServiceProviderName).find(filter) != std::string::npos) kept->Items.push_back(c);
  }
  return {kept, "", {}};
}

// Takes the filtered list of ListFirstTenVcsProviders. The count printed is that of the kept
// clients, while the hint depends on the total before filtering: 3 kept out of 12 prints 3 and
// still shows the hint.
Remedied<zne::Ptr<zne::OAuthClient>> ZncService::SelectFromVcsList(zne::Client& client,
                                                                   const zne::OAuthClientList& list) {
  using R = zne::Ptr<zne::OAuthClient>;
  Output(base::Sprintf("%s Found %d VCS providers", CheckMark(), static_cast<int>(list.Items.size())));
  if (TotalCount(list.Pagination) > kFirstPageSize)
    Output("  Enter the name of your VCS provider if it is not listed.");

  std::vector<std::vector<std::string>> rows;
  for (const auto& c : list.Items) {
    if (c) rows.push_back({DisplayName(*c), c->ServiceProviderName, c->ID});
  }
  ui::NewTablePrinter(Prompts().Stdout)
      ->PrintListAsTableWithMultipleCols(rows, {"Available VCS Providers", "Service Provider", "OAuth Client ID"});

  auto asked =
      Ask("Enter the OAuth client ID of the VCS provider from the above list to create the VCS-driven "
          "workspace: ",
          "could not select a VCS, err: %v", cli_errors::ErrUserAbortedVcsSelection);
  if (asked.interrupted) return {nullptr, "", asked.err};
  if (asked.err) {
    return Fail<R>(constants::kContactSupportRemedy, asked.err,
                   "Error asking for the VCS provider, err: %v. Zarnith Migrate will not generate migration "
                   "configuration.",
                   asked.err);
  }
  const std::string answer = Trim(asked.answer);
  zne::Ptr<zne::OAuthClient> chosen;
  // The answer is compared with the identifiers alone, not with the names in the first column,
  // because several clients can carry the same display name.
  for (const auto& c : list.Items) {
    if (c && c->ID == answer) {
      chosen = c;
      break;
    }
  }
  if (!chosen) {
    // Reached when the answer is none of the listed identifiers, for instance for a client beyond
    // the first page or one that the filter removed. The service then decides whether it exists.
    auto [read, err] = client.OAuthClients->Read(Ctx, answer);
    if (err || !read) {
      if (!err) err = base::Error::New("no VCS provider in the reply");
      return Fail<R>(
          "Ensure that you have the required permissions to read the VCS provider and that the VCS provider exists.",
          err, "Error checking VCS provider: %s, err: %v. Zarnith Migrate will not generate migration configuration.",
          answer, err);
    }
    chosen = read;
  }
  // The workspaces are connected through the client's token: a client
  // without one is refused here rather than failing later.
  auto token = FirstOAuthTokenID(*chosen);
  // Only the presence of a token matters here. Its identifier is dropped, and a caller that needs
  // it can call FirstOAuthTokenID again on the returned client.
  if (token.err) return {nullptr, token.remedy, token.err};
  if (!chosen->Name || chosen->Name->empty()) {
    // The record is copied before it is given a name, because `chosen` may be shared with the
    // caller's list, which is passed as const and must not change. After this step Name is set on
    // the returned client.
    auto named = std::make_shared<zne::OAuthClient>(*chosen);
    named->Name = named->ServiceProviderName;
    chosen = named;
  }
  return {chosen, "", {}};
}

// ---- stacks and projects

Remedied<std::string> ZncService::AskStacksName(const std::string& organization, zne::Client& client,
                                                const std::vector<std::string>& names) {
  // Only the first element counts. An empty one is treated like no name at all and leads to the
  // question, whereas one made of blanks skips the question and is refused below.
  std::string name = names.empty() ? std::string() : names.front();
  if (name.empty()) {
    auto asked = Ask("Enter the name of the stack to be created: ", "name of stack not provided, err: %v",
                     cli_errors::ErrStackNameNotProvided);
    if (asked.interrupted) return {"", "", asked.err};
    if (asked.err)
      return Fail<std::string>(constants::kContactSupportRemedy, asked.err, "Error asking stack name: %s", asked.err);
    name = std::move(asked.answer);
  }
  const std::string trimmed = Trim(name);
  if (trimmed.empty()) {
    return Fail<std::string>("Please provide a valid stack name that is a non-empty string.", {},
                             "stack name cannot be an empty string");
  }
  if (!ValidStackName(trimmed)) {
    return Fail<std::string>(
        "Please provide a valid stack name that contains only letters, numbers, dashes (-), and underscores (_), and "
        "is 90 characters or less.",
        {}, "Stack name is invalid.");
  }

  // The stack is made under the trimmed name, so that is the one searched;
  // the search also finds names that merely contain it.
  zne::StackListOptions opts;
  opts.ListOptions.PageSize = kSearchPageSize;
  opts.SearchByName = trimmed;
  // Every page has to be looked at, since an exact match may stand behind many partial ones: a
  // search for "app" can also return "app-prod" and "my-app".
  for (int page = 1; page <= kMaxSearchPages; ++page) {
    opts.ListOptions.PageNumber = page;
    auto [list, err] = client.Stacks->List(Ctx, organization, &opts);
    if (err || !list) {
      if (!err) err = base::Error::New("no stack list in the reply");
      return Fail<std::string>(
          "\n1. Please make sure that provided organization name is correct.\n2. Verify that you have the necessary "
          "permissions to view stacks in the specified organization.\n3. Check your network connection for "
          "stability and ensure there are no connectivity issues preventing access to the Ulv Zarnith API.",
          err, "Error listing stacks in organization %s: %v", organization, err);
    }
    for (const auto& s : list->Items) {
      // The comparison is case-sensitive and byte for byte, so a name that differs only in case is
      // not taken for a duplicate here.
      if (s && s->Name == trimmed) {
        return Fail<std::string>("Please provide a unique stack name that does not already exist in the organization.",
                                 {}, "Stack with name %s already exists in organization %s.", trimmed, organization);
      }
    }
    // The search goes on only if the service announces a page beyond the current one. After page 1
    // with next page 2 it continues; a next page of 0, missing pagination or a number that does
    // not advance ends it, so a repeated page number cannot keep it looping.
    const int next = list->Pagination ? list->Pagination->NextPage : 0;
    if (list->Items.empty() || next <= page) break;
  }
  return {name, "", {}};
}

// Settles first whether the project is new or existing, from the options or by asking, and then
// leaves the name and the lookup to ProjectPrompt. On success `projectID` is always present: empty
// for a new project, the identifier found for an existing one.
ProjectAnswer ZncService::AskStacksProjectName(const std::string& organization, zne::Client& client,
                                               const std::vector<ProjectOption>& options) {
  ProjectConfig cfg;
  for (const auto& o : options) {
    // Options run in the order given, so a later one overrides an earlier one. Empty functions are
    // skipped because calling one would throw std::bad_function_call.
    if (o) o(cfg);
  }
  Log().Debug("Asking for stack project name", "config",
              base::Sprintf("{projectName:%s isExisting:%v}", cfg.projectName, cfg.isExisting));
  int choice = 0;
  if (!cfg.projectName.empty()) {
    // Uses the same keys as the entries of ProjectQuestion, so a preset name and a user's
    // selection share the branches below.
    choice = cfg.isExisting ? 2 : 1;
    Log().Debug(cfg.isExisting ? "Using existing project as per provided options"
                               : "Creating new project as per provided options",
                "projectName", cfg.projectName, "isExisting", cfg.isExisting);
  } else {
    auto terminal = SelectorUi ? SelectorUi() : ui::NewPromptUi();
    ui::ListSelectorUi<int> selector(terminal, Env ? Env : nullptr);
    auto [key, err] = selector.ProvideListSelectionPrompt(&ProjectQuestion());
    if (err) {
      // The selector does not go through Ask, so the interrupt steps are repeated here in the same
      // order: warn, restore the terminal, exit. A change to one place belongs in the other too.
      if (err.Message().find("interrupted") != std::string::npos) {
        const base::Error kind = cli_errors::ErrUserAbortedStackProjectSelection;
        Log().Warn(base::Sprintf("could not select project option for stack, err: %v", kind.Message()));
        ui::RestoreTerminal();
        Prompts().Exit(128 + SIGINT);
        return {"", "", std::nullopt, kind};
      }
      return {"", constants::kContactSupportRemedy, std::nullopt,
              Lower(err, "Error selecting project option for stacks' project name: %s", err)};
    }
    choice = key;
  }
  Log().Debug(base::Sprintf("Project option selected: %d", choice));

  std::string id;
  if (choice == 1) {
    auto r = ProjectPrompt(organization, client, cfg.projectName, false, nullptr);
    if (r.err) return {"", r.remedy, std::nullopt, r.err};
    // The explicit empty string makes the optional present. With std::nullopt the answer would
    // read as a failure.
    return {r.value, "", std::string(), {}};
  }
  auto r = ProjectPrompt(organization, client, cfg.projectName, true, &id);
  if (r.err) return {"", r.remedy, std::nullopt, r.err};
  Log().Debug(base::Sprintf("Using existing project ID: %s for project name: %s", id, r.value));
  return {r.value, "", id, {}};
}

// The name of a new (`existing` false) or existing project; for an
// existing one its identifier goes to `projectID`.
Remedied<std::string> ZncService::ProjectPrompt(const std::string& organization, zne::Client& client,
                                                const std::string& predefined, bool existing, std::string* projectID) {
  // `projectID` is written only when an existing project is found. It must point to a string when
  // `existing` is true and may be null otherwise, as in the first call from AskStacksProjectName.
  if (!existing) Log().Debug("Creating a new project for the stack", "predefinedName", predefined);
  std::string name = predefined;
  if (name.empty()) {
    auto asked = Ask(existing ? "Enter the name of an existing project under which the stack will be created "
                                "(project must already exist): "
                              : "Enter the name of a new project under which the stack will be created (project "
                                "must not already exist): ",
                     existing ? "could not select existing project for stack, err: %v"
                              : "could not create a new project for stack, err: %v",
                     cli_errors::ErrUserAbortedStackProjectSelection);
    if (asked.interrupted) return {"", "", asked.err};
    if (asked.err) {
      return existing ? Fail<std::string>(constants::kContactSupportRemedy, asked.err,
                                          "Error asking existing project name for stacks' project: %s", asked.err)
                      : Fail<std::string>(constants::kContactSupportRemedy, asked.err,
                                          "Error asking new project name for stacks' project: %s", asked.err);
    }
    name = std::move(asked.answer);
  }
  const std::string trimmed = Trim(name);
  // Counts the bytes left after trimming, so an empty or blank answer fails here too, and a letter
  // outside ASCII counts more than once. Both ends are allowed: 3 and 40 pass, 2 and 41 do not.
  if (trimmed.size() < 3 || trimmed.size() > 40) {
    return Fail<std::string>(
        "Please provide a valid stack project name that is a non-empty string and is between 3 and 40 characters.", {},
        "stack project name cannot be an empty string");
  }

  // Looked up under the name the project is known by, without the blanks
  // around an answer.
  zne::ProjectListOptions opts;
  opts.ListOptions.PageNumber = 1;
  // One record is enough: the total count tells whether a project was found, and the identifier is
  // taken from the first item.
  opts.ListOptions.PageSize = 1;
  opts.Name = trimmed;
  auto [list, err] = client.Projects->List(Ctx, organization, &opts);
  if (err || !list) {
    if (!err) err = base::Error::New("no project list in the reply");
    return Fail<std::string>(
        "\n1. Please make sure that the organization name provided is correct.\n2. Ensure that you have the "
        "necessary permissions to view projects in the specified organization.\n3. Verify that your network "
        "connection is stable and that there are no connectivity issues preventing access to the Ulv Zarnith API.",
        err, "Error listing projects in organization %s: %s", organization, err);
  }
  // The same count has opposite meanings for the two modes: a total of 1 refuses a new project as
  // a duplicate but is what an existing project needs.
  const int total = TotalCount(list->Pagination);
  if (!existing) {
    if (total >= 1) {
      return Fail<std::string>(
          "Please provide a unique stack project name that does not already exist in the organization.", {},
          "Project with name %s already exists.", trimmed);
    }
    // The name goes back as given or typed, with its blanks; only the length check and the lookup
    // use the trimmed copy.
    return {name, "", {}};
  }
  // A count without the project on the page counts as no project.
  if (total >= 1 && !list->Items.empty() && list->Items.front()) {
    *projectID = list->Items.front()->ID;
    return {name, "", {}};
  }
  return Fail<std::string>("Please provide an existing stack project name in the organization.", {},
                           "Project with name %s does not exist.", trimmed);
}

// False comes in two forms. With an error, the organization could not be read; without one, Stacks
// is switched off and only the remedy says what to do. A caller must therefore look at the value
// as well as the error.
Remedied<bool> ZncService::IsStacksEnabled(zne::Client& client, const std::string& organization) {
  constexpr const char* kReadRemedy =
      "Ensure that you have the required permissions to read the organization in Ulv Zarnith and that the "
      "organization exists.";
  auto [org, err] = client.Organizations->Read(Ctx, organization);
  if (err || !org) {
    if (!err) err = cli_errors::ErrOrgNotFound;
    Log().Error(base::Sprintf("Error reading organization %s, err %v", organization, err));
    return {false, kReadRemedy, err};
  }
  if (org->StacksEnabled) return {true, "", {}};
  // The advice depends on what the user may do: someone allowed to enable Stacks is sent to the
  // settings, anyone else to an admin. Missing permissions count as not allowed.
  if (org->Permissions && org->Permissions->CanEnableStacks) {
    return {false, "Please enable Stacks in your organization settings.", {}};
  }
  return {false, "Please contact your organization admin to enable Stacks.", {}};
}

// A missing record becomes an error of its own, so a result without an error holds a workspace
// that is not null. Unlike in FetchUlvWorkspaceState, the service's error is passed on without
// added text.
base::Result<zne::Ptr<zne::Workspace>> ZncService::ReadWorkspace(zne::Client& client, const std::string& organization,
                                                                 const std::string& workspace) {
  auto [ws, err] = client.Workspaces->Read(Ctx, organization, workspace);
  if (err) {
    Log().Error(base::Sprintf("Error reading workspace %s in organization %s, err %v", workspace, organization, err));
    return err;
  }
  if (!ws) return {nullptr, cli_errors::ErrWorkspaceNotIdentified};
  return ws;
}

// Takes three requests, each needing the result of the one before: the name gives the workspace's
// identifier, the identifier gives the current state version, and that record holds the URL the
// bytes are downloaded from. The first failure ends the chain with a message naming the step.
base::Result<std::string> ZncService::FetchUlvWorkspaceState(const std::string& workspace,
                                                             const std::string& organization, zne::Client& client) {
  Log().Debug(base::Sprintf("Reading the workspace %s in organization %s", workspace, organization));
  auto [ws, err] = client.Workspaces->Read(Ctx, organization, workspace);
  if (err || !ws) {
    if (!err) err = cli_errors::ErrWorkspaceNotIdentified;
    Log().Error(base::Sprintf("Error reading workspace %s in organization %s, err %v", workspace, organization, err));
    return Lower(err, "Error reading workspace %s, err: %v.", workspace, err);
  }
  auto [sv, svErr] = client.StateVersions->ReadCurrent(Ctx, ws->ID);
  if (svErr || !sv) {
    // A workspace whose reply holds no state version ends here with an error, so it is not
    // mistaken for one with an empty state.
    if (!svErr) svErr = base::Error::New("no state version in the reply");
    return Lower(svErr, "Error reading state version for workspace %s, err: %v.", workspace, svErr);
  }
  auto [state, dlErr] = client.StateVersions->Download(Ctx, sv->DownloadURL);
  if (dlErr) return Lower(dlErr, "Error downloading state for workspace %s, err: %v.", workspace, dlErr);
  // The move is written out because a structured binding is not moved implicitly on return;
  // without it the whole state would be copied.
  return std::move(state);
}

}  // namespace helper
