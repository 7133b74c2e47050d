// A 200 MiB state downloaded through the API client (`StateVersions`'
// `Download`, the call `stacks prepare` makes for a workspace's latest
// state) from a server on loopback, beside the `curl` program fetching the
// same address in the same run.
//
// The server is a process of its own, so that its work is counted on
// neither side. Each round runs the client in a fresh child process
// (bench::CostInChild): the client is made and its ping answered first,
// then only the download is measured, its CPU time (user and system, every
// thread of the child) from getrusage and its peak memory as the growth of
// the resident set's high-water mark (VmHWM) above the resident size at
// the start, after the peak has been reset through /proc/self/clear_refs.
// curl runs as a child writing to /dev/null; its CPU time comes from
// wait4's resource use of that child. A body the client holds once costs
// about one body of memory; every copy on the way adds another.
//
// Counters: the CPU seconds of each side and the client's against curl's,
// and the client's peak growth in MiB and against the body size.
//
//   build/rel/bench/transport/state_download_bench
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <arpa/inet.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <thread>

#include "bench/support/peak_memory.h"
#include "libs/base/sync/context.h"
#include "libs/zne/client.h"
#include "libs/zne/config.h"
#include "libs/zne/state_versions.h"

namespace {

constexpr size_t kBodyBytes = size_t{200} << 20;
constexpr int kRounds = 3;

// Writes all of `s`; false when the peer has gone.
bool SendAll(int fd, const char* p, size_t n) {
  while (n > 0) {
    ssize_t k = ::send(fd, p, n, MSG_NOSIGNAL);
    if (k <= 0) return false;
    p += k;
    n -= static_cast<size_t>(k);
  }
  return true;
}

// Answers every request of one connection until the peer closes it: the
// ping with an empty 200, anything else with the state.
void Serve(int fd, const std::string& body) {
  std::string in;
  char buf[4096];
  for (;;) {
    size_t end;
    while ((end = in.find("\r\n\r\n")) == std::string::npos) {
      ssize_t n = ::read(fd, buf, sizeof buf);
      if (n <= 0) {
        ::close(fd);
        return;
      }
      in.append(buf, static_cast<size_t>(n));
    }
    const bool ping = in.compare(0, 4, "GET ") == 0 && in.find("/ping ") < end;
    in.erase(0, end + 4);
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                             std::to_string(ping ? 0 : body.size()) + "\r\n\r\n";
    if (!SendAll(fd, head.data(), head.size()) || (!ping && !SendAll(fd, body.data(), body.size()))) {
      ::close(fd);
      return;
    }
  }
}

// A server process on an ephemeral port of 127.0.0.1; killed on
// destruction.
class StateServer {
 public:
  StateServer() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof a;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0 || ::listen(fd, 16) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) != 0) {
      return;
    }
    port_ = ntohs(a.sin_port);
    pid_ = ::fork();
    if (pid_ == 0) {
      // A state as the service keeps one: JSON text, here a resource list
      // of one repeated record.
      std::string body = "{\"version\":4,\"serial\":1,\"resources\":[";
      const std::string record =
          "{\"mode\":\"managed\",\"type\":\"null_resource\",\"name\":\"n\",\"instances\":[{\"attributes\":"
          "{\"id\":\"1234567890\",\"triggers\":null}}]},\n";
      body.reserve(kBodyBytes);
      while (body.size() + record.size() + 4 < kBodyBytes) body += record;
      body += "{}]}";
      body.resize(kBodyBytes, ' ');
      for (;;) {
        int c = ::accept(fd, nullptr, nullptr);
        if (c < 0) _exit(0);
        std::thread([c, &body] { Serve(c, body); }).detach();
      }
    }
    ::close(fd);
  }
  ~StateServer() {
    if (pid_ > 0) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, nullptr, 0);
    }
  }
  StateServer(const StateServer&) = delete;
  StateServer& operator=(const StateServer&) = delete;

  bool ok() const { return pid_ > 0; }
  std::string Origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  int port_ = 0;
  pid_t pid_ = -1;
};

// curl fetching `url` to /dev/null: its CPU seconds, or -1.
double CurlCpuSeconds(const std::string& url) {
  pid_t pid = ::fork();
  if (pid < 0) return -1;
  if (pid == 0) {
    ::execlp("curl", "curl", "-s", "-f", "-o", "/dev/null", url.c_str(), static_cast<char*>(nullptr));
    _exit(127);
  }
  int status = 0;
  rusage u{};
  if (::wait4(pid, &status, 0, &u) != pid || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return -1;
  return bench::CpuSeconds(u);
}

void BM_StateDownload200MiB(benchmark::State& state) {
  StateServer server;
  if (!server.ok()) {
    state.SkipWithError("no server");
    return;
  }
  const std::string url = server.Origin() + "/state-versions/sv-1/hosted_state";
  double client_cpu = 0, curl_cpu = 0;
  long peak = 0;
  int rounds = 0;
  for (auto _ : state) {
    for (int r = 0; r < kRounds; ++r) {
      std::unique_ptr<zne::Client> client;
      auto cost = bench::CostInChild(
          [&] {
            zne::Config cfg = zne::DefaultConfig();
            cfg.Address = server.Origin();
            cfg.Token = "bench";
            auto [c, err] = zne::NewClient(&cfg);
            if (err) _exit(1);
            client = std::move(c);
          },
          [&] {
            auto [body, err] = client->StateVersions->Download(base::Background(), url);
            if (err || body.size() != kBodyBytes) _exit(1);
            benchmark::DoNotOptimize(body.data());
          });
      const double peer = CurlCpuSeconds(url);
      if (cost.cpu_seconds < 0 || cost.peak_growth < 0 || peer < 0) {
        state.SkipWithError("a download failed");
        return;
      }
      client_cpu += cost.cpu_seconds;
      curl_cpu += peer;
      peak = std::max(peak, cost.peak_growth);
      ++rounds;
    }
  }
  state.counters["client_cpu_s"] = client_cpu / rounds;
  state.counters["curl_cpu_s"] = curl_cpu / rounds;
  state.counters["cpu_x_curl"] = curl_cpu > 0 ? client_cpu / curl_cpu : 0;
  state.counters["peak_MiB"] = static_cast<double>(peak) / (1 << 20);
  state.counters["peak_x_body"] = static_cast<double>(peak) / static_cast<double>(kBodyBytes);
}
BENCHMARK(BM_StateDownload200MiB)->Unit(benchmark::kSecond)->Iterations(1)->UseRealTime();

}  // namespace
