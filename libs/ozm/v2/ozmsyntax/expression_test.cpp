/*
 * Builds expression trees by hand, with no parser, and checks them four ways: source ranges,
 * static views such as keywords and calls, walks with the references they yield, and evaluation
 * under a context. The helpers make single nodes with invented byte ranges and turn traversals and
 * walks into strings, so an expected result reads as plain text. Operator nodes carry a null Op
 * throughout, so they may be walked and asked for ranges but must not be evaluated. Nodes that
 * report diagnostics are owned by shared pointers, because a node finds itself for a diagnostic
 * through weak_from_this.
 */
#include "libs/ozm/v2/ozmsyntax/expression.h"

#include <gtest/gtest.h>

#include <string>
#include <thread>

#include "libs/ozm/v2/expression.h"

namespace ozmsyntax {
namespace {

using dynval::Value;

// Columns count from one and bytes from zero, so R(2, 3) starts at column 3, byte 2 and ends at
// column 4, byte 3. File and line are fixed, so two ranges compare equal exactly when both byte
// offsets match.
ozm::Range R(int b0, int b1) { return ozm::Range{"e.ozm", {1, b0 + 1, b0}, {1, b1 + 1, b1}}; }

ExprPtr Lit(Value v, ozm::Range r = R(0, 1)) { return std::make_shared<LiteralValueExpr>(std::move(v), r); }

// A reference root.attr... spanning [b0, b1).
std::shared_ptr<ScopeTraversalExpr> Ref(std::string root, std::vector<std::string> attrs = {}, int b0 = 0,
                                        int b1 = 1) {
  // The step ranges are rough: the root takes one byte whatever its name's length, and each
  // attribute takes the whole span. Tests should therefore compare the node's range, not those of
  // its steps.
  ozm::Traversal t{std::make_shared<ozm::TraverseRoot>(root, R(b0, b0 + 1))};
  for (auto& a : attrs) t.push_back(std::make_shared<ozm::TraverseAttr>(a, R(b0, b1)));
  return std::make_shared<ScopeTraversalExpr>(std::move(t), R(b0, b1));
}

// An index step is written as "[]" without its key, so a["x"] and a["y"] give the same text. A
// step of another kind adds nothing.
std::string Text(const ozm::Traversal& t) {
  std::string out;
  for (const auto& s : t) {
    if (const auto* r = dynamic_cast<const ozm::TraverseRoot*>(s.get())) out += r->Name;
    if (const auto* a = dynamic_cast<const ozm::TraverseAttr*>(s.get())) out += "." + a->Name;
    if (dynamic_cast<const ozm::TraverseIndex*>(s.get())) out += "[]";
  }
  return out;
}

// Keeps walk order and repeats, so expected lists must match in both.
std::vector<std::string> Vars(const Expression& e) {
  std::vector<std::string> out;
  for (const auto& t : e.Variables()) out.push_back(Text(t));
  return out;
}

// Records the walk as "+Kind" and "-Kind".
class Recorder : public Walker {
 public:
  std::vector<std::string> log;
  ozm::Diagnostics Enter(const Node& n) override {
    log.push_back("+" + Name(n));
    return {};
  }
  ozm::Diagnostics Exit(const Node& n) override {
    log.push_back("-" + Name(n));
    return {};
  }
  static std::string Name(const Node& n) {
    if (const auto* e = dynamic_cast<const Expression*>(&n)) {
      // References are tried before the general kind name, since "ScopeTraversalExpr" would not
      // tell one reference in a log from another.
      if (const auto* st = dynamic_cast<const ScopeTraversalExpr*>(e)) return Text(st->Traversal);
      return e->KindName();
    }
    // A ChildScope is a Node but not an Expression, so the cast above fails for it and it has no
    // KindName to ask for.
    if (dynamic_cast<const ChildScope*>(&n)) return "scope";
    return "?";
  }
};

std::shared_ptr<ObjectConsKeyExpr> Key(ExprPtr wrapped, bool force = false) {
  return std::make_shared<ObjectConsKeyExpr>(std::move(wrapped), force);
}

TEST(ExpressionTest, RangesAndWalkOfCall) {
  // f(a, b) over bytes 0..7
  auto call = std::make_shared<FunctionCallExpr>("f", std::vector<ExprPtr>{Ref("a", {}, 2, 3), Ref("b", {}, 5, 6)},
                                                 false, R(0, 1), R(1, 2), R(6, 7));
  // The range is derived from the tokens: name R(0, 1) to closing parenthesis R(6, 7) gives R(0,
  // 7). The start range stops at the opening parenthesis, giving R(0, 2).
  EXPECT_EQ(call->Range(), R(0, 7));
  EXPECT_EQ(call->StartRange(), R(0, 2));
  Recorder rec;
  Walk(*call, rec);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"+FunctionCallExpr", "+a", "-a", "+b", "-b", "-FunctionCallExpr"}));

  auto [sc, diags] = ozm::ExprCall(call);
  // ASSERT rather than EXPECT, because the lines below dereference the optional and a failed
  // EXPECT would carry on into them.
  ASSERT_TRUE(sc);
  EXPECT_TRUE(diags.empty());
  EXPECT_EQ(sc->Name, "f");
  EXPECT_EQ(sc->Arguments.size(), 2u);
  // The arguments' range takes in both parentheses, from R(1, 2) to R(6, 7).
  EXPECT_EQ(sc->ArgsRange, R(1, 7));
}

