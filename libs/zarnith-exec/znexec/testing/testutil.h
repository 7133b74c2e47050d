// Test support shared by the driver's tests: a temporary working directory, a driver on
// the stand-in tool of testdata/, and a watchdog for runs that might hang.
#pragma once

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/os/testing/scratch_dir.h"
#include "libs/zarnith-exec/znexec/zarnith.h"

namespace znexec::testing {

inline std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

inline std::string FakeTool() { return std::filesystem::absolute("testdata/fake-zarnith").string(); }

// Variables for the stand-in.
struct Vars {
  Vars() = default;
  Vars(std::initializer_list<std::pair<const std::string, std::string>> l) : m(l) {}
  EnvMap m;
};

// A driver on the stand-in tool in a fresh directory; `vars` steer the
// stand-in (see testdata/fake-zarnith). Runs are recorded in "record".
struct Fixture {
  base::ScratchDir dir;
  std::unique_ptr<Zarnith> tf;
  std::shared_ptr<EnvMap> env = std::make_shared<EnvMap>();

  explicit Fixture(Vars vars = {}, std::string exec = FakeTool()) {
    auto [t, err] = NewZarnith(dir.path(), std::move(exec));
    EXPECT_FALSE(err) << err.Message();
    tf = std::move(t);
    const char* path = std::getenv("PATH");
    (*env)["PATH"] = path ? path : "/usr/bin:/bin";
    (*env)["FAKE_RECORD"] = dir / "record";
    for (auto& [k, v] : vars.m) (*env)[k] = v;
    EXPECT_FALSE(tf->SetEnv(env));
  }

  // One entry per run, each the run's arguments.
  std::vector<std::string> Runs() const {
    std::vector<std::string> out;
    std::stringstream ss(ReadFile(dir / "record"));
    std::string line;
    while (std::getline(ss, line)) {
      for (auto& c : line) {
        if (c == '\t') c = ' ';
      }
      out.push_back(line);
    }
    return out;
  }
};

// Runs `fn` and ends the test program when it has not returned in time, so
// that a hang shows as a failure instead of a stuck build (children die with
// the program).
inline void WithinSeconds(int seconds, const std::function<void()>& fn) {
  std::promise<void> done;
  auto f = done.get_future();
  std::thread t([&] {
    fn();
    done.set_value();
  });
  if (f.wait_for(std::chrono::seconds(seconds)) != std::future_status::ready) {
    std::fprintf(stderr, "test did not finish within %d s\n", seconds);
    std::fflush(stderr);
    _exit(1);
  }
  t.join();
}

}  // namespace znexec::testing
