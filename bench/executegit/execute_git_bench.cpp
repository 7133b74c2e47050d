// What `execute` asks of git once the apply is done, in a repository of
// 100,000 tracked files on a migration branch with a local bare remote: the
// checks before the apply (git's files, the rule files), the branch and
// the remote, whether the state is committed as it is, the state commit
// and the push; side by side with a shell that runs the same git commands
// one after another. Each round writes a new state first, so that each
// makes a commit. The two take turns within one run.
//
// Counters: the median wall times of the rounds and execute's time as a
// multiple of the shell's (execute_over_shell).
//
//   build/release-all/bench/executegit/execute_git_bench
#include <benchmark/benchmark.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/run.h"
#include "bench/support/timing.h"
#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "libs/qvlog/qvlog.h"
#include "system/git_ops.h"
#include "util/git/git_util.h"

namespace {

using bench::Git;
using bench::Median;
using bench::Run;
using bench::Seconds;

constexpr int kDirs = 1000;
constexpr int kFilesADir = 100;
constexpr int kRounds = 5;
constexpr const char* kState = "_ulv-migrate-configs/zarnith.znstate";

void WriteState(const std::string& root, const std::string& text) {
  std::FILE* out = std::fopen((root + "/" + kState).c_str(), "w");
  if (out == nullptr) return;
  std::fputs(text.c_str(), out);
  std::fclose(out);
}

// A repository of kDirs x kFilesADir tracked files on the migration branch,
// pushed to a bare remote beside it.
std::string MakeTree() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "execute_git_bench_XXXXXX").string();
  const std::string top = ::mkdtemp(tmpl.data());
  const std::string root = top + "/work";
  Git(top, {"init", "-q", "--bare", "remote.git"});
  Git(top, {"init", "-q", "-b", "main", "work"});
  for (int d = 0; d < kDirs; ++d) {
    const std::string dir = root + "/src/m" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < kFilesADir; ++f) {
      std::FILE* out = std::fopen((dir + "/f" + std::to_string(f) + ".zn").c_str(), "w");
      if (out != nullptr) {
        std::fputs("x\n", out);
        std::fclose(out);
      }
    }
  }
  std::filesystem::create_directories(root + "/_ulv-migrate-configs");
  WriteState(root, "{}\n");
  Git(root, {"add", "-A"});
  Git(root, {"-c", "user.name=b", "-c", "user.email=b@example.test", "commit", "-q", "-m", "tree"});
  Git(root, {"remote", "add", "origin", top + "/remote.git"});
  Git(root, {"checkout", "-q", "-b", "ulv-migrate-main"});
  Git(root, {"push", "-q", "-u", "origin", "ulv-migrate-main"});
  Git(root, {"config", "user.name", "b"});
  Git(root, {"config", "user.email", "b@example.test"});
  return root;
}

void BM_ExecuteGitWorkBesideAShell(benchmark::State& state) {
  const std::string root = MakeTree();
  // The git commands execute runs, as a shell runs them.
  const std::string script =
      "set -e; git config --list -z >/dev/null; "
      "git rev-parse --absolute-git-dir --path-format=absolute --git-common-dir --is-inside-work-tree "
      "--show-prefix --show-toplevel >/dev/null; "
      "git diff-index --cached --quiet HEAD -- || true; "
      "git symbolic-ref --short HEAD >/dev/null; git remote >/dev/null; "
      "git check-ref-format refs/remotes/origin/test; git check-ref-format refs/heads/ulv-migrate-main; "
      "git rev-parse --quiet --verify 'HEAD^{commit}' >/dev/null; "
      "git --literal-pathspecs ls-tree -z --full-tree HEAD -- " +
      std::string(kState) +
      " >/dev/null; "
      "git --literal-pathspecs hash-object -- " +
      std::string(kState) +
      " >/dev/null; "
      "git --no-optional-locks status --porcelain=v1 -z --untracked-files=all >/dev/null; "
      "git --literal-pathspecs add --force -- " +
      std::string(kState) +
      "; "
      "git --literal-pathspecs ls-files --stage -z -- " +
      std::string(kState) +
      " >/dev/null; "
      "git diff --cached --quiet --no-ext-diff --ignore-submodules=none || true; "
      "echo message | git commit --quiet --no-edit --cleanup=verbatim --file=-; "
      "git rev-parse --verify 'HEAD^{commit}' >/dev/null; "
      "git rev-parse --git-path hooks/pre-push >/dev/null; "
      "git push -q -u origin ulv-migrate-main";
  // execute runs from the top of the work tree; its queries go from there.
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(root);
  std::vector<double> program, shell;
  int n = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round, ++n) {
      WriteState(root, "{\"serial\": " + std::to_string(2 * n) + "}\n");
      auto start = std::chrono::steady_clock::now();
      {
        // A run's answers are kept for the run: each round is a run of its
        // own as far as the door goes, but the program's process is not.
        auto logger = qvlog::New(qvlog::LoggerOptions{});
        sys::gitOperations ops(logger, std::make_shared<git::gitUtil>(logger));
        base::Error err = ops.CheckConfigFiles(root);
        if (!err) err = ops.CheckRuleFiles(root);
        auto [branch, berr] = ops.GetCurrentBranch();
        auto [remote, rerr] = ops.GetRemoteName();
        auto [same, merr] = ops.FileMatchesHead(root, kState);
        auto [hash, cerr] = ops.CreateCommit(root, "message", kState);
        if (!err) err = berr ? berr : rerr ? rerr : merr ? merr : cerr;
        if (!err) err = ops.PushCommit(remote, branch);
        if (err) state.SkipWithError(("execute's git work failed: " + err.Message()).c_str());
        (void)same;
        (void)hash;
      }
      program.push_back(Seconds(start));

      WriteState(root, "{\"serial\": " + std::to_string(2 * n + 1) + "}\n");
      start = std::chrono::steady_clock::now();
      if (!Run(root, "/bin/sh", {"-c", script})) state.SkipWithError("the shell's git commands failed");
      shell.push_back(Seconds(start));
    }
  }
  const double p = Median(program), s = Median(shell);
  state.counters["execute_s"] = p;
  state.counters["shell_s"] = s;
  state.counters["execute_over_shell"] = s > 0 ? p / s : 0;
  state.counters["tracked_files"] = kDirs * kFilesADir;
  std::filesystem::current_path(was);
  std::filesystem::remove_all(std::filesystem::path(root).parent_path());
}
BENCHMARK(BM_ExecuteGitWorkBesideAShell)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
