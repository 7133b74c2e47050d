// The step of `prepare` that makes the migration branch at HEAD and
// switches to it, over a repository whose committed `.gitignore` holds
// 428,000 lines (10 MB), side by side with `git checkout -b` on the same
// tree. The two take turns within one run, so that both meet the same
// machine and the same file system caches; after each, HEAD goes back to
// "main" without touching a file.
//
// Counters: the median wall times of the rounds (the step's first round,
// which also checks git's rule files, on its own) and the step's time as a
// multiple of `git checkout -b`'s (step_over_git).
//
//   build/bench/bench/branchstep/branch_step_bench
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
using bench::Seconds;

constexpr int kIgnoreLines = 428000;
constexpr int kTrackedDirs = 50;
constexpr int kRounds = 6;

// A repository on "main" with a few tracked folders and the large ignore
// file, all committed.
std::string MakeTree() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "branch_step_bench_XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  Git(root, {"init", "-q", "-b", "main"});
  std::FILE* ignore = std::fopen((root + "/.gitignore").c_str(), "w");
  if (ignore != nullptr) {
    for (int i = 0; i < kIgnoreLines; ++i) std::fprintf(ignore, "/generated/out%06d/*.o\n", i);
    std::fclose(ignore);
  }
  for (int d = 0; d < kTrackedDirs; ++d) {
    const std::string dir = root + "/src/m" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < 20; ++f) {
      std::FILE* out = std::fopen((dir + "/f" + std::to_string(f) + ".zn").c_str(), "w");
      if (out != nullptr) {
        std::fputs("x\n", out);
        std::fclose(out);
      }
    }
  }
  Git(root, {"add", "-A"});
  Git(root, {"-c", "user.name=b", "-c", "user.email=b@example.test", "commit", "-q", "-m", "tree"});
  return root;
}

void BM_BranchAtHeadBesideGitCheckoutB(benchmark::State& state) {
  const std::string root = MakeTree();
  auto logger = qvlog::New(qvlog::LoggerOptions{});
  sys::gitOperations ops(logger, std::make_shared<git::gitUtil>(logger));
  std::vector<double> step, git;
  int n = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round, ++n) {
      auto start = std::chrono::steady_clock::now();
      base::Error err = ops.CreateAndSwitchBranch(root, "zn-step-" + std::to_string(n));
      step.push_back(Seconds(start));
      if (err) state.SkipWithError(("the branch step failed: " + err.Message()).c_str());
      Git(root, {"symbolic-ref", "HEAD", "refs/heads/main"});

      start = std::chrono::steady_clock::now();
      if (!Git(root, {"checkout", "-q", "-b", "git-" + std::to_string(n)})) state.SkipWithError("git checkout failed");
      git.push_back(Seconds(start));
      Git(root, {"symbolic-ref", "HEAD", "refs/heads/main"});
    }
  }
  // The first round also checks the rule files, once per run, as `prepare`
  // does before it reaches this step.
  const double first = step.empty() ? 0 : step.front();
  if (!step.empty()) step.erase(step.begin());
  const double s = Median(step), g = Median(git);
  state.counters["first_step_s"] = first;
  state.counters["step_s"] = s;
  state.counters["git_checkout_b_s"] = g;
  state.counters["step_over_git"] = g > 0 ? s / g : 0;
  state.counters["ignore_lines"] = kIgnoreLines;
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_BranchAtHeadBesideGitCheckoutB)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
