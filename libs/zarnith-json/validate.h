// Records of the tool's validation output and its diagnostics, and the
// format-version check that the tool's JSON documents share.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"

namespace znjson {

struct Pos {
  int Line = 0;
  int Column = 0;
  int Byte = 0;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_validate, Pos, ZN_FIELD(Line, "json:\"line\""), ZN_FIELD(Column, "json:\"column\""),
                 ZN_FIELD(Byte, "json:\"byte\""))

struct Range {
  std::string Filename;
  Pos Start;
  Pos End;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_validate, Range, ZN_FIELD(Filename, "json:\"filename\""),
                 ZN_FIELD(Start, "json:\"start\""), ZN_FIELD(End, "json:\"end\""))

struct DiagnosticExpressionValue {
  std::string Traversal;
  std::string Statement;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_validate, DiagnosticExpressionValue, ZN_FIELD(Traversal, "json:\"traversal\""),
                 ZN_FIELD(Statement, "json:\"statement\""))

struct DiagnosticSnippet {
  std::optional<std::string> Context;  // absent when null
  std::string Code;
  int StartLine = 0;
  int HighlightStartOffset = 0;
  int HighlightEndOffset = 0;
  std::vector<DiagnosticExpressionValue> Values;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_validate, DiagnosticSnippet, ZN_FIELD(Context, "json:\"context\""),
                 ZN_FIELD(Code, "json:\"code\""), ZN_FIELD(StartLine, "json:\"start_line\""),
                 ZN_FIELD(HighlightStartOffset, "json:\"highlight_start_offset\""),
                 ZN_FIELD(HighlightEndOffset, "json:\"highlight_end_offset\""), ZN_FIELD(Values, "json:\"values\""))

// As the tool writes it: "error", "warning".
using DiagnosticSeverity = std::string;

struct Diagnostic {
  DiagnosticSeverity Severity;
  std::string Summary;
  std::string Detail;
  std::optional<znjson::Range> Range;
  std::optional<DiagnosticSnippet> Snippet;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_validate, Diagnostic, ZN_FIELD(Severity, "json:\"severity,omitempty\""),
                 ZN_FIELD(Summary, "json:\"summary,omitempty\""), ZN_FIELD(Detail, "json:\"detail,omitempty\""),
                 ZN_FIELD(Range, "json:\"range,omitempty\""), ZN_FIELD(Snippet, "json:\"snippet,omitempty\""))

struct ValidateOutput {
  std::string FormatVersion;
  bool Valid = false;
  int ErrorCount = 0;
  int WarningCount = 0;
  std::vector<Diagnostic> Diagnostics;

  // Decodes `data` and checks its format version; on a decode error the
  // record stays as it was.
  base::Error UnmarshalJSON(std::string_view data);
  // An empty format version is accepted; others must satisfy ">= 0.1, < 2.0".
  base::Error Validate() const;

  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zarnith_json_validate, ValidateOutput, ZN_FIELD(FormatVersion, "json:\"format_version\""),
                 ZN_FIELD(Valid, "json:\"valid\""), ZN_FIELD(ErrorCount, "json:\"error_count\""),
                 ZN_FIELD(WarningCount, "json:\"warning_count\""), ZN_FIELD(Diagnostics, "json:\"diagnostics\""))

// What a document kind says when its format version is checked.
struct FormatVersionRule {
  std::string_view nil_message;
  std::string_view missing_message;  // empty: a missing version is accepted
  std::string_view constraint;
  std::string_view unsupported_message;  // two %q: the version, the constraint
};

// The shared check; `present` false stands for an absent record.
base::Error CheckFormatVersion(bool present, std::string_view format_version, const FormatVersionRule& rule);

}  // namespace znjson
