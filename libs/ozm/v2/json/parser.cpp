/*
 * Reads JSON by recursive descent, one token ahead, and wraps the tree in a file. Parse calls
 * ParseWithStartPos, which has parseFileContent set up a Peeker and call parseValue; that picks a
 * sub-parser by token type, and objects and arrays call back into parseValue. A sub-parser that
 * reports an error gives back null, and parseValue turns this into an InvalidVal, so the parsers
 * above can carry on. The Peeker holds the state they share: the cursor, the nesting depth and two
 * scratch stacks, on which nested containers must come and go in strict last-in, first-out order.
 */
#include "libs/ozm/v2/json/parser.h"

#include <algorithm>
#include <array>

#include "libs/base/core/format.h"
#include "libs/base/core/utf8.h"
#include "libs/ozm/v2/json/parser_internal.h"
#include "libs/ozm/v2/json/structure.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmjson {

namespace {

constexpr const char* kValueStartDetail =
    "A JSON value must start with a brace, a bracket, a number, a string, or a keyword.";

// Out of line, so that the recursive parsers keep small frames: nesting
// depth times frame size is what the stack must hold.
[[gnu::noinline]] void addError(ozm::Diagnostics& diags, const char* summary, std::string detail,
                                const ozm::Range& subject) {
  // The subject is copied here, so a caller may pass the range of the token that Peek refers to.
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = summary;
  d.Detail = std::move(detail);
  d.Subject = subject;
  diags.Append(std::move(d));
}

// An InvalidVal at `rng` with one error.
[[gnu::noinline]] NodePtr invalidAt(const ozm::Range& rng, ozm::Diagnostics& diags, const char* summary,
                                    const char* detail) {
  addError(diags, summary, detail, rng);
  return std::make_shared<InvalidVal>(rng);
}

// Skips ahead to a plausible end of a broken container, starting at the
// token `cur` that was just read: the first `close` met at the starting
// depth, or the one that closes the first container opened meanwhile.
void recoverFrom(Peeker& p, Token cur, TokenType open, TokenType close) {
  // Starting at 1 stands for the container already open. In `[1 [2] 3]` the missing comma is
  // noticed at the second `[`, which raises the depth to 2; the `]` after the 2 brings it back to
  // 1 and the skipping ends there, with `3]` still unread. If the token passed in is itself the
  // closing one, depth falls to 0 and nothing more is read. Brackets of the other kind are not
  // counted.
  int depth = 1;
  for (;;) {
    if (cur.Type == open) {
      depth++;
    } else if (cur.Type == close) {
      depth--;
      if (depth <= 1) return;
    } else if (cur.Type == tokenEOF) {
      return;
    }
    cur = p.Read();
  }
}

// Skips a container too deep to parse, from its opening token to the token
// that balances it (or to the end of input), without recursing.
void skipContainer(Peeker& p) {
  // Both kinds of bracket share one counter, so `[{]}` balances at its last token although the
  // kinds cross. The token at the cursor must be an opening one: it takes the count from 0 to 1,
  // and the return on 0 relies on that.
  int depth = 0;
  for (;;) {
    Token t = p.Read();
    switch (t.Type) {
      case tokenBraceO: case tokenBrackO: depth++; break;
      case tokenBraceC: case tokenBrackC:
        if (--depth == 0) return;
        break;
      case tokenEOF: return;
      default: break;
    }
  }
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The four hex digits at `i`, or -1 with `bad` at the first offending offset.
int readHex4(std::string_view s, size_t i, int& bad) {
  // Running past the end of the token counts as a bad digit, and the reported offset is then held
  // to the token's last byte so that it still points inside the token.
  int v = 0;
  for (size_t k = 0; k < 4; k++) {
    int d = i + k < s.size() ? hexDigit(s[i + k]) : -1;
    if (d < 0) {
      bad = static_cast<int>(std::min(i + k, s.size() - 1));
      return -1;
    }
    v = v * 16 + d;
  }
  return v;
}

// Numbers are immutable and share their representation, so the small
// whole numbers that configurations are full of are made once.
const dynval::BigFloat& cachedInteger(int64_t v) {
  // isCachedInteger repeats this bound as a literal, so the two have to change together.
  static constexpr int64_t kCached = 1024;
  // Built on first use, which the language makes thread-safe for a local static, and not destroyed
  // at exit, so the references handed out stay valid until the process ends.
  static const std::vector<dynval::BigFloat>* cache = [] {
    auto* c = new std::vector<dynval::BigFloat>();
    c->reserve(2 * kCached + 1);
    for (int64_t i = -kCached; i <= kCached; i++) c->push_back(dynval::BigFloat::FromInt64(i));
    return c;
  }();
  // The index is not checked, so callers must ask isCachedInteger first. The value -1024 sits at
  // index 0, 0 at 1024 and 1024 at 2048, the last of the 2049 entries.
  return (*cache)[static_cast<size_t>(v + kCached)];
}

bool isCachedInteger(int64_t v) { return v >= -1024 && v <= 1024; }

// A whole number of at most 18 digits fits an int64 and is exact at any
// precision: the common case is read without the decimal conversion.
bool smallInteger(std::string_view s, int64_t& v) {
  bool neg = !s.empty() && s[0] == '-';
  std::string_view d = neg ? s.substr(1) : s;
  // The length cap is what keeps the loop below from overflowing: 18 nines are just under 10^18,
  // while an int64 reaches about 9.2 * 10^18. Leading zeros are not looked for, as parseNumber has
  // already run validNumber.
  if (d.empty() || d.size() > 18) return false;
  int64_t x = 0;
  for (char c : d) {
    // A fraction or an exponent ends up here as well, so `1.5` and `1e3` go on to the decimal
    // conversion.
    if (c < '0' || c > '9') return false;
    x = x * 10 + (c - '0');
  }
  v = neg ? -x : x;
  return true;
}

// Reports and skips a container that would nest too deep.
[[gnu::noinline]] NodePtr tooDeep(Peeker& p, ozm::Diagnostics& diags) {
  // Copied before the skip, which moves the cursor off the opening token.
  ozm::Range rng = p.Peek().Range;
  skipContainer(p);
  // The whole container has been consumed by now, so the enclosing one goes on with the separator
  // after it and can still report later errors.
  addError(diags, "Nesting too deep",
           base::Sprintf("JSON objects and arrays may nest at most %d levels deep.", kMaxNestingDepth), rng);
  return std::make_shared<InvalidVal>(rng);
}

// Drops what a container left on a scratch stack, however it ends.
template <class T>
class StackMark {
 public:
  // Remembers a position rather than an iterator, because nested containers push onto the same
  // vector and may make it reallocate. In `[1,[2,3]]` the inner array starts at base 1, takes
  // entries 1 and 2 and shrinks the stack back to 1 before the outer array pushes it as its second
  // element.
  explicit StackMark(std::vector<T>& v) : v_(v), base_(v.size()) {}
  // Entries are popped one by one because ObjectAttr has a const member and no default
  // constructor, so neither erase nor resize would compile for it.
  ~StackMark() {
    while (v_.size() > base_) v_.pop_back();
  }
  // The container's own entries, moved out.
  std::vector<T> Take() {
    // Moved-from entries stay on the stack until the destructor pops them. Everything from the
    // base upwards belongs to this container, provided that the nested ones have already dropped
    // theirs.
    std::vector<T> out;
    out.reserve(v_.size() - base_);
    for (size_t i = base_; i < v_.size(); i++) out.push_back(std::move(v_[i]));
    return out;
  }

 private:
  std::vector<T>& v_;
  size_t base_;
};

}  // namespace

// Walks the grammar from left to right and demands that the whole text be used up. `01` stops
// after the zero and fails at the final comparison, while `-`, `1.` and `1e+` fail for want of a
// digit.
bool validNumber(std::string_view s) {
  size_t i = 0, n = s.size();
  auto digits = [&] {
    size_t from = i;
    while (i < n && s[i] >= '0' && s[i] <= '9') i++;
    return i > from;
  };
  if (i < n && s[i] == '-') i++;
  if (i >= n) return false;
  if (s[i] == '0') {
    i++;
  } else if (s[i] >= '1' && s[i] <= '9') {
    digits();
  } else {
    return false;
  }
  if (i < n && s[i] == '.') {
    i++;
    if (!digits()) return false;
  }
  if (i < n && (s[i] == 'e' || s[i] == 'E')) {
    i++;
    if (i < n && (s[i] == '+' || s[i] == '-')) i++;
    if (!digits()) return false;
  }
  return i == n;
}

bool decodeString(std::string_view tok, std::string& out, int& err_off) {
  err_off = -1;
  out.clear();
  // Begins behind the opening quote, which is taken for granted. A token that is just one quote
  // skips the loop and counts as unterminated.
  size_t i = 1, n = tok.size();
  while (i < n) {
    size_t run = i;
    bool non_ascii = false;
    // Bytes up to the next quote or backslash are copied in one go, and UTF-8 is checked just for
    // runs that hold a byte outside ASCII. Both stop characters are ASCII, so a run can't split a
    // multi-byte character.
    while (run < n && tok[run] != '"' && tok[run] != '\\') {
      non_ascii |= static_cast<unsigned char>(tok[run]) >= 0x80;
      run++;
    }
    if (run > i) {
      std::string_view plain = tok.substr(i, run - i);
      if (non_ascii && !base::utf8::Valid(plain)) {
        out += base::utf8::ToValid(plain);
      } else {
        out.append(plain);
      }
      i = run;
    }
    if (i >= n) break;
    if (tok[i] == '"') return i + 1 == n;  // the scanner ends a string at its closing quote
    // A backslash.
    if (i + 1 >= n) break;
    char sel = tok[i + 1];
    switch (sel) {
      case '"': out += '"'; break;
      case '\\': out += '\\'; break;
      case '/': out += '/'; break;
      case 'b': out += '\b'; break;
      case 'f': out += '\f'; break;
      case 'n': out += '\n'; break;
      case 'r': out += '\r'; break;
      case 't': out += '\t'; break;
      case 'u': {
        int cp = readHex4(tok, i + 2, err_off);
        if (cp < 0) return false;
        // Steps over the backslash, the `u` and the four digits, so that `i` is at whatever
        // follows when the second half of a pair is looked for.
        i += 6;
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < n && tok[i] == '\\' && tok[i + 1] == 'u') {
          // A bad second escape is not reported from here: the next round of the loop reads it
          // again as an escape of its own and sets the offset then.
          int ignored = -1;
          int lo = readHex4(tok, i + 2, ignored);
          if (lo >= 0xDC00 && lo <= 0xDFFF) {
            base::utf8::AppendRune(out, 0x10000 + ((cp - 0xD800) << 10) + (lo - 0xDC00));
            i += 6;
            continue;
          }
        }
        // AppendRune writes U+FFFD for a surrogate left unpaired.
        base::utf8::AppendRune(out, static_cast<char32_t>(cp));
        continue;
      }
      default:
        // Points at the character after the backslash, so `"a\x"` gives offset 3.
        err_off = static_cast<int>(i + 1);
        return false;
    }
    i += 2;
  }
  return false;  // unterminated
}

