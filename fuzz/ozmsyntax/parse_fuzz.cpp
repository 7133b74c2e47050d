// Fuzz target: every parse entry point of the native syntax on the same
// bytes. Each must return (with diagnostics) whatever the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/driver/driver.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  const std::string name = "fuzz.ozm";
  const ozm::Pos start{1, 1, 0};
  {
    auto [file, diags] = ozmsyntax::ParseConfig(src, name, start);
    (void)diags.Error();
  }
  {
    auto [expr, diags] = ozmsyntax::ParseExpression(src, name, start);
    if (expr) (void)expr->Range();
  }
  {
    auto [expr, diags] = ozmsyntax::ParseTemplate(src, name, start);
    if (expr) (void)expr->Range();
  }
  {
    auto [trav, diags] = ozmsyntax::ParseTraversalAbs(src, name, start);
    (void)trav.size();
  }
  (void)ozmsyntax::ValidIdentifier(src);
  return 0;
}

// Fragments that the syntax gives meaning to.
std::vector<std::string> FuzzDictionary() {
  return {"${", "%{", "}", "~}", "${~", "%{~", "\"", "<<EOT\n", "<<-EOT\n", "EOT\n", "\n", "\r\n", "\r",
          "(", ")", "[", "]", "{", "[*]", ".*", "...", "=>", "::", "for ", " in ", "if ", "else", "endif",
          "endfor", "=", ",", ":", "?", "#", "//", "/*", "*/", "\\u", "\\U", "$${", "\xEF\xBB\xBF",
          "\xCC\x81", "\xE2\x80\x9C", "\xFF", "1e999999999", "1.2.3", "&", "'", "`", ";", "a.b", "-"};
}