TEST(ExpressionTest, StartRanges) {
  auto lhs = Ref("a", {}, 1, 2);
  auto bin = std::make_shared<BinaryOpExpr>(lhs, nullptr, Ref("b", {}, 5, 6), R(1, 6));
  // Asking this node for its start takes two hops, parentheses to sum to left operand, and ends at
  // R(1, 2), although the parentheses themselves begin at byte 0.
  auto paren = std::make_shared<ParenthesesExpr>(bin, R(0, 7));
  auto tmpl = std::make_shared<TemplateExpr>(std::vector<ExprPtr>{Lit(dynval::StringVal("x"), R(11, 12))}, R(10, 13));
  auto key = Key(Ref("k", {}, 20, 21));
  auto unary = std::make_shared<UnaryOpExpr>(nullptr, lhs, R(0, 2), R(0, 1));
  // An index does not delegate its start to the collection: it answers its opening bracket R(2,
  // 3), not the R(1, 2) of lhs.
  auto index = std::make_shared<IndexExpr>(lhs, Lit(dynval::True), R(1, 5), R(2, 3), R(2, 5));
  // The join has no range of its own. Its range is the template's R(10, 13), while its start goes
  // on through the template to the first part, R(11, 12).
  auto join = std::make_shared<TemplateJoinExpr>(tmpl);
  struct Case {
    const char* name;
    ExprPtr e;
    ozm::Range range, start;
  } cases[] = {
      {"parentheses", paren, R(0, 7), R(1, 2)},
      {"binary", bin, R(1, 6), R(1, 2)},
      {"template", tmpl, R(10, 13), R(11, 12)},
      {"key wrapper", key, R(20, 21), R(20, 21)},
      {"unary", unary, R(0, 2), R(0, 1)},
      {"index", index, R(1, 5), R(2, 3)},
      {"join", join, R(10, 13), R(11, 12)},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.e->Range(), c.range) << c.name;
    EXPECT_EQ(c.e->StartRange(), c.start) << c.name;
  }

  // (a + b): the same value and references as a + b, and no static view.
  EXPECT_EQ(Vars(*paren), (std::vector<std::string>{"a", "b"}));
  auto [t, diags] = ozm::AbsTraversalForExpr(std::make_shared<ParenthesesExpr>(Ref("a"), R(0, 3)));
  EXPECT_FALSE(t);
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_EQ(diags[0].Subject, R(0, 3)) << "the whole range";
  EXPECT_EQ(ozm::ExprAsKeyword(std::make_shared<ParenthesesExpr>(Ref("a"), R(0, 3))), "");
}