std::string keywordSuggestion(std::string_view given) {
  static const std::vector<std::string> keywords = {"false", "true", "null"};
  return ozm::NameSuggestion(given, keywords);
}

NodePtr parseValue(Peeker& p, ozm::Diagnostics& diags) {
  // Taken as a copy, since the sub-parsers move the cursor and the range is needed again for the
  // InvalidVal below.
  Token tok = p.Peek();
  NodePtr r;
  switch (tok.Type) {
    case tokenKeyword: r = parseKeyword(p, diags); break;
    case tokenNumber: r = parseNumber(p, diags); break;
    case tokenString: r = parseString(p, diags); break;
    case tokenBrackO:
    case tokenBraceO:
      // Depth is 0 at the root, so containers at depths 0 to 999 are parsed and the 1001st level
      // is refused. This check bounds the recursion between parseValue and the two container
      // parsers.
      if (p.depth >= kMaxNestingDepth) return tooDeep(p, diags);
      p.depth++;
      r = tok.Type == tokenBraceO ? parseObject(p, diags) : parseArray(p, diags);
      p.depth--;
      break;
    // From here down the offending token is left unread for the caller to deal with. In `{"a":}`
    // the brace is reported as a missing value and then still closes the object.
    case tokenBrackC:
      return invalidAt(tok.Range, diags, "Missing array element value", kValueStartDetail);
    case tokenBraceC:
      return invalidAt(tok.Range, diags, "Missing JSON value", kValueStartDetail);
    case tokenEOF:
      return invalidAt(tok.Range, diags, "Missing value", "The JSON data ends prematurely.");
    default:
      return invalidAt(tok.Range, diags, "Invalid start of value", kValueStartDetail);
  }
  // A sub-parser that gives up leaves an InvalidVal at the value's first token.
  if (!r) r = std::make_shared<InvalidVal>(tok.Range);
  return r;
}

