/*
 * Checks the lexer and the parser entry points by running them on short source strings and
 * comparing the outcome as text or as counts. Trees go through `shape`, diagnostics through
 * `summaries` and tokens through `describe`, so an expected value is mostly a readable string in a
 * table. The table tests loop over their cases and stream the source into the failure message.
 * Further tests cover nesting limits, the order and number of diagnostics, byte offsets, node
 * lifetime, extreme numbers and the tokens handed to a sink.
 */
#include "libs/ozm/v2/ozmsyntax/parser.h"

#include <gtest/gtest.h>

#include "libs/ozm/v2/ozmsyntax/structure.h"

namespace ozmsyntax {
namespace {

// Line and column count from one and the byte offset from zero, so positions expected below can be
// counted off directly in the source strings.
const ozm::Pos kStart{1, 1, 0};

// A compact form of an expression tree, enough to tell its shape.
std::string shape(const Expression* e) {
  // A missing child becomes visible text instead of a crash, and the casts below can rely on a
  // non-null pointer.
  if (!e) return "nil";
  if (auto* l = dynamic_cast<const LiteralValueExpr*>(e)) {
    const dynval::Value& v = l->Val;
    // Unknown must be asked first, before null and before the type. It is also what the tables
    // expect where no usable value came out, as for "1.2.3" or the empty source.
    if (!v.IsKnown()) return "?";
    if (v.IsNull()) return "null";
    if (v.Type() == dynval::String) return "\"" + v.AsString() + "\"";
    if (v.Type() == dynval::Number) return v.AsBigFloat().Text();
    // Whatever is neither string nor number is taken for a boolean here, so a literal of another
    // type must get its own branch above.
    return v.True() ? "true" : "false";
  }
  if (auto* s = dynamic_cast<const ScopeTraversalExpr*>(e)) {
    std::string out;
    // Index steps print without their key, so `a[0]` and `a["k"]` both give "a[]". Root and
    // attribute steps keep their names.
    for (const auto& step : s->Traversal) {
      if (auto* r = dynamic_cast<const ozm::TraverseRoot*>(step.get())) out += r->Name;
      if (auto* a = dynamic_cast<const ozm::TraverseAttr*>(step.get())) out += "." + a->Name;
      if (dynamic_cast<const ozm::TraverseIndex*>(step.get())) out += "[]";
    }
    return out;
  }
  if (auto* r = dynamic_cast<const RelativeTraversalExpr*>(e)) {
    // Only the number of steps is told, not their names: `a[i].b` gives "rel(index(a),1)".
    return "rel(" + shape(r->Source.get()) + "," + std::to_string(r->Traversal.size()) + ")";
  }
  // The operator itself is left out, so these strings prove grouping but not which operator was
  // read: `1 + 2 * 3` gives "(1 op (2 op 3))".
  if (auto* b = dynamic_cast<const BinaryOpExpr*>(e)) return "(" + shape(b->LHS.get()) + " op " + shape(b->RHS.get()) + ")";
  if (auto* u = dynamic_cast<const UnaryOpExpr*>(e)) return "u(" + shape(u->Val.get()) + ")";
  if (auto* c = dynamic_cast<const ConditionalExpr*>(e)) {
    return "(" + shape(c->Condition.get()) + " ? " + shape(c->TrueResult.get()) + " : " + shape(c->FalseResult.get()) +
           ")";
  }
  if (auto* p = dynamic_cast<const ParenthesesExpr*>(e)) return "paren(" + shape(p->Inner.get()) + ")";
  if (auto* t = dynamic_cast<const TemplateExpr*>(e)) {
    std::string out = "tmpl(";
    for (size_t i = 0; i < t->Parts.size(); i++) out += (i ? "," : "") + shape(t->Parts[i].get());
    return out + ")";
  }
  if (auto* w = dynamic_cast<const TemplateWrapExpr*>(e)) return "wrap(" + shape(w->Wrapped.get()) + ")";
  if (auto* j = dynamic_cast<const TemplateJoinExpr*>(e)) return "join(" + shape(j->Tuple.get()) + ")";
  if (auto* f = dynamic_cast<const ForExpr*>(e)) {
    // The key variable stays empty when the source names one variable only, which gives
    // "for(,x,x)". The collection, and the key expression of an object form, do not appear.
    return "for(" + f->KeyVar + "," + f->ValVar + "," + shape(f->ValExpr.get()) + ")";
  }
  if (auto* f = dynamic_cast<const FunctionCallExpr*>(e)) {
    return "call(" + f->Name + "," + std::to_string(f->Args.size()) + (f->ExpandFinal ? ",..." : "") + ")";
  }
  if (auto* s = dynamic_cast<const SplatExpr*>(e)) return "splat(" + shape(s->Source.get()) + "," + shape(s->Each.get()) + ")";
  // Stands for the element a splat is working on: `a.*.b.c` becomes "splat(a,rel(item,2))", two
  // steps taken from each element.
  if (dynamic_cast<const AnonSymbolExpr*>(e)) return "item";
  if (auto* t = dynamic_cast<const TupleConsExpr*>(e)) return "tuple(" + std::to_string(t->Exprs.size()) + ")";
  if (auto* o = dynamic_cast<const ObjectConsExpr*>(e)) return "object(" + std::to_string(o->Items.size()) + ")";
  // The key expression is dropped, so a test that cares about it has to look at the node itself.
  if (auto* i = dynamic_cast<const IndexExpr*>(e)) return "index(" + shape(i->Collection.get()) + ")";
  if (dynamic_cast<const ExprSyntaxError*>(e)) return "error";
  // A node kind without a branch above shows up by name, so a mismatch in a test still says what
  // was found.
  return e->KindName();
}

// Joins the summaries in the order they were reported. No diagnostics give an empty string, which
// is why tables write "" for a clean parse.
std::string summaries(const ozm::Diagnostics& diags) {
  std::string out;
  for (const auto& d : diags) out += (out.empty() ? "" : " | ") + d.Summary;
  return out;
}

TEST(LexTest, InvalidTokenDiagnostics) {
  struct Case {
    std::string src;
    // The number of diagnostics, which can be smaller than the number of offending characters
    // because repeats are held back.
    size_t want;
    std::string detail;  // of the first diagnostic
  };
  // Five bitwise operators yield four reports whether they are alike or mixed, so the limit is
  // shared between them. Of quotes, every second one is reported up to two: four and five
  // apostrophes both give 2. Two semicolons, or two malformed bytes, give a single report.
  const Case cases[] = {
      {"& & & & &", 4, "Bitwise operators are not supported. Did you mean boolean AND (\"&&\")?"},
      {"^ & | ~ &", 4, "Bitwise operators are not supported."},
      {"''''", 2, "Single quotes are not valid. Use double quotes (\") to enclose strings."},
      {"'''''", 2, ""},
      {"````", 2, ""},
      {"'`'`", 2, ""},
      {";;", 1, ""},
      {"\xFF\xFE", 1, "All input files must be UTF-8 encoded. Ensure that UTF-8 encoding is selected in your editor."},
      {"\xE0\xA1\xA0", 1, "This character is not used within the language."},
      {"\xE2\x80\x9C", 1,
       "\"Curly quotes\" are not valid here. These can sometimes be inadvertently introduced when sharing code via "
       "documents or discussion forums. It might help to replace the character with a \"straight quote\"."},
      {"\xE2\x80\x99", 1, "This character is not used within the language."},
      {"\"a\nb\"", 1, ""},
  };
  for (const Case& c : cases) {
    auto [toks, diags] = LexConfig(c.src, "a.ozm", kStart);
    EXPECT_EQ(diags.size(), c.want) << c.src;
    // An empty detail means it is not compared. The second condition matters because the count
    // above is only an EXPECT, so the loop can get here with an empty list.
    if (!c.detail.empty() && !diags.empty()) {
      EXPECT_EQ(diags[0].Detail, c.detail) << c.src;
    }
  }
  // The counters: the first and the third apostrophe are told.
  auto [toks, diags] = LexConfig("''''", "a.ozm", kStart);
  // Must be fatal, as the next line reads the second element.
  ASSERT_EQ(diags.size(), 2u);
  // Column 3 is the third apostrophe, which shows that the second one was passed over.
  EXPECT_EQ(diags[1].Subject->Start.Column, 3);
}

TEST(LexTest, TokenTypeNames) {
  EXPECT_EQ(String(TokenIdent), "TokenIdent");
  EXPECT_EQ(DebugString(TokenIdent), "ozmsyntax.TokenIdent");
  // Values that have no name fall back to the number in decimal, with its sign.
  EXPECT_EQ(String(static_cast<TokenType>(12345)), "TokenType(12345)");
  EXPECT_EQ(String(static_cast<TokenType>(-1)), "TokenType(-1)");
}

TEST(ParseExpressionTest, Shapes) {
  struct Case {
    std::string src;
    std::string shape;
    // Only the beginning of the joined summaries, so follow-up errors need not be listed. An empty
    // string is stricter and demands that there are none.
    std::string diags;
  };
  // When a right operand fails, the left one is kept: `(a + b * c *)` leaves "a". An attribute
  // splat ends before `[0]`, while a full splat takes it in. For `<<-`, the smallest indentation
  // is removed from the lines: 4 and 6 blanks leave 0 and 2. A tab counts as one, so a tab and 4
  // blanks leave 0 and 3. Empty lines and the closing marker do not lower the minimum, and a line
  // that begins with an interpolation makes it zero.
  const Case cases[] = {
      {"a ? b : c ? d : e", "(a ? b : (c ? d : e))", ""},
      {"a ? b ? c : d : e", "(a ? (b ? c : d) : e)", ""},
      {"1 + 2 * 3", "(1 op (2 op 3))", ""},
      {"a - b - c", "((a op b) op c)", ""},
      {"a || b && c", "(a op (b op c))", ""},
      {"a * b + c * d", "((a op b) op (c op d))", ""},
      {"a + b * c + d", "((a op (b op c)) op d)", ""},
      {"a == b || c < d + 1 && e", "((a op b) op ((c op (d op 1)) op e))", ""},
      {"(a * b + c *)", "(a op b)", "Invalid expression"},
      {"(a + b * c *)", "a", "Invalid expression"},
      {"-a * b", "(u(a) op b)", ""},
      {"!f(x)[0]", "u(rel(call(f,1),1))", ""},
      {"(a +\n b)", "paren((a op b))", ""},
      {"(1 +)", "1", "Invalid expression"},
      {"(a b)", "paren(a)", "Unbalanced parentheses"},
      {"True", "True", ""},
      {"null(1)", "call(null,1)", ""},
      {"ns::f(1)", "call(ns::f,1)", ""},
      {"ns::(1)", "error", "Missing function name"},
      {"f(a, b,)", "call(f,2)", ""},
      {"f(a...)", "call(f,1,...)", ""},
      {"f(a..., b)", "call(f,1,...)", "Missing closing parenthesis"},
      {"f(a b)", "call(f,1)", "Missing argument separator"},
      {"f(a", "call(f,1)", "Unterminated function call"},
      {"1.2.3", "?", "Invalid number literal"},
      {"1e3", "1000", ""},
      {"1.e5", "100000", ""},
      {"1e999999999", "?", "Invalid number literal"},
      {"", "?", "Missing expression"},
      {"]", "?", "Invalid expression"},
      {"1 2", "1", "Extra characters after expression"},
      {"1\n", "1", ""},
      {"a.b[0].c", "a.b[].c", ""},
      {"a[\"k\"]", "a[]", ""},
      {"a[i].b", "rel(index(a),1)", ""},
      {"a.0.1", "a[]", "Invalid legacy index syntax"},
      {"a.*.b.c", "splat(a,rel(item,2))", ""},
      {"a.*.b[0]", "rel(splat(a,rel(item,1)),1)", ""},
      {"a[*].b[0]", "splat(a,rel(item,2))", ""},
      {"a.*.b.*", "a", "Nested splat expression not allowed"},
      {"a..b", "rel(error,1)", "Invalid attribute name"},
      {"a[*x]", "splat(a,item)", "Missing close bracket on splat index"},
      {"[1 2]", "tuple(1)", "Missing item separator"},
      {"[1, 2", "tuple(2)", "Unterminated tuple constructor expression"},
      {"[1,, 2]", "tuple(2)", "Invalid expression"},
      {"{a = 1, b: 2,\n}", "object(2)", ""},
      {"{a = 1 b = 2}", "object(1)", "Missing attribute separator"},
      {"{a b}", "object(0)", "Missing key/value separator"},
      {"{k = a.+}", "object(1)", "Invalid attribute name"},
      {"{k = 1 +}", "object(0)", "Invalid expression"},
      {"[for x in xs : x]", "for(,x,x)", ""},
      {"{\nfor k, v in m : k => v}", "for(k,v,v)", ""},
      {"{for v in m : v}", "for(,v,v)", "Invalid 'for' expression"},
      {"\"\"", "tmpl(\"\")", ""},
      {"\"${a}\"", "wrap(a)", ""},
      {"\"${a} \"", "tmpl(a,\" \")", ""},
      {"\"  ${~a}\"", "tmpl(\"\",a)", ""},
      {"\"x ${~a~} y\"", "tmpl(\"x\",a,\"y\")", ""},
      {"\"${a~}\\n  t\"", "tmpl(a,\"t\")", ""},
      {"\"${a~}${~b}\"", "tmpl(a,b)", ""},
      {"\"%{if c}t%{endif}\"", "tmpl((c ? tmpl(\"t\") : tmpl(\"\")))", ""},
      {"\"%{for x in xs}${x}%{endfor}\"", "tmpl(join(for(,x,tmpl(x))))", ""},
      {"\"a\nb\"", "tmpl(\"a\")", "Invalid multi-line string | Unterminated template string"},
      {"<<EOT\n${a}\nEOT\n", "tmpl(a,\"\n\")", ""},
      {"<<-EOT\n    a\n      b\n\n  EOT\n", "tmpl(\"a\n  b\n\n\")", ""},
      {"<<-EOT\n\ta\n    b\nEOT\n", "tmpl(\"a\n   b\n\")", ""},
      {"<<-EOT\n  a\n      \n  b\nEOT\n", "tmpl(\"a\n      \nb\n\")", ""},
      {"<<-EOT\n  a\n${x}\nEOT\n", "tmpl(\"  a\n\",x,\"\n\")", ""},
      // Text split at each lone "$" or "%" joins up again.
      {"\"a$$b%c$ ${~x}\"", "tmpl(\"a$$b%c$\",x)", ""},
      {"<<-EOT\n    $$a\n      $b\n    EOT\n", "tmpl(\"$$a\n  $b\n\")", ""},
      {"<<-EOT\n  $\n    $\nEOT\n", "tmpl(\"$\n  $\n\")", ""},
  };
  for (const Case& c : cases) {
    auto [expr, diags] = ParseExpression(c.src, "a.ozm", kStart);
    // The tree is compared for failing sources too, since the partial tree is part of what the
    // parser promises its callers.
    EXPECT_EQ(shape(expr.get()), c.shape) << c.src;
    std::string got = summaries(diags);
    // Cuts the result to the expected length before comparing, so the full error text is streamed
    // to show what the cut hid.
    EXPECT_EQ(got.substr(0, c.diags.size()), c.diags) << c.src << ": " << diags.Error();
    // The comparison above always holds for an empty expectation, because it compares two empty
    // strings. Without this check a surprising diagnostic would go unnoticed.
    if (c.diags.empty()) {
      EXPECT_TRUE(diags.empty()) << c.src << ": " << diags.Error();
    }
  }
}

TEST(ParseExpressionTest, Ranges) {
  auto [paren, d1] = ParseExpression("(a +\n b)", "a.ozm", kStart);
  // The end is exclusive: the second line is " b)", whose closing parenthesis is in column 3, so
  // the range ends at column 4.
  EXPECT_EQ(paren->Range().String(), "a.ozm:1,1-2,4");
  auto [call, d2] = ParseExpression("ns::f(1)", "a.ozm", kStart);
  // The name range covers the namespace as well: "ns::f" fills columns 1 to 5.
  EXPECT_EQ(dynamic_cast<const FunctionCallExpr*>(call.get())->NameRange.String(), "a.ozm:1,1-6");
  auto [tmpl, d3] = ParseExpression("\"\"", "a.ozm", kStart);
  // An empty string still has one part, a literal of no width. The source is two characters long,
  // so column 3 lies just behind the closing quote. The pointer is borrowed and good only while
  // `tmpl` lives.
  const auto* lit = dynamic_cast<const TemplateExpr*>(tmpl.get())->Parts[0].get();
  EXPECT_EQ(lit->Range().String(), "a.ozm:1,3-3");
  auto [unterm, d4] = ParseExpression("f(a", "a.ozm", kStart);
  ASSERT_FALSE(d4.empty());
  // The error points at the name and the opening parenthesis, "f(", and not at the end of the
  // input where the closing one was missed.
  EXPECT_EQ(d4[0].Subject->String(), "a.ozm:1,1-3");
}

TEST(ParseTemplateTest, Directives) {
  struct Case {
    std::string src;
    std::string diags;
    std::string detail;  // of the first diagnostic
  };
  // "%{if a}" is seven characters, hence 1,1-8 in the messages. A second else is reported, and so
  // is the endif after it. Keyword suggestions ignore case, so "IF" leads to "if", while "forever"
  // is too far from any keyword to get one. An endif does not close a for.
  const Case cases[] = {
      {"%{if a}x%{else}y%{else}z%{endif}", "Unexpected else directive | Unexpected endif directive",
       "Already in the else clause for the if started at a.ozm:1,1-8."},
      {"%{fi}", "Invalid template control keyword", "\"fi\" is not a valid template control keyword. Did you mean \"if\"?"},
      {"%{IF a}", "Invalid template control keyword", "\"IF\" is not a valid template control keyword. Did you mean \"if\"?"},
      {"%{end}", "Invalid template control keyword", "\"end\" is not a valid template control keyword. Did you mean \"endif\"?"},
      {"%{forever}", "Invalid template control keyword", "\"forever\" is not a valid template control keyword."},
      {"%{if a}x", "Unexpected end of template", "The if directive at a.ozm:1,1-8 is missing its corresponding endif directive."},
      {"%{for x in y}x%{endif}", "Unexpected endif directive", ""},
      {"%{endfor}", "Unexpected endfor directive", "The control directives within this template are unbalanced."},
      {"${a b}", "Extra characters after interpolation expression", ""},
      {"${a", "Unclosed template interpolation sequence", ""},
      {"%{for 1 in y}%{endfor}", "Invalid 'for' directive", "For directive requires variable name after 'for'."},
  };
  for (const Case& c : cases) {
    auto [expr, diags] = ParseTemplate(c.src, "a.ozm", kStart);
    // Even a template that fails to parse has to come back as a tree, so callers need no null
    // check.
    ASSERT_NE(expr, nullptr);
    EXPECT_EQ(summaries(diags).substr(0, c.diags.size()), c.diags) << c.src;
    if (!c.detail.empty() && !diags.empty()) {
      EXPECT_EQ(diags[0].Detail, c.detail) << c.src;
    }
  }
}

TEST(ParseConfigTest, Bodies) {
  struct Case {
    std::string src;
    // Counts for the outermost body only; what nested blocks contain is not included.
    size_t attrs, blocks;
    std::string diags;
  };
  // The counts show how far recovery reaches. After a bad expression the next line is still read,
  // so `a = x ? y` followed by `b = 2` gives two attributes. After a quoted argument name, or a
  // brace on the line below its block header, what follows is given up. A redefinition leaves one
  // attribute.
  const Case cases[] = {
      {"", 0, 0, ""},
      {"a = 1, b = 2\n", 1, 0, "Unexpected comma after argument"},
      {"a = 1 # note\nb = 2\n", 2, 0, ""},
      {"a = 1\na = 2\n", 1, 0, "Attribute redefined"},
      {"b \"x\"\n{\n}\nc = 1\n", 0, 1, "Invalid block definition"},
      {"b\n{\n}\n", 0, 0, "Argument or block definition required"},
      {"\"a\" = 1\nb = 2\n", 0, 0, "Invalid argument name"},
      {"b x \"y\" {}\n", 0, 1, ""},
      {"b { a = 1 }\n", 0, 1, ""},
      {"b { a = 1, c = 2 }\n", 0, 1, "Invalid single-argument block definition"},
      {"b { c {} }\n", 0, 1, "Argument definition required"},
      {"b { a = 1\n}\n", 0, 1, "Invalid single-argument block definition"},
      {"b {\n} x\n", 0, 1, "Missing newline after block definition"},
      {"b {\n", 0, 1, "Unclosed configuration block"},
      {"b \"${x}\" {\n}\n", 0, 1, "Invalid string literal"},
      {"a = 1 +\n", 1, 0, "Invalid expression"},
      {"a = x ? y\nb = 2\n", 2, 0, "Missing false expression in conditional"},
      {"a = (x y) z\nb = 2\n", 2, 0, "Unbalanced parentheses"},
      {"a = <<EOT\nx\nEOT\nb = 2\n", 2, 0, ""},
  };
  for (const Case& c : cases) {
    auto [file, diags] = ParseConfig(c.src, "a.ozm", kStart);
    // The file holds its body through a more general type. The cast shares ownership and gives
    // null for another kind of body, which the next line catches before it is used.
    auto body = std::dynamic_pointer_cast<const Body>(file->Body);
    ASSERT_NE(body, nullptr) << c.src;
    EXPECT_EQ(body->Attributes.size(), c.attrs) << c.src;
    EXPECT_EQ(body->Blocks.size(), c.blocks) << c.src;
    // Compared whole, unlike in the expression tables, so an extra follow-up error fails the case.
    EXPECT_EQ(summaries(diags), c.diags) << c.src << ": " << diags.Error();
  }
}

TEST(ParseConfigTest, RedefinedAttributeNamesTheFirst) {
  auto [file, diags] = ParseConfig("a = 1\n  a = 2\n", "a.ozm", kStart);
  // Fatal, because both checks below read the first element.
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Detail, "The argument \"a\" was already set at a.ozm:1,1-2. Each argument may be set only once.");
  // The indentation puts the second `a` in column 3. The error is placed there, while its text
  // names the first definition at 1,1-2.
  EXPECT_EQ(diags[0].Subject->String(), "a.ozm:2,3-4");
}

TEST(ParseConfigTest, LabelWithInterpolationKeepsPartialText) {
  auto [file, diags] = ParseConfig("b \"a${x}c\" {\n}\n", "a.ozm", kStart);
  auto body = std::dynamic_pointer_cast<const Body>(file->Body);
  ASSERT_EQ(body->Blocks.size(), 1u);
  // The interpolation is replaced by a fixed "${ ... }" and the text around it is kept, so the
  // block still has exactly one label to be found by.
  EXPECT_EQ(body->Blocks[0]->Labels, std::vector<std::string>{"a${ ... }c"});
  ASSERT_FALSE(diags.empty());
  EXPECT_EQ(diags[0].Detail,
            "Template sequences are not allowed in this string. To include a literal \"$\", double it (as \"$$\") to "
            "escape it.");
}

TEST(ParseConfigTest, EmptyFileRanges) {
  // Begins away from the usual start, so a range that was filled with defaults instead of the
  // given position would show.
  auto [file, diags] = ParseConfig("", "a.ozm", ozm::Pos{3, 4, 10});
  auto body = std::dynamic_pointer_cast<const Body>(file->Body);
  // The extra parentheses keep the macro from splitting its arguments at the commas inside the
  // braces.
  EXPECT_EQ(body->SrcRange.Start, (ozm::Pos{3, 4, 10}));
  EXPECT_EQ(body->SrcRange.End, (ozm::Pos{3, 4, 10}));
  EXPECT_EQ(body->EndRange.Start, (ozm::Pos{3, 4, 10}));
}

TEST(ParseTraversalAbsTest, Steps) {
  struct Case {
    std::string src;
    // Steps that were kept, the root included. On an error this is what had been read by then.
    size_t steps;
    std::string diags;
    std::string detail;
  };
  // A newline between steps is allowed. A dot followed by a number, and both splat forms, end the
  // traversal with the root alone. A malformed or unclosed index still adds its step: `a[1..2]`
  // and `a[1` both give 2.
  const Case cases[] = {
      {"a", 1, "", ""},
      {"", 0, "Variable name required", ""},
      {"a\n.b", 2, "", ""},
      {"a.0", 1, "Attribute name required", "Dot must be followed by attribute name."},
      {"a[\"k\"][1]", 3, "", ""},
      {"a[1..2]", 2, "Invalid number literal", ""},
      {"a[1", 2, "Unclosed index brackets", ""},
      {"a[*]", 1, "Attribute name required", "Splat expressions ([*]) may not be used here."},
      {"a.*", 1, "Attribute name required", "Splat expressions (.*) may not be used here."},
      {"a b", 1, "Invalid character", "Expected an attribute access or an index operator."},
      {"1", 0, "Variable name required", ""},
  };
  for (const Case& c : cases) {
    auto [trav, diags] = ParseTraversalAbs(c.src, "a.ozm", kStart);
    EXPECT_EQ(trav.size(), c.steps) << c.src;
    EXPECT_EQ(summaries(diags), c.diags) << c.src;
    if (!c.detail.empty() && !diags.empty()) {
      EXPECT_EQ(diags[0].Detail, c.detail) << c.src;
    }
  }
}

// Deep nesting is reported instead of exhausting the stack.
TEST(NestingTest, DeepInputIsReported) {
  // Has to stay well above the parser's nesting limit, or the cases below would parse without the
  // error they wait for.
  const size_t n = 100000;
  struct Case {
    std::string src;
    // Picks the entry point, because "%{if a}" opens a directive only in template text and not in
    // an expression.
    bool tmpl;
  };
  const Case cases[] = {
      {std::string(n, '('), false},
      {std::string(n, '['), false},
      {std::string(n, '!') + "a", false},
      {[&] {
         // The repeated unit has several characters, so the fill constructor used above cannot
         // build it. Each round opens a string and an interpolation inside the one before.
         std::string s;
         for (size_t i = 0; i < n; i++) s += "\"${";
         return s;
       }(),
       false},
      {[&] {
         std::string s;
         for (size_t i = 0; i < n; i++) s += "%{if a}";
         return s;
       }(),
       true},
      {[&] {
         // No bracket contains another here, yet a chain of splats has to count as nesting too.
         std::string s = "a";
         for (size_t i = 0; i < n; i++) s += "[*]";
         return s;
       }(),
       false},
  };
  for (const Case& c : cases) {
    auto [expr, diags] = c.tmpl ? ParseTemplate(c.src, "a.ozm", kStart) : ParseExpression(c.src, "a.ozm", kStart);
    ASSERT_NE(expr, nullptr);
    // Searched for and not compared, since the unclosed input may bring other errors along. The
    // message shows ten characters because the source has at least a hundred thousand.
    EXPECT_NE(summaries(diags).find("Too deeply nested"), std::string::npos) << c.src.substr(0, 10);
  }
  // Blocks nest without any expression being involved, so the limit has to hold for bodies as
  // well.
  std::string blocks;
  for (size_t i = 0; i < n; i++) blocks += "b {\n";
  auto [file, diags] = ParseConfig(blocks, "a.ozm", kStart);
  EXPECT_NE(summaries(diags).find("Too deeply nested"), std::string::npos);

  // Just under the limit still parses.
  std::string ok = std::string(kMaxNestingDepth - 1, '(') + "1" + std::string(kMaxNestingDepth - 1, ')');
  auto [okExpr, okDiags] = ParseExpression(ok, "a.ozm", kStart);
  EXPECT_TRUE(okDiags.empty()) << okDiags.Error();
}

// Input nesting deeper than the calling thread is trusted with is parsed
// again from the start on a larger stack: the result must be that of one
// parse, with each invalid character reported once, whatever the depth.
TEST(NestingTest, DepthAroundTheStackSwitchParsesOnce) {
  // Three is the smallest depth allowed here: the block, the expression and the interpolation take
  // one level each, which leaves no parentheses. A smaller value would make `parens` negative. A
  // depth of 64 gives 61 parentheses.
  for (int depth : {3, 63, 64, 65, 66, 200, kMaxNestingDepth}) {
    // `depth` levels in all: the block, the attribute's expression, the
    // parentheses and the interpolation.
    const int parens = depth - 3;
    // One invalid character stands before the deep part and one after it. If the restart kept the
    // diagnostics of the first attempt, the earlier one would be listed twice.
    std::string src = "a = 1 & 2\nb {\n  x = " + std::string(parens, '(') + "\"${1}\"" + std::string(parens, ')') +
                      "\n}\nc = 3 ; 4\n";
    auto [file, diags] = ParseConfig(src, "a.ozm", kStart);
    EXPECT_EQ(summaries(diags), "Unsupported operator | Invalid character | Missing newline after argument") << depth;
    ASSERT_NE(file, nullptr);
    auto body = std::dynamic_pointer_cast<const Body>(file->Body);
    ASSERT_NE(body, nullptr);
    // `a` and `c`; the deep attribute `x` belongs to the block `b` and is not counted here.
    EXPECT_EQ(body->Attributes.size(), 2u) << depth;
    EXPECT_EQ(body->Blocks.size(), 1u) << depth;
  }
  // Past the switch, the nesting error is still reported once.
  std::string deep = std::string(2 * kMaxNestingDepth, '[') + " ; ";
  // The semicolon follows twice as many brackets as the limit allows, so the parse gives up long
  // before it. It must be reported all the same, and ahead of the nesting error.
  auto [expr, diags] = ParseExpression(deep, "a.ozm", kStart);
  EXPECT_EQ(summaries(diags), "Invalid character | Too deeply nested");
}

// Parsing reads tokens while they are scanned; invalid characters must still
// be reported for the whole input, first and in input order, even past the
// point where the parse stopped reading.
TEST(ParseTest, InvalidCharactersOfTheWholeInputComeFirst) {
  {
    auto [expr, diags] = ParseExpression("a b & c ; d", "a.ozm", kStart);
    EXPECT_EQ(summaries(diags), "Unsupported operator | Invalid character | Extra characters after expression");
    ASSERT_EQ(diags.size(), 3u);
    // In "a b & c ; d" the ampersand is at byte 4 and the semicolon at byte 8. The parse itself
    // already stops at `b`, before either of them.
    EXPECT_EQ(diags[0].Subject->Start.Byte, 4);
    EXPECT_EQ(diags[1].Subject->Start.Byte, 8);
  }
  {
    std::string src = "x = " + std::string(kMaxNestingDepth + 5, '(') + "\n;\nb = 'x'\n";
    auto [file, diags] = ParseConfig(src, "a.ozm", kStart);
    std::string got = summaries(diags);
    // The semicolon gives the first report and the opening apostrophe the second; the closing
    // apostrophe is held back. Both lie behind the parentheses that stopped the parse.
    EXPECT_EQ(got, "Invalid character | Invalid character | Too deeply nested");
    ASSERT_EQ(diags.size(), 3u);
    EXPECT_EQ(diags[0].Subject->Start.Line, 2);
    EXPECT_EQ(diags[1].Subject->Start.Line, 3);
  }
}

TEST(ParseConfigTest, DiagnosticsStopAfterTooManyErrors) {
  // Every NUL byte is an invalid character of its own.
  auto [file, diags] = ParseConfig(std::string(100000, '\0'), "a.ozm", kStart);
  // One more than the limit: the last entry is not an error of the input but the notice that
  // reporting has stopped.
  ASSERT_EQ(diags.size(), ozm::Diagnostics::kMaxDiagnostics + 1);
  EXPECT_EQ(diags[0].Summary, "Invalid character");
  EXPECT_EQ(diags[ozm::Diagnostics::kMaxDiagnostics].Summary, "Too many errors");
}

// Equal literals of one parse share one value; their ranges stay their own.
TEST(ParseConfigTest, RepeatedLiteralsKeepTheirRanges) {
  // Byte offsets used below: the text of the first string is at 5, that of the second at 13, and
  // "1e1" begins at 27.
  auto [file, diags] = ParseConfig("a = \"x\"\nb = \"x\"\nc = 10\nd = 1e1\n", "a.ozm", kStart);
  ASSERT_TRUE(diags.empty()) << diags.Error();
  auto body = std::dynamic_pointer_cast<const Body>(file->Body);
  for (auto [name, start] : {std::pair{"a", 5}, std::pair{"b", 13}}) {
    auto t = std::dynamic_pointer_cast<const TemplateExpr>(body->Attributes.at(name)->Expr);
    // Checks the pointer and the number of parts together, so that the element read next is known
    // to exist.
    ASSERT_TRUE(t && t->Parts.size() == 1) << name;
    auto lit = std::dynamic_pointer_cast<const LiteralValueExpr>(t->Parts[0]);
    ASSERT_TRUE(lit) << name;
    EXPECT_EQ(lit->Val.AsString(), "x");
    EXPECT_EQ(lit->SrcRange.Start.Byte, start) << name;
  }
  auto c = std::dynamic_pointer_cast<const LiteralValueExpr>(body->Attributes.at("c")->Expr);
  auto d = std::dynamic_pointer_cast<const LiteralValueExpr>(body->Attributes.at("d")->Expr);
  ASSERT_TRUE(c && d);
  // Different texts of one number are separate literals with equal values.
  EXPECT_EQ(c->Val.AsBigFloat().Text(), "10");
  EXPECT_EQ(d->Val.AsBigFloat().Text(), "10");
  EXPECT_EQ(d->SrcRange.Start.Byte, 27);
}

// Nodes share one region per parse; a node kept after its file is dropped
// must still be whole.
TEST(ParseConfigTest, NodesOutliveTheirFile) {
  // Declared outside the inner scope so that they alone keep their nodes alive once the file and
  // the body are gone.
  ExprPtr expr;
  std::shared_ptr<const Body> inner;
  {
    auto [file, diags] = ParseConfig("a = [\"x\", 1 + 2]\nb {\n  c = \"y-${z}\"\n}\n", "a.ozm", kStart);
    ASSERT_TRUE(diags.empty()) << diags.Error();
    auto body = std::dynamic_pointer_cast<const Body>(file->Body);
    expr = body->Attributes.at("a")->Expr;
    inner = body->Blocks[0]->Body;
  }
  // Can be evaluated without a context because the tuple holds nothing but literals and a sum of
  // literals.
  auto [v, diags] = expr->Value(nullptr);
  ASSERT_TRUE(diags.empty()) << diags.Error();
  EXPECT_EQ(v.LengthInt(), 2);
  // Walks the kept block body as well, down to its names and strings, which would show memory that
  // went away with the file.
  EXPECT_EQ(shape(inner->Attributes.at("c")->Expr.get()), "tmpl(\"y-\",z)");
}

TEST(ParseConfigTest, TokenOffsetsMatchTree) {
  // The source is written as two literals because `a` is a hex digit and would otherwise be read
  // as part of the last escape.
  const std::string src = "\xEF\xBB\xBF" "a = \"x${y}\"\nb {\n  c = [1, 2]\n}\n";
  auto [file, diags] = ParseConfig(src, "a.ozm", kStart);
  ASSERT_TRUE(diags.empty()) << diags.Error();
  auto body = std::dynamic_pointer_cast<const Body>(file->Body);
  auto [toks, lexDiags] = LexConfig(src, "a.ozm", kStart);
  // Lexer and parser must agree on offsets, and both count the three bytes of the byte order mark,
  // so the first name starts at 3.
  EXPECT_EQ(toks[0].Range.Start.Byte, body->Attributes.at("a")->NameRange.Start.Byte);
  EXPECT_EQ(body->Attributes.at("a")->NameRange.Start.Byte, 3);
  // Counted with the mark: the first line takes bytes 3 to 14, its newline included, so `b` is at
  // 15.
  EXPECT_EQ(body->Blocks[0]->TypeRange.Start.Byte, 15);
}

}  // namespace
}  // namespace ozmsyntax

