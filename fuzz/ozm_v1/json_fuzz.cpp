// Fuzz target: the JSON front end of the legacy syntax, then the values of
// every key and literal of a tree that parsed, and decoding it into dynamic
// values and records.
#include <string_view>

#include "fuzz/ozm_v1/driver.h"
#include "libs/ozm/v1/ast/ast.h"
#include "libs/ozm/v1/decoder.h"
#include "libs/ozm/v1/json/parser/parser.h"

namespace {

struct Block {
  std::string Name;
  std::string Description;
  int32_t Count = 0;
  bool Sensitive = false;
  std::vector<std::string> Tags;
  std::map<std::string, ozm1::Value> Extra;
  ozm1::Value Default;
  ZN_FIELDS(Block, ZN_FIELD(Name, "ozm:\",key\""), ZN_FIELD(Description, "ozm:\"description\""),
            ZN_FIELD(Count, "ozm:\"count\""), ZN_FIELD(Sensitive, "ozm:\"sensitive\""),
            ZN_FIELD(Tags, "ozm:\"tags\""), ZN_FIELD(Extra, "ozm:\"extra\""), ZN_FIELD(Default, "ozm:\"default\""))
};

struct Top {
  std::vector<Block> Variables;
  std::map<std::string, Block> Outputs;
  ZN_FIELDS(Top, ZN_FIELD(Variables, "ozm:\"variable\""), ZN_FIELD(Outputs, "ozm:\"output\""))
};

// Decodes the tree both as a dynamic value and into records.
void Decode(const ozm1::ast::FilePtr& f) {
  ozm1::Value v;
  (void)ozm1::DecodeObject(&v, f).Message();
  (void)v.String();
  Top t;
  (void)ozm1::DecodeObject(&t, f).Message();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  auto [f, err] = ozm1::json::parser::Parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (err) {
    (void)err.Message();
    return 0;
  }
  ozm1::ast::Walk(f, [](const ozm1::ast::NodePtr& n) -> std::pair<ozm1::ast::NodePtr, bool> {
    if (!n) return {n, true};
    if (n->NodeKind() == ozm1::ast::Kind::kObjectKey) {
      (void)std::static_pointer_cast<ozm1::ast::ObjectKey>(n)->Token.Value();
    } else if (n->NodeKind() == ozm1::ast::Kind::kLiteralType) {
      (void)std::static_pointer_cast<ozm1::ast::LiteralType>(n)->Token.Value();
    }
    return {n, true};
  });
  Decode(f);
  return 0;
}

std::vector<std::string> FuzzDictionary() {
  return {"{", "}", "[", "]", ",", ":", "\"", "\"a\"", "\"a\":", "\\", "\\u00e9", "\\ud800", "\\x41",
          "\\101", "\\U0001F600", "true", "false", "null", "0", "01", "-0", "1.5", "1e", ".5e3", "-",
          std::string(1, '\0'), "\xff", "\xc3\xa9", "\xc2\xa0", "\n", "{\"a\": {\"b\": {}}}", "[{}]"};
}
