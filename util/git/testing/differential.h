// Test support for the randomised comparisons with the git program: the
// seeds of a run and a readable form of the texts that differ.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <string_view>
#include <vector>

namespace git::testing {

// A fixed seed and one drawn for this run, printed so that a failure can
// be run again with ZN_DIFF_SEED set to it (which then is the only one).
inline std::vector<unsigned> DiffSeeds() {
  if (const char* env = std::getenv("ZN_DIFF_SEED"); env != nullptr) {
    return {static_cast<unsigned>(std::strtoul(env, nullptr, 10))};
  }
  const unsigned drawn = std::random_device{}();
  std::printf("differential seeds: 20261217 and %u (ZN_DIFF_SEED=%u repeats it)\n", drawn, drawn);
  return {20261217u, drawn};
}

// `text` with its line ends and other control characters written out.
inline std::string Visible(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char c : text) {
    const auto u = static_cast<unsigned char>(c);
    if (c == '\n') {
      out += "\\n";
    } else if (c == '\r') {
      out += "\\r";
    } else if (u < 0x20) {
      out += "\\x";
      out.push_back(kHex[u >> 4]);
      out.push_back(kHex[u & 15]);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

}  // namespace git::testing
