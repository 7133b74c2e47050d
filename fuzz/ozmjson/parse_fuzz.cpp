// Fuzz target: the JSON syntax's parser, then the body queries and the
// expression views over whatever tree it gave. Each must return (with
// diagnostics) whatever the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz/driver/driver.h"
#include "libs/ozm/v2/json/parser.h"

namespace {

// Evaluation gets a null context, so no variables or functions are on offer. The results are
// dropped because only the calls returning matters here.
void exercise(const ozm::ExprPtr& expr) {
  (void)expr->Value(nullptr);
  (void)expr->Variables();
  (void)ozm::AbsTraversalForExpr(expr);
  (void)ozm::ExprCall(expr);
  (void)ozm::ExprList(expr);
  (void)ozm::ExprMap(expr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view src(reinterpret_cast<const char*>(data), size);
  // The code below dereferences file without looking at diags, so it relies on a non-null file,
  // with a Body and a Nav, even for input that does not parse.
  auto [file, diags] = ozmjson::ParseWithStartPos(src, "fuzz.json", ozm::Pos{1, 1, 0});
  (void)diags.Error();
  // The cast must name the stored type exactly, const included: any other type throws
  // std::bad_any_cast, which nothing here catches.
  auto nav = std::any_cast<std::shared_ptr<const ozmjson::Navigation>>(file->Nav);
  (void)nav->ContextString(static_cast<int>(size / 2));

  auto [attrs, attr_diags] = file->Body->JustAttributes();
  for (const auto& [name, attr] : attrs) exercise(attr->Expr);

  // The quoted forms of these four names are in FuzzDictionary, so mutated inputs can match the
  // schema; rename them in both places.
  const ozm::BodySchema schema{{{"a", false}, {"b", true}},
                               {{"block", {}}, {"labeled", {"type", "name"}}}};
  auto [content, rest, pdiags] = file->Body->PartialContent(schema);
  for (const auto& [name, attr] : content.Attributes) exercise(attr->Expr);
  // Nested bodies are read with the same schema, one level down.
  for (const auto& block : content.Blocks) {
    (void)block->Body->Content(schema);
    (void)block->Body->JustAttributes();
  }
  (void)rest->Content({});
  (void)rest->MissingItemRange();
  return 0;
}

// Fragments that the syntax gives meaning to.
std::vector<std::string> FuzzDictionary() {
  return {"{", "}", "[", "]", ",", ":", "=", "\"", "\\\"", "\\\\", "\\u", "\\ud83d", "\\ude00", "\\n", "true",
          "false", "null", "True", "NaN", "-", "0", "1e", "1e999999999", "0.5", "01", "1.2.3", "\"//\"", "\"a\"",
          "\"b\"", "\"block\"", "\"labeled\"", "\"${a.b}\"", "\"%{if x}\"", "\t", "\r", "\n", "\xEF\xBB\xBF",
          "\xD8\x80", "\xCC\x81", "\xFF", "*"};
}
