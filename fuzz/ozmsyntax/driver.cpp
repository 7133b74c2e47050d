// A standalone stand-in for a coverage-guided fuzzing engine: replays every
// file of the given corpus directories, then mutates corpus entries at
// random (seeded, so a run can be repeated) until the time limit.
//   ozmsyntax_parse_fuzz [-seconds=N] [-seed=N] [-max_len=N] DIR...
#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

namespace {

// Fragments that the syntax gives meaning to, spliced in by the mutator.
const char* const kDictionary[] = {
    "${", "%{", "}", "~}", "${~", "%{~", "\"", "<<EOT\n", "<<-EOT\n", "EOT\n", "\n", "\r\n", "\r",
    "(", ")", "[", "]", "{", "[*]", ".*", "...", "=>", "::", "for ", " in ", "if ", "else", "endif",
    "endfor", "=", ",", ":", "?", "#", "//", "/*", "*/", "\\u", "\\U", "$${", "\xEF\xBB\xBF",
    "\xCC\x81", "\xE2\x80\x9C", "\xFF", "1e999999999", "1.2.3", "&", "'", "`", ";", "a.b", "-",
};

void run(const std::string& s) { LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(s.data()), s.size()); }

std::string mutate(std::string s, const std::vector<std::string>& corpus, std::mt19937_64& rng, size_t maxLen) {
  std::uniform_int_distribution<int> op(0, 5);
  int rounds = 1 + static_cast<int>(rng() % 4);
  for (int r = 0; r < rounds; r++) {
    size_t pos = s.empty() ? 0 : rng() % (s.size() + 1);
    switch (op(rng)) {
      case 0:  // flip a byte
        if (!s.empty()) s[pos % s.size()] = static_cast<char>(rng());
        break;
      case 1:  // insert a random byte
        s.insert(pos, 1, static_cast<char>(rng()));
        break;
      case 2: {  // delete a stretch
        if (s.empty()) break;
        size_t n = 1 + rng() % 8;
        s.erase(pos % s.size(), n);
        break;
      }
      case 3:  // insert a dictionary fragment
        s.insert(pos, kDictionary[rng() % (sizeof(kDictionary) / sizeof(kDictionary[0]))]);
        break;
      case 4: {  // splice in part of another corpus entry
        const std::string& o = corpus[rng() % corpus.size()];
        if (o.empty()) break;
        size_t from = rng() % o.size();
        size_t n = 1 + rng() % (o.size() - from);
        s.insert(pos, o, from, n);
        break;
      }
      default: {  // repeat a stretch, to reach deep nesting
        if (s.empty()) break;
        size_t from = pos % s.size();
        size_t n = 1 + rng() % std::min<size_t>(8, s.size() - from);
        std::string piece = s.substr(from, n);
        size_t times = 1 + rng() % 64;
        std::string rep;
        for (size_t i = 0; i < times; i++) rep += piece;
        s.insert(from, rep);
        break;
      }
    }
  }
  if (s.size() > maxLen) s.resize(maxLen);
  return s;
}

}  // namespace

int main(int argc, char** argv) {
  long seconds = 0;
  uint64_t seed = 1;
  size_t maxLen = 4096;
  std::vector<std::string> dirs;
  for (int i = 1; i < argc; i++) {
    std::string a = argv[i];
    if (a.rfind("-seconds=", 0) == 0) {
      seconds = std::strtol(a.c_str() + 9, nullptr, 10);
    } else if (a.rfind("-seed=", 0) == 0) {
      seed = std::strtoull(a.c_str() + 6, nullptr, 10);
    } else if (a.rfind("-max_len=", 0) == 0) {
      maxLen = std::strtoull(a.c_str() + 9, nullptr, 10);
    } else {
      dirs.push_back(a);
    }
  }

  std::vector<std::string> corpus;
  for (const auto& d : dirs) {
    std::vector<std::filesystem::path> files;
    for (const auto& e : std::filesystem::directory_iterator(d)) {
      if (e.is_regular_file()) files.push_back(e.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& f : files) {
      std::ifstream in(f, std::ios::binary);
      std::stringstream ss;
      ss << in.rdbuf();
      corpus.push_back(ss.str());
      run(corpus.back());
    }
  }
  std::printf("replayed %zu corpus files\n", corpus.size());
  if (corpus.empty()) corpus.emplace_back();

  std::mt19937_64 rng(seed);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
  uint64_t execs = 0;
  while (std::chrono::steady_clock::now() < deadline) {
    std::string input = mutate(corpus[rng() % corpus.size()], corpus, rng, maxLen);
    run(input);
    execs++;
    // Keep some mutants as new starting points, so that changes accumulate.
    if (execs % 16 == 0 && corpus.size() < 4096) corpus.push_back(std::move(input));
  }
  std::printf("done: %llu mutated inputs, seed %llu\n", static_cast<unsigned long long>(execs),
              static_cast<unsigned long long>(seed));
  return 0;
}
