/*
 * Turns the text of one literal token into the string it stands for. Text without special bytes is
 * copied at once; the rest is cut by the scanner into pieces, which are decoded in order while a
 * range moves along with them. A faulty escape adds a diagnostic at that range and decoding goes
 * on, so one call can report several.
 */
#include "libs/ozm/v2/ozmsyntax/string_lit.h"

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/utf8.h"
#include "libs/ozm/v2/ozmsyntax/scanner.h"

namespace ozmsyntax {

namespace {

// Each digit shifts in four bits, so `00e9` gives 0xE9 and eight digits just fill the result. The
// last branch takes whatever is left as `A` to `F`, so the input must already be hexadecimal.
uint32_t hexValue(std::string_view digits) {
  uint32_t v = 0;
  for (char c : digits) {
    v <<= 4;
    if (c >= '0' && c <= '9') {
      v |= static_cast<uint32_t>(c - '0');
    } else if (c >= 'a' && c <= 'f') {
      v |= static_cast<uint32_t>(c - 'a' + 10);
    } else {
      v |= static_cast<uint32_t>(c - 'A' + 10);
    }
  }
  return v;
}

}  // namespace

std::pair<std::string, ozm::Diagnostics> ParseStringLiteralToken(const Token& tok) {
  bool quoted;
  if (tok.Type == TokenQuotedLit) {
    quoted = true;
  } else if (tok.Type == TokenStringLit) {
    quoted = false;
  } else {
    base::Stop("ParseStringLiteralToken can only be used with TokenStringLit and TokenQuotedLit tokens");
  }

  // Most literals hold no escape, template sign or line break: they read as
  // written, without cutting them into pieces.
  bool plain = true;
  for (char b : tok.Bytes) {
    if (b == '\n' || b == '\r' || b == '$' || b == '%' || (quoted && b == '\\')) {
      plain = false;
      break;
    }
  }
  if (plain) return {std::string(tok.Bytes), {}};

  std::string out;
  out.reserve(tok.Bytes.size());
  ozm::Diagnostics diags;
  // Starts empty at the token's start. `report` reads it by reference, so it must be moved to a
  // piece before that piece is decoded.
  ozm::Range rng{tok.Range.Filename, tok.Range.Start, tok.Range.Start};
  auto report = [&](std::string detail) {
    ozm::Diagnostic d;
    d.Severity = ozm::DiagError;
    d.Summary = "Invalid escape sequence";
    d.Detail = std::move(detail);
    d.Subject = rng.Ptr();
    diags.Append(std::move(d));
  };

  for (std::string_view piece : scanStringLit(tok.Bytes, quoted)) {
    if (piece.empty()) continue;
    rng.Start = rng.End;
    rng.End = advancePos(rng.Start, piece, true);
    // Counting the byte from the piece's size makes the next piece start exactly where this one
    // ends.
    rng.End.Byte = rng.Start.Byte + static_cast<int>(piece.size());

    const char c = piece[0];
    if (c == '\\' && quoted) {
      if (piece.size() == 1) {
        report("Backslash must be followed by an escape sequence selector character.");
        out += piece;
        continue;
      }
      // Every case ends in `continue`, which goes to the next piece, so no escape reaches the
      // plain copy at the bottom.
      switch (piece[1]) {
        case 'n':
          out += '\n';
          continue;
        case 'r':
          out += '\r';
          continue;
        case 't':
          out += '\t';
          continue;
        case '"':
          out += '"';
          continue;
        case '\\':
          out += '\\';
          continue;
        case 'u':
        case 'U': {
          const bool shortForm = piece[1] == 'u';
          if (piece.size() != (shortForm ? 6u : 10u)) {
            report(shortForm ? "The \\u escape sequence must be followed by four hexadecimal digits."
                             : "The \\U escape sequence must be followed by eight hexadecimal digits.");
            out += piece;
            continue;
          }
          uint32_t cp = hexValue(piece.substr(2));
          // Surrogates and values above 0x10FFFF have no UTF-8 form.
          if ((cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF) {
            report(base::Sprintf("Cannot encode character U+%04x in UTF-8.", cp));
            out += piece;
            continue;
          }
          base::utf8::AppendRune(out, static_cast<char32_t>(cp));
          continue;
        }
        default:
          report(base::Sprintf("The symbol %q is not a valid escape sequence selector.", piece.substr(1)));
          out += piece.substr(1);
          continue;
      }
    }
    // `$${` becomes `${`, while a bare `$$` has size 2 and is copied unchanged.
    if ((c == '$' || c == '%') && piece.size() == 3 && piece[1] == c && piece[2] == '{') {
      out += c;
      out += '{';
      continue;
    }
    out += piece;
  }
  return {std::move(out), std::move(diags)};
}

}  // namespace ozmsyntax
