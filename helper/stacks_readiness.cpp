/*
 * Decides whether znstacks can be used, in four steps: the executable is in PATH, it runs with
 * --version, its output parses as a version, and that version meets the minimum. Each step needs
 * the one before, and the first to fail returns through Fail with a remedy and a wrapped error.
 * Success returns the version text with an empty remedy.
 */
#include "helper/stacks_readiness.h"

#include "cli_errors/cli_errors.h"
#include "constants/constants.h"
#include "helper/remedied.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/version/version.h"

namespace helper {

namespace {

constexpr const char* kInstall = "Install znstacks and make sure it is available in PATH to proceed.";

using internal::Fail;

}  // namespace

Remedied<std::string> reDoriraDataExtractor::CheckReDoriraReadiness() {
  if (!file_util) file_util = std::make_shared<sys::fileUtil>();
  // Built over file_util, so the default above has to be filled in first.
  if (!zn_ops) zn_ops = std::make_shared<sys::zarnithOperations>(file_util);
  const base::Error not_found = cli_errors::ErrRedoriraNotInPath;
  const base::Error no_version = cli_errors::ErrGetZnstacksVersion;

  if (!file_util->CommandExists(kReDoriraExecutable)) {
    // The error is passed twice: as the cause, so callers can test for it, and as an argument for
    // the wording. Fail lowers the message, arguments included, but leaves the remedy's case
    // alone.
    return Fail<std::string>(
        kInstall, not_found,
        "redorira not found in the system PATH, err: %v. Zarnith Migrate will not generate migration "
        "configuration.",
        not_found);
  }
  base::Command cmd = make_command(kReDoriraExecutable, {"--version"});
  cmd.stdout_to = base::Output::Capture();
  base::RunResult run = base::RunCommand(base::Background(), cmd);
  if (run.err) {
    // The cause is no_version; run.err appears only as text in the message.
    return Fail<std::string>(
        kInstall, no_version,
        "Error getting znstacks version, err: %v details: %v. Zarnith Migrate will not generate migration "
        "configuration.",
        no_version, run.err);
  }
  // The whole trimmed output must be a version: "1.2.3\n" is read as "1.2.3".
  auto [v, perr] = version::NewVersion(base::TrimSpace(run.stdout_text));
  if (perr) {
    return Fail<std::string>(
        "Run 'znstacks version' and ensure it returns a valid version number.", no_version,
        "Error getting znstacks version, err: %v details: %v. Zarnith Migrate will not generate migration "
        "configuration.",
        no_version, perr);
  }
  auto [met, merr] = zn_ops->MinVersionMet(v, minRequiredReDoriraVersion);
  if (merr) {
    return Fail<std::string>(
        constants::kContactSupportRemedy, no_version,
        "Error getting minimum required znstacks version err: %v details: %v. Zarnith Migrate will not "
        "generate migration configuration.",
        no_version, merr);
  }
  if (!met) {
    const base::Error below = cli_errors::ErrMinZnstacksVersionNotMet;
    return Fail<std::string>(
        base::Sprintf("Upgrade znstacks to version %s or above to proceed.", minRequiredReDoriraVersion), below,
        "Minimum required version %s your version %s, err: %v. No migration config will be generated.",
        minRequiredReDoriraVersion, v.String(), below);
  }
  // Returns the parsed version's own text, not the raw output.
  return {v.String(), "", {}};
}

}  // namespace helper
