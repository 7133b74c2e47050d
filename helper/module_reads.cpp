#include "helper/module_reads.h"

#include <algorithm>
#include <map>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"

namespace helper {

namespace files = base::files;

namespace {

// What ends a path written into a text: white space and the separators of
// a shell's command line ("${path.module}/run.sh -e x; echo done").
constexpr std::string_view kPathEnds = " \t\r\n;|&<>()'\"`";

// `n` as the final class T, or none. Every node of every file is asked:
// a final class is told by its type alone, without a search of the class
// tree that a dynamic_cast makes.
template <class T, class N>
const T* As(const N* n) {
  static_assert(std::is_final_v<T>);
  return n != nullptr && typeid(*n) == typeid(T) ? static_cast<const T*>(n) : nullptr;
}

bool IsPathModule(const ozmsyntax::Expression* e) {
  const auto* t = As<ozmsyntax::ScopeTraversalExpr>(e);
  if (t == nullptr || t->Traversal.size() != 2) return false;
  const auto* root = dynamic_cast<const ozm::TraverseRoot*>(t->Traversal[0].get());
  const auto* attr = dynamic_cast<const ozm::TraverseAttr*>(t->Traversal[1].get());
  return root && attr && root->Name == "path" && attr->Name == "module";
}

// The text of a literal string part, or none.
const std::string* LiteralText(const ozmsyntax::Expression* e) {
  const auto* lit = As<ozmsyntax::LiteralValueExpr>(e);
  if (lit == nullptr || lit->Val.IsNull() || !lit->Val.IsKnown() || lit->Val.Type() != dynval::String) return nullptr;
  return &lit->Val.AsString();
}

// What the literal `text` after the module's path names, relative to the
// module ("/templates/a.tpl"), or an empty text for nothing: it ends at
// the first white space or separator; when something not literal follows
// (`interpolated`) before that, only the folder up to the last slash is
// known.
std::string NamedPath(std::string_view text, bool interpolated) {
  if (size_t end = text.find_first_of(kPathEnds); end != std::string_view::npos) {
    text = text.substr(0, end);
  } else if (interpolated) {
    size_t slash = text.rfind('/');
    text = text.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
  // Only a path below the module's own folder names something of its own.
  if (!text.starts_with('/') || text.find_first_not_of('/') == std::string_view::npos) return {};
  return std::string(text);
}

class ReadFinder final : public ozmsyntax::Walker {
 public:
  ReadFinder(const std::string& file, const std::string& moduleDir) : file_(file), dir_(moduleDir) {}

  ozm::Diagnostics Enter(const ozmsyntax::Node& n) override {
    if (const auto* tmpl = As<ozmsyntax::TemplateExpr>(&n)) {
      Template(*tmpl);
    } else if (const auto* call = As<ozmsyntax::FunctionCallExpr>(&n)) {
      Format(*call);
    }
    return {};
  }
  ozm::Diagnostics Exit(const ozmsyntax::Node&) override { return {}; }

  std::vector<ModulePathRead> found;

 private:
  // Each path.module that begins the template or a word of it, followed by
  // literal text.
  void Template(const ozmsyntax::TemplateExpr& t) {
    const auto& parts = t.Parts;
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      if (!IsPathModule(parts[i].get())) continue;
      if (i > 0) {
        const std::string* before = LiteralText(parts[i - 1].get());
        if (before == nullptr || before->empty() ||
            (kPathEnds.find(before->back()) == std::string_view::npos && before->back() != '=')) {
          continue;
        }
      }
      std::string text;
      size_t j = i + 1;
      for (; j < parts.size(); ++j) {
        const std::string* lit = LiteralText(parts[j].get());
        if (lit == nullptr) break;
        text += *lit;
      }
      Add(NamedPath(text, j < parts.size()), parts[i]->Range().Start.Line);
    }
  }

  // format("%s/policy.json", path.module): the text after the first verb
  // up to the next one stands where the module's path goes on.
  void Format(const ozmsyntax::FunctionCallExpr& call) {
    if (call.Name != "format" || call.Args.size() < 2 || !IsPathModule(call.Args[1].get())) return;
    const auto* fmt = As<ozmsyntax::TemplateExpr>(call.Args[0].get());
    if (fmt == nullptr || !fmt->IsStringLiteral()) return;
    const std::string* text = LiteralText(fmt->Parts[0].get());
    if (text == nullptr || !text->starts_with("%s/")) return;
    std::string_view rest = std::string_view(*text).substr(2);
    const size_t verb = rest.find('%');
    Add(NamedPath(rest.substr(0, verb), verb != std::string_view::npos), call.Range().Start.Line);
  }

  void Add(const std::string& rel, int line) {
    if (!rel.empty()) found.push_back({file_, line, files::Clean(files::Join(dir_, rel))});
  }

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
  // A body walks its attributes by name: the reads in the order they stand.
  std::stable_sort(finder.found.begin(), finder.found.end(),
                   [](const ModulePathRead& a, const ModulePathRead& b) { return a.line < b.line; });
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
  // What is at each path named, looked at once however many lines name it.
  enum class Kind { kNone, kFile, kDir };
  std::map<std::string, Kind> kinds;
  auto kind = [&](const std::string& rel) {
    auto [it, fresh] = kinds.try_emplace(rel, Kind::kNone);
    if (fresh) {
      const std::string abs = files::Join(wd, rel);
      if (files::IsDir(abs)) {
        it->second = Kind::kDir;
      } else if (files::Exists(abs, files::ExistsMode::kTarget)) {
        it->second = Kind::kFile;
      }
    }
    return it->second;
  };
  for (const auto& r : reads) {
    if (r.path == "." || held.count(r.path)) continue;
    bool inCopy = false;
    for (const auto& tree : copied) inCopy = inCopy || files::Within(r.path, tree);
    if (inCopy) continue;
    // A path that is not there is made by the configuration itself (a
    // build output), or missing from the original as well: no copy
    // changes it.
    const Kind k = kind(r.path);
    if (k == Kind::kNone) continue;
    if (files::LeavesDir(r.path)) {
      out.outside.push_back(r);
    } else if (r.path.find('/') == std::string::npos && k == Kind::kFile) {
      out.loose.push_back(r);
    } else {
      // A folder at the top is carried as it is; anything deeper by the
      // top folder that holds it.
      out.missing.push_back(r);
      const std::string top = r.path.substr(0, r.path.find('/'));
      if (std::find(out.folders.begin(), out.folders.end(), top) == out.folders.end()) out.folders.push_back(top);
    }
  }
  return out;
}

std::string ListReads(const std::vector<ModulePathRead>& reads) {
  // Each path once, in the order first named, with its places.
  std::vector<std::string> order;
  std::map<std::string, std::vector<const ModulePathRead*>> at;
  for (const auto& r : reads) {
    auto& places = at[r.path];
    if (places.empty()) order.push_back(r.path);
    places.push_back(&r);
  }
  std::string out;
  for (const auto& path : order) {
    // The files in the order first named, each with its lines (a file's
    // reads come in the order of its lines).
    std::vector<std::pair<std::string, std::vector<int>>> byFile;
    std::map<std::string_view, size_t> fileAt;
    for (const ModulePathRead* r : at[path]) {
      auto [it, fresh] = fileAt.try_emplace(r->file, byFile.size());
      if (fresh) byFile.push_back({r->file, {}});
      std::vector<int>& lines = byFile[it->second].second;
      if (std::find(lines.begin(), lines.end(), r->line) == lines.end()) lines.push_back(r->line);
    }
    std::string places;
    for (const auto& [file, lines] : byFile) {
      if (!places.empty()) places += "; ";
      places += base::Sprintf("%s, line%s ", file, lines.size() > 1 ? "s" : "");
      for (size_t i = 0; i < lines.size(); ++i) places += (i ? ", " : "") + std::to_string(lines[i]);
    }
    if (!out.empty()) out += "\n";
    out += base::Sprintf("  \u2022 %s (read in %s)", path, places);
  }
  return out;
}

std::string MissingReadsWarning(std::string_view dest, const std::vector<ModulePathRead>& reads, std::string_view fix) {
  return base::Sprintf(
      "We have found the following files that the configuration reads through path.module and that will not be "
      "copied into %s:\n%s\n%s",
      dest, ListReads(reads), fix);
}

std::string OutsideReadsWarning(std::string_view dest, const std::vector<ModulePathRead>& reads) {
  return base::Sprintf(
      "We have found the following files that the configuration reads through path.module outside the current "
      "working directory; they cannot be carried into %s:\n%s\nMove each into the current working directory and "
      "refer to it there.",
      dest, ListReads(reads));
}

}  // namespace helper
