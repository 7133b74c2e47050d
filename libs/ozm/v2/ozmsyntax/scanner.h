// The scanner: cuts native-syntax source into tokens in one pass, tracking
// whether it stands in ordinary syntax, a quoted string, a heredoc or bare
// template text.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/lifetime.h"
#include "libs/ozm/v2/ozmsyntax/token.h"
#include "libs/ozm/v2/pos.h"

namespace ozmsyntax {

enum ScanMode : int {
  scanNormal = 0,    // configuration files and expressions
  scanTemplate = 1,  // bare template text
  scanIdentOnly = 2, // one identifier, nothing skipped
};

// The tokens of `buf`, ending with one TokenEOF. A leading byte-order mark is
// dropped but still counted in byte offsets. Token bytes view `buf`.
Tokens scanTokens(std::string_view buf, ozm::FileName filename, ozm::Pos start, ScanMode mode);

// The same tokens one at a time, scanned as they are asked for, so that a
// parse never holds the token list of a whole file. After TokenEOF, Next
// gives TokenEOF again. `buf` must outlive the stream and its tokens.
class TokenStream {
 public:
  TokenStream(std::string_view buf, ozm::FileName filename, ozm::Pos start, ScanMode mode);
  ~TokenStream();
  TokenStream(const TokenStream&) = delete;
  TokenStream& operator=(const TokenStream&) = delete;

  Token Next();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Cuts the text of one literal token into the pieces that the escape decoder
// looks at; the pieces view `buf` and cover it exactly once.
std::vector<std::string_view> scanStringLit(std::string_view buf ZN_LIFETIMEBOUND, bool quoted);
template <base::OwnedString S>
std::vector<std::string_view> scanStringLit(const S& buf ZN_LIFETIMEBOUND, bool quoted) {
  return scanStringLit(std::string_view(buf), quoted);
}

// `p` moved over `bytes` one grapheme cluster at a time. A cluster that is
// exactly LF or CR LF starts a new line; with `anyLineBreak`, so does every
// cluster that begins with CR or LF.
ozm::Pos advancePos(ozm::Pos p, std::string_view bytes, bool anyLineBreak);

// Byte length of the UTF-8 character at the start of `s` by lead byte and
// continuation bytes alone (overlong forms and surrogates count), or 0 when
// a malformed byte stands there.
size_t charLength(std::string_view s);

}  // namespace ozmsyntax
