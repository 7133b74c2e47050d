// Fuzz target: the JSON front end of the legacy syntax, then the values of
// every key and literal of a tree that parsed, and decoding it into dynamic
// values and records.
#include "fuzz/driver/driver.h"
#include "fuzz/ozm_v1/exercise.h"
#include "libs/ozm/v1/json/parser/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  return fuzz_ozm1::ParseAndExercise(ozm1::json::parser::Parse, data, size);
}

std::vector<std::string> FuzzDictionary() {
  return {"{", "}", "[", "]", ",", ":", "\"", "\"a\"", "\"a\":", "\\", "\\u00e9", "\\ud800", "\\x41",
          "\\101", "\\U0001F600", "true", "false", "null", "0", "01", "-0", "1.5", "1e", ".5e3", "-",
          std::string(1, '\0'), "\xff", "\xc3\xa9", "\xc2\xa0", "\n", "{\"a\": {\"b\": {}}}", "[{}]"};
}
