/*
 * Writes, measures and collects runs of tokens. Lists come either as shared pointers or as plain
 * ones, and both go through the same two templates, so the output and the widths cannot differ
 * between the forms.
 */
#include "libs/ozm/v2/ozmwrite/token.h"

#include "libs/base/core/unicode.h"

namespace ozmwrite {

TokenPtr MakeToken(TokenType type, std::string_view bytes) { return std::make_shared<Token>(type, std::string(bytes)); }

// `to` is taken by value: a caller that moves its list in keeps the storage, and one that passes
// an lvalue keeps its own list unchanged.
Tokens nodeContent::BuildTokens(Tokens to) const {
  AppendTokens(to);
  return to;
}

void nodeContent::walkChildNodes(const std::function<void(node&)>&) {}

namespace {

// Grapheme clusters of `s`, without asking the Unicode tables for plain
// ASCII, where every byte is a cluster except CR LF.
int Graphemes(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (!ascii) return static_cast<int>(base::GraphemeCount(s));
  // Starts from the byte count and takes one off per CR LF: "a\r\nb" has 4 bytes and 3 clusters.
  int n = static_cast<int>(s.size());
  for (size_t i = 0; i + 1 < s.size(); i++) {
    if (s[i] == '\r' && s[i + 1] == '\n') n--;
  }
  return n;
}

}  // namespace

std::string Tokens::Bytes() const {
  base::StringWriter w;
  // Writing into memory cannot fail.
  (void)WriteTo(w);
  return std::move(w.out);
}

namespace {

template <class P>
base::Result<int64_t> WriteAll(std::span<const P> toks, base::Writer& w) {
  static constexpr std::string_view kSpaces = "                                        ";  // 40
  int64_t total = 0;
  for (const auto& t : toks) {
    // Writes spaces in pieces of at most 40, so 90 go out as 40, 40 and 10. A count of zero or
    // less writes nothing.
    for (int left = t->SpacesBefore; left > 0;) {
      const int n = left < static_cast<int>(kSpaces.size()) ? left : static_cast<int>(kSpaces.size());
      auto r = w.Write(kSpaces.substr(0, static_cast<size_t>(n)));
      // Added before the error check, so the total includes what a failing write still took.
      total += static_cast<int64_t>(r.value);
      if (r.err) return {total, r.err};
      left -= n;
    }
    auto r = w.Write(t->Bytes);
    total += static_cast<int64_t>(r.value);
    if (r.err) return {total, r.err};
  }
  return total;
}

template <class P>
int ColumnsOf(std::span<const P> toks) {
  int n = 0;
  for (const auto& t : toks) n += t->SpacesBefore + Graphemes(t->Bytes);
  return n;
}

}  // namespace

base::Result<int64_t> Tokens::WriteTo(base::Writer& w) const { return WriteAll(std::span<const TokenPtr>(*this), w); }

base::Result<int64_t> WriteRecords(std::span<Token* const> toks, base::Writer& w) { return WriteAll(toks, w); }

int Columns(std::span<const TokenPtr> toks) { return ColumnsOf(toks); }
int Columns(std::span<Token* const> toks) { return ColumnsOf(toks); }

// The qualified name is needed because the member Columns hides the free functions.
int Tokens::Columns() const { return ozmwrite::Columns(std::span<const TokenPtr>(data(), size())); }

void Tokens::AppendTokens(Tokens& to) const { to.insert(to.end(), begin(), end()); }

// The plain pointers hold no reference, so they are valid only while some list still owns the
// tokens.
void Tokens::AppendRecords(std::vector<Token*>& to) const {
  for (const auto& t : *this) to.push_back(t.get());
}

}  // namespace ozmwrite
