// Writer tokens and the doubly linked node lists that every item of an
// editable configuration tree is made of.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/core/io.h"
#include "libs/ozm/v2/ozmsyntax/token.h"

namespace ozmwrite {

using ozmsyntax::TokenType;

// One token as it will be written: its kind, its exact text (a comment keeps
// its line end) and the spaces written before it. The two numbers sit side
// by side so that a record takes 40 bytes: a large file has millions.
struct Token {
  Token() = default;
  Token(TokenType type, std::string bytes, int spacesBefore = 0)
      : Type(type), SpacesBefore(spacesBefore), Bytes(std::move(bytes)) {}

  TokenType Type = ozmsyntax::TokenNil;
  int SpacesBefore = 0;
  std::string Bytes;
};

using TokenPtr = std::shared_ptr<Token>;

// A token of `type` and `bytes` with no spaces before it.
TokenPtr MakeToken(TokenType type, std::string_view bytes);

class node;
class Tokens;

// What a node holds: a leaf of tokens or a tree item with child nodes.
class nodeContent {
 public:
  virtual ~nodeContent() = default;
  // `to` with this item's tokens appended in output order.
  Tokens BuildTokens(Tokens to) const;
  virtual void AppendTokens(Tokens& to) const = 0;
  // The same tokens as plain pointers, for writing a whole file without
  // taking a reference to each token.
  virtual void AppendRecords(std::vector<Token*>& to) const = 0;
  // How many tokens AppendTokens appends, so that a flat list of a whole
  // file is allocated once.
  virtual size_t TokenCount() const = 0;
  // Calls `fn` for each child node; leaves have none.
  virtual void walkChildNodes(const std::function<void(node&)>& fn);
};

// A list of shared token references; copying it never copies a token. As an
// item it is a loose run of tokens that belongs to no other item.
class Tokens : public std::vector<TokenPtr>, public nodeContent {
 public:
  using std::vector<TokenPtr>::vector;
  Tokens() = default;
  Tokens(const Tokens&) = default;
  Tokens(Tokens&&) = default;
  Tokens& operator=(const Tokens&) = default;
  Tokens& operator=(Tokens&&) = default;

  // The tokens' text with their spaces, not formatted.
  std::string Bytes() const;
  // Writes each token's spaces and bytes; the bytes the sink took and the
  // first failure (writing stops there).
  base::Result<int64_t> WriteTo(base::Writer& w) const;
  // Spaces plus grapheme clusters of the text: the width the formatter aligns by.
  int Columns() const;
  void AppendTokens(Tokens& to) const override;
  void AppendRecords(std::vector<Token*>& to) const override;
  size_t TokenCount() const override { return size(); }
};

// Spaces plus grapheme clusters of a run of tokens.
int Columns(std::span<const TokenPtr> toks);
int Columns(std::span<Token* const> toks);

// Whether the token ends its line: a newline, or a comment that holds one.
inline bool EndsLine(const Token& t) {
  return t.Type == ozmsyntax::TokenNewline ||
         (t.Type == ozmsyntax::TokenComment && !t.Bytes.empty() && t.Bytes.back() == '\n');
}

// WriteTo of a list of plain token pointers.
base::Result<int64_t> WriteRecords(std::span<Token* const> toks, base::Writer& w);

}  // namespace ozmwrite
