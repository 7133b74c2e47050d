/*
 * Decodes small JSON documents into plans, states, schemas, function signatures and expressions,
 * and checks the resulting fields, the error texts and the text written back. Most checks go
 * through UnmarshalJSON and MarshalJSON of the records, while some encode through the generic
 * Marshal and so rely on the codecs registered at start-up. The cases fix behaviour that callers
 * can observe: what a failed decode leaves behind, when large numbers keep their digits, and which
 * keys are omitted.
 */
#include <gtest/gtest.h>

#include "libs/base/json/json.h"
#include "libs/dynval/jsonform.h"
#include "libs/zarnith-json/plan.h"
#include "libs/zarnith-json/schemas.h"
#include "libs/zarnith-json/state.h"

namespace znjson {
namespace {

// Gives an empty text for success, so that one comparison covers passing and failing cases and a
// failure prints its message.
std::string Msg(const base::Error& err) { return err ? err.Message() : ""; }

TEST(FormatVersions, EachRecordKind) {
  struct Case {
    std::string kind, doc, error;
  };
  // A plan with a bad prior state reports the state's own text, because the nested state runs its
  // own check. The trailing text after the state shows that only the first JSON value is read. The
  // functions rows test both sides of "~> 1.0".
  const Case cases[] = {
      {"plan", R"({})", "unexpected plan input, format version is missing"},
      {"plan", R"({"format_version":"1.2"})", ""},
      {"plan", R"({"format_version":"2.0"})",
       "unsupported plan format version: \"2.0.0\" does not satisfy \">= 0.1, < 2.0\""},
      {"plan", R"({"format_version":"1.2","prior_state":{"values":{}}})",
       "unexpected state input, format version is missing"},
      {"plan", R"({"format_version":"1.2","prior_state":{"format_version":"1.0"}})", ""},
      {"state", R"({"format_version":"1.0"} trailing text is not read)", ""},
      {"state", R"({"values":{}})", "unexpected state input, format version is missing"},
      {"state", R"({"format_version":"3.1"})",
       "unsupported state format version: \"3.1.0\" does not satisfy \">= 0.1, < 2.0\""},
      {"schemas", R"({"provider_schemas":{}})", "unexpected provider schema data, format version is missing"},
      {"schemas", R"({"format_version":"1.0"})", ""},
      {"functions", R"({"format_version":"1.0"})", ""},
      {"functions", R"({"format_version":"1.9"})", ""},
      {"functions", R"({"format_version":"2.0"})",
       "unsupported metadata functions format version: \"2.0.0\" does not satisfy \"~> 1.0\""},
      {"functions", R"({"format_version":"0.9"})",
       "unsupported metadata functions format version: \"0.9.0\" does not satisfy \"~> 1.0\""},
      {"functions", R"({})", "unexpected metadata functions data, format version is missing"},
  };
  // The error is declared outside the branches because each record lives only inside its own
  // branch.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind + " " + c.doc);
    base::Error err;
    if (c.kind == "plan") {
      Plan p;
      err = p.UnmarshalJSON(c.doc);
    } else if (c.kind == "state") {
      State s;
      err = s.UnmarshalJSON(c.doc);
    } else if (c.kind == "schemas") {
      ProviderSchemas s;
      // The last branch takes every kind not named above, which in this table is only "functions".
      err = s.UnmarshalJSON(c.doc);
    } else {
      MetadataFunctions f;
      err = f.UnmarshalJSON(c.doc);
    }
    EXPECT_EQ(Msg(err), c.error);
  }
}

// The three calls reuse one plan on purpose, since each expectation depends on what the calls
// before it left in the record.
TEST(FormatVersions, DecodeErrorLeavesTheRecordCheckErrorFillsIt) {
  Plan p;
  p.Timestamp = "kept";
  // A number does not fit the text field, so decoding fails before the plan is replaced.
  EXPECT_TRUE(p.UnmarshalJSON(R"({"format_version":"1.0","timestamp":5})"));
  // The empty prior state fails its own version check. For the plan this is a decode error, so
  // "kept" survives although the plan's own version is valid.
  EXPECT_TRUE(p.UnmarshalJSON(R"({"format_version":"1.0","prior_state":{}})"));
  EXPECT_EQ(p.Timestamp, "kept");
  // Here decoding succeeds and the plan is replaced. Only then does the missing version give an
  // error, so the new timestamp is visible.
  EXPECT_TRUE(p.UnmarshalJSON(R"({"timestamp":"new"})"));
  EXPECT_EQ(p.Timestamp, "new");
}

TEST(State, NumbersAsText) {
  const std::string doc = R"({"format_version":"1.0","values":{"root_module":{"resources":[
      {"address":"a.b","schema_version":3,"values":{"id":12345678901234567890}}]}}})";
  State exact;
  // The mode has to be set before decoding, because it decides how the numbers are read.
  exact.UseJSONNumber(true);
  ASSERT_EQ(Msg(exact.UnmarshalJSON(doc)), "");
  // Decoding replaces the whole object, so this confirms that the mode was carried over.
  EXPECT_TRUE(exact.UsesJSONNumber());
  const auto& res = exact.Values->RootModule->Resources.at(0);
  // The mode concerns free-form values. A typed integer field is still read as a number.
  EXPECT_EQ(res.SchemaVersion, 3u);
  EXPECT_EQ(res.AttributeValues.at("id").Text(), "12345678901234567890");

  State rounded;
  ASSERT_EQ(Msg(rounded.UnmarshalJSON(doc)), "");
  // Doubles of this size lie 2048 apart, so the last digits are lost. The text has just the digits
  // needed to identify the double, filled up with zeros.
  EXPECT_EQ(rounded.Values->RootModule->Resources.at(0).AttributeValues.at("id").Text(), "12345678901234567000");

  // A plan's prior state is decoded without the mode, the rest with it.
  Plan plan;
  plan.UseJSONNumber(true);
  ASSERT_EQ(Msg(plan.UnmarshalJSON(R"({"format_version":"1.0","variables":{"n":{"value":12345678901234567890}},
      "prior_state":{"format_version":"1.0","values":{"outputs":{"o":{"sensitive":false,"value":12345678901234567890}}}}})")),
            "");
  EXPECT_EQ(plan.Variables.at("n").Value.Text(), "12345678901234567890");
  EXPECT_EQ(plan.PriorState->Values->Outputs.at("o").Value.Text(), "12345678901234567000");
}

