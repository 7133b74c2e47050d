/*
 * Gives token types their names and turns tokens the language does not accept into diagnostics.
 * The checker remembers what it has already told, so a repeated mistake does not flood the output;
 * one checker must therefore see the tokens of an input in order. checkInvalidTokens does this
 * with a fresh checker for each call.
 */
#include "libs/ozm/v2/ozmsyntax/token.h"

#include "libs/base/core/format.h"

namespace ozmsyntax {

std::string String(TokenType t) {
  switch (t) {
// Expands to one case per entry of the token list, so a type added there gets its name here
// without further work. The code parameter is not used.
#define ZN_OZMSYNTAX_TOKEN_NAME(name, code) \
  case name:                                \
    return #name;
    ZN_OZMSYNTAX_TOKEN_TYPES(ZN_OZMSYNTAX_TOKEN_NAME)
#undef ZN_OZMSYNTAX_TOKEN_NAME
  }
  // Reached only by values outside the list, which are shown by number.
  return base::Sprintf("TokenType(%d)", static_cast<int32_t>(t));
}

std::string DebugString(TokenType t) { return "ozmsyntax." + String(t); }

namespace {

ozm::Diagnostic invalidTokenDiag(const Token& tok, std::string summary, std::string detail) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = tok.Range.Ptr();
  return d;
}

}  // namespace

ozm::Diagnostics checkInvalidTokens(const Tokens& tokens) {
  InvalidTokenChecker c;
  for (const Token& tok : tokens) c.Check(tok);
  // The explicit move is needed because a member of a local object would otherwise be copied on
  // return.
  return std::move(c.Diags);
}

void InvalidTokenChecker::Check(const Token& tok) {
  ozm::Diagnostics& diags = Diags;
  switch (tok.Type) {
    case TokenBitwiseAnd:
    case TokenBitwiseOr:
    case TokenBitwiseXor:
    case TokenBitwiseNot:
      // The four operators share one tally, so the fifth bitwise token of whatever kind is passed
      // over.
      if (toldBitwise_ < 4) {
        std::string suggest;
        if (tok.Type == TokenBitwiseAnd) suggest = " Did you mean boolean AND (\"&&\")?";
        if (tok.Type == TokenBitwiseOr) suggest = " Did you mean boolean OR (\"||\")?";
        // Exclusive or gets no hint and keeps the bare message.
        if (tok.Type == TokenBitwiseNot) suggest = " Did you mean boolean NOT (\"!\")?";
        diags.Append(invalidTokenDiag(tok, "Unsupported operator", "Bitwise operators are not supported." + suggest));
        toldBitwise_++;
      }
      break;
    case TokenApostrophe:
      // Told on the first and the third, then never again.
      if (toldApostrophe_ < 3) {
        if (toldApostrophe_ % 2 == 0) {
          diags.Append(invalidTokenDiag(tok, "Invalid character",
                                        "Single quotes are not valid. Use double quotes (\") to enclose strings."));
        }
        toldApostrophe_++;
      }
      break;
    case TokenBacktick:
      if (toldBacktick_ < 3) {
        // Counts 0 and 2 report, count 1 stays silent, and at 3 the tally stops. Backticks and
        // apostrophes are counted apart.
        if (toldBacktick_ % 2 == 0) {
          diags.Append(invalidTokenDiag(tok, "Invalid character",
                                        "The \"`\" character is not valid. To create a multi-line string, use the "
                                        "\"heredoc\" syntax, like \"<<EOT\"."));
        }
        toldBacktick_++;
      }
      break;
    case TokenSemicolon:
      if (!toldSemicolon_) {
        diags.Append(invalidTokenDiag(tok, "Invalid character",
                                      "The \";\" character is not valid. Use newlines to separate arguments and "
                                      "blocks, and commas to separate items in collection values."));
        toldSemicolon_ = true;
      }
      break;
    case TokenQuotedNewline:
      // Not limited: each such newline is reported.
      diags.Append(invalidTokenDiag(
          tok, "Invalid multi-line string",
          "Quoted strings may not be split over multiple lines. To produce a multi-line string, either use the \\n "
          "escape to represent a newline character or use the \"heredoc\" multi-line template syntax."));
      break;
    case TokenInvalid:
      // The UTF-8 bytes of the left and right curly double quotes.
      if (tok.Bytes == "\xE2\x80\x9C" || tok.Bytes == "\xE2\x80\x9D") {
        diags.Append(invalidTokenDiag(
            tok, "Invalid character",
            "\"Curly quotes\" are not valid here. These can sometimes be inadvertently introduced when sharing code "
            "via documents or discussion forums. It might help to replace the character with a \"straight quote\"."));
      } else {
        diags.Append(invalidTokenDiag(tok, "Invalid character", "This character is not used within the language."));
      }
      break;
    case TokenBadUTF8:
      // Told once per checker, since one wrong encoding tends to yield many bad tokens.
      if (!toldBadUTF8_) {
        diags.Append(invalidTokenDiag(
            tok, "Invalid character encoding",
            "All input files must be UTF-8 encoded. Ensure that UTF-8 encoding is selected in your editor."));
        toldBadUTF8_ = true;
      }
      break;
    default:
      break;
  }
}

}  // namespace ozmsyntax
