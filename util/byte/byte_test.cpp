/*
 * Compares PrettyPrintJSON's output with exact expected text for valid documents, and expects an
 * error with empty output for malformed ones.
 */
#include "util/byte/byte.h"

#include <gtest/gtest.h>

namespace byteutil {
namespace {

TEST(PrettyPrintJSONTest, Cases) {
  struct Case {
    const char* in;
    const char* want;
  };
  const Case cases[] = {
      {R"({"a":[1,2]})", "{\n  \"a\": [\n    1,\n    2\n  ]\n}"},
      // Key order and number spelling stay; strings keep their spaces and escapes.
      {R"({"z":1.50, "a" : {"s":"x, {y}: \"q\""}, "e":{}, "l":[ ]})",
       "{\n  \"z\": 1.50,\n  \"a\": {\n    \"s\": \"x, {y}: \\\"q\\\"\"\n  },\n  \"e\": {},\n  \"l\": []\n}"},
      {"  true ", "true"},
  };
  for (const auto& c : cases) {
    auto [out, err] = PrettyPrintJSON(c.in);
    // A failed ASSERT leaves the whole test, so the rows after it go unchecked.
    ASSERT_FALSE(err) << c.in << ": " << err.Message();
    EXPECT_EQ(out, c.want) << c.in;
  }
}

TEST(PrettyPrintJSONTest, InvalidGivesTheSyntaxError) {
  // In the last input each array is valid alone; the second one after a complete document is the
  // error.
  for (const char* in : {"{", "", "{\"a\":}", "[1] [2]"}) {
    auto [out, err] = PrettyPrintJSON(in);
    EXPECT_TRUE(err) << in;
    EXPECT_EQ(out, "") << in;
  }
}

}  // namespace
}  // namespace byteutil
