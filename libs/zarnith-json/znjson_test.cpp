/*
 * Checks the decoding of the tool's validation output, version report and log lines, along with
 * the shared format-version check. Documents are given as inline JSON, so a case needs no tool run
 * and no file on disk. The table tests compare error texts as well as success, so a change of
 * wording in the decoders shows up here. The log tests go through UnmarshalLogMessage and find out
 * by dynamic_cast which record type it chose.
 */
#include <gtest/gtest.h>

#include "libs/zarnith-json/log.h"
#include "libs/zarnith-json/validate.h"
#include "libs/zarnith-json/version_output.h"

namespace znjson {
namespace {

TEST(ValidateOutput, FormatVersions) {
  struct Case {
    std::string doc, error;
  };
  // An empty and a missing version both pass, and the lower bound 0.1 is itself allowed. Versions
  // are padded to three parts before they are reported, so "2.0" appears as "2.0.0" in the
  // message. "one" fails earlier, while it is parsed, and so gets a different message from the
  // versions that are out of range.
  const Case cases[] = {
      {R"({"format_version":"","valid":true})", ""},
      {R"({"valid":true})", ""},
      {R"({"format_version":"1.0"})", ""},
      {R"({"format_version":"0.1"})", ""},
      {R"({"format_version":"2.0"})",
       "unsupported validation output format version: \"2.0.0\" does not satisfy \">= 0.1, < 2.0\""},
      {R"({"format_version":"0.0.9"})",
       "unsupported validation output format version: \"0.0.9\" does not satisfy \">= 0.1, < 2.0\""},
      {R"({"format_version":"one"})", "invalid format version \"one\": malformed version: one"},
  };
  for (const auto& c : cases) {
    ValidateOutput out;
    // An error that holds nothing prints as "<nil>", which is what an empty expectation stands
    // for.
    EXPECT_EQ(out.UnmarshalJSON(c.doc).Message(), c.error.empty() ? "<nil>" : c.error) << c.doc;
  }
}

TEST(ValidateOutput, Diagnostics) {
  // The second diagnostic leaves out detail, range and snippet and adds an unknown key. The key
  // must be ignored, and the two optional records must come out absent rather than filled with
  // defaults.
  const std::string doc = R"({
    "format_version": "1.0", "valid": false, "error_count": 2, "warning_count": 0,
    "diagnostics": [
      {"severity": "error", "summary": "first", "detail": "d",
       "range": {"filename": "main.zn", "start": {"line": 1, "column": 2, "byte": 1},
                 "end": {"line": 1, "column": 5, "byte": 4}},
       "snippet": {"context": null, "code": "x = 1", "start_line": 1, "highlight_start_offset": 0,
                   "highlight_end_offset": 1, "values": [{"traversal": "var.a", "statement": "is 1"}]}},
      {"severity": "error", "summary": "second", "extra": true}
    ]})";
  ValidateOutput out;
  ASSERT_FALSE(out.UnmarshalJSON(doc));
  EXPECT_FALSE(out.Valid);
  EXPECT_EQ(out.ErrorCount, 2);
  ASSERT_EQ(out.Diagnostics.size(), 2u);
  const Diagnostic& first = out.Diagnostics[0];
  EXPECT_EQ(first.Summary, "first");
  ASSERT_TRUE(first.Range);
  EXPECT_EQ(first.Range->Filename, "main.zn");
  EXPECT_EQ(first.Range->End.Byte, 4);
  ASSERT_TRUE(first.Snippet);
  EXPECT_FALSE(first.Snippet->Context);  // null stays absent, not empty
  ASSERT_EQ(first.Snippet->Values.size(), 1u);
  EXPECT_EQ(first.Snippet->Values[0].Traversal, "var.a");
  EXPECT_EQ(out.Diagnostics[1].Summary, "second");
  EXPECT_FALSE(out.Diagnostics[1].Range);
  EXPECT_FALSE(out.Diagnostics[1].Snippet);
}

TEST(ValidateOutput, DecodeErrorLeavesTheRecord) {
  ValidateOutput out;
  // The count is set beforehand so that a partial write would show. One input has a wrong type for
  // a field and the other is cut short, and both must leave the 7 in place.
  out.ErrorCount = 7;
  EXPECT_TRUE(out.UnmarshalJSON(R"({"error_count":"many"})"));
  EXPECT_TRUE(out.UnmarshalJSON("{"));
  EXPECT_EQ(out.ErrorCount, 7);
}

TEST(CheckFormatVersion, Rules) {
  const FormatVersionRule plan{"plan is nil", "unexpected plan input, format version is missing", ">= 0.1, < 2.0",
                               "unsupported plan format version: %q does not satisfy %q"};
  // The constraint cannot be parsed, so a valid version such as "1.0" must still give an error,
  // and that error names the constraint.
  const FormatVersionRule bad{"x is nil", "", ">>", "%q %q"};
  // An absent record is reported first, even though the version passed along with it would be
  // accepted.
  EXPECT_EQ(CheckFormatVersion(false, "1.0", plan).Message(), "plan is nil");
  EXPECT_EQ(CheckFormatVersion(true, "", plan).Message(), "unexpected plan input, format version is missing");
  EXPECT_FALSE(CheckFormatVersion(true, "1.2", plan));
  EXPECT_EQ(CheckFormatVersion(true, "1.0", bad).Message(), "invalid version constraint: malformed constraint: >>");
}