TEST(Actions, Predicates) {
  struct Case {
    Actions actions;
    std::string yes;  // the predicates that hold, in the order below
  };
  // Order matters: delete before create is DestroyBeforeCreate, the reverse is
  // CreateBeforeDestroy, and both count as Replace. Two equal actions match nothing, so a length
  // of two is not enough, and neither does an empty list.
  const Case cases[] = {
      {{"delete", "create"}, "DestroyBeforeCreate Replace"},
      {{"create", "delete"}, "CreateBeforeDestroy Replace"},
      {{"create"}, "Create"},
      {{"no-op"}, "NoOp"},
      {{"read"}, "Read"},
      {{"update"}, "Update"},
      {{"delete"}, "Delete"},
      {{"forget"}, "Forget"},
      {{}, ""},
      {{"create", "create"}, ""},
  };
  for (const auto& c : cases) {
    const Actions& a = c.actions;
    std::string yes;
    // Joins the names of the predicates that hold with single spaces. The expected texts must
    // follow the order of the calls below, as in "DestroyBeforeCreate Replace".
    auto add = [&](bool b, const char* name) {
      if (b) yes += (yes.empty() ? "" : " ") + std::string(name);
    };
    add(a.NoOp(), "NoOp");
    add(a.Create(), "Create");
    add(a.Read(), "Read");
    add(a.Update(), "Update");
    add(a.Delete(), "Delete");
    add(a.Forget(), "Forget");
    add(a.DestroyBeforeCreate(), "DestroyBeforeCreate");
    add(a.CreateBeforeDestroy(), "CreateBeforeDestroy");
    add(a.Replace(), "Replace");
    EXPECT_EQ(yes, c.yes) << base::json::Marshal(std::vector<std::string>(a)).value;
  }
}

