#include "helper/readiness.h"

#include <sys/stat.h>

#include <optional>

#include "cli_errors/cli_errors.h"
#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/redact.h"
#include "libs/base/core/text.h"
#include "util/git/door.h"

namespace helper {

namespace {

// The checks' own errors are their message wholly in lower case.
template <class... A>
base::Error Lowered(base::FormatString<A...> format, const A&... args) {
  return base::Error::New(base::ToLower(base::Sprintf(format, args...)));
}

// Whether the working directory is the top of its work tree, where git
// itself puts it (a ".git" that names no repository, a work tree that
// core.worktree or GIT_WORK_TREE puts elsewhere, a folder reached through
// a link: all as git has them).
bool AtWorkTreeTop() {
  auto [place, err] = git::Door::Where(".");
  return !err && place.in_work_tree && place.prefix.empty();
}

// How many of git's status lines a remedy names.
constexpr size_t kStatusLinesShown = 5;

}  // namespace

std::string MadeFilesRemedy(const std::vector<std::string>& lines) {
  std::vector<std::string> commit, remove;
  for (const auto& line : lines) {
    if (line.size() < 4 || line.find(" -> ") != std::string::npos) continue;
    const std::string path = line.substr(3);
    const bool folder = path.ends_with('/');
    std::string name = folder ? path.substr(0, path.size() - 1) : path;
    name = name.substr(name.rfind('/') == std::string::npos ? 0 : name.rfind('/') + 1);
    if (path == ".gitignore" || (!folder && name.starts_with(".zarnith.lock."))) {
      commit.push_back(base::ShellWord(path));
    } else if (folder && name == ".zarnith" && line.starts_with("??")) {
      remove.push_back(base::ShellWord(path));
    }
  }
  std::string out;
  if (!commit.empty()) {
    std::string words;
    for (const auto& p : commit) words += " " + p;
    out += base::Sprintf(
        "The .gitignore is where zn-migrate adds its ignore lines, and the .zarnith.lock.* files record the "
        "providers the Zarnith tool's init chose: commit them with 'git add --%s && git commit -m \"Zarnith lock "
        "files and ignore lines\"'.",
        words);
  }
  if (!remove.empty()) {
    std::string words;
    for (const auto& p : remove) words += " " + p;
    out += std::string(out.empty() ? "" : " ") +
           base::Sprintf(
               "The .zarnith folders hold what the Zarnith tool's init downloads, which it downloads again: "
               "remove them with 'rm -r --%s'.",
               words);
  }
  return out;
}

namespace {

// What to do about the changes git's status `lines` (short format) shows:
// the first few of them named, then MadeFilesRemedy's commands. Empty
// without lines.
std::string ChangesRemedy(const std::vector<std::string>& lines) {
  if (lines.empty()) return "";
  std::string out = "Commit or stash your changes to perform Git operations. Git's status:";
  for (size_t i = 0; i < lines.size() && i < kStatusLinesShown; ++i) out += "\n  " + lines[i];
  if (lines.size() > kStatusLinesShown) out += base::Sprintf("\n  ... and %d more", lines.size() - kStatusLinesShown);
  if (const std::string made = MadeFilesRemedy(lines); !made.empty()) out += "\n" + made;
  return out;
}

}  // namespace

ZarnithReadiness zarnithDataExtractor::CheckZarnithReadiness(const std::string& host, bool skip_token) {
  using namespace cli_errors;
  auto fail = [](std::string remedy, base::Error err) { return ZarnithReadiness{"", "", std::move(remedy), err}; };
  if (!fileUtil->CommandExists("zarnith")) {
    return fail("Install Zarnith and make sure it is available in PATH to proceed.",
                Lowered("Zarnith not found in the system PATH, err: %v. Zarnith Migrate will not generate migration "
                        "configuration.",
                        ErrZarnithNotInPath));
  }
  auto [v, verr] = znOps->Version();
  if (verr || v.Segments().empty()) {
    return fail("Run 'zarnith version' and ensure it returns a valid version number.",
                Lowered("Error getting Zarnith version, err: %v details: %v. Zarnith Migrate will not generate "
                        "migration configuration.",
                        ErrGetZarnithVersion, verr));
  }
  std::string version = v.String();
  if (znOps->IsPreReleaseVersion(v)) {
    return fail(std::string("Upgrade Zarnith to a stable release above v1.0.0. A list can be found here - ") +
                    kZarnithReleasesLink,
                Lowered("Error: %v, Zarnith version %s is pre-release or beta version and is not supported for "
                        "migration.",
                        ErrZarnithVersionNotStable, version));
  }
  auto [met, merr] = znOps->MinVersionMet(v, minRequiredZnVersion);
  if (merr) {
    return fail(constants::kContactSupportRemedy,
                Lowered("Error getting minimum required Zarnith version err: %v details: %v. Zarnith Migrate will not "
                        "generate migration configuration.",
                        ErrGetMinZarnithVersion, merr));
  }
  if (!met) {
    return fail(base::Sprintf("Upgrade Zarnith to version %s or above to proceed.", minRequiredZnVersion),
                Lowered("Minimum required version %s your version %s, err: %v. No migration config will be generated.",
                        minRequiredZnVersion, version, ErrMinZarnithVersionNotMet));
  }
  std::string token;
  if (!skip_token) {
    auto [t, terr] = znOps->ReadZncToken(host);
    if (terr) {
      return fail("Zarnith Migrate cannot read /Users/redacted/.zarnith.d/credentials.znrc.json. Verify that "
                  "credentials.znrc.json is a valid JSON file.\nAlternatively, run 'zarnith login' to generate a new "
                  "token.",
                  Lowered("Error reading Ulv Zarnith token err: %v details: %v. Zarnith Migrate will not generate "
                          "migration configuration.",
                          ErrReadZnToken, terr));
    }
    if (t.empty()) {
      return fail("Run 'zarnith login' to log in to Ulv Zarnith.",
                  Lowered("Ulv Zarnith token not found, err %v. Zarnith Migrate will not generate migration "
                          "configuration.",
                          ErrZnTokenNotFound));
    }
    token = t;
  }
  return {token, version, "", {}};
}

GitReadiness gitDataExtractor::GetGitData() {
  entities::GitData data;
  auto none = [](std::string remedy, base::Error err) { return GitReadiness{std::nullopt, std::move(remedy), err}; };
  if (!fileUtil->CommandExists("git")) {
    return none("Install Git to perform git operations.",
                Lowered("Git not found in the system PATH, all git operations will be skipped."));
  }
  // Every git run reads git's configuration files first and would wait
  // for ever on one that never ends (a FIFO): refused by its name, before.
  // One git cannot read fails every git step: named in git's words, not
  // taken for a folder outside any repository.
  // A git run found waiting on such a file is refused the same way, and so
  // is every later one: asked again where a run failed.
  auto refused = [&]() -> std::optional<GitReadiness> {
    base::Error err = git->CheckConfigFiles(".");
    if (!err) return std::nullopt;
    return none(
        git::RefusalRemedy(err),
        base::Error::Wrap(
            base::Sprintf("%s: %v. No migration config will be generated.", git::RefusalHeading(err), err), err));
  };
  if (auto r = refused()) return *r;
  if (!git->IsGitRepo()) {
    if (auto r = refused()) return *r;
    return none("Run 'git init' to initialize a Git repository.",
                Lowered("The current directory is not a git repository, all git operations will be skipped."));
  }
  if (!AtWorkTreeTop()) {
    return none("Run zn-migrate prepare from your Git repository root for Git-related options to work.",
                Lowered("Current directory is not the Git repository root. All Git-related operations will be "
                        "skipped."));
  }
  // Git's reading of the work tree would wait for ever on an ignore or
  // attribute file that never ends (a FIFO): refused by its name, before.
  if (auto err = git->CheckRuleFiles(".")) {
    return none("Replace it with a regular file, or remove it, and run the command again.",
                base::Error::Wrap(base::Sprintf("Git cannot read the work tree: %v. No migration config will be "
                                                "generated.",
                                                err),
                                  err));
  }
  auto [changes, serr] = git->StatusLines();
  if (serr || !changes.empty()) {
    if (auto r = refused()) return *r;
    // Which changes, and what to do with the ones made by an earlier run
    // or by the tool, for they are not the user's own.
    return none(serr ? "Commit or stash your changes to perform Git operations." : ChangesRemedy(changes),
                Lowered("The git tree is not clean, all git operations will be skipped."));
  }
  auto [branch, berr] = git->GetCurrentBranch();
  data.CurrentBranch = branch;
  if (berr || branch.empty()) {
    return {data, "Run 'git symbolic-ref --short HEAD' and ensure the result is a valid branch name.",
            Lowered("Error fetching branch, err: %v, all git operations will be skipped.", berr)};
  }
  auto [remote, rerr] = git->GetRemoteName();
  data.RemoteName = remote;
  if (rerr || remote.empty()) {
    return {data, "Run 'git remote' and ensure a remote exists.",
            Lowered("Error fetching remote name, err: %v, all git operations will be skipped.", rerr)};
  }
  auto [url, uerr] = git->GetRemoteURL(remote);
  if (uerr || url.empty()) {
    return {data,
            base::Sprintf("Run 'git remote get-url %s' and ensure it returns a valid SSH or HTTP remote Git URL. "
                          "Zarnith Migrate will skip all Git operations.",
                          remote),
            Lowered("Error fetching remote URL, err: %v, all git operations will be skipped.", uerr)};
  }
  data.RepoIdentifier = git->GetRepoIdentifier(url);
  if (data.RepoIdentifier.empty()) {
    // The address is shown to the user: any token in it stays out.
    return {data, "",
            Lowered("Your repository URL is %s. Only GitHub, Gitlab and Bitbucket is supported. Zarnith Migrate will "
                    "skip all Git operations.",
                    base::RedactURL(url))};
  }
  auto [validator, ferr] = tokenValidatorFactory->NewTokenValidator(git->GetRemoteServiceProvider(url));
  if (ferr) {
    return none("Repository must be hosted on GitHub, Gitlab or Bitbucket to see all git operation related options.",
                ferr);
  }
  data.CreatePullRequest = true;
  auto outcome = validator->ValidateToken(url, data.RepoIdentifier);
  if (!outcome.err) return {data, "", {}};
  if (base::Is(outcome.err, cli_errors::ErrTokenNoPullRequestPermission)) {
    data.CreatePullRequest = false;
    return {data, outcome.remedy, {}};
  }
  return none(outcome.remedy, outcome.err);
}

}  // namespace helper
