// What both fuzz targets do with a tree that parsed: read the value of every
// key and literal, run the filters, and decode it into dynamic values and
// into records.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "libs/ozm/v1/ast/ast.h"
#include "libs/ozm/v1/decoder.h"

namespace fuzz_ozm1 {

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

inline void Exercise(const ozm1::ast::FilePtr& f) {
  ozm1::ast::Walk(f, [](const ozm1::ast::NodePtr& n) -> std::pair<ozm1::ast::NodePtr, bool> {
    if (!n) return {n, true};
    if (n->NodeKind() == ozm1::ast::Kind::kObjectKey) {
      (void)std::static_pointer_cast<ozm1::ast::ObjectKey>(n)->Token.Value();
    } else if (n->NodeKind() == ozm1::ast::Kind::kLiteralType) {
      (void)std::static_pointer_cast<ozm1::ast::LiteralType>(n)->Token.Value();
    } else if (n->NodeKind() == ozm1::ast::Kind::kObjectList) {
      auto l = std::static_pointer_cast<ozm1::ast::ObjectList>(n);
      (void)l->Filter({"variable"})->Children();
    }
    (void)n->Pos().String();
    return {n, true};
  });
  ozm1::Value v;
  (void)ozm1::DecodeObject(&v, f).Message();
  (void)v.String();
  Top t;
  (void)ozm1::DecodeObject(&t, f).Message();
}

// One fuzz input through a front end: `parse` turns the bytes into a tree; an
// input that does not parse only has its message read.
template <typename ParseFn>
int ParseAndExercise(ParseFn parse, const uint8_t* data, size_t size) {
  auto [f, err] = parse(std::string_view(reinterpret_cast<const char*>(data), size));
  if (err) {
    (void)err.Message();
    return 0;
  }
  Exercise(f);
  return 0;
}

}  // namespace fuzz_ozm1