// Covers the renamed key "deposed", an optional change and an optional flag, then the encoding of
// a change and of an empty resource.
TEST(Plan, ChangesDecodeAndEncode) {
  Plan p;
  ASSERT_EQ(Msg(p.UnmarshalJSON(R"({"format_version":"1.2","resource_changes":[
      {"address":"a.b","mode":"managed","deposed":"d1","change":{"actions":["delete","create"],"after":{"x":1}}}],
      "complete":false})")),
            "");
  // An assertion rather than an expectation, because the next line reads element 0.
  ASSERT_EQ(p.ResourceChanges.size(), 1u);
  const ResourceChange& rc = p.ResourceChanges[0];
  EXPECT_EQ(rc.DeposedKey, "d1");
  ASSERT_TRUE(rc.Change);
  EXPECT_TRUE(rc.Change->Actions.Replace());
  EXPECT_TRUE(rc.Change->Actions.DestroyBeforeCreate());
  // The first check is for presence and the second for the value, so an explicit false stays
  // distinct from a missing key.
  ASSERT_TRUE(p.Complete);
  EXPECT_FALSE(*p.Complete);

  // "before" is always written; empty fields are left out.
  EXPECT_EQ(base::json::Marshal(*rc.Change).value, R"({"actions":["delete","create"],"before":null,"after":{"x":1}})");
  // schema_version is written even when it is zero.
  EXPECT_EQ(base::json::Marshal(StateResource{}).value, R"({"schema_version":0})");
}

TEST(Expression, Forms) {
  struct Case {
    std::string in, out;
  };
  // The last row gives its members as b, a and gets them back as a, b, since a block is a map
  // sorted by name.
  const Case cases[] = {
      // References make the constant unknown, and it is not written back.
      {R"({"constant_value":"x","references":["var.a"]})", R"({"references":["var.a"]})"},
      {R"({"constant_value":5})", R"({"constant_value":5})"},
      {R"({})", R"({})"},
      {R"([{"b":{"references":["a"]},"a":{"constant_value":true}}])",
       R"([{"a":{"constant_value":true},"b":{"references":["a"]}}])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.in);
    Expression e;
    ASSERT_EQ(Msg(e.UnmarshalJSON(c.in)), "");
    EXPECT_EQ(e.MarshalJSON().value, c.out);
  }

  Expression known;
  // An error converts to true when it is set, so ASSERT_FALSE means that decoding succeeded.
  ASSERT_FALSE(known.UnmarshalJSON(R"({"constant_value":"x","references":["var.a"]})"));
  EXPECT_TRUE(known.Data->ConstantIsUnknown());
  EXPECT_EQ(known.Data->References, std::vector<std::string>{"var.a"});

  Expression nested;
  ASSERT_FALSE(nested.UnmarshalJSON(R"([{"only":{"constant_value":1}}])"));
  ASSERT_EQ(nested.Data->NestedBlocks.size(), 1u);
  const auto& block = nested.Data->NestedBlocks[0];
  ASSERT_EQ(block.size(), 1u);
  // std::get would throw if the constant were unknown, so this line also shows that a constant
  // without references stays known.
  EXPECT_EQ(std::get<base::json::Value>(block.at("only").Data->ConstantValue).Text(), "1");

  // In turn: a bare text is no object, a list holding a number is no block list, a member inside a
  // block is itself invalid, and references must be a list.
  for (std::string bad : {R"("text")", R"([1])", R"([{"a":"text"}])", R"({"references":"a"})"}) {
    Expression e;
    EXPECT_TRUE(e.UnmarshalJSON(bad)) << bad;
  }

  // Inside a plan's configuration.
  Plan p;
  // Expressions inside a plan are reached through the registered codec, not through
  // Expression::UnmarshalJSON.
  ASSERT_EQ(Msg(p.UnmarshalJSON(R"({"format_version":"1.0","configuration":{"root_module":{
      "resources":[{"address":"a.b","schema_version":1,"expressions":{"x":{"references":["var.y"]}},
                    "count_expression":{"constant_value":2}}],
      "module_calls":{"m":{"source":"./m","module":{"variables":{"v":{"default":1}}}}}}}})")),
            "");
  const ConfigModule& root = *p.Config->RootModule;
  EXPECT_TRUE(root.Resources.at(0).Expressions.at("x").Data->ConstantIsUnknown());
  EXPECT_TRUE(root.Resources.at(0).CountExpression);
  // The called module is decoded as a module of its own, with its own variables.
  EXPECT_EQ(root.ModuleCalls.at("m").Module->Variables.at("v").Default.Text(), "1");
}

