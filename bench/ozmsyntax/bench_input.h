// The generated configuration of about 10 MB that the parser benchmarks
// read; their peak-memory measure is in bench/support/peak_memory.h.
#pragma once

#include <string>

namespace zn_bench {

inline constexpr size_t kTargetBytes = 10 << 20;

// Blocks with nested objects, templates and heredocs until `target` bytes;
// `count` (when given) receives the number of blocks.
inline std::string nativeConfig(size_t target = kTargetBytes, int* count = nullptr) {
  std::string out;
  int i = 0;
  for (; out.size() < target; i++) {
    std::string n = std::to_string(i);
    out += "resource \"type_" + n + "\" \"name_" + n + "\" {\n";
    out += "  count   = " + n + "\n";
    out += "  enabled = true\n";
    out += "  name    = \"res-${var.prefix}-" + n + "\"\n";
    out += "  tags = {\n    env    = \"prod\"\n    owner  = \"team-" + n +
           "\"\n    nested = { a = [1, 2, 3], b = { c = \"d\" } }\n  }\n";
    out += "  script = <<-EOT\n    echo ${self.name}\n    exit 0\n  EOT\n";
    out += "  settings {\n    x = " + n + " * 2 + 1\n  }\n}\n";
  }
  if (count) *count = i;
  return out;
}

}  // namespace zn_bench
