#include "libs/ozm/v2/ozmwrite/token.h"

#include "libs/base/core/unicode.h"

namespace ozmwrite {

TokenPtr MakeToken(TokenType type, std::string_view bytes) {
  auto t = std::make_shared<Token>();
  t->Type = type;
  t->Bytes = std::string(bytes);
  return t;
}

Tokens nodeContent::BuildTokens(Tokens to) const {
  appendTokens(to);
  return to;
}

void nodeContent::walkChildNodes(const std::function<void(node&)>&) {}

namespace {

// Collects everything written, for Bytes.
class stringWriter final : public base::Writer {
 public:
  base::Result<size_t> Write(std::string_view data) override {
    out.append(data);
    return {data.size(), {}};
  }
  std::string out;
};

// Grapheme clusters of `s`, without asking the Unicode tables for plain
// ASCII, where every byte is a cluster except CR LF.
int graphemes(std::string_view s) {
  bool ascii = true;
  for (char c : s) {
    if (static_cast<unsigned char>(c) >= 0x80) {
      ascii = false;
      break;
    }
  }
  if (!ascii) return static_cast<int>(base::GraphemeCount(s));
  int n = static_cast<int>(s.size());
  for (size_t i = 0; i + 1 < s.size(); i++) {
    if (s[i] == '\r' && s[i + 1] == '\n') n--;
  }
  return n;
}

}  // namespace

std::string Tokens::Bytes() const {
  stringWriter w;
  // Writing into memory cannot fail.
  (void)WriteTo(w);
  return std::move(w.out);
}

base::Result<int64_t> Tokens::WriteTo(base::Writer& w) const {
  static constexpr std::string_view kSpaces = "                                        ";  // 40
  int64_t total = 0;
  for (const auto& t : *this) {
    for (int left = t->SpacesBefore; left > 0;) {
      const int n = left < static_cast<int>(kSpaces.size()) ? left : static_cast<int>(kSpaces.size());
      auto r = w.Write(kSpaces.substr(0, static_cast<size_t>(n)));
      total += static_cast<int64_t>(r.value);
      if (r.err) return {total, r.err};
      left -= n;
    }
    auto r = w.Write(t->Bytes);
    total += static_cast<int64_t>(r.value);
    if (r.err) return {total, r.err};
  }
  return {total, {}};
}

int Columns(std::span<const TokenPtr> toks) {
  int n = 0;
  for (const auto& t : toks) n += t->SpacesBefore + graphemes(t->Bytes);
  return n;
}

int Tokens::Columns() const { return ozmwrite::Columns(std::span<const TokenPtr>(data(), size())); }

void Tokens::appendTokens(Tokens& to) const { to.insert(to.end(), begin(), end()); }

}  // namespace ozmwrite