TEST(Types, OptionalTypeKeys) {
  auto [list, lerr] = dynval::TypeFromJSON(R"(["list","string"])");
  ASSERT_FALSE(lerr);

  StateOutput out;
  out.Sensitive = true;
  // Neither the unset type nor the unset value is written.
  EXPECT_EQ(out.MarshalJSON().value, R"({"sensitive":true})");
  out.Type = list;
  out.Value = base::json::Value::Array({base::json::Value::String("a")});
  // The type comes after the value here but first in the attribute below, following the field
  // order of each record.
  EXPECT_EQ(out.MarshalJSON().value, R"({"sensitive":true,"value":["a"],"type":["list","string"]})");

  SchemaAttribute attr;
  attr.Required = true;
  EXPECT_EQ(attr.MarshalJSON().value, R"({"required":true})");
  attr.AttributeType = list;
  EXPECT_EQ(attr.MarshalJSON().value, R"({"type":["list","string"],"required":true})");

  ProviderSchemas s;
  ASSERT_EQ(Msg(s.UnmarshalJSON(R"({"format_version":"1.0","provider_schemas":{"example/null":{
      "provider":{"version":0,"block":{"attributes":{"a":{"type":"string","optional":true}}}},
      "resource_schemas":{"null_resource":{"version":1,"block":{"block_types":{"b":{"nesting_mode":"list",
        "block":{"attributes":{"n":{"nested_type":{"nesting_mode":"single","attributes":{"x":{"type":"number"}}}}}}}}}}}}}})")),
            "");
  const ProviderSchema& ps = s.Schemas.at("example/null");
  EXPECT_EQ(ps.ConfigSchema->Block->Attributes.at("a").AttributeType.Kind(), dynval::TypeKind::String);
  const SchemaAttribute& n =
      ps.ResourceSchemas.at("null_resource").Block->NestedBlocks.at("b").Block->Attributes.at("n");
  // An attribute described by "nested_type" has no "type" key, and its own type stays nil.
  EXPECT_TRUE(n.AttributeType.IsNil());
  EXPECT_EQ(n.AttributeNestedType->Attributes.at("x").AttributeType.Kind(), dynval::TypeKind::Number);

  MetadataFunctions f;
  ASSERT_EQ(Msg(f.UnmarshalJSON(R"({"format_version":"1.0","function_signatures":{"upper":{
      "return_type":"string","parameters":[{"name":"s","type":"string"}],
      "variadic_parameter":{"name":"rest","type":["list","number"],"is_nullable":true}}}})")),
            "");
  const FunctionSignature& sig = f.Signatures.at("upper");
  EXPECT_EQ(sig.ReturnType.Kind(), dynval::TypeKind::String);
  EXPECT_EQ(sig.Parameters.at(0).Name, "s");
  EXPECT_TRUE(sig.VariadicParameter->IsNullable);
  // The error of the type codec passes up through the signature and the map to the caller.
  EXPECT_TRUE(f.UnmarshalJSON(R"({"format_version":"1.0","function_signatures":{"f":{"return_type":"nonsense"}}})"));
}

}  // namespace
}  // namespace znjson
