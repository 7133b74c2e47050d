// Test support: runs the HTTPS service emulator (tests/fakes/emulator.py) as
// a child process for one test program and points this process at it
// through its proxy and certificate settings, as the end-to-end sandboxes
// do. The program under test keeps its real addresses.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "libs/base/core/error.h"

namespace zne {
class Client;
}

namespace fakes {

// One answered request of the emulator's log.
struct LoggedRequest {
  std::string method;
  std::string path;
  std::string query;
};

class EmulatorProcess {
 public:
  // Starts the emulator over the fixture (JSON text); aborts the test
  // program when it does not come up.
  explicit EmulatorProcess(const std::string& fixture_json);
  ~EmulatorProcess();
  EmulatorProcess(const EmulatorProcess&) = delete;
  EmulatorProcess& operator=(const EmulatorProcess&) = delete;

  // Sets HTTPS_PROXY, https_proxy and SSL_CERT_FILE for this process.
  void UseFromThisProcess() const;
  // Replaces the faults ({"faults"} list as JSON text).
  void SetFaults(const std::string& faults_json) const;
  // The request log, one JSON object a line, oldest first.
  std::vector<std::string> RequestLog() const;
  // The answered requests, oldest first.
  std::vector<LoggedRequest> Requests() const;
  // A client of the emulated service (the default address, reached through
  // the proxy) with `token`; sets this process's proxy settings first.
  base::Result<std::unique_ptr<zne::Client>> NewClient(const std::string& token) const;
  // Every byte the emulator wrote to its own standard error.
  std::string Stderr() const;

  const std::string& proxy() const { return proxy_; }
  const std::string& ca_file() const { return ca_file_; }

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  std::string dir_, proxy_, ca_file_;
};

}  // namespace fakes