TEST(ExpressionTest, StaticViews) {
  auto a_b = Ref("a", {"b"});
  auto sum = std::make_shared<BinaryOpExpr>(Ref("a", {}, 0, 1), nullptr, Lit(dynval::NumberIntVal(1), R(4, 5)),
                                            R(0, 5));
  auto str = std::make_shared<TemplateExpr>(std::vector<ExprPtr>{Lit(dynval::StringVal("s"), R(1, 2))}, R(0, 3));
  auto empty_tuple = std::make_shared<TupleConsExpr>(std::vector<ExprPtr>{}, R(0, 2), R(0, 1));
  auto call = std::make_shared<FunctionCallExpr>("f", std::vector<ExprPtr>{Ref("xs")}, true, R(0, 1), R(1, 2),
                                                 R(6, 7));

  // Keywords come out of literals.
  struct KW {
    // An empty want means the expression is no keyword. A null counts whatever its type, a
    // two-step reference does not, and the wrapper's force flag turns a name that would otherwise
    // count into a non-keyword.
    const char* name;
    ExprPtr e;
    std::string want;
  } keywords[] = {
      {"bare name", Ref("a"), "a"},
      {"a.b", a_b, ""},
      {"string", str, ""},
      {"null", Lit(dynval::NullVal(dynval::DynamicPseudoType)), "null"},
      {"null string", Lit(dynval::NullVal(dynval::String)), "null"},
      {"true", Lit(dynval::True), "true"},
      {"false", Lit(dynval::False), "false"},
      {"number", Lit(dynval::NumberIntVal(1)), ""},
      {"through a key wrapper", Key(Ref("k")), "k"},
      {"key wrapper with parentheses", Key(Ref("k"), true), ""},
  };
  for (const auto& c : keywords) EXPECT_EQ(ozm::ExprAsKeyword(c.e), c.want) << c.name;

  auto [lst, d1] = ozm::ExprList(empty_tuple);
  ASSERT_TRUE(lst);
  EXPECT_TRUE(lst->empty());
  EXPECT_TRUE(d1.empty());

  auto [nolst, d2] = ozm::ExprList(str);
  EXPECT_FALSE(nolst);
  ASSERT_EQ(d2.size(), 1u);
  EXPECT_EQ(d2[0].Summary, "Invalid expression");
  EXPECT_EQ(d2[0].Detail, "A static list expression is required.");
  // A missing list is reported at the start range, here the literal inside the quotes at R(1, 2),
  // unlike a missing traversal below, which is reported over the whole expression.
  EXPECT_EQ(d2[0].Subject, str->StartRange());

  auto [t, d3] = ozm::AbsTraversalForExpr(sum);
  EXPECT_FALSE(t);
  ASSERT_EQ(d3.size(), 1u);
  EXPECT_EQ(d3[0].Subject, R(0, 5)) << "the whole of a + 1";

  // A call found through the key wrapper; the expansion does not show.
  auto [sc, d4] = ozm::ExprCall(Key(call));
  ASSERT_TRUE(sc);
  EXPECT_EQ(sc->Arguments.size(), 1u);
  auto [nocall, d5] = ozm::ExprCall(a_b);
  EXPECT_FALSE(nocall);
  ASSERT_EQ(d5.size(), 1u);
  EXPECT_EQ(d5[0].Detail, "A static function call is required.");

  // Duplicate keys are not looked at.
  auto obj = std::make_shared<ObjectConsExpr>(
      std::vector<ObjectConsItem>{{Key(Ref("a")), Lit(dynval::NumberIntVal(1))},
                                  {Key(Ref("a")), Lit(dynval::NumberIntVal(2))}},
      R(0, 20), R(0, 1));
  auto [pairs, d6] = ozm::ExprMap(obj);
  ASSERT_TRUE(pairs);
  ASSERT_EQ(pairs->size(), 2u);
  // The second pair is read because it is the one that would vanish if equal keys were merged.
  EXPECT_EQ(ozm::ExprAsKeyword((*pairs)[1].Key), "a");
  auto [nomap, d7] = ozm::ExprMap(empty_tuple);
  EXPECT_FALSE(nomap);
  EXPECT_EQ(d7[0].Detail, "A static map expression is required.");
}

