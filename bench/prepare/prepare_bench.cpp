// `prepare`'s examination of 200 configuration directories against a
// compiled stand-in tool whose init, validate and workspace list take 50 ms
// each (and its version query as long as the benchmark's second argument
// says), side by side with a peer: the same three tool runs a directory
// through `xargs -P`. The two take turns within one run, so that both meet
// the same machine. What zn-migrate runs is what `prepare` runs: the
// readiness check's version query, then the examination with the
// `-parallelism` of the first argument.
//
// Counters: the wall times (the median of the rounds), zn-migrate against
// the peer and against the ideal (directories / parallelism x 3 x 50 ms),
// the tool runs a directory apart from version queries, the version queries
// of one run, and the most runs seen at once.
//
// Beside it, `prepare`'s own work over a repository of 300,000 tracked
// files (git's files checked, the readiness step's git runs and its check
// of the rule files, the search for configuration folders), by processor
// time, its git children included, against `git status`'s on the same tree
// (prepare_cpu_over_status_cpu).
//
//   build/release/bench/prepare/prepare_bench
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <sys/resource.h>

#include "bench/support/run.h"
#include "commands/prepare/prepare.h"
#include "commands/prepare/testing/fakes.h"
#include "libs/base/core/testing/string_writer.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "libs/qvlog/qvlog.h"
#include "system/file_util.h"
#include "system/git_ops.h"
#include "system/zarnith_operations.h"
#include "util/git/git_util.h"
#include "util/ui/testing/recording_ui.h"

