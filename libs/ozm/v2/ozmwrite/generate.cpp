/*
 * Turns dynamic values and caller-supplied pieces into formatted token lists. appendTokensForValue
 * walks a value recursively and appends bare tokens without caring about spaces; the public
 * functions then run format once over the complete list, so nested objects are indented and
 * aligned as a whole. Strings and keys that cannot stand bare share one quoting path, which
 * escapes whatever would end the literal or open a template.
 */
#include "libs/ozm/v2/ozmwrite/generate.h"

#include <cstdio>

#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/utf8.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/ozm/v2/ozmwrite/format.h"

namespace ozmwrite {

using namespace ozmsyntax;

Tokens TokensForValue(const dynval::Value& val) {
  Tokens toks;
  appendTokensForValue(val, toks);
  format(toks);
  return toks;
}

base::Result<Tokens> TokensForObject(const std::vector<ObjectAttrTokens>& attrs) {
  Tokens toks;
  toks.push_back(MakeToken(TokenOBrace, "{"));
  // No line break goes into an empty object, so it comes out as `{}` on one line.
  if (!attrs.empty()) toks.push_back(MakeToken(TokenNewline, "\n"));
  for (const auto& a : attrs) {
    // Only identifier tokens of the name are checked, as their text is written raw; a quoted name
    // passes, and the value's tokens are taken as given.
    for (const auto& t : a.Name) {
      if (t->Type == TokenIdent) {
        if (auto err = CheckName("object attribute name", t->Bytes)) return err;
      }
    }
    toks.insert(toks.end(), a.Name.begin(), a.Name.end());
    toks.push_back(MakeToken(TokenEqual, "="));
    toks.insert(toks.end(), a.Value.begin(), a.Value.end());
    toks.push_back(MakeToken(TokenNewline, "\n"));
  }
  toks.push_back(MakeToken(TokenCBrace, "}"));
  format(toks);
  return toks;
}

base::Result<Tokens> TokensForIdentifier(std::string_view name) {
  if (auto err = CheckName("identifier", name)) return err;
  return Tokens{MakeToken(TokenIdent, name)};
}

namespace {

// A key is written bare only when it reads back as that name: `for` first
// in braces would open a for expression instead, and `null` is no name.
bool bareKey(std::string_view key) { return ValidIdentifier(key) && key != "for" && key != "null"; }

void appendString(std::string_view s, Tokens& toks) {
  toks.push_back(MakeToken(TokenOQuote, "\""));
  std::string esc = escapeQuotedStringLit(s);
  // An empty string is just the two quotes, with no empty literal token between them.
  if (!esc.empty()) toks.push_back(MakeToken(TokenQuotedLit, esc));
  toks.push_back(MakeToken(TokenCQuote, "\""));
}

}  // namespace

void appendTokensForValue(const dynval::Value& v, Tokens& toks) {
  // Checked before anything is appended at this level, and it looks inside collections, so a list
  // with one unknown element stops at the outermost call.
  if (!v.IsWhollyKnown()) base::Stop("cannot produce tokens for unknown value");
  // Marks have no written form and are dropped from the output.
  const dynval::Value val = v.IsMarked() ? v.UnmarkDeep().first : v;
  // Has to come before the switch on the type: a null of any type is written as `null`, and there
  // is no content to read.
  if (val.IsNull()) {
    toks.push_back(MakeToken(TokenIdent, "null"));
    return;
  }
  const dynval::Type t = val.Type();
  switch (t.Kind()) {
    case dynval::TypeKind::Bool:
      toks.push_back(MakeToken(TokenIdent, val.True() ? "true" : "false"));
      return;
    case dynval::TypeKind::Number:
      // A negative number is a single token with its sign inside, so the spacing rules for minus
      // do not come into play.
      toks.push_back(MakeToken(TokenNumberLit, val.AsBigFloat().Text()));
      return;
    case dynval::TypeKind::String:
      appendString(val.AsString(), toks);
      return;
    case dynval::TypeKind::List:
    case dynval::TypeKind::Set:
    case dynval::TypeKind::Tuple: {
      toks.push_back(MakeToken(TokenOBrack, "["));
      bool first = true;
      // Elements are parted by commas alone and stay on one line, unless an element is a non-empty
      // object or map that brings its own line breaks.
      for (auto it = val.Elements(); it.Next();) {
        if (!first) toks.push_back(MakeToken(TokenComma, ","));
        first = false;
        appendTokensForValue(it.ElementValue(), toks);
      }
      toks.push_back(MakeToken(TokenCBrack, "]"));
      return;
    }
    case dynval::TypeKind::Map:
    case dynval::TypeKind::Object: {
      toks.push_back(MakeToken(TokenOBrace, "{"));
      const auto& elems = val.AsValueMap();
      if (!elems.empty()) toks.push_back(MakeToken(TokenNewline, "\n"));
      for (const auto& [k, ev] : elems) {
        if (bareKey(k)) {
          toks.push_back(MakeToken(TokenIdent, k));
        } else {
          appendString(k, toks);
        }
        toks.push_back(MakeToken(TokenEqual, "="));
        appendTokensForValue(ev, toks);
        // The line break is what separates entries; no comma is written.
        toks.push_back(MakeToken(TokenNewline, "\n"));
      }
      toks.push_back(MakeToken(TokenCBrace, "}"));
      return;
    }
    default:
      base::Stop("cannot produce tokens for " + val.DebugString());
  }
}

std::string escapeQuotedStringLit(std::string_view s) {
  std::string out;
  if (s.empty()) return out;
  out.reserve(s.size());
  for (size_t i = 0; i < s.size();) {
    const auto d = base::utf8::DecodeRune(s.substr(i));
    const char32_t r = d.rune;
    const size_t next = i + static_cast<size_t>(d.size);
    switch (r) {
      case '\t':
        out += "\\t";
        break;
      case '\n':
        out += "\\n";
        break;
      case '\r':
        out += "\\r";
        break;
      case '"':
        out += "\\\"";
        break;
      case '\\':
        out += "\\\\";
        break;
      case '$':
      case '%':
        out += static_cast<char>(r);
        // The introducer is doubled only directly before a brace: `${` becomes `$${`, while `$x`
        // stays. In `$${` the first dollar sees another dollar and is written once, the second
        // sees the brace and is written twice, which gives `$$${`.
        if (next < s.size() && s[next] == '{') out += static_cast<char>(r);
        break;
      default:
        if (base::IsPrint(r)) {
          appendRune(out, r);
        } else {
          // The longest escape is a backslash, `U` and eight digits, 10 characters and a
          // terminator, so 16 bytes are enough.
          char buf[16];
          if (r <= 0xFFFF) {
            std::snprintf(buf, sizeof buf, "\\u%04x", static_cast<unsigned>(r));
          } else {
            std::snprintf(buf, sizeof buf, "\\U%08x", static_cast<unsigned>(r));
          }
          out += buf;
        }
    }
    i = next;
  }
  return out;
}

void appendRune(std::string& b, char32_t r) { base::utf8::AppendRune(b, r); }

}  // namespace ozmwrite