TEST(ExpressionTest, Traversals) {
  // a.b["c"] as one reference keeps its own steps.
  auto abc = Ref("a", {"b"});
  ozm::Traversal steps = abc->Traversal;
  steps.push_back(std::make_shared<ozm::TraverseIndex>(dynval::StringVal("c"), R(3, 8)));
  auto ref = std::make_shared<ScopeTraversalExpr>(steps, R(0, 8));
  auto [t, d] = ozm::AbsTraversalForExpr(ref);
  ASSERT_TRUE(t);
  EXPECT_EQ(t->size(), 3u);
  // Compares pointers, so the returned traversal must share the step objects rather than hold
  // equal copies of them.
  EXPECT_EQ((*t)[2], steps[2]);

  // f(x).a has no static traversal; (a).b neither; a relative step over a reference has.
  auto call = std::make_shared<FunctionCallExpr>("f", std::vector<ExprPtr>{Ref("x")}, false, R(0, 1), R(1, 2),
                                                 R(3, 4));
  ozm::Traversal dot_a{std::make_shared<ozm::TraverseAttr>("a", R(4, 6))};
  auto rel_call = std::make_shared<RelativeTraversalExpr>(call, dot_a, R(0, 6));
  // The steps can only extend a source that has a traversal itself, and a call has none.
  EXPECT_FALSE(rel_call->AsTraversal());
  auto rel_ref = std::make_shared<RelativeTraversalExpr>(
      std::make_shared<RelativeTraversalExpr>(Ref("r"), dot_a, R(0, 3)),
      ozm::Traversal{std::make_shared<ozm::TraverseAttr>("z", R(3, 5))}, R(0, 5));
  // Collected from the inside out: r from the reference, a from the inner node, z from the outer
  // one. The result must be a new traversal, since appending to a node's own steps would change
  // the tree on each call.
  auto rt = rel_ref->AsTraversal();
  ASSERT_TRUE(rt);
  EXPECT_EQ(Text(*rt), "r.a.z");
  EXPECT_EQ(rel_ref->Traversal.size(), 1u) << "the node is unchanged";

  // f(x).a: the call's arguments are references, the steps after it are not.
  EXPECT_EQ(Vars(*rel_call), std::vector<std::string>{"x"});
}

TEST(ExpressionTest, ObjectKeysWalk) {
  // {a = b}: the key wrapper has no child; {(a) = b}: it has the parentheses.
  auto plain = std::make_shared<ObjectConsExpr>(std::vector<ObjectConsItem>{{Key(Ref("a")), Ref("b")}}, R(0, 7),
                                                R(0, 1));
  auto paren = std::make_shared<ObjectConsExpr>(
      std::vector<ObjectConsItem>{{Key(std::make_shared<ParenthesesExpr>(Ref("a"), R(1, 4)), true), Ref("b")}},
      R(0, 9), R(0, 1));
  Recorder r1, r2;
  Walk(*plain, r1);
  Walk(*paren, r2);
  EXPECT_EQ(r1.log, (std::vector<std::string>{"+ObjectConsExpr", "+ObjectConsKeyExpr", "-ObjectConsKeyExpr", "+b",
                                              "-b", "-ObjectConsExpr"}));
  EXPECT_EQ(r2.log, (std::vector<std::string>{"+ObjectConsExpr", "+ObjectConsKeyExpr", "+ParenthesesExpr", "+a", "-a",
                                              "-ParenthesesExpr", "-ObjectConsKeyExpr", "+b", "-b",
                                              "-ObjectConsExpr"}));
  EXPECT_EQ(Vars(*plain), std::vector<std::string>{"b"});
  // The reference a now sits below a ParenthesesExpr, so the wrapped expression no longer reads as
  // a bare name and is walked like any other child.
  EXPECT_EQ(Vars(*paren), (std::vector<std::string>{"a", "b"}));
}

