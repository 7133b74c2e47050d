/*
 * Checks the layout at three depths: whole sources through the writer parser, a hand-made token
 * list through format, and single token triples through spaceAfterToken. The golden cases run
 * source text through parsing and formatting, then feed the expected text through the same path to
 * show that it does not change again. The other two tests skip the parser, so a failure there
 * points at the formatter itself.
 */
#include "libs/ozm/v2/ozmwrite/format.h"

#include <gtest/gtest.h>

#include "libs/ozm/v2/ozmwrite/parser.h"

namespace ozmwrite {
namespace {

// Source through the writer parser and the formatter.
std::string fmt(const std::string& src) {
  auto [f, diags] = ParseConfig(src, "t.zn", ozm::Pos{1, 1, 0});
  // The diagnostics become the result, so a golden case that does not parse fails with the reason
  // in its diff.
  if (!f) return "PARSE ERROR: " + diags.Error();
  return f->Bytes();
}

// `want` is also used as input, so a new case needs an expected text that formats to itself.
struct Golden {
  const char* name;
  std::string in, want;
};

TEST(Format, Golden) {
  // In the grapheme case both accented names are two columns wide, although one takes three bytes
  // and the other four, so next to `abc` each gets 3 - 2 + 1 = 2 spaces. The chain cases show that
  // a blank line or a comment line starts a new alignment run.
  const Golden cases[] = {
      {"equals aligned", "a = 1 \n bbb = 2 \n", "a   = 1\nbbb = 2\n"},
      {"comments aligned", "a=1 # one\nbbb = 22 # two\n", "a   = 1  # one\nbbb = 22 # two\n"},
      {"blank line breaks the chain", "a = 1\n\nbbb = 2\n", "a = 1\n\nbbb = 2\n"},
      {"comment line breaks the chain", "a = 1\n# c\nbbb = 2\n", "a = 1\n# c\nbbb = 2\n"},
      {"Graphemes count once", "n\xC3\xA9 = 1\nne\xCC\x81 = 2\nabc = 3\n",
       "n\xC3\xA9  = 1\nne\xCC\x81  = 2\nabc = 3\n"},
      {"nested blocks", "a {\nb {\nc = 1\n}\nd = 2\n}\n", "a {\n  b {\n    c = 1\n  }\n  d = 2\n}\n"},
      {"labels", "resource   \"x\"  y   {\n}\n", "resource \"x\" y {\n}\n"},
      {"multi-line list not aligned", "a = 1\nlong_name = [\n1,\n2,\n]\nb = 2\n",
       "a = 1\nlong_name = [\n  1,\n  2,\n]\nb = 2\n"},
      {"list of objects", "x = [{\na = 1\n}, {\nb = 2\n}]\n", "x = [{\n  a = 1\n  }, {\n  b = 2\n}]\n"},
      {"one-line object", "x = {a=1,b={}}\n", "x = { a = 1, b = {} }\n"},
      {"calls and ellipsis", "x = f( a ,b ... )\ny = ns::f(1)\n", "x = f(a, b...)\ny = ns::f(1)\n"},
      {"minus", "a = -1\nb = x - 1\nc = [ -1, f(-2) ]\nd = !x\n", "a = -1\nb = x - 1\nc = [-1, f(-2)]\nd = !x\n"},
      {"index and attribute access", "a = var . x [ 0 ] . y\n", "a = var.x[0].y\n"},
      {"for expression", "a = [ for x in [1] : x ]\n", "a = [for x in [1] : x]\n"},
      {"templates", "a = \"x ${ b } y\"\n", "a = \"x ${b} y\"\n"},
      {"heredoc keeps its layout", "a = <<-EOT\n    one\n      two ${x}\n  EOT\nbb = 1\n",
       "a  = <<-EOT\n    one\n      two ${x}\n  EOT\nbb = 1\n"},
      {"single-line block", "b {   c = 1   }\n", "b { c = 1 }\n"},
      {"empty block", "b {\n}\n", "b {\n}\n"},
      {"comment line indented", "a {\n# c\nb = 1 # d\n}\n", "a {\n  # c\n  b = 1 # d\n}\n"},
      {"no final newline", "a = 1", "a = 1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(fmt(c.in), c.want) << c.name;
    EXPECT_EQ(fmt(c.want), c.want) << c.name << " (formatting a formatted text)";
  }
}

TEST(Format, TokenListWithoutLineEndIsOneLine) {
  Tokens toks{MakeToken(ozmsyntax::TokenIdent, "a"), MakeToken(ozmsyntax::TokenEqual, "="),
              MakeToken(ozmsyntax::TokenNumberLit, "1"), MakeToken(ozmsyntax::TokenEOF, "")};
  // An odd value that no rule would produce, so the seven spaces at the end of the result prove
  // that the token was left alone.
  toks[3]->SpacesBefore = 7;
  ASSERT_EQ(linesForFormat(toks).size(), 1u);
  format(toks);
  EXPECT_EQ(toks.Bytes(), "a = 1       ");  // the end-of-file token keeps its spaces
}

TEST(Format, SpaceRule) {
  using namespace ozmsyntax;
  // The text matters only where a rule reads it, as for `in`; the other rules go by type alone.
  auto t = [](TokenType type, const char* b = "") { return Token{type, b, 0}; };
  // Several rows come in pairs that differ in one thing: an identifier before `[` gets a space as
  // `in` after another identifier but none as `x`, and a minus gets none after an equals sign but
  // one after an identifier.
  struct Case {
    Token subject, before, after;
    bool want;
  } cases[] = {
      {t(TokenIdent, "x"), t(TokenNil), t(TokenNewline), false},
      {t(TokenIdent, "in"), t(TokenIdent, "x"), t(TokenOBrack), true},
      {t(TokenIdent, "x"), t(TokenNil), t(TokenOBrack), false},
      {t(TokenMinus), t(TokenEqual), t(TokenNumberLit), false},
      {t(TokenMinus), t(TokenIdent), t(TokenNumberLit), true},
      {t(TokenOBrace), t(TokenNil), t(TokenCBrace), false},
      {t(TokenOBrace), t(TokenNil), t(TokenIdent), true},
      {t(TokenCBrace), t(TokenNil), t(TokenTemplateSeqEnd), true},
      {t(TokenTemplateSeqEnd), t(TokenNil), t(TokenTemplateInterp), false},
      {t(TokenOHeredoc), t(TokenNil), t(TokenStringLit), false},
      {t(TokenStringLit), t(TokenNil), t(TokenCHeredoc), false},
  };
  for (const auto& c : cases) {
    // The message names subject and following token but not the one before, so the two minus rows
    // look alike in it.
    EXPECT_EQ(spaceAfterToken(c.subject, c.before, c.after), c.want)
        << String(c.subject.Type) << " " << String(c.after.Type);
  }
}

}  // namespace
}  // namespace ozmwrite
