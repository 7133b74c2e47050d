/*
 * Formats token types, positions and tokens as text, and decodes a token's source text into a
 * value on request. The value method picks the decoder by token type: number parsing, one of two
 * unquoting rules, or UnindentHeredoc. Undecodable numbers and strings come back as errors, while
 * a type that has no value stops the program.
 */
#include "libs/ozm/v1/token/token.h"

#include <vector>

#include "libs/base/core/format.h"
#include "libs/base/core/lifetime.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/text.h"
#include "libs/ozm/v1/strconv/unquote.h"

namespace ozm1::token {

std::string TypeString(Type t) {
  switch (t) {
#define ZN_OZM1_TOKEN_NAME(name, code, text) \
  case Type::name:                           \
    return text;
    ZN_OZM1_TOKEN_TYPES(ZN_OZM1_TOKEN_NAME)
#undef ZN_OZM1_TOKEN_NAME
  }
  return "token(" + std::to_string(static_cast<int>(t)) + ")";
}

// These tests compare raw codes, so renumbering the type table changes their answers. Literals (6
// to 10) lie inside the identifier range (4 to 11).
bool IsIdentifier(Type t) { return static_cast<int>(t) >= 4 && static_cast<int>(t) <= 11; }
bool IsLiteral(Type t) { return static_cast<int>(t) >= 6 && static_cast<int>(t) <= 10; }
bool IsOperator(Type t) { return static_cast<int>(t) >= 14 && static_cast<int>(t) <= 22; }

std::string Pos::String() const {
  std::string s = Filename;
  if (IsValid()) {
    if (!s.empty()) s += ":";
    s += base::Sprintf("%d:%d", Line, Column);
  }
  if (s.empty()) s = "-";
  return s;
}

std::string Token::String() const {
  return base::Sprintf("%s %s %s", Pos.String(), TypeString(Type), Text);
}

base::Result<token::Value> Token::Value() const {
  switch (Type) {
    case Type::kIdent:
      return {Text, {}};
    case Type::kNumber: {
      // Base 0 lets the prefix choose the base: "0x1F" gives 31, "-017" gives -15, and "08" is an
      // error.
      auto [v, err] = base::ParseInt(Text, 0, 64);
      if (err) return err;
      return {v, {}};
    }
    case Type::kFloat: {
      auto [v, err] = base::ParseFloat(Text);
      if (err) return err;
      return {v, {}};
    }
    case Type::kBool:
      if (Text == "true") return {true, {}};
      if (Text == "false") return {false, {}};
      base::Stop("unknown bool value: " + Text);
    case Type::kString: {
      // The JSON front end makes an empty STRING for null.
      if (Text.empty()) return {std::string(), {}};
      auto [s, err] = JSON ? strconv::UnquoteStandard(Text) : strconv::Unquote(Text);
      if (err) return base::Errorf("unquote %s err: %s", Text, err.Message());
      return {std::move(s), {}};
    }
    case Type::kHeredoc:
      return {UnindentHeredoc(Text), {}};
    default:
      base::Stop("unimplemented Value for type: " + TypeString(Type));
  }
}

namespace {

// t[from, len(t) - drop), empty when the cut would be negative.
std::string_view Cut(std::string_view t ZN_LIFETIMEBOUND, size_t from, size_t drop) {
  // The second test subtracts rather than adding from and drop, which could wrap around; it relies
  // on the first test having passed.
  if (from > t.size() || drop > t.size() - from) return {};
  return t.substr(from, t.size() - from - drop);
}

}  // namespace

std::string UnindentHeredoc(std::string_view t) {
  size_t i = t.find('\n');
  if (i == std::string_view::npos) base::Stop("heredoc doesn't contain newline");
  bool indented = t.size() > 2 && t[2] == '-';
  size_t head = indented ? 3 : 2;
  // Length of the anchor: in "<<EOF\n" the newline is at 5 and head is 2, so a is 3.
  size_t a = i >= head ? i - head : 0;
  // The scanner lets carriage returns follow the anchor on the terminator
  // line; they are not part of the value, so drop them before cutting from
  // the end.
  std::string fixed;
  std::string_view anchor = t.substr(head < i ? head : i, a);
  if (t.size() > i + 1 && t.back() == '\n') {
    size_t end = t.size() - 1;
    // The search finds at least the first line's newline, because the size test above puts end
    // past i.
    size_t ls = t.rfind('\n', end - 1);
    std::string_view line = t.substr(ls + 1, end - ls - 1);
    // The anchor is tested before each removal, so an anchor that itself ends in a carriage return
    // keeps it.
    std::string_view kept = line;
    while (!kept.ends_with(anchor) && kept.ends_with('\r')) kept.remove_suffix(1);
    if (kept.size() != line.size()) {
      fixed.assign(t.substr(0, ls + 1));
      fixed.append(kept);
      fixed += '\n';
      // From here t views fixed, which is why fixed is declared outside this block.
      t = fixed;
    }
  }
  if (!indented) return std::string(Cut(t, i + 1, a + 1));

  std::string_view body = Cut(t, i + 1, a + 1);
  const std::vector<std::string_view> lines = base::Split(body, '\n');
  // What stands before the closing anchor is its indentation, and that is the prefix to remove.
  std::string_view prefix = lines.back();
  bool all = true;
  for (auto l : lines) {
    if (l.substr(0, prefix.size()) != prefix) {
      all = false;
      break;
    }
  }
  if (all) {
    std::string out;
    // The last piece is the prefix itself, so it is left out and only its preceding newline is
    // restored below.
    for (size_t k = 0; k + 1 < lines.size(); ++k) {
      if (k) out += '\n';
      out.append(lines[k].substr(prefix.size()));
    }
    if (lines.size() > 1) out += '\n';
    return out;
  }
  // A mismatch means the prefix is not empty, so the one extra character cut here belongs to the
  // terminator's indentation; the loop strips the rest and stops at the newline.
  std::string_view v = Cut(t, i + 1, a + 2);
  while (!v.empty() && (v.back() == ' ' || v.back() == '\t')) v.remove_suffix(1);
  return std::string(v);
}

}  // namespace ozm1::token
