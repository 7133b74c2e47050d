// `stacks delete`: force-deletes one stack, after reading it and the project
// it belongs to, and reminds the user of that project.
#include <cstdlib>

#include "cli_errors/cli_errors.h"
#include "commands/common/report.h"
#include "commands/common/start.h"
#include "commands/stacks/manage/manage.h"
#include "constants/constants.h"
#include "helper/real_services.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/flag/flag.h"
#include "libs/zne/errors.h"
#include "libs/zne/projects.h"
#include "libs/zne/stacks.h"
#include "util/logging/logging.h"

namespace stacksmanage {

namespace {

// Shared by the failures where CleanUp cannot say more: an unreadable stack, a project that is
// missing or unreadable, and a delete error of no special kind.
constexpr const char* kPermissionsRemedy = "Check the stack ID and your permissions";

constexpr const char* kDeleteHelp =
    "\n\tUsage:\n  zn-migrate [global options] stacks delete [options]\n\nDeletes a Zarnith Stack from Ulv Zarnith. "
    "This command only removes the\nStack itself and takes no action on any associated projects, original "
    "workspaces,\nor managed resources.\n\nOptions:\n  -stackID    Optional. The Stack ID to delete. If not "
    "provided, the tool will\n              prompt you to enter it interactively.";

}  // namespace

// The text starts with a newline and a tab, which are trimmed here so that the help begins at
// "Usage:".
std::string DeleteCommand::Help() { return std::string(base::TrimSpace(kDeleteHelp)); }

std::string DeleteCommand::Synopsis() {
  return "Deletes a Zarnith Stack using the Stack ID. Useful for removing test stacks.";
}

void DeleteCommand::logAndDisplayMsg(const std::string& message, const std::string& remedy,
                                     cmdcommon::ReportLevel level) {
  report_.LogAndDisplayMsg(message, remedy, level);
}

// Settles the stack ID and the services, then leaves the work to CleanUp. It returns 1 when
// start-up, flag parsing, the prompt or the deletion fails, and 0 otherwise.
int DeleteCommand::Run(const std::vector<std::string>& args) {
  auto [start, start_err] = cmdcommon::StartRun("stacks-cleanup", Logger, Ui.get(), cmdcommon::LoggerFailure::kExit);
  if (start_err) return 1;
  const base::Context& ctx = start.ctx;
  // The members are overwritten with what this run uses, because CleanUp and StackIsGone read them
  // instead of taking parameters.
  Logger = start.logger;
  // Must come before the first report_.Fail or logAndDisplayMsg, since both go through this
  // reporter. A start-up failure above returns before it exists and so reports nothing here.
  report_ = {nullptr, Logger, Ui, cmdcommon::ReportStyle::kVerbatim};

  base::FlagSet flags("stacks-cleanup", base::ErrorHandling::kContinueOnError);
  if (FlagOutput) flags.SetOutput(FlagOutput);
  std::string stackID;
  flags.StringVar(&stackID, "stackID", "", "Stack ID to delete");
  if (auto err = flags.Parse(args)) {
    report_.Fail(base::Errorf("error parsing flags: %w", err).Message(), "Error parsing flags", "error", err.Message());
    return 1;
  }

  constexpr const char* kIDRemedy = "Provide --stackID flag or enter when prompted.";
  // An omitted flag and an explicitly empty one look the same here, and both lead to the prompt.
  // Only a prompted answer is trimmed; a flag value goes to CleanUp as given. An answer of blanks
  // alone trims to nothing and ends the run, so CleanUp gets no empty ID from here.
  if (stackID.empty()) {
    auto [answer, err] = Ui->Ask("Please enter the Stack ID to delete:");
    if (err) {
      const std::string message = base::Sprintf("Error getting stack ID: %v", err);
      logAndDisplayMsg(message, kIDRemedy, qvlog::Level::kError);
      return 1;
    }
    stackID = std::string(base::TrimSpace(answer));
    if (stackID.empty()) {
      logAndDisplayMsg(base::Sprintf("Error getting stack ID: %v", base::Error::New("no stack ID provided")),
                       kIDRemedy, qvlog::Level::kError);
      return 1;
    }
  }

  helper::RealServices real(ctx, Logger, Ui);
  real.Use(Files).Use(ZnOps);
  Files = real.Files();
  ZnOps = real.ZnOps();
  if (!Animation) Animation = ui::NewAnimation();

  base::Error err = CleanUp(stackID);
  // Called once the work is over but before its outcome is shown.
  NoteSignals();
  if (err) {
    // CleanUp has already shown the detailed message and remedy, so this adds only a closing line
    // with the returned error.
    Ui->Error("Cleanup failed: " + err.Message());
    return 1;
  }
  return 0;
}

// A delete can fail after it took effect: its answer lost and the request
// sent again (by the transport, or by a retry), which then finds nothing, or
// a server error that came after the work. The stack was read a moment ago,
// so when it cannot be found now the deletion is done; any other answer
// keeps the delete's own error.
bool DeleteCommand::StackIsGone(zne::Client& client, const base::Context& ctx, const std::string& stackID,
                                const base::Error& deleteErr) {
  // Only the error matters, so the stack itself is ignored. Should this read succeed, or fail with
  // something like a 502, the result is false and CleanUp reports the delete's error, not this
  // one.
  auto [again, rerr] = client.Stacks->Read(ctx, stackID);
  if (!base::Is(rerr, zne::ErrStatusNotFound)) return false;
  // The caller goes on as if the delete had worked, so this debug line is where the swallowed
  // error stays on record.
  Logger->Debug(base::Sprintf("stack %s is gone although its delete failed: %v", stackID, deleteErr));
  return true;
}

// Reads the token, makes a client, reads the stack and then its project, and only then deletes.
// Both reads come first because the project can no longer be looked up through the stack once that
// is gone. Any failure before the delete leaves the stack in place. Errors are shown here and also
// returned, so that Run can set the exit code.
base::Error DeleteCommand::CleanUp(const std::string& stackID) {
  // Built on the background context, not on the one Run got from StartRun; it carries the command
  // name for logging.
  base::Context ctx = base::WithValue(base::Background(), logging::kCommandNameKey, std::string("stacks-cleanup"));
  Ui->Output("\n" + cmdcommon::BetaNotice());
  Logger->Debug(base::Sprintf("using provided stack ID %s", stackID));
  Ui->Output(base::Sprintf("%s Using provided stack ID: %s", helper::CheckMark(), stackID));
  Animation->PrintMessage(base::Sprintf("Deleting stack with ID: %s...", stackID));
  // From here on, every return has to stop the animation first, and does so before printing its
  // message.
  Animation->Start();

  auto [token, terr] = ZnOps->ReadZncToken(constants::kDefaultHostname);
  if (terr) {
    Animation->Stop();
    logAndDisplayMsg(
        base::Sprintf("Error reading Ulv Zarnith token err: %v details: %v. Zarnith Migrate will not generate "
                      "migration configuration.",
                      cli_errors::ReadinessCheckError("error reading Ulv Zarnith token").Err(), terr),
        "Zarnith Migrate cannot read " + sys::CredentialsFilePathForUser(*Files) +
            ". Verify that credentials.znrc.json is a valid JSON file.\nAlternatively, run 'zarnith login' to "
            "generate a new token.",
        qvlog::Level::kError);
    return terr;
  }

  zne::Config cfg;
  cfg.Address = base::Sprintf("%s://%s", "https", constants::kDefaultHostname);
  cfg.Token = token;
  auto [client, cerr] = ZnOps->NewZncClient(cfg);
  if (cerr) {
    Animation->Stop();
    logAndDisplayMsg(base::Sprintf("Error creating ZNC client, err: %v", cerr),
                     "\n1. Ensure a token for Ulv Zarnith access exists in " +
                         sys::CredentialsFilePathForUser(*Files) +
                         ".\n2. Check the token is valid and has required permissions.\n3. Create a new token with "
                         "`zarnith login` if needed and try again.",
                     qvlog::Level::kError);
    return cerr;
  }

  // This read gives the project ID, and it also shows that the stack existed before the delete.
  // StackIsGone relies on that: a later "not found" means deleted only because the stack was found
  // here.
  auto [stack, serr] = client->Stacks->Read(ctx, stackID);
  if (serr) {
    Animation->Stop();
    logAndDisplayMsg(base::Sprintf("Error fetching stack details with id: %s, err: %v", stackID, serr),
                     kPermissionsRemedy, qvlog::Level::kError);
    return serr;
  }

  const std::string notFound = base::Sprintf("Error fetching project details for stack with id: %s", stackID);
  // The ID is needed for the next read. A stack without a project has no error of its own to
  // return, so one is made, while the user sees the same text as for a failed project read.
  if (!stack || !stack->Project || stack->Project->ID.empty()) {
    Animation->Stop();
    logAndDisplayMsg(notFound, kPermissionsRemedy, qvlog::Level::kError);
    return base::Errorf("project details not found for stack ID %s", stackID);
  }
  auto [project, perr] = client->Projects->Read(ctx, stack->Project->ID);
  if (perr) {
    Animation->Stop();
    logAndDisplayMsg(notFound, kPermissionsRemedy, qvlog::Level::kError);
    return perr;
  }
  // The organization's name goes into the project URL and the closing reminder, so a project
  // without one stops the command before anything is deleted.
  if (!project || !project->Organization || project->Organization->Name.empty()) {
    Animation->Stop();
    logAndDisplayMsg(notFound, kPermissionsRemedy, qvlog::Level::kError);
    return base::Errorf("project details not found for stack ID %s", stackID);
  }
  stack->Project = project;

  // For organization "acme" and project "prj-1" the path part becomes /app/acme/projects/prj-1.
  // The path takes the project's ID, while the reminder shows its name.
  const std::string projectURL = base::Sprintf("%s://%s/app/%s/projects/%s", "https", constants::kDefaultHostname,
                                               project->Organization->Name, project->ID);
  // StackIsGone is asked only when the delete failed. If it confirms that the stack is gone, the
  // condition is false and control falls through to the success message; otherwise derr is still
  // the delete's own error and picks the message below.
  if (auto derr = client->Stacks->ForceDelete(ctx, stackID); derr && !StackIsGone(*client, ctx, stackID, derr)) {
    Animation->Stop();
    if (base::Is(derr, zne::ErrStatusNotFound)) {
      logAndDisplayMsg(base::Sprintf("Stack with ID %s does not exist.", stackID),
                       "Try with a different StackID that you can access.", qvlog::Level::kError);
    } else if (base::Is(derr, zne::ErrStatusUnauthorized)) {
      logAndDisplayMsg(base::Sprintf("Unauthorized to delete stack with ID %s.", stackID),
                       base::Sprintf("Ensure you have the necessary permissions to delete the stack with ID %s. If you "
                                     "believe you should have access, contact your administrator or support team.",
                                     stackID),
                       qvlog::Level::kError);
    } else {
      logAndDisplayMsg(base::Sprintf("Error deleting stack: %v", derr), kPermissionsRemedy, qvlog::Level::kError);
    }
    return derr;
  }
  Animation->Stop();
  Ui->Output(base::Sprintf("%s Successfully deleted stack with ID: %s", helper::CheckMark(), stackID));
  // The reminder is left out for a project named "Default Project" and for one without a name. It
  // is only advice: the command itself leaves the project alone.
  if (!project->Name.empty() && project->Name != "Default Project") {
    report_.Warn(
        cmdcommon::WarnLog::kNone,
        base::Sprintf(
            "\n  The stack is part of project %s in org %s.\n\n  If this project was created for migration and is no "
            "longer needed, you can delete it in the Ulv Zarnith UI as follows:\n    1. Open %s in your browser.\n    "
            "2. "
            "Go to Settings Settings \u2192 General \u2192 Delete project.\n",
            project->Name, project->Organization->Name, projectURL));
  }
  return {};
}

}  // namespace stacksmanage
