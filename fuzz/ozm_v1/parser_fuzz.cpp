// Fuzz target: the native legacy parser (and its scanner), then the values
// of every key and literal of a tree that parsed, the filters over it, and
// decoding it into dynamic values and records.
#include "fuzz/driver/driver.h"
#include "fuzz/ozm_v1/exercise.h"
#include "libs/ozm/v1/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_ozm1::ParseAndExercise(ozm1::parser::Parse, data, size);
}

std::vector<std::string> FuzzDictionary() {
  return {"=", "{", "}", "[", "]", ",", "\"", "${", "\\", "\\x41", "\\101", "\\u00e9", "\\U0001F600",
          "<<EOF\n", "<<-EOT\n", "\nEOF\n", "\n  EOT\n", "#", "//", "/*", "*/", "\n", "\r\n", "0x",
          "0", "08", "1.5", "1e", "-", ".5", "true", "false", "variable", "\"x\"", std::string(1, '\0'),
          "\xef\x88\xa3", "\xff", "\xc3\xa9"};
}
