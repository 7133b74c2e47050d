// `stacks init`: writes the starter stack migration configuration file from
// the root's cloud block and the tool's workspace list.
#include <algorithm>
#include <csignal>
#include <cstdlib>

#include "commands/common/report.h"
#include "commands/common/start.h"
#include "commands/stacks/manage/manage.h"
#include "commands/stacks/prepare/config_file.h"
#include "constants/constants.h"
#include "helper/real_services.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/signal.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/ozm/v2/ozmwrite/generate.h"

namespace stacksmanage {

namespace {

constexpr const char* kConfigDocsLink = "https://app.ulvzarnith.io/docs/zn-migrate/stacks/config-file";

// Holds one %s, which Help fills with the configuration file's name. A literal percent sign added
// to this text would have to be doubled.
constexpr const char* kInitHelp =
    "\nUsage:\n  zn-migrate [global options] stacks init [options]\n\nCreates a file named %s that contains an "
    "initial configuration for generating the configuration and \ninfrastructure files required to migrate existing "
    "Zarnith Cloud workspaces to Ulv Zarnith Stacks.\n\nThe command scans the current directory for Zarnith "
    "configuration files and attempts to detect a \nconfiguredZarnith Cloud backend. If a backend is found, the "
    "associated organization is extracted.\nTo identify workspaces,the command runs zarnith workspace list and "
    "includes representative sample\nvalues for each workspace in the generated configuration file.\n\nBy default, "
    "the generated configuration assumes that a new project will be created in Ulv Zarnith,\nunder which the stacks "
    "will be provisioned. To migrate stacks into an existing Ulv Zarnith project, \nset the existing_project "
    "attribute to true in the generated configuration file.\n";

// One workspace's entry; `key` and `deployment` are quoted string literals.
constexpr const char* kEntry =
    "\n%s = {\n    deployment_name = %s # You can customize the deployment name as needed for this workspace "
    "here.\n    # zn_vars_file    = [\"\"] # You can specify a list of comma-separated Zarnith variables files to use "
    "for configuring the workspace. \n                           # Each file must end with either .znvars or "
    "znvars.json. You must specify zarnith-vars, env-vars\n\t# env_vars        = { } # You can specify a map of "
    "environment variables to set during the migration. Each key must start with ZN_VAR.\n}\n";

// Leaves quoting and escaping to the ozm writer, so a name that holds a quote or "${" stays plain
// text. The result includes its surrounding quotes and can be put straight into kEntry.
std::string Quoted(const std::string& s) { return ozmwrite::TokensForValue(dynval::StringVal(s)).Bytes(); }

// The whole text travels as a single token and is written as it stands, so the caller must have
// escaped any names in it. The token type does not change the output: the lines passed as comments
// below come out as live attributes with a trailing remark.
ozmwrite::Tokens Line(ozmsyntax::TokenType type, const std::string& text) {
  return {ozmwrite::MakeToken(type, text), ozmwrite::MakeToken(ozmsyntax::TokenNewline, "\n")};
}

}  // namespace

base::Result<std::string> StarterFile(const std::string& organization, const std::vector<std::string>& workspaces) {
  ozmwrite::FilePtr f = ozmwrite::NewEmptyFile();
  ozmwrite::BodyPtr body = f->Body();
  // A known organization is set as a real attribute, which handles escaping, and is followed by a
  // blank line. Without one, the line is built from tokens because a remark has to follow the
  // empty quotes; that remark carries its own newline, so none is added.
  if (!organization.empty()) {
    if (auto [a, err] = body->SetAttributeValue("organization_name", dynval::StringVal(organization)); err) {
      return err;
    }
    body->AppendNewline();
  } else {
    body->AppendUnstructuredTokens({ozmwrite::MakeToken(ozmsyntax::TokenIdent, "organization_name"),
                                    ozmwrite::MakeToken(ozmsyntax::TokenEqual, "="),
                                    ozmwrite::MakeToken(ozmsyntax::TokenOQuote, "\""),
                                    ozmwrite::MakeToken(ozmsyntax::TokenCQuote, "\""),
                                    ozmwrite::MakeToken(ozmsyntax::TokenComment,
                                                        "# Populate with your Quorvane Zarnith Cloud organization name.\n")});
  }
  body->AppendUnstructuredTokens(Line(ozmsyntax::TokenComment,
                                      "stack_project_name = \"\" # Populate with your desired project name in Ulv "
                                      "Zarnith where the stacks will be created."));
  body->AppendUnstructuredTokens(Line(ozmsyntax::TokenComment,
                                      "stack_name = \"\" # Populate with your desired stack name this needs to be "
                                      "unique across your Quorvane Zarnith Cloud organization."));
  body->AppendUnstructuredTokens(Line(ozmsyntax::TokenComment,
                                      "existing_project = false # Set to true if you want to migrate stacks into an "
                                      "existing Ulv Zarnith project."));
  std::string entries;
  for (const auto& ws : workspaces) {
    if (ws.empty()) continue;
    // The suffix is joined before quoting so that it ends up inside the quotes: app-dev gives the
    // key "app-dev" and the deployment name "app-dev-deployment".
    entries += base::Sprintf(kEntry, Quoted(ws), Quoted(ws + "-deployment"));
  }
  // Each entry begins with a newline and ends with one after its brace, so the entries can be
  // joined without separators. With no workspaces left the line reads workspace_config = {}.
  body->AppendUnstructuredTokens(
      Line(ozmsyntax::TokenIdent, base::Sprintf("workspace_config = {%s}", entries)));
  return f->Bytes();
}

// The first name where nothing stands, not even a dangling link, which the
// copy would otherwise be refused at (or, followed, lead out of the
// directory).
sys::OutputPath BackupName(sys::FileUtil& files, const std::string& name) {
  // Number 0 stands for plain .bak and the loop counts on from 1. With .bak and .bak.1 taken, the
  // result is .bak.2. Nothing is created here; run() does the copying.
  sys::OutputPath backup = Outputs().Backup(name, 0);
  for (int i = 1; files.FileExists(backup.Path()) || base::files::Exists(backup.Path()); i++) {
    backup = Outputs().Backup(name, i);
  }
  return backup;
}

const cmdcommon::Outputs& Outputs() {
  // Built on the first call and never destroyed, so the returned reference stays valid until the
  // process ends. Backup names, the clean-up of leftovers and the final write all use this one
  // table, which keeps them agreed on the names.
  static const auto* table =
      new cmdcommon::Outputs({cmdcommon::OutputFile(kStackConfigFile, cmdcommon::Backups::kBak)});
  return *table;
}

void NoteSignals() {
  // Without a started hub there is nothing to subscribe to, and the function does nothing.
  if (!base::SignalHub::Started()) return;
  // Being static, the subscription is made once, however often this is called, and lasts after the
  // function returns. The handler captures nothing, so it does not depend on a command object that
  // may be gone by then.
  static base::SignalSubscription noted = base::SignalHub::Subscribe({SIGINT, SIGTERM}, [](int sig) {
    qvlog::LineLogger(qvlog::Stderr(), "", qvlog::LineLogger::kDate | qvlog::LineLogger::kTime)
        .Print(std::string("Signal received: ") + (sig == SIGINT ? "interrupt" : "terminated"));
  });
}

std::string InitCommand::Help() { return base::Sprintf(kInitHelp, kStackConfigFile); }

std::string InitCommand::Synopsis() {
  return std::string(base::TrimSpace(base::Sprintf(
      "Generates an initial configuration file named %s to assist in migrating \n               existing Zarnith "
      "Cloud workspaces to Ulv Zarnith Stacks.",
      kStackConfigFile)));
}

void InitCommand::logAndDisplayMsg(const std::string& message, const std::string& remedy,
                                   cmdcommon::ReportLevel level) {
  report_.LogAndDisplayMsg(message, remedy, level);
}

// Arguments are accepted but ignored. The services are settled and stored in the members first,
// since run() and organization() read them from there.
int InitCommand::Run(const std::vector<std::string>&) {
  auto [start, start_err] = cmdcommon::StartRun("stacks-init", Logger, Ui.get(), cmdcommon::LoggerFailure::kExit);
  if (start_err) return 1;
  const base::Context& ctx = start.ctx;
  Logger = start.logger;
  // Has to be set before run(), whose messages all go through logAndDisplayMsg or this reporter.
  report_ = {nullptr, Logger, Ui, cmdcommon::ReportStyle::kVerbatim};
  helper::RealServices real(ctx, Logger, Ui);
  real.Use(Files).Use(ZnOps);
  Files = real.Files();
  ZnOps = real.ZnOps();
  if (!FileOps) FileOps = real.NewZnFileOps();
  if (!Animation) Animation = ui::NewAnimation();
  // A killed run's half-written files go before anything else is done.
  cmdcommon::RemoveLeftoverStaging({nullptr, Logger, Ui}, Outputs());

  base::Error err = run();
  NoteSignals();
  // run() has already shown the details and a remedy. When it returns no error the exit code is 0,
  // and that includes a directory without any Zarnith files.
  if (err) {
    Ui->Error("Init failed: " + err.Message());
    return 1;
  }
  return 0;
}

// Looks through the files in the given order and stops at the first one with a cloud block, so
// later files are not opened. With a.zn lacking a block and b.zn holding one, the settings come
// from b.zn. A file that cannot be parsed before that point ends the search with its error.
// Failures stop the animation and are reported here, so the caller must only pass them on.
base::Result<std::string> InitCommand::organization(const std::vector<std::string>& files) {
  std::string backendFile;
  for (const auto& file : files) {
    Logger->Info(base::Sprintf("Validating configuration file against Zarnith file: %s", file));
    auto [found, err] = FileOps->FindAnyBackendBlockFromListOfSupportedBackends(file, {"cloud"});
    if (err) {
      Animation->Stop();
      logAndDisplayMsg(base::Sprintf("Error while parsing Zarnith file %s. err: %v", file, err),
                       constants::kContactSupportRemedy, qvlog::Level::kError);
      return err;
    }
    if (found.found) {
      Logger->Info(base::Sprintf("Found backend block in Zarnith file: %s", file));
      backendFile = file;
      break;
    }
  }
  stacksprep::EnvGetter env = Env ? Env : stacksprep::EnvGetter(stacksprep::ProcessEnv);
  if (backendFile.empty()) {
    // Without a cloud block the environment still names the organization.
    std::optional<std::string> v = env("ZN_CLOUD_ORGANIZATION");
    // An unset variable gives an empty name and not an error; StarterFile then writes the line for
    // the user to fill in.
    return v.value_or("");
  }
  auto [settings, err] = stacksprep::parseCloudSettings(backendFile, env);
  if (err) {
    Animation->Stop();
    logAndDisplayMsg(
        base::Sprintf("Error while parsing cloud settings from Zarnith file %s. err: %v", backendFile, err),
        constants::kContactSupportRemedy, qvlog::Level::kError);
    return err;
  }
  return settings.organization;
}

// Gathers everything before it touches the disk: the file list, the organization, then the
// workspaces. A failure in any of these leaves an existing configuration file as it was.
base::Error InitCommand::run() {
  Ui->Output("\n" + cmdcommon::BetaNotice());
  Animation->PrintMessage("Generating stacks migration configuration files");
  Animation->Start();

  auto [files, ferr] = Files->GetFilesByExtensionFromRootDirOnly(".", ".zn");
  if (ferr) {
    Animation->Stop();
    logAndDisplayMsg("Error finding Zarnith files in the current directory", constants::kContactSupportRemedy,
                     qvlog::Level::kError);
    return ferr;
  }
  // Sorting makes the choice of the first file with a cloud block independent of the order in
  // which the directory is listed.
  std::sort(files.begin(), files.end());
  if (files.empty()) {
    Animation->Stop();
    logAndDisplayMsg("No Zarnith files found in the current directory",
                     "Please ensure you have zarnith files in the directory where you are running this tool.",
                     qvlog::Level::kError);
    // The message is shown, but no error is returned, so Run adds no "Init failed" line and
    // nothing is written.
    return {};
  }

  auto [org, oerr] = organization(files);
  // Neither stopped nor reported again, because organization() has done both.
  if (oerr) return oerr;

  auto [workspaces, werr] = ZnOps->GetWorkspacesUsingCmdLine(".");
  if (werr) {
    Animation->Stop();
    logAndDisplayMsg(base::Sprintf("Error while fetching workspaces using Zarnith CLI. err: %v", werr),
                     constants::kContactSupportRemedy, qvlog::Level::kError);
    return werr;
  }

  auto [content, cerr] = StarterFile(org, workspaces);
  // One error variable runs through generating, backing up and writing. Each step is skipped once
  // an earlier one has failed, and all three share the single stop and message below.
  base::Error err = cerr;
  std::string backup;
  const sys::OutputPath file = Outputs().File(kStackConfigFile);
  if (!err && Files->FileExists(file.Path())) {
    // Users edit this file by hand; keep their copy before replacing it.
    const sys::OutputPath kept = BackupName(*Files, file.Path());
    backup = kept.Path();
    err = Files->CopyFile(file.Path(), kept, sys::Links::kKeep);
  }
  // Runs only if the backup succeeded or was not needed. A failed copy therefore leaves the user's
  // file in place, not replaced without a kept copy.
  if (!err) err = Files->WriteFile(file, content);
  Animation->Stop();
  if (err) {
    logAndDisplayMsg(
        base::Sprintf("Error while writing stacks migration configuration file at %s. err: %v", kStackConfigFile, err),
        constants::kContactSupportRemedy, qvlog::Level::kError);
    return err;
  }
  // The name is filled only when a file was there before. The notice waits until the write has
  // succeeded, so it never speaks of a replacement that did not happen.
  if (!backup.empty()) {
    report_.Warn(base::Sprintf("The existing %s was kept as %s.", kStackConfigFile, backup),
                 base::Sprintf("kept the existing %s as %s", kStackConfigFile, backup));
  }
  Ui->Output(base::Sprintf("%s stacks migration configuration file generated at %s", helper::CheckMark(),
                           kStackConfigFile));
  Ui->Info(base::Sprintf(
               "\nNext Steps:\n  1. Review and customize the generated configuration file at %s as needed.\n  2. Run "
               "'zn-migrate stacks prepare' to generate the necessary configuration and \n     infrastructure files "
               "required to migrate existing Zarnith Cloud workspaces \n     to Ulv Zarnith Stacks.\n  3. You can "
               "learn more about the config file format in our documentation:\n     ",
               kStackConfigFile) +
           kConfigDocsLink + "\n");
  return {};
}

}  // namespace stacksmanage
