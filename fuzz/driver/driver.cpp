// The standalone driver of every fuzz target, for compilers without a
// coverage-guided engine: replays every file of the given corpus directories
// (or files), then, with -seconds=N, mutates corpus inputs at random (seeded
// by -seed=S, so a run can be repeated; inputs capped at -max_len=N bytes)
// for N seconds. An input that crashes, stops the program or runs for more
// than 10 seconds is saved as crash-input in the working directory.
//   <target> [-seconds=N] [-seed=N] [-max_len=N] DIR|FILE...
// A corpus path that is neither a file nor a readable directory, and a
// corpus file that cannot be read, is an error (status 2).
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <random>
#include <string>
#include <vector>

#include "fuzz/driver/driver.h"
#include "libs/base/os/files.h"

// Present only when a sanitizer runtime is linked: weak, so that a plain
// build links and simply has no death callback.
extern "C" void __sanitizer_set_death_callback(void (*callback)(void)) __attribute__((weak));

namespace {

std::string g_current;
volatile sig_atomic_t g_running = 0;

void SaveCurrent() {
  if (!g_running) return;
  g_running = 0;
  FILE* f = std::fopen("crash-input", "wb");
  if (f) {
    std::fwrite(g_current.data(), 1, g_current.size(), f);
    std::fclose(f);
  }
  const char msg[] = "fuzz driver: failing input saved as crash-input\n";
  (void)!write(2, msg, sizeof(msg) - 1);
}

void OnAlarm(int) {
  const char msg[] = "fuzz driver: input ran for more than 10 seconds\n";
  (void)!write(2, msg, sizeof(msg) - 1);
  SaveCurrent();
  _exit(3);
}

void Run(const std::string& input) {
  g_current = input;
  g_running = 1;
  alarm(10);
  LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(g_current.data()), g_current.size());
  alarm(0);
  g_running = 0;
}

std::string Mutate(std::mt19937_64& rng, const std::vector<std::string>& corpus,
                   const std::vector<std::string>& dict, size_t max_len) {
  auto pick = [&](size_t n) { return n == 0 ? size_t{0} : static_cast<size_t>(rng() % n); };
  std::string s = corpus[pick(corpus.size())];
  int rounds = 1 + static_cast<int>(pick(8));
  for (int r = 0; r < rounds; ++r) {
    switch (pick(8)) {
      case 0:  // flip a bit
        if (!s.empty()) s[pick(s.size())] ^= static_cast<char>(1u << pick(8));
        break;
      case 1:  // insert a random byte
        s.insert(s.begin() + static_cast<std::ptrdiff_t>(pick(s.size() + 1)), static_cast<char>(rng()));
        break;
      case 2:  // insert a dictionary word
        if (!dict.empty()) s.insert(pick(s.size() + 1), dict[pick(dict.size())]);
        break;
      case 3:  // delete a range
        if (!s.empty()) {
          size_t at = pick(s.size());
          s.erase(at, 1 + pick(std::min<size_t>(16, s.size() - at)));
        }
        break;
      case 4:  // duplicate a range
        if (!s.empty() && s.size() < 1 << 16) {
          size_t at = pick(s.size());
          std::string chunk = s.substr(at, 1 + pick(64));
          s.insert(pick(s.size() + 1), chunk);
        }
        break;
      case 5: {  // splice with another input
        const std::string& o = corpus[pick(corpus.size())];
        s = s.substr(0, pick(s.size() + 1)) + o.substr(pick(o.size() + 1));
        break;
      }
      case 6:  // truncate
        s.resize(pick(s.size() + 1));
        break;
      case 7:  // repeat a short stretch many times, to reach deep nesting
        if (!s.empty()) {
          size_t at = pick(s.size());
          std::string piece = s.substr(at, 1 + pick(std::min<size_t>(8, s.size() - at)));
          std::string rep;
          for (size_t n = 1 + pick(64); n > 0; --n) rep += piece;
          s.insert(at, rep);
        }
        break;
    }
  }
  if (s.size() > max_len) s.resize(max_len);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 0;
  uint64_t seed = 1;
  size_t max_len = 4096;
  std::vector<std::filesystem::path> dirs;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a.rfind("-seconds=", 0) == 0) {
      seconds = std::strtol(a.c_str() + 9, nullptr, 10);
    } else if (a.rfind("-seed=", 0) == 0) {
      seed = std::strtoull(a.c_str() + 6, nullptr, 10);
    } else if (a.rfind("-max_len=", 0) == 0) {
      max_len = std::strtoull(a.c_str() + 9, nullptr, 10);
    } else {
      dirs.emplace_back(a);
    }
  }
  if (__sanitizer_set_death_callback) __sanitizer_set_death_callback(SaveCurrent);
  std::atexit(SaveCurrent);
  signal(SIGALRM, OnAlarm);

  std::vector<std::filesystem::path> files;
  for (const auto& d : dirs) {
    // A mistyped corpus path must say so, not end the run with an exception.
    std::error_code ec;
    auto st = std::filesystem::status(d, ec);
    if (std::filesystem::is_regular_file(st)) {
      files.push_back(d);
      continue;
    }
    if (!std::filesystem::is_directory(st)) {
      std::cerr << "fuzz driver: corpus path " << d.string() << ": "
                << (ec ? ec.message() : std::string("neither a file nor a directory")) << "\n";
      return 2;
    }
    std::filesystem::directory_iterator it(d, ec), end;
    for (; !ec && it != end; it.increment(ec)) {
      if (it->is_regular_file(ec)) files.push_back(it->path());
    }
    if (ec) {
      std::cerr << "fuzz driver: corpus path " << d.string() << ": " << ec.message() << "\n";
      return 2;
    }
  }
  std::sort(files.begin(), files.end());
  std::vector<std::string> corpus;
  for (const auto& f : files) {
    // A file that cannot be read is no empty input: the replay would pass
    // without having tried it.
    auto [data, err] = base::files::ReadRegularFile(f.string());
    if (err) {
      std::cerr << "fuzz driver: corpus file " << f.string() << ": " << err.Message() << "\n";
      return 2;
    }
    corpus.push_back(std::move(data));
    Run(corpus.back());
  }
  std::cout << "replayed " << corpus.size() << " inputs\n";
  if (seconds <= 0) return 0;
  if (corpus.empty()) corpus.emplace_back();

  std::mt19937_64 rng(seed);
  const auto dict = FuzzDictionary();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  uint64_t runs = 0;
  while (std::chrono::steady_clock::now() < end) {
    for (int k = 0; k < 256; ++k, ++runs) {
      std::string input = Mutate(rng, corpus, dict, max_len);
      Run(input);
      // Keep some mutants as new starting points, so that changes accumulate.
      if (runs % 16 == 0 && corpus.size() < 4096) corpus.push_back(std::move(input));
    }
  }
  std::cout << "ran " << runs << " mutated inputs in " << seconds << " s (seed " << seed << "), no findings\n";
  return 0;
}
