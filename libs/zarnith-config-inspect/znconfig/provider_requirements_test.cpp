/*
 * Runs the required_providers decoder on small configuration texts and compares the requirements
 * and problems it returns. Decode wraps a body in a block, parses it and hands the block over, so
 * the parser and the body's schema matching take part too. The table test states the full map and
 * the ordered problems for each body, which pins what is kept when an entry is partly bad.
 * ParseProviderRef is tested apart from that, on traversals parsed directly from text.
 */
#include <gtest/gtest.h>

#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"

namespace znconfig::internal {
namespace {

using Reqs = std::map<std::string, ProviderRequirement>;

std::pair<Reqs, ozm::Diagnostics> Decode(const std::string& body) {
  static std::vector<std::string> keep;  // sources must outlive their files
  keep.push_back("required_providers {\n" + body + "\n}\n");
  auto [file, pdiags] = ozmsyntax::ParseConfig(keep.back(), "t.zn", ozm::Pos{1, 1, 0});
  // A body that does not parse is a mistake in the test, not a decoder problem, so parse errors
  // are kept out of the returned list.
  EXPECT_FALSE(pdiags.HasErrors()) << pdiags.Error();
  auto [content, rest, cdiags] = file->Body->PartialContent(ozm::BodySchema{{}, {{"required_providers", {}}}});
  (void)rest;
  EXPECT_EQ(content.Blocks.size(), 1u);
  return DecodeRequiredProvidersBlock(*content.Blocks[0]);
}

struct Problem {
  std::string summary, detail;
};

TEST(RequiredProviders, Entries) {
  struct Case {
    std::string name;
    std::string body;
    Reqs want;
    // Compared by position as well as by text, so the order in which the decoder reports matters;
    // empty means that no diagnostic may come back.
    std::vector<Problem> problems;
  };
  const std::string kUnsuitable = "Unsuitable value: string required";
  const Case cases[] = {
      {"quoted constraint", "aws = \"~> 2.0\"", {{"aws", {"", {"~> 2.0"}, {}}}}, {}},
      {"number and bool", "a = 1.5\nb = true", {{"a", {"", {"1.5"}, {}}}, {"b", {"", {"true"}, {}}}}, {}},
      {"source and version",
       "aws = { source = \"acme/aws\", version = \"1.0\" }",
       {{"aws", {"acme/aws", {"1.0"}, {}}}},
       {}},
      {"only other keys", "aws = { other = 1 }", {{"aws", {}}}, {}},
      {"empty object", "aws = {}", {}, {}},
      {"quoted key", "aws = { \"source\" = \"acme/aws\" }", {{"aws", {"acme/aws", {}, {}}}}, {}},
      // A bare null has no type of its own, so it is no text either.
      {"null version", "aws = { version = null }", {}, {{"Unsuitable value type", kUnsuitable}}},
      {"number version", "aws = { version = 2 }", {}, {{"Unsuitable value type", kUnsuitable}}},
      {"source kept before bad version",
       "aws = { source = \"acme/aws\", version = 2 }",
       {{"aws", {"acme/aws", {}, {}}}},
       {{"Unsuitable value type", kUnsuitable}}},
      {"reference version", "aws = { version = var.v }", {}, {{"Unsuitable value type", kUnsuitable}}},
      {"null entry",
       "aws = null",
       {},
       {{"Invalid required_providers object", "Required providers entries must be strings or objects."}}},
      {"reference entry",
       "aws = var.x",
       {},
       {{"Invalid required_providers object", "Required providers entries must be strings or objects."}}},
      {"number key", "aws = { 1 = \"x\" }", {}, {{"Invalid Attribute", ""}}},  // the detail is checked below
      {"aliases",
       "aws = { configuration_aliases = [aws.east, aws.west] }",
       {{"aws", {"", {}, {{"aws", "east"}, {"aws", "west"}}}}},
       {}},
      {"alias of another provider",
       "aws = { configuration_aliases = [google.east] }",
       {},
       {{"Invalid configuration_aliases value",
         "Configuration aliases must be prefixed with the provider name. Expected \"aws\", but found \"google\"."}}},
      {"alias with an index",
       "aws = { configuration_aliases = [aws[0]] }",
       {},
       {{"Invalid configuration_aliases value",
         "Configuration aliases can only contain references to local provider configuration names in the format of "
         "provider.alias"}}},
      {"aliases not a list",
       "aws = { configuration_aliases = aws.east }",
       {},
       {{"Invalid expression", "A static list expression is required."}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto [got, diags] = Decode(c.body);
    // Checked for failing bodies too, since entries read before a problem must survive it.
    EXPECT_EQ(got, c.want);
    // Stops here on a mismatch, as the loop indexes both lists with one counter.
    ASSERT_EQ(diags.size(), c.problems.size()) << diags.Error();
    for (size_t i = 0; i < diags.size(); ++i) {
      EXPECT_EQ(diags[i].Severity, ozm::DiagError);
      EXPECT_EQ(diags[i].Summary, c.problems[i].summary);
      // This detail holds a printed form of the key, so only its start and the digit are tested,
      // in the test below.
      if (c.problems[i].summary != "Invalid Attribute") {
        EXPECT_EQ(diags[i].Detail, c.problems[i].detail);
      }
      EXPECT_TRUE(diags[i].Subject.has_value());
    }
  }
}

TEST(RequiredProviders, InvalidAttributeNamesTheKeyValue) {
  // The key 1 is the ninth character: aws takes columns 1 to 3, = is at 5 and { at 7.
  auto [got, diags] = Decode("aws = { 1 = \"x\" }");
  ASSERT_EQ(diags.size(), 1u);
  EXPECT_TRUE(diags[0].Detail.starts_with("Invalid attribute value for provider requirement: ")) << diags[0].Detail;
  EXPECT_NE(diags[0].Detail.find('1'), std::string::npos);
  // The subject is the key itself.
  EXPECT_EQ(diags[0].Subject->Start.Column, 9);
}

TEST(RequiredProviders, NestedBlockIsAnError) {
  // The body holds both a usable attribute and a block; the error about the block must not cost
  // the aws entry.
  auto [got, diags] = Decode("aws = \"1\"\ninner {}");
  EXPECT_EQ(got, (Reqs{{"aws", {"", {"1"}, {}}}}));
  ASSERT_TRUE(diags.HasErrors());
  EXPECT_EQ(diags[0].Summary, "Unexpected \"inner\" block");
}

TEST(ProviderRef, Parse) {
  struct Case {
    std::string src;
    ProviderRef want;
    // Expected details in order; empty means the reference parses without a diagnostic.
    std::vector<std::string> details;
  };
  const Case cases[] = {
      {"aws", {"aws", ""}, {}},
      {"aws.east", {"aws", "east"}, {}},
      {"aws.east.extra", {"aws", "east"}, {}},
      {"aws[0]",
       {"aws", ""},
       {"The provider type name must either stand alone or be followed by an alias name separated with a dot."}},
      {"aws[0].x.y",
       {"aws", ""},
       {"The provider type name must either stand alone or be followed by an alias name separated with a dot.",
        "Extraneous extra operators after provider configuration address."}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.src);
    auto [trav, tdiags] = ozmsyntax::ParseTraversalAbs(c.src, "t.zn", ozm::Pos{1, 1, 0});
    ASSERT_FALSE(tdiags.HasErrors()) << tdiags.Error();
    auto [ref, diags] = ParseProviderRef(trav);
    // The reference is compared on failure as well: aws[0] still yields the name aws, with no
    // alias.
    EXPECT_EQ(ref, c.want);
    ASSERT_EQ(diags.size(), c.details.size());
    for (size_t i = 0; i < diags.size(); ++i) {
      EXPECT_EQ(diags[i].Summary, "Invalid provider configuration address");
      EXPECT_EQ(diags[i].Detail, c.details[i]);
    }
    if (diags.size() == 2) {
      // From the third step to the last: ".x.y".
      EXPECT_EQ(diags[1].Subject->Start.Byte, 6);
      // The end is exclusive: aws[0].x.y is 10 bytes long, with .x at bytes 6 and 7 and .y at 8
      // and 9.
      EXPECT_EQ(diags[1].Subject->End.Byte, 10);
    }
  }
}

}  // namespace
}  // namespace znconfig::internal