// An empty k means one name was given, a null key makes a tuple result and a null cond means no if
// clause. Ranges and Group keep their defaults, so use the result for walks, not for range checks.
std::shared_ptr<ForExpr> For(std::string k, std::string v, ExprPtr coll, ExprPtr key, ExprPtr val, ExprPtr cond) {
  auto f = std::make_shared<ForExpr>();
  f->KeyVar = std::move(k);
  f->ValVar = std::move(v);
  f->CollExpr = std::move(coll);
  f->KeyExpr = std::move(key);
  f->ValExpr = std::move(val);
  f->CondExpr = std::move(cond);
  return f;
}

TEST(ExpressionTest, Variables) {
  auto a_b_plus_a_c = std::make_shared<BinaryOpExpr>(Ref("a", {"b"}), nullptr, Ref("a", {"c"}), R(0, 9));
  // [for v in var.list : v.id + local.x]
  auto for1 = For("", "v", Ref("var", {"list"}), nullptr,
                  std::make_shared<BinaryOpExpr>(Ref("v", {"id"}), nullptr, Ref("local", {"x"}), R(0, 1)), nullptr);
  // [for v in v : v]
  auto for2 = For("", "v", Ref("v"), nullptr, Ref("v"), nullptr);
  // {for k, v in m : k => v if k != other}
  auto for3 = For("k", "v", Ref("m"), Ref("k"), Ref("v"),
                  std::make_shared<BinaryOpExpr>(Ref("k"), nullptr, Ref("other"), R(0, 1)));
  // var.list[*].id
  auto item = std::make_shared<AnonSymbolExpr>(R(8, 11));
  // Item and the source of Each must be the same node, as the element is bound on Item and read
  // through Each. That symbol is not a reference, so Each adds nothing to the variables.
  auto splat = std::make_shared<SplatExpr>();
  splat->Source = Ref("var", {"list"});
  splat->Item = item;
  splat->Each = std::make_shared<RelativeTraversalExpr>(
      item, ozm::Traversal{std::make_shared<ozm::TraverseAttr>("id", R(11, 14))}, R(8, 14));
  auto twice = std::make_shared<TupleConsExpr>(std::vector<ExprPtr>{Ref("x"), Ref("x")}, R(0, 1), R(0, 1));
  // [for v in xs : [for w in v : w + v + u]]
  auto nested = For("", "v", Ref("xs"), nullptr,
                    For("", "w", Ref("v"), nullptr,
                        std::make_shared<BinaryOpExpr>(
                            std::make_shared<BinaryOpExpr>(Ref("w"), nullptr, Ref("v"), R(0, 1)), nullptr, Ref("u"),
                            R(0, 1)),
                        nullptr),
                    nullptr);
  // {a = e, b.c = f, (d) = g, (h.i) = j}: a bare name key is a literal,
  // parentheses or not; a dotted one is a reference.
  auto key = [](ExprPtr k, bool paren) { return std::make_shared<ObjectConsKeyExpr>(std::move(k), paren); };
  // The flag is set directly over each reference, with no ParenthesesExpr between. A bare d then
  // stays childless even when forced, while h.i is walked because it has two steps.
  auto object = std::make_shared<ObjectConsExpr>(
      std::vector<ObjectConsItem>{{key(Ref("a"), false), Ref("e")},
                                  {key(Ref("b", {"c"}), false), Ref("f")},
                                  {key(Ref("d"), true), Ref("g")},
                                  {key(Ref("h", {"i"}), true), Ref("j")}},
      R(0, 1), R(0, 1));

  struct Case {
    const char* name;
    ExprPtr e;
    std::vector<std::string> want;
  } cases[] = {
      {"literal", Lit(dynval::True), {}},
      {"a.b + a.c", a_b_plus_a_c, {"a.b", "a.c"}},
      {"for leaves out its own names", for1, {"var.list", "local.x"}},
      {"for collection is outside the scope", for2, {"v"}},
      {"for with key and condition", for3, {"m", "other"}},
      {"splat", splat, {"var.list"}},
      {"repeated", twice, {"x", "x"}},
      {"nested for sees the outer names", nested, {"xs", "u"}},
      {"object keys", object, {"e", "b.c", "f", "g", "h.i", "j"}},
  };
  // In the nested case, xs is free, the inner collection v and the later v are hidden by the outer
  // scope, w by the inner one, and u remains. Outer names must thus stay hidden while an inner
  // scope is open.
  for (const auto& c : cases) EXPECT_EQ(Vars(*c.e), c.want) << c.name;

  // The for's children: the collection, then each expression inside a scope.
  Recorder rec;
  // The walk still visits the bound names k and v. Leaving them out is the work of Variables,
  // which uses the scope nodes to do it, so other walkers see every reference.
  Walk(*for3, rec);
  EXPECT_EQ(rec.log, (std::vector<std::string>{"+ForExpr", "+m", "-m", "+scope", "+k", "-k", "-scope", "+scope",
                                               "+v", "-v", "-scope", "+scope", "+BinaryOpExpr", "+k", "-k", "+other",
                                               "-other", "-BinaryOpExpr", "-scope", "-ForExpr"}));
}

