// A compiled stand-in for the Zarnith tool, for the benchmark of prepare's
// examination: it answers the calls that prepare makes (version, init,
// validate, workspace list) as a healthy tool with an empty configuration,
// after sleeping as long as a real tool's call takes. Its own start costs
// about a millisecond, so the figures measure zn-migrate and not the
// stand-in (an interpreted one takes tens of milliseconds to start).
//
// ZN_BENCH_CALL_MS: the delay of init, validate and workspace list;
// ZN_BENCH_VERSION_MS: the delay of version;
// ZN_BENCH_RECORD: a file that gets one line per run, "<start ns> <end ns>
// <first argument>", on the monotonic clock, so that the benchmark can
// count the runs and how many overlapped.
#include <fcntl.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

long long NowNs() {
  timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

void SleepMs(const char* var) {
  const char* v = std::getenv(var);
  if (v == nullptr) return;
  const long ms = std::strtol(v, nullptr, 10);
  if (ms <= 0) return;
  timespec ts{ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0) {
  }
}

void Print(std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = write(1, text.data(), text.size());
    if (n <= 0) return;
    text.remove_prefix(static_cast<size_t>(n));
  }
}

bool Has(int argc, char** argv, std::string_view flag) {
  for (int i = 1; i < argc; ++i) {
    if (flag == argv[i]) return true;
  }
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  const long long start = NowNs();
  const std::string_view cmd = argc > 1 ? argv[1] : "";
  const std::string_view sub = argc > 2 ? argv[2] : "";
  const bool json = Has(argc, argv, "-json");
  int status = 0;
  if (cmd == "version") {
    SleepMs("ZN_BENCH_VERSION_MS");
    Print(json ? "{\"zarnith_version\":\"1.9.5\",\"platform\":\"linux_amd64\",\"provider_selections\":{},"
                 "\"zarnith_outdated\":false}\n"
               : "Zarnith v1.9.5\non linux_amd64\n");
  } else if (cmd == "init") {
    SleepMs("ZN_BENCH_CALL_MS");
    Print("\nZarnith has been successfully initialized!\n");
  } else if (cmd == "validate") {
    SleepMs("ZN_BENCH_CALL_MS");
    Print(json ? "{\"format_version\":\"1.0\",\"valid\":true,\"error_count\":0,\"warning_count\":0,"
                 "\"diagnostics\":[]}\n"
               : "Success! The configuration is valid.\n");
  } else if (cmd == "workspace" && sub == "list") {
    SleepMs("ZN_BENCH_CALL_MS");
    Print("* default\n\n");
  } else {
    std::fprintf(stderr, "stand-in zarnith: no command named \"%s\"\n", std::string(cmd).c_str());
    status = 1;
  }
  if (const char* record = std::getenv("ZN_BENCH_RECORD")) {
    // One write of a short line to a file opened for appending lands whole,
    // whatever the other runs write at the same time.
    char line[128];
    const int n = std::snprintf(line, sizeof line, "%lld %lld %s\n", start, NowNs(),
                                cmd.empty() ? "-" : std::string(cmd).c_str());
    const int fd = open(record, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
    if (fd >= 0 && n > 0) {
      (void)!write(fd, line, static_cast<size_t>(n) < sizeof line ? static_cast<size_t>(n) : sizeof line - 1);
    }
    if (fd >= 0) close(fd);
  }
  return status;
}
