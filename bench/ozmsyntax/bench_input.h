// The generated configurations (about 10 MB, and a small one of 2 KB like a
// real file) that the parser benchmarks read, and the same content written
// as JSON for the peer parser; their peak-memory measure is in
// bench/support/peak_memory.h.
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

// The `count` blocks of nativeConfig written as one JSON document.
inline std::string jsonConfig(int count) {
  std::string out = "{\"resource\": [\n";
  for (int i = 0; i < count; i++) {
    std::string n = std::to_string(i);
    if (i > 0) out += ",\n";
    out += "{\"type\": \"type_" + n + "\", \"name\": \"name_" + n + "\", \"count\": " + n +
           ", \"enabled\": true, \"name_attr\": \"res-${var.prefix}-" + n +
           "\", \"tags\": {\"env\": \"prod\", \"owner\": \"team-" + n +
           "\", \"nested\": {\"a\": [1, 2, 3], \"b\": {\"c\": \"d\"}}}, \"script\": \"echo "
           "${self.name}\\nexit 0\\n\", \"settings\": {\"x\": \"" + n + " * 2 + 1\"}}";
  }
  out += "\n]}\n";
  return out;
}

}  // namespace zn_bench