namespace ozmsyntax {
namespace {

// Literals whose value lies far outside the number range are reported
// without working through their magnitude; long digit strings still read.
TEST(NumberLiteralTest, ExtremeLiterals) {
  struct Case {
    std::string src;
    bool valid;
  };
  // The value decides, not the length of the text: 200000 zeros after "0.5" change nothing and are
  // accepted, while the same zeros after "1", or between the point and a final 1, put the value
  // out of range. 1e4000 is still inside.
  const Case cases[] = {
      {"1e999999999", false},
      {"1e-999999999", false},
      {"1" + std::string(200000, '0'), false},
      {"0." + std::string(200000, '0') + "1", false},
      {"0.5" + std::string(200000, '0'), true},
      {"1e4000", true},
  };
  for (const Case& c : cases) {
    auto [expr, diags] = ParseExpression(c.src, "a.ozm", kStart);
    // The source is cut to 20 characters because some of these run to 200000 digits.
    EXPECT_EQ(diags.empty(), c.valid) << c.src.substr(0, 20) << ": " << diags.Error();
  }
}

}  // namespace
}  // namespace ozmsyntax

namespace ozmsyntax {
namespace {

// Writes type, text, byte range and start position into one string. The text is copied, so the
// record does not depend on the source that the token's view points into.
std::string describe(const Token& t) {
  return String(t.Type) + " " + std::string(t.Bytes) + " " + std::to_string(t.Range.Start.Byte) + "-" +
         std::to_string(t.Range.End.Byte) + " " + std::to_string(t.Range.Start.Line) + ":" +
         std::to_string(t.Range.Start.Column);
}

// What a parse hands a token sink: LexConfig's tokens, each once, also when
// the parse starts over (input nested deeper than a first attempt goes, and
// input large enough for a thread of its own) and when the input has errors.
TEST(TokenSinkTest, SinkGetsTheLexedTokens) {
  class recorder final : public TokenSink {
   public:
    void Begin() override {
      begins++;
      // A new Begin means the parse starts over, so tokens of the attempt before are dropped.
      // Without this a restarted parse would leave its first tokens in the list twice.
      got.clear();
    }
    void Add(const Token& t) override { got.push_back(describe(t)); }
    int begins = 0;
    std::vector<std::string> got;
  };
  // The reference for the comparison: a separate lexer run over the same source, described in the
  // same way.
  auto lexed = [](const std::string& src) {
    std::vector<std::string> out;
    for (const auto& t : LexConfig(src, "a.ozm", kStart).first) out.push_back(describe(t));
    return out;
  };
  std::string deep = "x = ";
  for (int i = 0; i < 200; i++) deep += "[";
  for (int i = 0; i < 200; i++) deep += "]";
  deep += "\n";
  std::string large;
  while (large.size() < (size_t{1} << 20)) large += "a = \"${b}\" # c\n";
  // The large source assigns the same attribute again and again and "a = = 1" is malformed. That
  // does no harm, because the diagnostics are ignored and only the tokens count.
  const std::string cases[] = {
      "",
      "# only a comment",
      "a = 1 # line\n/* block */ b = <<-EOT\n  x ${y}\n  EOT\nc \"d\" {\n  e = f.g[0]\n}\n",
      "a = = 1\n",
      deep,
      large,
  };
  for (const auto& src : cases) {
    recorder r;
    auto [file, diags] = ParseConfig(src, "a.ozm", kStart, r);
    // At least once, even for the empty source. The exact number is left open, since a parse that
    // starts over calls it again.
    EXPECT_GE(r.begins, 1) << src.substr(0, 30);
    EXPECT_EQ(r.got, lexed(src)) << src.substr(0, 30);
  }
}

}  // namespace
}  // namespace ozmsyntax