[[gnu::noinline]] NodePtr parseObject(Peeker& p, ozm::Diagnostics& diags) {
  Token open = p.Read();
  StackMark<ObjectAttr> mark(p.attrStack);
  for (;;) {
    if (p.Peek().Type == tokenBraceC) break;

    // A well-formed name is decoded in place: no node is made for it.
    std::string key;
    // Copied before the Read below, which replaces the token that Peek refers to.
    ozm::Range key_range = p.Peek().Range;
    int err_off = -1;
    if (p.Peek().Type == tokenString && decodeString(p.Peek().Bytes, key, err_off)) {
      p.Read();
    } else {
      // Going through parseValue gives a broken name its own error first and finds the range for
      // the one that follows. With `{1: 2}` the number parses well, so the complaint about the
      // name stands alone.
      NodePtr name = parseValue(p, diags);
      const StringVal* s = nodeAs<StringVal>(name.get());
      if (!s) {
        addError(diags, "Invalid object property name", "A JSON object property name must be a string",
                 name->StartRange());
        return nullptr;
      }
      key = s->Value;
    }

    Token colon = p.Read();
    if (colon.Type != tokenColon) {
      // The token just read is handed over because it may itself end the object, as in `{"a"}`,
      // where nothing more should be skipped.
      recoverFrom(p, colon, tokenBraceO, tokenBraceC);
      switch (colon.Type) {
        case tokenComma:
        case tokenBraceC:
          addError(diags, "Missing object value",
                                 "A JSON object attribute must have a value, introduced by a colon.", colon.Range);
          break;
        case tokenEquals:
          addError(diags, "Missing property value colon",
                                 "JSON uses a colon as its name/value delimiter, not an equals sign.", colon.Range);
          break;
        default:
          addError(diags, "Missing property value colon",
                                 "A colon must appear between an object property's name and its value.", colon.Range);
          break;
      }
      return nullptr;
    }

    // A value that fails still comes back as an InvalidVal and is kept as the property's value. In
    // `{"a": nul, "b": 1}` the misspelt keyword is reported and `b` is parsed as usual.
    NodePtr val = parseValue(p, diags);
    // Pushed after the value is complete: any object inside it has by then removed its own
    // entries, so this one lands directly behind its siblings.
    p.attrStack.emplace_back(std::move(key), std::move(val), key_range);

    Token next = p.Peek();
    switch (next.Type) {
      case tokenComma: {
        Token comma = p.Read();
        // Looks past the comma here because the check at the top of the loop would take the brace
        // for a proper end. That check thus serves the empty object alone.
        if (p.Peek().Type == tokenBraceC) {
          addError(diags, "Trailing comma in object",
                                 "JSON does not permit a trailing comma after the final property in an object.",
                                 comma.Range);
          return nullptr;
        }
        continue;
      }
      case tokenEOF:
        // Points at the opening brace, since the end of input says little about which object was
        // left open.
        addError(diags, "Unclosed object", "No closing brace was found for this JSON object.", open.Range);
        return nullptr;
      case tokenBrackC:
        p.Read();
        addError(diags, "Mismatched braces", "A JSON object must be closed with a brace, not a bracket.",
                               p.Peek().Range);
        return nullptr;
      case tokenBraceC:
        break;
      default: {
        Token t = p.Read();
        recoverFrom(p, t, tokenBraceO, tokenBraceC);
        addError(diags, "Missing attribute seperator comma",
                               "A comma must appear between each property definition in an object.", p.Peek().Range);
        return nullptr;
      }
    }
    // Reached just for a closing brace; the other cases of the switch continue or return.
    break;
  }
  Token close = p.Read();
  auto obj = std::make_shared<ObjectVal>();
  obj->Attrs = mark.Take();
  obj->OpenRange = open.Range;
  obj->CloseRange = close.Range;
  obj->SrcRange = ozm::RangeBetween(open.Range, close.Range);
  return obj;
}

