/*
 * Turns `variable` blocks into declarations and gathers the values supplied for them from the
 * environment entries and the variable files. Decoding reads each known attribute on its own and
 * adds its problems to one list, so an error in one does not lose the others. Collecting fills one
 * map, source by source, and a later write replaces an earlier one, so the order of the calls is
 * the precedence. Supplied values are stored as expressions and evaluated only when
 * ParseVariableValue is called.
 */
#include "helper/variables.h"

#include <sys/stat.h>

#include "libs/base/core/format.h"
#include "libs/base/core/unicode.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ext/typeexpr/typeexpr.h"
#include "libs/ozm/v2/json/parser.h"
#include "libs/ozm/v2/ozmstruct/ozmstruct.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"

namespace helper {
namespace {

constexpr const char* kQuotedTypePrefix =
    "Zarnith 0.11 and earlier required type constraints to be given in quotes, but that form is now deprecated "
    "and will be removed in a future version of Zarnith. ";

// No attribute is required, so an empty block is valid. `validation` blocks are listed only so
// that they are accepted; DecodeVariableBlock does not read them.
const ozm::BodySchema& VariableBlockSchema() {
  // `nullable` and `ephemeral` are read only to check that they are
  // booleans: neither changes how a value is collected.
  static const ozm::BodySchema s{{{"description", false},
                                  {"default", false},
                                  {"type", false},
                                  {"sensitive", false},
                                  {"nullable", false},
                                  {"ephemeral", false}},
                                 {{"validation", {}}}};
  return s;
}

// `subject` stays empty for problems with no place in a source, such as a variables file that
// cannot be read.
ozm::Diagnostic ErrorDiag(std::string summary, std::string detail, std::optional<ozm::Range> subject = {}) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = std::move(subject);
  return d;
}

// The type a `type` argument gives. The old quoted form is refused with
// advice on the form that replaces it.
std::pair<dynval::Type, ozm::Diagnostics> DecodeVariableType(const ozm::ExprPtr& expr) {
  // A quoted type parses as a template expression, while list(string) or a bare keyword does not,
  // so the node's class tells the old form from the new.
  if (dynamic_cast<const ozmsyntax::TemplateExpr*>(expr.get())) {
    auto [val, diags] = expr->Value(nullptr);
    if (diags.HasErrors()) return {dynval::DynamicPseudoType, std::move(diags)};
    std::string text;
    // Text stays empty for a value that is not a known, non-null string, which then ends in the
    // general advice below.
    if (val.Type() == dynval::String && val.IsKnown() && !val.IsNull()) text = val.AsString();
    const ozm::Range rng = expr->Range();
    if (text == "string") {
      diags.Append(ErrorDiag("Invalid quoted type constraints",
                             std::string(kQuotedTypePrefix) + "Remove the quotes around \"string\".", rng));
    } else if (text == "list" || text == "map") {
      diags.Append(ErrorDiag("Invalid quoted type constraints",
                             base::Sprintf("%sRemove the quotes around \"%s\" and write %s(string) instead to "
                                           "explicitly indicate that the %s elements are strings.",
                                           kQuotedTypePrefix, text, text, text),
                             rng));
    } else {
      // Other quoted text, such as "number", gets the general advice. This replaces the
      // diagnostics gathered so far, where the branches above append to them.
      diags = ozm::Diagnostics{ErrorDiag(
          "Invalid legacy variable type hint",
          "To provide a full type expression, remove the surrounding quotes and give the type expression directly.",
          rng)};
    }
    return {dynval::DynamicPseudoType, std::move(diags)};
  }
  // Bare `map` and `list` are taken before the type reader sees them and mean a collection with
  // elements of any type.
  std::string keyword = ozm::ExprAsKeyword(expr);
  if (keyword == "map") return {dynval::Map(dynval::DynamicPseudoType), {}};
  if (keyword == "list") return {dynval::List(dynval::DynamicPseudoType), {}};
  auto [type, defaults, diags] = typeexpr::TypeConstraintWithDefaults(expr);
  (void)defaults;  // type defaults are not part of a declaration here
  // A type that cannot be read becomes "any", so the caller still gets a usable type beside the
  // errors.
  if (diags.HasErrors()) return {dynval::DynamicPseudoType, std::move(diags)};
  return {std::move(type), std::move(diags)};
}

// Whether something is at `path`, links followed.
bool Exists(const std::string& path) {
  // A failed stat of any kind counts as absent. A directory counts as present, and the later read
  // then reports it.
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

// Adds the attributes of one file to `values` and its problems to `diags`. A file that cannot be
// read adds one diagnostic and no values, and the caller goes on with the next source.
void AddVarsFromFile(const std::string& path, const entities::ValueSourceType& source, UnparsedValues& values,
                     ozm::Diagnostics& diags) {
  auto [src, err] = base::files::ReadFile(path);
  if (err) {
    std::string detail = base::Is(err, base::files::ErrNotExist)
                             ? base::Sprintf("Given variables file %s does not exist.", path)
                             : base::Sprintf("Error while reading %s: %v.", path, err);
    diags.Append(ErrorDiag("Failed to read variables file", std::move(detail)));
    return;
  }
  // The suffix alone picks the parser. Lines and columns start at 1 and bytes at 0, so the ranges
  // match what an editor shows.
  auto [file, pdiags] = path.ends_with(".json") ? ozmjson::ParseWithStartPos(src, path, ozm::Pos{1, 1, 0})
                                                : ozmsyntax::ParseConfig(src, path, ozm::Pos{1, 1, 0});
  diags.Extend(pdiags);
  if (!file || !file->Body) return;
  auto [attrs, adiags] = file->Body->JustAttributes();
  diags.Extend(adiags);
  // Whatever the parser could read is kept, also beside errors.
  for (const auto& [name, attr] : attrs) {
    auto v = std::make_shared<unparsedVariableValueExpression>();
    v->expr = attr->Expr;
    v->sourceType = source;
    v->file = file;
    // Assignment, not insertion: a name already set by an earlier source is replaced, and
    // precedence rests on this.
    values[name] = std::move(v);
  }
}

}  // namespace

// With no evaluation context, a reference such as var.x gives an error. The source type and range
// are filled in even then, so the caller can still tell where the value came from.
std::pair<entities::InputValue, ozm::Diagnostics> unparsedVariableValueExpression::ParseVariableValue() const {
  auto [val, diags] = expr->Value(nullptr);
  entities::InputValue in;
  in.Value = std::move(val);
  in.SourceType = sourceType;
  ozm::Range r = expr->Range();
  in.SourceRange.Filename = r.Filename.str();
  in.SourceRange.Start = {r.Start.Line, r.Start.Column, r.Start.Byte};
  in.SourceRange.End = {r.End.Line, r.End.Column, r.End.Byte};
  return {std::move(in), std::move(diags)};
}

std::pair<entities::Variable, ozm::Diagnostics> zarnithVariableOpsImpl::DecodeVariableBlock(const ozm::Block& block,
                                                                                            bool is_override) {
  entities::Variable v;
  if (!block.Labels.empty()) v.Name = block.Labels[0];
  // For an override the type stays nil unless the block gives one, which keeps "no type given"
  // distinct from "any".
  if (!is_override) v.Type = dynval::DynamicPseudoType;
  // Unknown attributes are reported here, and the known ones are still returned for the steps
  // below.
  auto [content, diags] = block.Body->Content(VariableBlockSchema());
  const ozm::Attributes& attrs = content.Attributes;
  if (auto it = attrs.find("description"); it != attrs.end()) {
    diags.Extend(ozmstruct::DecodeExpression(it->second->Expr, nullptr, &v.Description));
  }
  if (auto it = attrs.find("type"); it != attrs.end()) {
    auto [type, tdiags] = DecodeVariableType(it->second->Expr);
    diags.Extend(tdiags);
    // Drops the optional markers: object({ a = optional(string, "x"), b = number }) is stored as
    // an object with a string a and a number b.
    v.Type = type.WithoutOptionalAttributesDeep();
  }
  if (auto it = attrs.find("sensitive"); it != attrs.end()) {
    diags.Extend(ozmstruct::DecodeExpression(it->second->Expr, nullptr, &v.Sensitive));
  }
  for (const char* flag : {"nullable", "ephemeral"}) {
    if (auto it = attrs.find(flag); it != attrs.end()) {
      bool ignored = false;
      diags.Extend(ozmstruct::DecodeExpression(it->second->Expr, nullptr, &ignored));
    }
  }
  if (auto it = attrs.find("default"); it != attrs.end()) {
    auto [val, ddiags] = it->second->Expr->Value(nullptr);
    // Kept as evaluated, without conversion to the declared type: [1, "a"] stays a tuple.
    v.Default = std::move(val);
    diags.Extend(ddiags);
  }
  return {std::move(v), std::move(diags)};
}

// A null workspace leaves out the environment entries and the listed files; the files in `dir` are
// still read.
std::pair<UnparsedValues, ozm::Diagnostics> zarnithVariableOpsImpl::CollectVariableValues(
    const std::string& dir, const prepare::config::Workspace* workspace) {
  UnparsedValues values;
  ozm::Diagnostics diags;
  const std::string prefix = dir + "/";

  if (workspace && workspace->EnvVars) {
    for (const auto& [key, text] : *workspace->EnvVars) {
      auto v = std::make_shared<unparsedVariableValueExpression>();
      // Taken as text as it stands: an environment value is never parsed.
      v->expr = std::make_shared<ozmsyntax::LiteralValueExpr>(dynval::StringVal(base::NFC(text)), ozm::Range{});
      v->sourceType = entities::kValueSourceEnv;
      // The key keeps its full name, so "ZN_VAR_a" and a file's "a" are separate entries and
      // neither replaces the other.
      values[key] = std::move(v);
    }
  }

  const std::string default_file = prefix + "zarnith.znvars";
  if (Exists(default_file)) AddVarsFromFile(default_file, entities::kValueSourceZarnith, values, diags);
  if (Exists(default_file + ".json")) {
    AddVarsFromFile(default_file + ".json", entities::kValueSourceZarnith, values, diags);
  }

  // A directory that cannot be listed only has no automatic files.
  if (auto [entries, err] = base::files::ReadDir(dir); !err) {
    // The entries are taken in the order ReadDir gives them. Nothing is sorted here, so precedence
    // among the automatic files depends on that order.
    for (const auto& e : entries) {
      if (e.name.ends_with(".auto.znvars") || e.name.ends_with(".auto.znvars.json")) {
        AddVarsFromFile(prefix + e.name, entities::kValueSourceZarnith, values, diags);
      }
    }
  }

  if (workspace) {
    // Listed paths are used as given, without `prefix`. There is no check with Exists first, so a
    // listed file that is absent is an error, unlike the default ones.
    for (const auto& path : workspace->ZarnithVars) {
      AddVarsFromFile(path, entities::kValueSourceZarnith, values, diags);
    }
  }
  return {std::move(values), std::move(diags)};
}

}  // namespace helper
