/*
 * Scans the deployment and component files of a stack directory for gaps and returns them as
 * errors. Validate makes three passes through CheckFiles, each with one check function: stores,
 * then deployment inputs, then component outputs. The passes share one parser and append to one
 * list, so findings are grouped by pass before file. A missing directory or failed listing yields
 * a single error instead of the list, while a file that cannot be read or parsed adds a finding
 * and the scan goes on.
 */
#include "helper/stack_files_validator.h"

#include "libs/base/core/format.h"
#include "libs/base/core/lifetime.h"
#include "libs/base/core/text.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"

namespace helper {

namespace {

using Findings = std::vector<base::Error>;
using BlockCheck = void (*)(const std::string& file, const std::string& src, const ozmsyntax::Block& block,
                            Findings& out);

// Labels and keys come from the user's files: messages quote them bounded.
std::string FirstLabel(const ozmsyntax::Block& b) { return b.Labels.empty() ? "" : base::Bounded(b.Labels.front()); }
// The line of the opening brace, counted from 1 in the messages.
int BlockLine(const ozmsyntax::Block& b) { return b.OpenBraceRange.Start.Line; }

// The whole source line holding byte `offset`.
std::string_view LineAt(std::string_view src ZN_LIFETIMEBOUND, size_t offset) {
  // Keeps the searches and the substr below in range. The result is a view into src and must not
  // outlive it.
  if (offset > src.size()) offset = src.size();
  size_t start = 0;
  if (offset > 0) {
    // Searching from offset - 1 makes a newline belong to the line it ends: in "ab\ncd", offset 2
    // gives "ab" and offset 3 gives "cd". At offset 0 the subtraction would wrap round and search
    // the whole text, hence the guard.
    size_t nl = src.rfind('\n', offset - 1);
    if (nl != std::string_view::npos) start = nl + 1;
  }
  size_t end = src.find('\n', offset);
  if (end == std::string_view::npos) end = src.size();
  return src.substr(start, end - start);
}

void CheckStore(const std::string& file, const std::string&, const ozmsyntax::Block& block, Findings& out) {
  if (block.Type != "store") return;
  const auto& attrs = block.Body->Attributes;
  auto it = attrs.find("id");
  // The name counts only when there is no id at all; an id with an unusable value is reported even
  // if a good name stands beside it.
  if (it == attrs.end()) it = attrs.find("name");
  if (it == attrs.end()) {
    out.push_back(base::Errorf("file: %s, block: %s, line: %d is missing 'id' / 'name' attribute", file,
                               FirstLabel(block), BlockLine(block)));
    return;
  }
  auto [v, diags] = it->second->Expr->Value(nullptr);
  // AsString below needs a known, unmarked, non-null string. A value of the wrong kind can fail
  // here without any parser error, and the message then ends in "no diagnostics".
  if (diags.HasErrors() || !v.IsKnown() || v.IsNull() || v.IsMarked() || v.Type() != dynval::String) {
    out.push_back(base::Errorf("error getting id/name value for store block in file %s: %s", file, diags.Error()));
    return;
  }
  // A substring search, so the placeholder is also found inside a longer string.
  if (v.AsString().find(kAwsVarsetPlaceholder) != std::string::npos) {
    out.push_back(base::Errorf(
        "file: %s, block: %s, line: %d has placeholder %s in 'id' / 'name' attribute, please replace it with actual "
        "varset id for authentication",
        file, FirstLabel(block), BlockLine(block), kAwsVarsetPlaceholder));
  }
}

void CheckDeployment(const std::string& file, const std::string& src, const ozmsyntax::Block& block, Findings& out) {
  if (block.Type != "deployment") return;
  auto it = block.Body->Attributes.find("inputs");
  if (it == block.Body->Attributes.end()) return;
  // Only inputs written as an object literal can be walked item by item; any other expression is
  // passed over without a finding.
  auto* obj = dynamic_cast<const ozmsyntax::ObjectConsExpr*>(it->second->Expr.get());
  if (!obj) return;
  for (const auto& item : obj->Items) {
    // Looks for a null written literally; an expression that might evaluate to null is not
    // reported.
    auto* lit = dynamic_cast<const ozmsyntax::LiteralValueExpr*>(item.ValueExpr.get());
    if (!lit || !lit->Val.IsNull()) continue;
    auto [key, diags] = item.KeyExpr->Value(nullptr);
    if (diags.HasErrors()) {
      out.push_back(base::Errorf("error getting key for item in file %s: %s", file, diags.Error()));
      continue;
    }
    const ozm::Range r = lit->SrcRange;
    // The builder's comment is looked for in the source text, on the line where the null starts. A
    // null without exactly that comment, apart from surrounding blanks, gives no finding.
    std::string_view line = LineAt(src, static_cast<size_t>(r.Start.Byte));
    size_t hash = line.find('#');
    if (hash == std::string_view::npos) continue;
    if (base::TrimSpace(line.substr(hash)) != kNullInputPlaceholderComment) continue;
    std::string key_text;
    if (key.IsKnown() && !key.IsNull() && !key.IsMarked() && key.Type() == dynval::String) {
      key_text = key.AsString();
    } else {
      // A key that is not a plain string is quoted as written in the source. The byte range fits
      // only the text the file was parsed from, so src must be that same text.
      ozm::Range kr = item.KeyExpr->Range();
      key_text = std::string(base::TrimSpace(std::string_view(src).substr(
          static_cast<size_t>(kr.Start.Byte), static_cast<size_t>(kr.End.Byte - kr.Start.Byte))));
    }
    out.push_back(base::Errorf("file: %s,line: %d, key: %s is null, please provide a value", file, r.Start.Line,
                               base::Bounded(key_text)));
  }
}

void CheckOutput(const std::string& file, const std::string&, const ozmsyntax::Block& block, Findings& out) {
  if (block.Type != "output") return;
  // Only the presence of the attribute is checked, not its value.
  if (block.Body->Attributes.find("type") == block.Body->Attributes.end()) {
    out.push_back(base::Errorf("file: %s, block: %s, line: %d is missing 'type' attribute", file, FirstLabel(block),
                               BlockLine(block)));
  }
}

// Reads and parses each file (through the shared parser, which answers a
// second parse of a name from its cache without diagnostics) and runs
// `check` over its top-level blocks. A file that cannot be read is
// reported by the first pass over it only (`first_pass`).
void CheckFiles(sys::FileUtil& fu, ozmparse::Parser& parser, const std::vector<std::string>& files, BlockCheck check,
                bool first_pass, Findings& out) {
  for (const auto& file : files) {
    auto [src, err] = fu.ReadFile(file);
    if (err) {
      if (first_pass) out.push_back(base::Errorf("error reading file %s: %w", file, err));
      continue;
    }
    auto [parsed, diags] = parser.ParseOZM(src, file);
    // A broken file is skipped in the pass that first parses it. A later pass gets the cached tree
    // without diagnostics, so it does not repeat the error but does check whatever blocks the
    // parser recovered.
    if (diags.HasErrors()) {
      out.push_back(base::Errorf("error parsing file %s: %s", file, diags.Error()));
      continue;
    }
    if (!parsed) continue;
    auto* body = dynamic_cast<const ozmsyntax::Body*>(parsed->Body.get());
    if (!body) continue;
    // The cached file's own bytes: the lines looked at are those it was parsed from.
    const std::string& bytes = parsed->Bytes.empty() ? src : parsed->Bytes;
    for (const auto& block : body->Blocks) {
      // The checks dereference block.Body without testing it, so blocks lacking one must be held
      // back here.
      if (block && block->Body) check(file, bytes, *block, out);
    }
  }
}

}  // namespace

std::vector<base::Error> znStackFilesValidator::Validate(const std::string& path) {
  if (!file_util) file_util = std::make_shared<sys::fileUtil>();
  sys::FileUtil& fu = *file_util;
  if (!fu.DirectoryExists(path)) return {base::Errorf("stack source bundle path %s does not exist", path)};
  auto [deployments, derr] = fu.GetFilesByExtensionFromPath(path, std::string(kDeploymentFileSuffix));
  if (derr) {
    return {base::Errorf("error getting files with %s extension from path %s: %w", kDeploymentFileSuffix, path, derr)};
  }
  // One parser for all passes: with a new one per pass, a broken deployment file would be reported
  // twice.
  ozmparse::Parser parser = ozmparse::NewParser();
  Findings out;
  CheckFiles(fu, parser, deployments, CheckStore, true, out);
  CheckFiles(fu, parser, deployments, CheckDeployment, false, out);
  auto [components, cerr] = fu.GetFilesByExtensionFromPath(path, std::string(kComponentFileSuffix));
  if (cerr) {
    // Returns only the listing error; findings already gathered from the deployment files are
    // dropped.
    return {base::Errorf("error getting files with %s extension from path %s: %w", kComponentFileSuffix, path, cerr)};
  }
  CheckFiles(fu, parser, components, CheckOutput, true, out);
  return out;
}

}  // namespace helper