// Follows the same plan as parseObject, with the value stack in place of the attribute stack and
// brackets as the pair to recover on. Elements that fail to parse stay in the list as InvalidVals,
// so later elements keep their index.
[[gnu::noinline]] NodePtr parseArray(Peeker& p, ozm::Diagnostics& diags) {
  Token open = p.Read();
  StackMark<NodePtr> mark(p.valueStack);
  for (;;) {
    if (p.Peek().Type == tokenBrackC) break;

    NodePtr val = parseValue(p, diags);
    p.valueStack.push_back(std::move(val));

    Token next = p.Peek();
    switch (next.Type) {
      case tokenComma: {
        Token comma = p.Read();
        if (p.Peek().Type == tokenBrackC) {
          addError(diags, "Trailing comma in array",
                                 "JSON does not permit a trailing comma after the final value in an array.",
                                 comma.Range);
          return nullptr;
        }
        continue;
      }
      case tokenColon: {
        Token t = p.Read();
        recoverFrom(p, t, tokenBrackO, tokenBrackC);
        addError(diags, "Invalid array value", "A colon is not used to introduce values in a JSON array.",
                               p.Peek().Range);
        return nullptr;
      }
      case tokenBrackC:
        break;
      case tokenBraceC: {
        Token t = p.Read();
        // A brace is not counted in this recovery, so in `[1}, 2]` the skipping runs on to the
        // bracket after the 2.
        recoverFrom(p, t, tokenBrackO, tokenBrackC);
        addError(diags, "Mismatched brackets", "A JSON array must be closed with a bracket, not a brace.",
                               p.Peek().Range);
        return nullptr;
      }
      case tokenEOF:
        addError(diags, "Unclosed object", "No closing bracket was found for this JSON array.", open.Range);
        return nullptr;
      default: {
        Token t = p.Read();
        recoverFrom(p, t, tokenBrackO, tokenBrackC);
        addError(diags, "Missing attribute seperator comma", "A comma must appear between each value in an array.",
                               p.Peek().Range);
        return nullptr;
      }
    }
    break;
  }
  Token close = p.Read();
  auto arr = std::make_shared<ArrayVal>();
  arr->Values = mark.Take();
  arr->OpenRange = open.Range;
  arr->SrcRange = ozm::RangeBetween(open.Range, close.Range);
  return arr;
}

