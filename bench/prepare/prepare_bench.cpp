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
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "commands/prepare/prepare.h"
#include "commands/prepare/testing/fakes.h"
#include "libs/base/core/testing/string_writer.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"
#include "util/ui/testing/recording_ui.h"

namespace {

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

}  // namespace