TEST(ExpressionTest, Evaluation) {
  ozm::EvalContext ctx{ozm::VariableTable{{"a", dynval::ObjectVal({{"b", dynval::StringVal("x")}})}}};
  auto ref = Ref("a", {"b"});
  auto [v, d] = ref->Value(&ctx);
  EXPECT_TRUE(d.empty());
  EXPECT_EQ(v.AsString(), "x");

  // Rule diagnostics are completed with the node and the context.
  auto missing = Ref("a", {"zz"});
  // A failed lookup still returns a value, the dynamic unknown, beside its one error, so an
  // enclosing expression has something to go on with.
  auto [mv, md] = missing->Value(&ctx);
  ASSERT_EQ(md.size(), 1u);
  EXPECT_EQ(md[0].Expression.get(), missing.get());
  EXPECT_EQ(md[0].EvalContext, &ctx);
  EXPECT_TRUE(mv.RawEquals(dynval::DynamicVal));

  auto paren = std::make_shared<ParenthesesExpr>(missing, R(0, 3));
  auto [pv, pd] = paren->Value(&ctx);
  ASSERT_EQ(pd.size(), 1u);
  EXPECT_EQ(pd[0].Expression.get(), missing.get()) << "passed through unchanged";

  auto tuple = std::make_shared<TupleConsExpr>(std::vector<ExprPtr>{Lit(dynval::True), ref}, R(0, 1), R(0, 1));
  auto [tv, td] = tuple->Value(&ctx);
  EXPECT_TRUE(td.empty());
  EXPECT_TRUE(tv.RawEquals(dynval::TupleVal({dynval::True, dynval::StringVal("x")})));

  // The tuple has two elements, so key 5 is out of range. The error points at the bracket range
  // R(5, 9), not at the opening bracket or the whole expression.
  auto index = std::make_shared<IndexExpr>(tuple, Lit(dynval::NumberIntVal(5)), R(0, 9), R(5, 6), R(5, 9));
  auto [iv, id] = index->Value(&ctx);
  ASSERT_EQ(id.size(), 1u);
  EXPECT_EQ(id[0].Subject, R(5, 9));
  EXPECT_EQ(id[0].Expression.get(), index.get());

  ozm::Diagnostics parse{ozm::Diagnostic{ozm::DiagError, "Bad", "Bad.", R(0, 1), {}, nullptr, nullptr, {}}};
  auto bad = std::make_shared<ExprSyntaxError>(dynval::DynamicVal, parse, R(0, 1));
  // A null context is fine here, as the stored placeholder and diagnostics are returned without
  // any lookup.
  auto [bv, bd] = bad->Value(nullptr);
  EXPECT_EQ(bd.Error(), parse.Error());

  // A diagnostic made by a node names that node and the context.
  auto cond = std::make_shared<ConditionalExpr>(Lit(dynval::NullVal(dynval::Bool)), Lit(dynval::True),
                                                Lit(dynval::False), R(0, 9));
  // Neither result can be chosen, yet both are bools, so the value is an unknown bool rather than
  // the fully dynamic unknown. The error names the condition as its expression and gives the whole
  // conditional as context.
  auto [cv, cd] = cond->Value(&ctx);
  ASSERT_EQ(cd.size(), 1u);
  EXPECT_EQ(cd[0].Summary, "Null condition");
  EXPECT_EQ(cd[0].Expression.get(), cond->Condition.get());
  EXPECT_EQ(cd[0].Context, R(0, 9));
  EXPECT_EQ(cd[0].EvalContext, &ctx);
  EXPECT_TRUE(cv.RawEquals(dynval::UnknownVal(dynval::Bool)));

  // Key wrapper: a bare name is its own text; a.b is ambiguous.
  auto [kv, kd] = Key(Ref("a"))->Value(&ctx);
  EXPECT_TRUE(kd.empty());
  EXPECT_EQ(kv.AsString(), "a");
  // Rejected although a.b would resolve to "x" in this context. Setting the force flag, as below,
  // makes the same key evaluate.
  auto [av, ad] = Key(Ref("a", {"b"}))->Value(&ctx);
  ASSERT_EQ(ad.size(), 1u);
  EXPECT_EQ(ad[0].Summary, "Ambiguous attribute key");
  auto [fv, fd] = Key(Ref("a", {"b"}), true)->Value(&ctx);
  EXPECT_EQ(fv.AsString(), "x");
}