[[gnu::noinline]] NodePtr parseNumber(Peeker& p, ozm::Diagnostics& diags) {
  Token tok = p.Read();
  if (validNumber(tok.Bytes)) {
    int64_t small = 0;
    // Tried after validNumber, which has ruled out forms such as `007` that smallInteger would
    // accept.
    if (smallInteger(tok.Bytes, small)) {
      return std::make_shared<NumberVal>(
          isCachedInteger(small) ? cachedInteger(small) : dynval::BigFloat::FromInt64(small), tok.Range);
    }
    // Out-of-range magnitudes fail here too; a huge exponent costs no more
    // than reading its digits.
    auto [f, err] = dynval::BigFloat::Parse(tok.Bytes);
    if (!err) return std::make_shared<NumberVal>(std::move(f), tok.Range);
  }
  addError(diags, "Invalid JSON number", "There is a syntax error in the given JSON number.", tok.Range);
  return nullptr;
}

[[gnu::noinline]] NodePtr parseString(Peeker& p, ozm::Diagnostics& diags) {
  Token tok = p.Read();
  std::string val;
  int off = -1;
  if (decodeString(tok.Bytes, val, off)) return std::make_shared<StringVal>(std::move(val), tok.Range);
  ozm::Range subject = tok.Range;
  if (off >= 0) {
    // Narrows the error to the single byte at fault: offset 3 in a token that starts at byte 10
    // gives the range from 13 to 14. An unterminated string has offset -1 and keeps the whole
    // token as its subject.
    subject.Start = ozm::Pos{tok.Range.Start.Line, tok.Range.Start.Column + off, tok.Range.Start.Byte + off};
    subject.End = ozm::Pos{subject.Start.Line, subject.Start.Column + 1, subject.Start.Byte + 1};
  }
  addError(diags, "Invalid JSON string", "There is a syntax error in the given JSON string.", subject);
  // The last entry is the error just appended. The full token becomes its context when the subject
  // covers less than that.
  if (!(subject == tok.Range)) diags[diags.size() - 1].Context = tok.Range;
  return nullptr;
}

