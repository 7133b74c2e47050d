/*
 * Runs a Python emulator as a child process and steers this process's HTTPS traffic to it through
 * environment variables. The constructor writes the fixture into a fresh temporary directory,
 * starts the child and waits for its ready file, which supplies the proxy address and CA path.
 * That directory links the two processes: the child's log and standard error land there, the
 * readers reopen those files on each call, and the destructor deletes it once the child has ended.
 */
#include "tests/fakes/testing/emulator_process.h"

#include <signal.h>
#include <stdlib.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>

#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "libs/zne/client.h"
#include "libs/zne/config.h"

namespace fakes {

struct EmulatorProcess::Impl {
  base::Process process;
};

namespace {

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

void WriteFile(const std::string& path, const std::string& text) {
  std::ofstream out(path);
  out << text;
}

// Ends in abort, so callers carry on without an error path of their own.
[[noreturn]] void Die(const std::string& why) {
  std::fprintf(stderr, "emulator: %s\n", why.c_str());
  std::abort();
}

}  // namespace

EmulatorProcess::EmulatorProcess(const std::string& fixture_json) : impl_(std::make_unique<Impl>()) {
  std::string tmpl = (std::filesystem::temp_directory_path() / "zn-emu-XXXXXX").string();
  // mkdtemp replaces the X's in place, so it needs a writable buffer, and dir_ is copied only
  // afterwards.
  if (mkdtemp(tmpl.data()) == nullptr) Die("no temporary directory");
  dir_ = tmpl;
  WriteFile(dir_ + "/fixture.json", fixture_json);
  base::Command cmd;
  cmd.path = "python3";
  cmd.args = {"-B",           ZN_EMULATOR_SCRIPT,
              "--fixture",    dir_ + "/fixture.json",
              "--ready-file", dir_ + "/ready.json",
              "--log",        dir_ + "/requests.jsonl",
              "--lifetime",   "300"};
  std::string err_path = dir_ + "/stderr.txt";
  // The emulator's own complaints go to a file that Stderr() reads.
  FILE* err_file = std::fopen(err_path.c_str(), "w");
  if (err_file == nullptr) Die("cannot open " + err_path);
  cmd.stderr_to = base::Output::Fd(fileno(err_file));
  base::Error err = impl_->process.Start(base::Background(), cmd);
  std::fclose(err_file);  // the child holds its own copy
  if (err) Die(err.Message());
  std::string ready = dir_ + "/ready.json";
  // Polls at most 300 times, 50 ms apart, so about 15 seconds; the check after the loop tells a
  // timeout from success.
  for (int i = 0; i < 300 && !std::filesystem::exists(ready); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  if (!std::filesystem::exists(ready)) Die("did not start: " + ReadFile(err_path));
  // With exceptions off, malformed text gives a discarded value, which is_object() rejects along
  // with valid JSON of another type.
  auto info = nlohmann::json::parse(ReadFile(ready), nullptr, false);
  if (!info.is_object()) Die("unreadable ready file");
  proxy_ = info["proxy"].get<std::string>();
  ca_file_ = info["ca_file"].get<std::string>();
}

EmulatorProcess::~EmulatorProcess() {
  // A pid of 0 would make kill signal this process's whole group, hence the test.
  if (impl_->process.Pid() > 0) ::kill(impl_->process.Pid(), SIGTERM);
  (void)impl_->process.Wait();  // only the end matters here, not how it went
  // The error_code overload reports failure without throwing out of the destructor.
  std::error_code ec;
  std::filesystem::remove_all(dir_, ec);
}

void EmulatorProcess::UseFromThisProcess() const {
  setenv("HTTPS_PROXY", proxy_.c_str(), 1);
  setenv("https_proxy", proxy_.c_str(), 1);
  setenv("SSL_CERT_FILE", ca_file_.c_str(), 1);
  // An inherited exemption list could let requests bypass the emulator.
  unsetenv("NO_PROXY");
  unsetenv("no_proxy");
}

void EmulatorProcess::SetFaults(const std::string& faults_json) const {
  base::Command cmd;
  cmd.path = "python3";
  // Under -c, sys.argv[0] is "-c" itself, so proxy_ arrives as argv[1] and the JSON as argv[2].
  cmd.args = {"-c",
              "import sys,urllib.request as u;"
              "u.urlopen(u.Request(sys.argv[1]+'/_control/faults',data=sys.argv[2].encode(),method='PUT'))",
              proxy_, faults_json};
  auto r = base::RunCommand(base::Background(), cmd);
  if (r.err) Die("setting faults: " + r.err.Message());
}

std::vector<std::string> EmulatorProcess::RequestLog() const {
  std::vector<std::string> lines;
  std::istringstream in(ReadFile(dir_ + "/requests.jsonl"));
  for (std::string line; std::getline(in, line);) {
    if (!line.empty()) lines.push_back(line);
  }
  return lines;
}

std::vector<LoggedRequest> EmulatorProcess::Requests() const {
  std::vector<LoggedRequest> out;
  for (const auto& line : RequestLog()) {
    auto v = nlohmann::json::parse(line, nullptr, false);
    if (!v.is_object()) continue;
    // A missing or non-string field becomes an empty string, so the entry is still returned.
    auto text = [&](const char* key) { return v.contains(key) && v[key].is_string() ? v[key].get<std::string>() : ""; };
    out.push_back({text("method"), text("path"), text("query")});
  }
  return out;
}

base::Result<std::unique_ptr<zne::Client>> EmulatorProcess::NewClient(const std::string& token) const {
  UseFromThisProcess();
  zne::Config cfg = zne::DefaultConfig();
  cfg.Token = token;
  return zne::NewClient(&cfg);
}

std::string EmulatorProcess::Stderr() const { return ReadFile(dir_ + "/stderr.txt"); }

}  // namespace fakes
