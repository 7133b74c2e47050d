// `prepare`'s examination of 200 configuration directories, each run of the
// stand-in Zarnith tool taking 50 ms, at most 10 directories at once. Every
// directory costs three tool runs (init, validate, workspace list), so the
// ideal wall time is 200 / 10 * 3 * 50 ms = 3 s; the counters report the
// measured time against it and the most runs seen at once.
//
//   build/rel/bench/prepare/prepare_bench --benchmark_min_time=1x
#include <benchmark/benchmark.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "commands/prepare/prepare.h"
#include "commands/prepare/prepare_testutil.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"

namespace {

constexpr int kDirs = 200;
constexpr int kParallel = 10;
constexpr double kCallSeconds = 0.05;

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

void BM_Examine200Directories(benchmark::State& state) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "prepare_bench_XXXXXX").string();
  const std::string root = ::mkdtemp(tmpl.data());
  std::vector<std::string> dirs;
  for (int i = 0; i < kDirs; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "d%03d", i);
    dirs.push_back(name);
    (void)std::system(("mkdir -p '" + root + "/" + name + "'").c_str());
    std::ofstream(root + "/" + name + "/main.zn") << "zarnith {\n  backend \"s3\" {}\n}\n";
  }
  const std::string scenario = root + "/scenario.json";
  std::ofstream(scenario) << "{\"commands\": [{\"command\": \"init\", \"delay\": " << kCallSeconds
                          << ", \"default_output\": true}, {\"command\": \"validate\", \"delay\": " << kCallSeconds
                          << ", \"default_output\": true}, {\"command\": \"workspace list\", \"delay\": "
                          << kCallSeconds << ", \"default_output\": true}]}";
  const std::string record = root + "/calls.jsonl";
  ::setenv("PATH", (std::string(ZN_FAKES_DIR) + ":" + std::getenv("PATH")).c_str(), 1);
  ::setenv("ZN_FAKE_SCENARIO", scenario.c_str(), 1);
  ::setenv("ZN_FAKE_RECORD", record.c_str(), 1);

  auto log = std::make_shared<prepare::testing::CapturedLog>();
  auto files = std::make_shared<sys::fileUtil>();
  auto tables = std::make_shared<Tables>();
  prepare::PrepCmdHelper h;
  h.animation = std::make_shared<prepare::testing::NullAnimation>();
  h.ui = std::make_shared<prepare::testing::RecordingUi>();
  h.logger = prepare::testing::NewCapturingLogger(log);
  h.fileUtil = files;
  h.znOps = std::make_shared<sys::zarnithOperations>(files);
  h.znFileOps = tables;
  h.znVariableOps = tables;
  h.maxParallel = kParallel;

  double seconds = 0;
  for (auto _ : state) {
    const auto start = std::chrono::steady_clock::now();
    auto out = h.zncCfgFinder(root, dirs, {});
    seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (out.Err || out.Configs.size() != dirs.size()) state.SkipWithError("the examination failed");
  }
  const double ideal = static_cast<double>(kDirs) / kParallel * 3 * kCallSeconds;
  state.counters["wall_s"] = seconds;
  state.counters["ideal_s"] = ideal;
  state.counters["wall_over_ideal"] = seconds / ideal;
  std::ifstream max_file(record + ".max");
  std::string max_text((std::istreambuf_iterator<char>(max_file)), std::istreambuf_iterator<char>());
  const auto at = max_text.find("\"max\":");
  if (at != std::string::npos) state.counters["most_at_once"] = std::atof(max_text.c_str() + at + 6);
  (void)std::system(("rm -rf '" + root + "'").c_str());
}
BENCHMARK(BM_Examine200Directories)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