[[gnu::noinline]] NodePtr parseKeyword(Peeker& p, ozm::Diagnostics& diags) {
  Token tok = p.Read();
  std::string_view s = tok.Bytes;
  // The comparison is case-sensitive, so `True` is an error and goes on to the suggestion.
  if (s == "null") return std::make_shared<NullVal>(tok.Range);
  if (s == "true") return std::make_shared<BooleanVal>(true, tok.Range);
  if (s == "false") return std::make_shared<BooleanVal>(false, tok.Range);
  std::string detail;
  if (s == "NaN" || s == "Infinity" || s == "undefined") {
    detail = base::Sprintf("The JavaScript identifier %q cannot be used in JSON.", s);
  } else {
    std::string suggestion = keywordSuggestion(s);
    if (!suggestion.empty()) suggestion = base::Sprintf(" Did you mean %q?", suggestion);
    detail = base::Sprintf("%q is not a valid JSON keyword.%s", s, suggestion);
  }
  addError(diags, "Invalid JSON keyword", std::move(detail), tok.Range);
  return nullptr;
}

NodeDiags parseFileContent(std::string_view buf, const std::string& filename, ozm::Pos start) {
  Peeker p = newPeeker(buf, ScanPos{filename, start});
  ozm::Diagnostics diags;
  NodePtr root = parseValue(p, diags);
  // Data behind a value that already had errors is most likely part of them.
  if (diags.empty() && p.Peek().Type != tokenEOF) {
    addError(diags, "Extraneous data after value", "Extra characters appear after the JSON value.",
                           p.Peek().Range);
  }
  // The root is non-null even after errors, because parseValue gives an InvalidVal in place of
  // nothing. ParseWithStartPos relies on this when it reads the root's kind.
  return {std::move(root), std::move(diags)};
}

std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> Parse(std::string_view src, const std::string& filename) {
  return ParseWithStartPos(src, filename, ozm::Pos{1, 1, 0});
}

std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics> ParseWithStartPos(std::string_view src,
                                                                          const std::string& filename, ozm::Pos start) {
  auto [root, diags] = parseFileContent(src, filename, start);
  // A root that failed to parse is an InvalidVal and lands here too, so its own error is followed
  // by this one. Empty input, for example, reports a missing value and then the wrong root. The
  // elements of a root array are not checked here.
  if (root->kind != NodeKind::object && root->kind != NodeKind::array) {
    addError(diags, "Root value must be object",
                           "The root value in a JSON-based configuration must be either a JSON object or a JSON "
                           "array of objects.",
                           root->StartRange());
    // The replacement sits at the very start of the file whatever the
    // start position; its closing brace has no place at all.
    auto empty = std::make_shared<ObjectVal>();
    empty->SrcRange = ozm::Range{filename, ozm::Pos{1, 1, 0}, ozm::Pos{1, 1, 0}};
    empty->OpenRange = empty->SrcRange;
    root = std::move(empty);
  }
  auto file = std::make_shared<ozm::File>();
  // Body and navigation share one tree, which is why the replacement has to be in place before
  // either is made.
  file->Body = std::make_shared<Body>(root);
  file->Bytes = std::string(src);
  file->Nav = std::make_shared<const Navigation>(root);
  return {std::move(file), std::move(diags)};
}

// Goes down one level per round, to the child container that covers the offset. In
// `{"a":{"b":[{}]}}` offset 11 is the innermost brace, and the path grows from `.a` to `.a.b` to
// `.a.b[0]`. An offset on a property name or a plain value gives the path of the object or array
// around it.
std::string Navigation::ContextString(int offset) const {
  std::string path;
  const Node* cur = root.get();
  auto holds = [offset](const Node* n) {
    if (!n || (n->kind != NodeKind::object && n->kind != NodeKind::array)) return false;
    ozm::Range r = n->Range();
    // The end is exclusive: the byte right after a closing brace no longer belongs to that object.
    return r.Start.Byte <= offset && r.End.Byte > offset;
  };
  for (;;) {
    const Node* next = nullptr;
    if (const ArrayVal* a = nodeAs<ArrayVal>(cur)) {
      for (size_t i = 0; i < a->Values.size(); i++) {
        if (holds(a->Values[i].get())) {
          next = a->Values[i].get();
          path += base::Sprintf("[%d]", i);
          break;
        }
      }
    } else if (const ObjectVal* o = nodeAs<ObjectVal>(cur)) {
      for (const auto& attr : o->Attrs) {
        if (holds(attr.Value.get())) {
          next = attr.Value.get();
          path += "." + attr.Name;
          break;
        }
      }
    }
    if (!next) break;
    cur = next;
  }
  // Each name brings its own dot, so a path that begins with a property has one too many; a path
  // that begins with an index, as under a root array, has none to remove.
  if (!path.empty() && path[0] == '.') path.erase(0, 1);
  return path;
}

}  // namespace ozmjson