TEST(ExpressionTest, AnonSymbolPerContext) {
  AnonSymbolExpr sym(R(0, 1));
  ozm::EvalContext c1, c2;
  sym.SetValue(&c1, dynval::True);
  EXPECT_TRUE(sym.Value(&c1).first.RawEquals(dynval::True));
  EXPECT_TRUE(sym.Value(&c2).first.RawEquals(dynval::DynamicVal));
  EXPECT_TRUE(sym.Value(nullptr).first.RawEquals(dynval::DynamicVal));

  // The thread binds and clears under c2 while this one reads under c1. The entries differ but
  // share one std::map, whose inserts and erases relink nodes that a lookup may be passing, so the
  // symbol's lock is needed even between contexts.
  std::thread t([&] {
    for (int i = 0; i < 200; ++i) {
      sym.SetValue(&c2, dynval::NumberIntVal(i));
      sym.ClearValue(&c2);
    }
  });
  // EXPECT, not ASSERT: a failed ASSERT would return before the join, and destroying a joinable
  // std::thread ends the program.
  for (int i = 0; i < 200; ++i) EXPECT_TRUE(sym.Value(&c1).first.RawEquals(dynval::True));
  t.join();
  sym.ClearValue(&c1);
  EXPECT_TRUE(sym.Value(&c1).first.RawEquals(dynval::DynamicVal));
}

TEST(ExpressionTest, DeepTrees) {
  // 100k levels: walking, Variables, ranges and dropping the tree all work
  // without exhausting the stack.
  constexpr int kDepth = 100000;
  ExprPtr e = Ref("leaf", {}, 0, 1);
  ExprPtr paren_chain = e;
  for (int i = 0; i < kDepth; ++i) {
    // The old tree becomes the left operand, so depth grows on the side that start ranges follow.
    // StartRange below passes through all 100000 levels to reach the leaf at R(0, 1).
    e = std::make_shared<BinaryOpExpr>(e, nullptr, Lit(dynval::NumberIntVal(i), R(2, 3)), R(0, 3));
    paren_chain = std::make_shared<ParenthesesExpr>(paren_chain, R(0, 3));
  }
  auto vars = e->Variables();
  ASSERT_EQ(vars.size(), 1u);
  EXPECT_EQ(vars[0].RootName(), "leaf");
  EXPECT_EQ(e->StartRange(), R(0, 1));
  EXPECT_EQ(paren_chain->Variables().size(), 1u);
  Recorder rec;
  Walk(*paren_chain, rec);
  // One entry on entering and one on leaving each of the 100000 parentheses and the leaf, 200002
  // in all.
  EXPECT_EQ(rec.log.size(), 2u * (kDepth + 1));
  // Releasing a child from inside its parent's destructor would nest one call per level, so a
  // stack overflow here points to a node destructor that recurses. The leaf is shared by both
  // chains and goes with the second reset.
  e.reset();
  paren_chain.reset();
}

}  // namespace
}  // namespace ozmsyntax
