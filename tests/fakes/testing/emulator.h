// Test support: runs the service emulator (tests/fakes/emulator.py) as a
// child process for one test program, makes API clients that talk to it
// over HTTPS on loopback, and reads its request log.
//
//   auto emu = fakes::ServiceEmulator::Start("../tests/fakes/emulator.py", fixture_json);
//   auto [client, err] = emu->NewClient("tok-user");
//   size_t mark = emu->Requests().size();
//   ... ; EXPECT_EQ(emu->Requests().size(), mark);  // no service call
#pragma once

#include <stdlib.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/json.h"
#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "libs/zne/client.h"
#include "libs/zne/config.h"

namespace fakes {

// One logged request of the emulator.
struct LoggedRequest {
  std::string method;
  std::string path;
  std::string query;
};

class ServiceEmulator {
 public:
  // Starts the emulator with the fixture (JSON text) and, when not empty,
  // the scenario (JSON text {"faults": [...]}); null when it does not come up.
  static std::unique_ptr<ServiceEmulator> Start(const std::string& script, const std::string& fixture,
                                                const std::string& scenario = "") {
    std::unique_ptr<ServiceEmulator> emu(new ServiceEmulator());
    std::string tmpl = (std::filesystem::temp_directory_path() / "zn-emu-test-XXXXXX").string();
    if (!mkdtemp(tmpl.data())) return nullptr;
    emu->dir_ = tmpl;
    const auto fixture_file = emu->dir_ / "fixture.json";
    std::ofstream(fixture_file) << fixture;
    emu->log_ = emu->dir_ / "requests.jsonl";
    const auto ready = emu->dir_ / "ready.json";
    base::Command cmd;
    cmd.path = "python3";
    cmd.args = {script,         "--fixture",    fixture_file.string(), "--log", emu->log_.string(),
                "--ready-file", ready.string(), "--lifetime",          "600"};
    if (!scenario.empty()) {
      const auto scenario_file = emu->dir_ / "scenario.json";
      std::ofstream(scenario_file) << scenario;
      cmd.args.push_back("--scenario");
      cmd.args.push_back(scenario_file.string());
    }
    cmd.env = base::Environ();
    cmd.env->push_back("PYTHONDONTWRITEBYTECODE=1");
    cmd.new_process_group = true;
    cmd.die_with_parent = true;
    cmd.cancel_signal = SIGTERM;
    cmd.wait_delay = std::chrono::seconds(5);
    cmd.stderr_to = base::Output::Inherit(2);
    auto [ctx, cancel] = base::WithCancel(base::Background());
    emu->cancel_ = cancel;
    if (auto err = emu->proc_.Start(ctx, cmd)) return nullptr;
    for (int i = 0; i < 600 && !std::filesystem::exists(ready); ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    std::ifstream in(ready);
    std::stringstream text;
    text << in.rdbuf();
    auto [info, err] = base::json::Parse(text.str());
    if (err) return nullptr;
    emu->port_ = base::json::GetString(info, "https_port");
    emu->ca_file_ = base::json::GetString(info, "ca_file");
    return emu;
  }

  ServiceEmulator(const ServiceEmulator&) = delete;
  ServiceEmulator& operator=(const ServiceEmulator&) = delete;
  ~ServiceEmulator() {
    if (cancel_) cancel_();
    (void)proc_.Wait();  // its status does not matter once the tests are done
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }

  std::string Address() const { return "https://127.0.0.1:" + port_; }

  // A client for the emulator with `token`. Trusting the emulator's CA and
  // going around any proxy are process-wide settings, made here.
  base::Result<std::unique_ptr<zne::Client>> NewClient(const std::string& token) {
    setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
    for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"}) {
      unsetenv(name);
    }
    zne::Config cfg = zne::DefaultConfig();
    cfg.Address = Address();
    cfg.Token = token;
    return zne::NewClient(&cfg);
  }

  // The requests the emulator has answered, oldest first.
  std::vector<LoggedRequest> Requests() const {
    std::vector<LoggedRequest> out;
    std::ifstream in(log_);
    std::string line;
    while (std::getline(in, line)) {
      auto [v, err] = base::json::Parse(line);
      if (err) continue;
      out.push_back(
          {base::json::GetString(v, "method"), base::json::GetString(v, "path"), base::json::GetString(v, "query")});
    }
    return out;
  }

 private:
  ServiceEmulator() = default;
  std::filesystem::path dir_;
  std::filesystem::path log_;
  std::string port_;
  std::string ca_file_;
  base::Process proc_;
  base::CancelFunc cancel_;
};

}  // namespace fakes
