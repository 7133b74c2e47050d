#include "helper/module_reads.h"

#include <algorithm>
#include <set>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"

namespace helper {

namespace files = base::files;

namespace {

// The functions whose first argument names a file or a folder to read.
const std::set<std::string, std::less<>> kFileFunctions = {
    "file",       "fileexists", "fileset",          "filebase64",       "filemd5",      "filesha1",
    "filesha256", "filesha512", "filebase64sha256", "filebase64sha512", "templatefile",
};

bool IsPathModule(const ozmsyntax::Expression* e) {
  const auto* t = dynamic_cast<const ozmsyntax::ScopeTraversalExpr*>(e);
  if (t == nullptr || t->Traversal.size() != 2) return false;
  const auto* root = dynamic_cast<const ozm::TraverseRoot*>(t->Traversal[0].get());
  const auto* attr = dynamic_cast<const ozm::TraverseAttr*>(t->Traversal[1].get());
  return root && attr && root->Name == "path" && attr->Name == "module";
}

// The text after path.module in a template that begins with it: its
// literal parts up to the first that is not literal; with `whole` set
// when nothing follows them.
bool Remainder(const ozmsyntax::Expression* arg, std::string& text, bool& whole) {
  const auto* tmpl = dynamic_cast<const ozmsyntax::TemplateExpr*>(arg);
  if (tmpl == nullptr || tmpl->Parts.size() < 2 || !IsPathModule(tmpl->Parts[0].get())) return false;
  text.clear();
  whole = true;
  for (size_t i = 1; i < tmpl->Parts.size(); ++i) {
    const auto* lit = dynamic_cast<const ozmsyntax::LiteralValueExpr*>(tmpl->Parts[i].get());
    if (lit == nullptr || lit->Val.IsNull() || !lit->Val.IsKnown() || lit->Val.Type() != dynval::String) {
      whole = false;
      break;
    }
    text += lit->Val.AsString();
  }
  return true;
}

class ReadFinder final : public ozmsyntax::Walker {
 public:
  ReadFinder(const std::string& file, const std::string& moduleDir) : file_(file), dir_(moduleDir) {}

  ozm::Diagnostics Enter(const ozmsyntax::Node& n) override {
    const auto* call = dynamic_cast<const ozmsyntax::FunctionCallExpr*>(&n);
    if (call == nullptr || call->Args.empty() || kFileFunctions.count(call->Name) == 0) return {};
    std::string text;
    bool whole = false;
    if (!Remainder(call->Args[0].get(), text, whole)) return {};
    // Only what stands before an interpolation is known: the folder up to
    // its last slash.
    if (!whole) text = text.substr(0, text.rfind('/') == std::string::npos ? 0 : text.rfind('/'));
    if (!text.starts_with('/') || text.find_first_not_of('/') == std::string::npos) return {};
    found.push_back({file_, call->Args[0]->Range().Start.Line, files::Clean(files::Join(dir_, text))});
    return {};
  }
  ozm::Diagnostics Exit(const ozmsyntax::Node&) override { return {}; }

  std::vector<ModulePathRead> found;

 private:
  const std::string& file_;
  const std::string& dir_;
};

}  // namespace

std::vector<ModulePathRead> FindModulePathReads(std::string_view src, const std::string& file,
                                                const std::string& moduleDir) {
  auto [parsed, diags] = ozmsyntax::ParseConfig(src, file, ozm::Pos{1, 1, 0});
  (void)diags;  // the tool has validated the configuration; what parsed is searched
  const auto* body = parsed ? dynamic_cast<const ozmsyntax::Body*>(parsed->Body.get()) : nullptr;
  if (body == nullptr) return {};
  ReadFinder finder(file, moduleDir);
  (void)ozmsyntax::Walk(*body, finder);  // the finder reports nothing
  return std::move(finder.found);
}

UncarriedReads FindUncarriedReads(const std::string& wd, const std::vector<std::string>& rootFiles,
                                  const std::vector<std::string>& trees) {
  std::vector<ModulePathRead> reads;
  std::set<std::string> scanned;
  auto scan = [&](const std::string& rel) {
    if (files::Ext(rel) != ".zn" || !scanned.insert(rel).second) return;
    auto [src, err] = files::ReadFile(files::Join(wd, rel));
    if (err) return;  // the copy reports a file it cannot read
    auto found = FindModulePathReads(src, rel, files::Dir(rel));
    reads.insert(reads.end(), found.begin(), found.end());
  };
  std::set<std::string> held;
  for (const auto& f : rootFiles) {
    held.insert(files::Clean(f));
    scan(files::Clean(f));
  }
  std::vector<std::string> copied;
  for (const auto& t : trees) {
    const std::string tree = files::Clean(t);
    if (tree == "." || files::LeavesDir(tree)) continue;
    copied.push_back(tree);
    (void)files::WalkDir(files::Join(wd, tree),
                         [&](const std::string& path, const files::DirEntry* e, base::Error err) -> base::Error {
                           if (err || e == nullptr || e->is_dir) return {};  // the copy reports what cannot be read
                           auto [rel, rerr] = files::Rel(wd, path);
                           if (!rerr) scan(rel);
                           return {};
                         });
  }
  UncarriedReads out;
  std::set<std::string> named;
  for (const auto& r : reads) {
    if (r.path == "." || held.count(r.path) || !named.insert(r.path).second) continue;
    bool inCopy = false;
    for (const auto& tree : copied) inCopy = inCopy || files::Within(r.path, tree);
    // A file that is not there is made by the configuration itself, or
    // missing from the original as well: no copy changes it.
    if (inCopy || !files::Exists(files::Join(wd, r.path), files::ExistsMode::kTarget)) continue;
    if (files::LeavesDir(r.path)) {
      out.outside.push_back(r);
    } else if (r.path.find('/') == std::string::npos) {
      out.loose.push_back(r);
    } else {
      out.missing.push_back(r);
      const std::string top = r.path.substr(0, r.path.find('/'));
      if (std::find(out.folders.begin(), out.folders.end(), top) == out.folders.end()) out.folders.push_back(top);
    }
  }
  return out;
}

std::string ListReads(const std::vector<ModulePathRead>& reads) {
  std::string out;
  for (const auto& r : reads) {
    if (!out.empty()) out += "\n";
    out += base::Sprintf("  \u2022 %s (read in %s, line %d)", r.path, r.file, r.line);
  }
  return out;
}

std::string OutsideReadsWarning(std::string_view dest, const std::vector<ModulePathRead>& reads) {
  return base::Sprintf(
      "We have found the following files that the configuration reads through path.module outside the current "
      "working directory; they cannot be carried into %s:\n%s\nMove each into the current working directory and "
      "refer to it there.",
      dest, ListReads(reads));
}

}  // namespace helper