namespace {

using bench::Git;

constexpr int kDirs = 200;
constexpr int kCallMs = 50;
constexpr int kRounds = 3;

// The declared variables and back ends come from tables; the tool runs are
// the stand-in's.
class Tables : public prepare::ConfigFileOps, public prepare::VariableOps {
 public:
  base::Result<std::map<std::string, std::shared_ptr<const ozm::Block>>> GetAllVariablesBlockFromSingleFile(
      const std::string&) override {
    return {{}, {}};
  }
  prepare::BackendInfo GetBackendFromASingleDir(const std::string& root, const std::string& dir,
                                                const std::vector<std::string>&) override {
    return {"s3", root + "/" + dir + "/main.zn", nullptr};
  }
  std::pair<entities::Variable, ozm::Diagnostics> DecodeVariableBlock(const ozm::Block&, bool) override {
    return {{}, {}};
  }
  std::pair<prepare::UnparsedValues, ozm::Diagnostics> CollectVariableValues(const std::string&,
                                                                             const prepare::ConfigWorkspace*) override {
    return {{}, {}};
  }
};

struct Runs {
  int version = 0;
  int other = 0;
  int most_at_once = 0;
};

// The stand-in's record of one round, emptied for the next.
Runs TakeRuns(const std::string& record) {
  Runs out;
  std::vector<std::pair<long long, int>> events;
  {
    std::ifstream in(record);
    for (std::string line; std::getline(in, line);) {
      std::istringstream fields(line);
      long long start = 0, end = 0;
      std::string cmd;
      if (!(fields >> start >> end >> cmd)) continue;
      (cmd == "version" ? out.version : out.other) += 1;
      events.emplace_back(start, 1);
      events.emplace_back(end, -1);
    }
  }
  std::sort(events.begin(), events.end());  // an end sorts before a start at the same moment
  int running = 0;
  for (const auto& [at, delta] : events) {
    running += delta;
    out.most_at_once = std::max(out.most_at_once, running);
  }
  std::filesystem::remove(record);
  return out;
}

double Seconds(std::chrono::steady_clock::time_point since) {
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - since).count();
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void BM_Prepare200Directories(benchmark::State& state) {
  const int parallel = static_cast<int>(state.range(0));
  const int version_ms = static_cast<int>(state.range(1));
  std::string tmpl = (std::filesystem::temp_directory_path() / "prepare_bench_XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  std::vector<std::string> dirs;
  std::string dir_list;
  for (int i = 0; i < kDirs; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", i);
    dirs.push_back(name);
    dir_list += std::string(name) + "\n";
    std::filesystem::create_directories(root + "/" + name);
    std::ofstream(root + "/" + name + "/main.zn") << "zarnith {\n  backend \"s3\" {}\n}\n";
  }
  std::ofstream(root + "/dirs.txt") << dir_list;
  const std::string bin = root + "/bin";
  std::filesystem::create_directories(bin);
  const std::string tool = bin + "/zarnith";
  std::filesystem::copy_file(ZN_BENCH_STAND_IN, tool);
  const std::string record = root + "/calls.txt";
  ::setenv("PATH", (bin + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("ZN_BENCH_RECORD", record.c_str(), 1);
  ::setenv("ZN_BENCH_CALL_MS", std::to_string(kCallMs).c_str(), 1);
  ::setenv("ZN_BENCH_VERSION_MS", std::to_string(version_ms).c_str(), 1);

  auto log = std::make_shared<base::testing::StringWriter>();
  auto files = std::make_shared<sys::fileUtil>();
  auto tables = std::make_shared<Tables>();
  auto ops = std::make_shared<sys::zarnithOperations>(files);
  prepare::PrepCmdHelper h;
  h.animation = std::make_shared<prepare::testing::NullAnimation>();
  h.ui = std::make_shared<ui::testing::RecordingUi>();
  h.logger = prepare::testing::NewCapturingLogger(log);
  h.fileUtil = files;
  h.znOps = ops;
  h.znFileOps = tables;
  h.znVariableOps = tables;
  h.maxParallel = parallel;

  const std::string peer = "cd '" + root + "' && xargs -P " + std::to_string(parallel) +
                           " -I{} sh -c 'cd \"$1\" && zarnith init -input=false >/dev/null && zarnith validate "
                           "-no-color -json >/dev/null && zarnith workspace list >/dev/null' _ {} < dirs.txt";

  std::vector<double> zn_wall, peer_wall;
  Runs zn_runs, peer_runs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      // The version detections are kept per binary for the process; a
      // fresh modification time makes the stand-in a new binary, so each
      // round is a run of its own, as each `prepare` is a process of its own.
      (void)::utimensat(AT_FDCWD, tool.c_str(), nullptr, 0);
      auto start = std::chrono::steady_clock::now();
      auto [v, verr] = ops->Version();
      auto out = h.zncCfgFinder(root, dirs, {});
      zn_wall.push_back(Seconds(start));
      if (verr || out.Err || out.Configs.size() != dirs.size()) state.SkipWithError("the examination failed");
      zn_runs = TakeRuns(record);

      start = std::chrono::steady_clock::now();
      if (std::system(peer.c_str()) != 0) state.SkipWithError("the peer failed");
      peer_wall.push_back(Seconds(start));
      peer_runs = TakeRuns(record);
    }
  }
  const double ideal = static_cast<double>(kDirs) / parallel * 3 * kCallMs / 1000.0;
  const double zn = Median(zn_wall), other = Median(peer_wall);
  state.counters["zn_wall_s"] = zn;
  state.counters["peer_wall_s"] = other;
  state.counters["ideal_s"] = ideal;
  state.counters["zn_over_peer"] = other > 0 ? zn / other : 0;
  state.counters["zn_over_ideal"] = zn / ideal;
  state.counters["tool_runs_per_dir"] = static_cast<double>(zn_runs.other) / kDirs;
  state.counters["version_runs"] = zn_runs.version;
  state.counters["most_at_once"] = zn_runs.most_at_once;
  state.counters["peer_runs_per_dir"] = static_cast<double>(peer_runs.other + peer_runs.version) / kDirs;
  std::filesystem::remove_all(root);
}
// -parallelism, then the version query's delay in milliseconds.
BENCHMARK(BM_Prepare200Directories)
    ->Args({10, 0})
    ->Args({10, kCallMs})
    ->Args({4, kCallMs})
    ->ArgNames({"parallelism", "version_ms"})
    ->Unit(benchmark::kSecond)
    ->Iterations(1)
    ->UseRealTime();

constexpr int kTreeFolders = 15000;
constexpr int kTreeFilesAFolder = 20;

// User and system time of the process or of its waited-for children.
double CpuSeconds(int who) {
  struct rusage u {};
  ::getrusage(who, &u);
  auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
  return s(u.ru_utime) + s(u.ru_stime);
}

// A committed repository of kTreeFolders folders of kTreeFilesAFolder
// files, one folder in a hundred a configuration, with a remote to name.
std::string MakeTrackedTree() {
  std::string tmpl = (std::filesystem::temp_directory_path() / "prepare_tree_bench_XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  Git(root, {"init", "-q", "-b", "main"});
  std::ofstream(root + "/.gitignore") << "*.log\n";
  for (int d = 0; d < kTreeFolders; ++d) {
    const std::string dir = root + "/src/g" + std::to_string(d / 100) + "/m" + std::to_string(d);
    std::filesystem::create_directories(dir);
    for (int f = 0; f < kTreeFilesAFolder; ++f) {
      const char* ext = d % 100 == 0 && f == 0 ? ".zn" : ".txt";
      std::FILE* out = std::fopen((dir + "/f" + std::to_string(f) + ext).c_str(), "w");
      if (out != nullptr) std::fclose(out);
    }
  }
  Git(root, {"add", "-A"});
  Git(root, {"-c", "user.name=b", "-c", "user.email=b@example.test", "commit", "-q", "-m", "tree"});
  Git(root, {"remote", "add", "origin", "https://github.com/example/tree.git"});
  return root;
}

// What `prepare` does with the work tree before its tool runs, in the
// readiness step's order, then the folder search; one span of kept
// listings, as the command keeps them.
[[gnu::noinline]] base::Error PrepareTreeWork(const qvlog::LoggerPtr& logger, size_t* found) {
  std::optional<base::files::KeptListings> listings(std::in_place);
  sys::gitOperations ops(logger, std::make_shared<git::gitUtil>(logger));
  if (base::Error err = ops.CheckConfigFiles(".")) return err;
  if (!ops.IsGitRepo()) return base::Error::New("no repository");
  if (base::Error err = ops.CheckRuleFiles(".")) return err;
  if (!ops.IsGitTreeClean()) return base::Error::New("not clean");
  auto [branch, berr] = ops.GetCurrentBranch();
  if (berr) return berr;
  auto [remote, rerr] = ops.GetRemoteName();
  if (rerr) return rerr;
  auto [url, uerr] = ops.GetRemoteURL(remote);
  if (uerr) return uerr;
  listings->Seal();
  sys::fileUtil files;
  auto [dirs, derr] = files.ScanForDirectoriesContainingFilesWithExtensions(".", {}, {".zn"});
  *found = dirs.size();
  return derr;
}

void BM_PrepareTreeWorkBesideGitStatus(benchmark::State& state) {
  const std::string root = MakeTrackedTree();
  const std::string index = root + "/.git/index";
  const std::filesystem::path was = std::filesystem::current_path();
  std::filesystem::current_path(root);  // prepare runs at the top of the work tree
  auto logger = qvlog::New(qvlog::LoggerOptions{});
  std::vector<double> zn_cpu, status_cpu, zn_wall, status_wall;
  size_t found = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds + 2; ++round) {
      // Each round as a run of its own: the index looks new.
      (void)::utimensat(AT_FDCWD, index.c_str(), nullptr, 0);
      auto start = std::chrono::steady_clock::now();
      double cpu = CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN);
      if (base::Error err = PrepareTreeWork(logger, &found)) {
        state.SkipWithError(("prepare's work failed: " + err.Message()).c_str());
      }
      zn_cpu.push_back(CpuSeconds(RUSAGE_SELF) + CpuSeconds(RUSAGE_CHILDREN) - cpu);
      zn_wall.push_back(Seconds(start));

      start = std::chrono::steady_clock::now();
      cpu = CpuSeconds(RUSAGE_CHILDREN);
      std::string out;
      if (!Git(root, {"status", "--porcelain"}, &out) || !out.empty()) state.SkipWithError("git status failed");
      status_cpu.push_back(CpuSeconds(RUSAGE_CHILDREN) - cpu);
      status_wall.push_back(Seconds(start));
    }
  }
  const double zc = Median(zn_cpu), sc = Median(status_cpu);
  state.counters["prepare_cpu_s"] = zc;
  state.counters["git_status_cpu_s"] = sc;
  state.counters["prepare_cpu_over_status_cpu"] = sc > 0 ? zc / sc : 0;
  state.counters["prepare_wall_s"] = Median(zn_wall);
  state.counters["git_status_wall_s"] = Median(status_wall);
  state.counters["tracked_files"] = kTreeFolders * kTreeFilesAFolder + 1;
  state.counters["configuration_folders"] = static_cast<double>(found);
  std::filesystem::current_path(was);
  std::filesystem::remove_all(root);
}
BENCHMARK(BM_PrepareTreeWorkBesideGitStatus)->Unit(benchmark::kMillisecond)->Iterations(1)->UseRealTime();

}  // namespace