TEST(VersionOutput, Decodes) {
  auto r = DecodeVersionOutput(
      R"({"zarnith_version":"1.6.0","zarnith_revision":"abc","provider_selections":{"a/b":"1.0.0"},"zarnith_outdated":true})");
  ASSERT_FALSE(r.err) << r.err.Message();
  EXPECT_EQ(r.value.Version, "1.6.0");
  EXPECT_EQ(r.value.ProviderSelections.at("a/b"), "1.0.0");
  EXPECT_TRUE(r.value.Outdated);

  // Neither empty input nor a plain text report is JSON, so both must set syntax_error.
  for (std::string text : {"", "Zarnith v1.0.0"}) {
    auto s = DecodeVersionOutput(text);
    EXPECT_TRUE(s.syntax_error) << text;
  }
  // This is valid JSON with a number where a text belongs: it fails, but must not count as a
  // syntax error.
  auto t = DecodeVersionOutput(R"({"zarnith_version":1})");
  EXPECT_TRUE(t.err);
  EXPECT_FALSE(t.syntax_error);
}

TEST(LogMessage, ByType) {
  struct Case {
    std::string line;
    std::string kind;  // the record chosen; empty: no message
    std::string error;
  };
  const std::string base = R"("@level":"info","@message":"hello","@timestamp":"2026-03-04T05:06:07Z")";
  // An unknown or missing type is no error and gives the unknown record. A bad timestamp or
  // version gives an error and still the record of the named type. Only input whose type cannot be
  // read, such as an array or a numeric type, gives no message at all.
  const Case cases[] = {
      {"{" + base + R"(,"type":"log"})", "log", ""},
      {"{" + base + R"(,"type":"version","zarnith":"1.6.0","ui":"1.2"})", "version", ""},
      {"{" + base + R"(,"type":"planned_change"})", "unknown", ""},
      {"{" + base + "}", "unknown", ""},
      {"{" + base + R"(,"type":"list_complete","list_complete":{"address":"a","resource_type":"t","total":2}})",
       "list_complete", ""},
      {R"({"type":"log","@timestamp":"yesterday"})", "log", "parsing time"},
      {R"({"type":"version","zarnith":"not a version"})", "version", "malformed version: not a version"},
      {"not json", "", "invalid character"},
      {R"(["type"])", "", "cannot decode an array into a"},
      {R"({"type":5})", "", "cannot decode a number into field type of"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    auto [msg, err] = UnmarshalLogMessage(c.line);
    if (c.error.empty()) {
      EXPECT_FALSE(err) << err.Message();
    } else {
      EXPECT_NE(err.Message().find(c.error), std::string::npos) << err.Message();
    }
    if (c.kind.empty()) {
      EXPECT_EQ(msg, nullptr);
      // There is no record to inspect, and the casts below would dereference null.
      continue;
    }
    ASSERT_NE(msg, nullptr);
    std::string kind = dynamic_cast<LogMessage*>(msg.get())            ? "log"
                       : dynamic_cast<VersionLogMessage*>(msg.get())   ? "version"
                       : dynamic_cast<ListCompleteMessage*>(msg.get()) ? "list_complete"
                       : dynamic_cast<UnknownLogMessage*>(msg.get())   ? "unknown"
                                                                       : "?";
    EXPECT_EQ(kind, c.kind);
    // The failing lines carry no level or message, so the common fields are compared only for
    // lines that decode.
    if (c.error.empty()) {
      EXPECT_EQ(msg->Level(), "info");
      EXPECT_EQ(msg->Message(), "hello");
      EXPECT_EQ(msg->Timestamp().Unix(), base::Time::Date(2026, 3, 4, 5, 6, 7, 0).Unix());
    }
  }
}

TEST(LogMessage, Fields) {
  auto [v, err] = UnmarshalLogMessage(R"({"type":"version","zarnith":"1.6.0","ui":"1.2"})");
  ASSERT_FALSE(err);
  auto* vm = dynamic_cast<VersionLogMessage*>(v.get());
  ASSERT_TRUE(vm && vm->Zarnith && vm->UI);
  EXPECT_EQ(vm->Zarnith->String(), "1.6.0");
  // The two-part "1.2" prints with its third part filled in as zero.
  EXPECT_EQ(vm->UI->String(), "1.2.0");

  auto [d, derr] = UnmarshalLogMessage(
      R"({"type":"diagnostic","@level":"error","@message":"Error: bad","diagnostic":{"severity":"error","summary":"bad","detail":"x"}})");
  ASSERT_FALSE(derr) << derr.Message();
  auto* dm = dynamic_cast<DiagnosticLogMessage*>(d.get());
  ASSERT_TRUE(dm);
  EXPECT_EQ(dm->Level(), "error");
  EXPECT_EQ(dm->Message(), "Error: bad");
  EXPECT_EQ(dm->Diagnostic.Summary, "bad");

  // The id, 123456789012345678901, is larger than an unsigned 64-bit integer can hold. It must
  // still decode as a number inside the free-form identity.
  auto [f, ferr] = UnmarshalLogMessage(
      R"({"type":"list_resource_found","list_resource_found":{"address":"a","identity":{"id":123456789012345678901},"identity_version":3,"resource_type":"t"}})");
  ASSERT_FALSE(ferr) << ferr.Message();
  auto* fm = dynamic_cast<ListResourceFoundMessage*>(f.get());
  ASSERT_TRUE(fm);
  EXPECT_EQ(fm->ListResourceFound.IdentityVersion, 3);
  EXPECT_TRUE(fm->ListResourceFound.Identity.at("id").IsNumber());
}

}  // namespace
}  // namespace znjson
