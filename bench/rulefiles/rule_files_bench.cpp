// The check that `prepare` and `execute` make of git's ignore and attribute
// files before git reads the work tree, side by side with `git status` on
// the same tree: over 400,000 files that the repository's ignore file
// excludes (an installed `node_modules`), and over 400,000 files the index
// tracks, a folder of them excluded (the check reads the index there, for
// the submodules and the excluded folders git still enters). The two take
// turns within one run, so that both meet the same machine and the same
// file system caches.
//
// Counters: the median wall times of the rounds and the check's cost as a
// share of `git status`'s (check_over_status); over tracked files the same
// share of processor time as well (check_cpu_over_status_cpu).
//
//   build/bench/bench/rulefiles/rule_files_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench/support/run.h"
#include "bench/support/timing.h"
#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "libs/qvlog/qvlog.h"
#include "util/git/first_reads.h"
#include "util/git/git_util.h"

namespace {

using bench::Git;
using bench::Median;
using bench::Seconds;

constexpr int kPackages = 4000;
constexpr int kFilesPerPackage = 100;  // in two folders of each package
constexpr int kTrackedDirs = 50;
constexpr int kRounds = 5;

// A repository with a few tracked folders and, ignored, `node_modules`
// holding kPackages packages of kFilesPerPackage files each.
std::string MakeTree() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "rule_files_bench_XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  Git(root, {"init", "-q", "-b", "main"});
  std::ofstream(root + "/.gitignore") << "node_modules/\n*.log\n";
  for (int d = 0; d < kTrackedDirs; ++d) {
    const std::string dir = root + "/src/m" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < 20; ++f) std::ofstream(dir + "/f" + std::to_string(f) + ".zn") << "x\n";
  }
  std::ofstream(root + "/src/m0/.gitattributes") << "*.zn text\n";
  for (int p = 0; p < kPackages; ++p) {
    const std::string pkg = root + "/node_modules/pkg" + std::to_string(p);
    std::filesystem::create_directories(pkg + "/lib");
    for (int f = 0; f < kFilesPerPackage; ++f) {
      const std::string file = (f % 2 == 0 ? pkg + "/lib/f" : pkg + "/f") + std::to_string(f) + ".js";
      std::FILE* out = std::fopen(file.c_str(), "w");
      if (out != nullptr) std::fclose(out);
    }
  }
  Git(root, {"add", "-A"});
  Git(root, {"-c", "user.name=b", "-c", "user.email=b@example.test", "commit", "-q", "-m", "tree"});
  return root;
}

void BM_RuleFileCheckBesideGitStatus(benchmark::State& state) {
  const std::string root = MakeTree();
  auto logger = qvlog::New(qvlog::LoggerOptions{});
  std::vector<double> check, status;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // As a run does it: the repository opened, then its work tree checked.
      git::gitUtil util(logger);
      auto start = std::chrono::steady_clock::now();
      auto [repo, oerr] = util.OpenRepository(root);
      auto [wt, werr] = util.GetWorktree(repo);
      base::Error err = oerr ? oerr : werr ? werr : util.CheckRuleFiles(wt);
      check.push_back(Seconds(start));
      if (err) state.SkipWithError(("the check failed: " + err.Message()).c_str());

      start = std::chrono::steady_clock::now();
      std::string out;
      if (!Git(root, {"status", "--porcelain"}, &out) || !out.empty()) state.SkipWithError("git status failed");
      status.push_back(Seconds(start));
    }
  }
  const double c = Median(check), s = Median(status);
  state.counters["check_s"] = c;
  state.counters["git_status_s"] = s;
  state.counters["check_over_status"] = s > 0 ? c / s : 0;
  state.counters["ignored_files"] = kPackages * kFilesPerPackage;
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_RuleFileCheckBesideGitStatus)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace

namespace {

// A repository whose index tracks `folders` folders of `per_folder`
// files each; the ignore file excludes one folder in ten, whose files were
// added all the same.
std::string MakeTrackedTree(int folders, int per_folder) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "rule_files_tracked_XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  Git(root, {"init", "-q", "-b", "main"});
  std::ofstream(root + "/.gitignore") << "/src/p*0/\n";
  for (int d = 0; d < folders; ++d) {
    const std::string dir = root + "/src/p" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < per_folder; ++f) {
      std::FILE* out = std::fopen((dir + "/file" + std::to_string(f) + ".zn").c_str(), "w");
      if (out != nullptr) std::fclose(out);
    }
  }
  Git(root, {"add", "-A", "-f"});
  Git(root, {"-c", "user.name=b", "-c", "user.email=b@example.test", "commit", "-q", "-m", "tree"});
  return root;
}

// What a run checks before git reads the work tree: the files git reads
// first, then the work tree's rule files. Apart, so that an instruction
// count can be taken of it alone:
//   valgrind --tool=callgrind --toggle-collect='*CheckAsARunDoes*' rule_files_bench
//     --benchmark_filter=Tracked.*/files:100000   (one command line)
[[gnu::noinline]] base::Error CheckAsARunDoes(const std::string& root, const qvlog::LoggerPtr& logger) {
  git::gitUtil util(logger);
  if (base::Error err = git::CheckFirstReads(root)) return err;
  auto [repo, oerr] = util.OpenRepository(root);
  if (oerr) return oerr;
  auto [wt, werr] = util.GetWorktree(repo);
  return werr ? werr : util.CheckRuleFiles(wt);
}

// User and system time of the process or of its waited-for children.
double CpuSeconds(int who) {
  struct rusage u {};
  ::getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

void BM_CheckOfTrackedFilesBesideGitStatus(benchmark::State& state) {
  const int per_folder = static_cast<int>(state.range(1));
  const int folders = static_cast<int>(state.range(0)) / per_folder;
  const std::string root = MakeTrackedTree(folders, per_folder);
  const std::string index = root + "/.git/index";
  auto logger = qvlog::New(qvlog::LoggerOptions{});
  std::vector<double> check, status, check_cpu, status_cpu;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // Each round as a run of its own: the index looks new (a run reads it
      // once, as git does).
      ::utimensat(AT_FDCWD, index.c_str(), nullptr, 0);
      auto start = std::chrono::steady_clock::now();
      double cpu = CpuSeconds(RUSAGE_SELF);
      base::Error err = CheckAsARunDoes(root, logger);
      check.push_back(Seconds(start));
      check_cpu.push_back(CpuSeconds(RUSAGE_SELF) - cpu);
      if (err) state.SkipWithError(("the check failed: " + err.Message()).c_str());

      start = std::chrono::steady_clock::now();
      cpu = CpuSeconds(RUSAGE_CHILDREN);
      std::string out;
      if (!Git(root, {"status", "--porcelain"}, &out) || !out.empty()) state.SkipWithError("git status failed");
      status.push_back(Seconds(start));
      status_cpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
    }
  }
  const double c = Median(check), s = Median(status);
  state.counters["check_s"] = c;
  state.counters["git_status_s"] = s;
  state.counters["check_over_status"] = s > 0 ? c / s : 0;
  // The same by processor time, which a busy machine changes less.
  const double cc = Median(check_cpu), sc = Median(status_cpu);
  state.counters["check_cpu_over_status_cpu"] = sc > 0 ? cc / sc : 0;
  state.counters["tracked_files"] = folders * per_folder + 1;
  state.counters["files_a_folder"] = per_folder;
  std::filesystem::remove_all(root);
}
// 400,000 files for the share of git status's time, in folders of 100 and
// of 20 (where the folders, not the files, are the work); 100,000 for the
// instruction count beside `prepare`'s.
BENCHMARK(BM_CheckOfTrackedFilesBesideGitStatus)
    ->Args({400000, 100})
    ->Args({400000, 20})
    ->Args({100000, 100})
    ->ArgNames({"files", "a_folder"})
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1)
    ->UseRealTime();

}  // namespace
