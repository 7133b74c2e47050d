#include "helper/module_reads.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <set>
#include <type_traits>
#include <typeinfo>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/json/parser.h"
#include "libs/ozm/v2/json/structure.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"

namespace helper {

namespace files = base::files;

namespace {

// What ends a path written into command text: white space and the
// separators of a shell's command line ("${path.module}/run.sh -e x; echo
// done").
constexpr std::string_view kPathEnds = " \t\r\n;|&<>()'\"`";

// The functions whose first argument is a path of a file or folder read:
// there the whole literal text is the path, spaces and all.
constexpr std::string_view kFileFunctions[] = {
    "abspath",  "file",       "fileexists", "filebase64", "filebase64sha256", "filebase64sha512", "filemd5",
    "filesha1", "filesha256", "filesha512", "fileset",    "templatefile",     "dirname",          "pathexpand",
};

bool IsFileFunction(std::string_view name) {
  return std::find(std::begin(kFileFunctions), std::end(kFileFunctions), name) != std::end(kFileFunctions);
}

// An attribute whose name says that its value only names a path
// (source_dir, output_path, filename): there too the whole literal text is
// the path.
bool IsPathName(std::string_view name) {
  for (std::string_view whole : {"source", "path", "file", "filename", "dir", "directory", "folder"}) {
    if (name == whole) return true;
  }
  for (std::string_view end : {"_path", "_dir", "_file", "_filename", "_directory", "_folder"}) {
    if (name.ends_with(end)) return true;
  }
  return false;
}

// `n` as the final class T, or none. Every node of every file is asked:
// a final class is told by its type alone, without a search of the class
// tree that a dynamic_cast makes.
template <class T, class N>
const T* As(const N* n) {
  static_assert(std::is_final_v<T>);
  return n != nullptr && typeid(*n) == typeid(T) ? static_cast<const T*>(n) : nullptr;
}

// The expression inside any parentheses and "${...}" around it.
const ozmsyntax::Expression* Unwrapped(const ozmsyntax::Expression* e) {
  for (;;) {
    if (const auto* p = As<ozmsyntax::ParenthesesExpr>(e)) {
      e = p->Inner.get();
    } else if (const auto* w = As<ozmsyntax::TemplateWrapExpr>(e)) {
      e = w->Wrapped.get();
    } else {
      return e;
    }
  }
}

// The name `a.b` of a traversal of exactly two steps, or none.
std::optional<std::pair<std::string_view, std::string_view>> TwoStepName(const ozmsyntax::Expression* e) {
  const auto* t = As<ozmsyntax::ScopeTraversalExpr>(e);
  if (t == nullptr || t->Traversal.size() != 2) return std::nullopt;
  const auto* root = dynamic_cast<const ozm::TraverseRoot*>(t->Traversal[0].get());
  const auto* attr = dynamic_cast<const ozm::TraverseAttr*>(t->Traversal[1].get());
  if (root == nullptr || attr == nullptr) return std::nullopt;
  return std::pair<std::string_view, std::string_view>(root->Name, attr->Name);
}

using NameSet = std::set<std::string, std::less<>>;

// Whether `e` is the module's own folder: path.module, abspath of it, or a
// local of `dirLocals`; with `root`, path.root too.
bool IsModuleDir(const ozmsyntax::Expression* e, const NameSet& dirLocals, bool root = false) {
  e = Unwrapped(e);
  if (auto name = TwoStepName(e)) {
    return (name->first == "path" && (name->second == "module" || (root && name->second == "root"))) ||
           (name->first == "local" && dirLocals.count(name->second) > 0);
  }
  const auto* call = As<ozmsyntax::FunctionCallExpr>(e);
  return call != nullptr && call->Name == "abspath" && call->Args.size() == 1 &&
         IsModuleDir(call->Args[0].get(), dirLocals, root);
}

// The traversal path.root that `e` is, alone or inside abspath, or none.
const ozmsyntax::Expression* PathRootIn(const ozmsyntax::Expression* e) {
  e = Unwrapped(e);
  if (auto name = TwoStepName(e)) return name->first == "path" && name->second == "root" ? e : nullptr;
  const auto* call = As<ozmsyntax::FunctionCallExpr>(e);
  return call != nullptr && call->Name == "abspath" && call->Args.size() == 1 ? PathRootIn(call->Args[0].get())
                                                                              : nullptr;
}

// Whether `e` is path.cwd, alone or inside abspath.
bool IsPathCwd(const ozmsyntax::Expression* e) {
  e = Unwrapped(e);
  if (auto name = TwoStepName(e)) return name->first == "path" && name->second == "cwd";
  const auto* call = As<ozmsyntax::FunctionCallExpr>(e);
  return call != nullptr && call->Name == "abspath" && call->Args.size() == 1 && IsPathCwd(call->Args[0].get());
}

// The text of a literal string part, or none.
const std::string* LiteralText(const ozmsyntax::Expression* e) {
  const auto* lit = As<ozmsyntax::LiteralValueExpr>(e);
  if (lit == nullptr || lit->Val.IsNull() || !lit->Val.IsKnown() || lit->Val.Type() != dynval::String) return nullptr;
  return &lit->Val.AsString();
}

// One piece of a text that is put together: literal text, or a value
// (`expr`, none for a value that cannot be told).
struct Piece {
  std::string text;
  const ozmsyntax::Expression* expr = nullptr;
  bool literal = false;
  int line = 0;
};

// The pieces of format's arguments: the format's literal text between its
// verbs, and at each verb the argument it takes. None when the format is
// not literal text.
std::optional<std::vector<Piece>> FormatPieces(const ozmsyntax::FunctionCallExpr& call) {
  if (call.Args.empty()) return std::nullopt;
  const auto* fmt = As<ozmsyntax::TemplateExpr>(call.Args[0].get());
  if (fmt == nullptr || !fmt->IsStringLiteral()) return std::nullopt;
  const std::string* text = LiteralText(fmt->Parts[0].get());
  if (text == nullptr) return std::nullopt;
  const int line = call.Range().Start.Line;
  std::vector<Piece> out;
  std::string lit;
  size_t next = 1;  // the argument the next verb takes
  for (size_t i = 0; i < text->size(); ++i) {
    if ((*text)[i] != '%') {
      lit += (*text)[i];
      continue;
    }
    if (i + 1 < text->size() && (*text)[i + 1] == '%') {
      lit += '%';
      ++i;
      continue;
    }
    // Flags, an argument index "[n]", width and precision, then the verb.
    size_t j = i + 1;
    while (j < text->size() && std::string_view("-+# 0").find((*text)[j]) != std::string_view::npos) ++j;
    if (j < text->size() && (*text)[j] == '[') {
      const size_t close = text->find(']', j);
      if (close == std::string::npos) return std::nullopt;
      next = static_cast<size_t>(std::atoi(text->substr(j + 1, close - j - 1).c_str()));
      j = close + 1;
    }
    while (j < text->size() && (std::isdigit(static_cast<unsigned char>((*text)[j])) || (*text)[j] == '.')) ++j;
    if (j >= text->size() || (*text)[j] == '*') return std::nullopt;
    if (!lit.empty()) out.push_back({std::move(lit), nullptr, true, line});
    lit.clear();
    out.push_back({{}, next < call.Args.size() ? call.Args[next].get() : nullptr, false, line});
    ++next;
    i = j;
  }
  if (!lit.empty()) out.push_back({std::move(lit), nullptr, true, line});
  return out;
}

// The pieces of join("/", [...]): the elements with a slash between each
// two. None for any other separator or a list that is not written out.
std::optional<std::vector<Piece>> JoinPieces(const ozmsyntax::FunctionCallExpr& call) {
  if (call.Args.size() != 2) return std::nullopt;
  const auto* sep = As<ozmsyntax::TemplateExpr>(call.Args[0].get());
  const auto* list = As<ozmsyntax::TupleConsExpr>(Unwrapped(call.Args[1].get()));
  if (sep == nullptr || !sep->IsStringLiteral() || list == nullptr) return std::nullopt;
  const std::string* slash = LiteralText(sep->Parts[0].get());
  if (slash == nullptr || *slash != "/") return std::nullopt;
  const int line = call.Range().Start.Line;
  std::vector<Piece> out;
  for (const auto& e : list->Exprs) {
    if (!out.empty()) out.push_back({"/", nullptr, true, line});
    const auto* t = As<ozmsyntax::TemplateExpr>(e.get());
    const std::string* text = t != nullptr && t->IsStringLiteral() ? LiteralText(t->Parts[0].get()) : nullptr;
    if (text != nullptr) {
      out.push_back({*text, nullptr, true, line});
    } else {
      out.push_back({{}, e.get(), false, line});
    }
  }
  return out;
}

// What a literal `text` after the module's path names, relative to the
// module ("/templates/a.tpl"), or an empty text for nothing. When the path
// goes on past the text (not `complete`: something not literal follows),
// only the folder up to the last slash is known.
std::string NamedPath(std::string_view text, bool complete) {
  if (!complete) {
    size_t slash = text.rfind('/');
    text = text.substr(0, slash == std::string_view::npos ? 0 : slash);
  }
  // Only a path below the module's own folder names something of its own.
  if (!text.starts_with('/') || text.find_first_not_of('/') == std::string_view::npos) return {};
  return std::string(text);
}

// What the literal `text` after the module's path may name, the likeliest
// first. In a path (`whole`) all of the text is the path; in command text
// the word ends at the first white space or separator, and when that word
// does not exist it may be a mount's host side ("/src:/app") or, after
// all, the whole text ("/my file.txt").
std::vector<std::string> NamedPaths(std::string_view text, bool interpolated, bool whole) {
  std::vector<std::string> out;
  auto add = [&](std::string p) {
    if (!p.empty() && std::find(out.begin(), out.end(), p) == out.end()) out.push_back(std::move(p));
  };
  if (whole) {
    add(NamedPath(text, !interpolated));
    return out;
  }
  const size_t end = text.find_first_of(kPathEnds);
  const std::string_view word = text.substr(0, end);
  const bool complete = end != std::string_view::npos || !interpolated;
  add(NamedPath(word, complete));
  if (size_t colon = word.find(':'); colon != std::string_view::npos) add(NamedPath(word.substr(0, colon), true));
  // The whole line only where it goes on from the word: a folder before
  // an interpolation further on is less than the word names.
  if (!out.empty() && end != std::string_view::npos) {
    const size_t lineEnd = text.find_first_of("\r\n\"'`");
    std::string all = NamedPath(text.substr(0, lineEnd), lineEnd != std::string_view::npos || !interpolated);
    if (all.size() > out.front().size() && all.starts_with(out.front())) add(std::move(all));
  }
  return out;
}

// Finds the reads of one parsed file, native or JSON, by walking the
// expressions in it.
class ReadFinder final : public ozmsyntax::Walker {
 public:
  ReadFinder(const std::string& file, const std::string& moduleDir, const std::string_view src,
             const NameSet& dirLocals, bool rootAsModule)
      : file_(file), dir_(moduleDir), src_(src), dir_locals_(dirLocals), root_as_module_(rootAsModule) {}

  ozm::Diagnostics Enter(const ozmsyntax::Node& n) override {
    if (const auto* attr = As<ozmsyntax::Attribute>(&n)) {
      if (IsPathName(attr->Name)) whole_paths_.insert(Unwrapped(attr->Expr.get()));
    } else if (const auto* tmpl = As<ozmsyntax::TemplateExpr>(&n)) {
      std::vector<Piece> pieces;
      for (const auto& p : tmpl->Parts) {
        const std::string* lit = LiteralText(p.get());
        pieces.push_back({lit ? *lit : std::string(), lit ? nullptr : p.get(), lit != nullptr, p->Range().Start.Line});
      }
      Pieces(pieces, whole_paths_.count(tmpl) > 0);
      RootIn(n, tmpl->Parts);
    } else if (const auto* call = As<ozmsyntax::FunctionCallExpr>(&n)) {
      Call(*call);
      RootIn(n, call->Args);
      if (call->Name == "basename" && call->Args.size() == 1 && IsPathCwd(call->Args[0].get())) AddCwdName(*call);
    } else if (const auto* t = As<ozmsyntax::ScopeTraversalExpr>(&n)) {
      if (PathRootIn(t) != nullptr && root_seen_.count(t) == 0) AddRoot(*t);
    }
    return {};
  }
  ozm::Diagnostics Exit(const ozmsyntax::Node&) override { return {}; }

  // For a string of a JSON file: the text that a path.root in it is named
  // by, and the line of the whole string.
  void InJsonString(std::string_view text, int line) {
    json_text_ = text;
    json_line_ = line;
  }
  void WholePath(const ozmsyntax::Expression* e) { whole_paths_.insert(Unwrapped(e)); }

  std::vector<ModulePathRead> found;
  std::vector<ModulePathRead> roots;
  std::vector<ModulePathRead> cwdNames;

 private:
  void Call(const ozmsyntax::FunctionCallExpr& call) {
    if (IsFileFunction(call.Name) && !call.Args.empty()) whole_paths_.insert(Unwrapped(call.Args[0].get()));
    std::optional<std::vector<Piece>> pieces;
    if (call.Name == "format") {
      pieces = FormatPieces(call);
    } else if (call.Name == "join") {
      pieces = JoinPieces(call);
    } else if (call.Name == "fileset" && call.Args.size() == 2 &&
               IsModuleDir(call.Args[0].get(), dir_locals_, root_as_module_)) {
      // fileset(path.module, "configs/*.yaml"): the pattern's text before
      // its first wildcard names the folder read.
      const auto* pattern = As<ozmsyntax::TemplateExpr>(call.Args[1].get());
      const std::string* lit = pattern && !pattern->Parts.empty() ? LiteralText(pattern->Parts[0].get()) : nullptr;
      if (lit == nullptr) return;
      std::string_view prefix = std::string_view(*lit).substr(0, lit->find_first_of("*?[{"));
      const size_t slash = prefix.rfind('/');
      if (slash == std::string_view::npos) return;
      Add({std::string("/") + std::string(prefix.substr(0, slash))}, call.Range().Start.Line);
      return;
    }
    if (pieces) Pieces(*pieces, whole_paths_.count(&call) > 0);
  }

  // Each module path that begins the text or a word of it, followed by
  // literal text.
  void Pieces(const std::vector<Piece>& parts, bool whole) {
    for (size_t i = 0; i + 1 < parts.size(); ++i) {
      if (parts[i].literal || !IsModuleDir(parts[i].expr, dir_locals_, root_as_module_)) continue;
      if (i > 0) {
        const std::string& before = parts[i - 1].text;
        if (!parts[i - 1].literal || before.empty() ||
            (kPathEnds.find(before.back()) == std::string_view::npos && before.back() != '=')) {
          continue;
        }
      }
      std::string text;
      size_t j = i + 1;
      for (; j < parts.size() && parts[j].literal; ++j) text += parts[j].text;
      Add(NamedPaths(text, j < parts.size(), whole), parts[i].line);
    }
  }

  void Add(const std::vector<std::string>& rels, int line) {
    if (rels.empty()) return;
    ModulePathRead r{file_, json_line_ ? json_line_ : line, files::Clean(files::Join(dir_, rels[0])), {}};
    for (size_t i = 1; i < rels.size(); ++i) r.fallbacks.push_back(files::Clean(files::Join(dir_, rels[i])));
    found.push_back(std::move(r));
  }

  // A path.root among the parts or arguments of `n` is named by the text
  // of `n` ("${path.root}/x.tpl"); one on its own by its name.
  void RootIn(const ozmsyntax::Node& n, const std::vector<ozmsyntax::ExprPtr>& children) {
    int line = 0;  // that of the first path.root, inside a heredoc too
    for (const auto& c : children) {
      const ozmsyntax::Expression* r = PathRootIn(c.get());
      if (r != nullptr && root_seen_.insert(r).second && line == 0) line = r->Range().Start.Line;
    }
    if (line == 0) return;
    std::string_view text = json_line_ ? json_text_ : std::string_view{};
    const ozm::Range rng = n.Range();
    if (!json_line_ && rng.Start.Byte >= 0 && rng.End.Byte <= static_cast<int>(src_.size()) &&
        rng.Start.Byte < rng.End.Byte) {
      text = src_.substr(rng.Start.Byte, rng.End.Byte - rng.Start.Byte);
    }
    if (text.empty() || text.find('\n') != std::string_view::npos) text = "path.root";
    roots.push_back({file_, json_line_ ? json_line_ : line, std::string(text), {}});
  }

  // Named by the call's own text, or by what it does where that text is
  // not at hand (a JSON string, a call over several lines).
  void AddCwdName(const ozmsyntax::FunctionCallExpr& call) {
    const ozm::Range rng = call.Range();
    std::string_view text;
    if (!json_line_ && rng.Start.Byte >= 0 && rng.End.Byte <= static_cast<int>(src_.size()) &&
        rng.Start.Byte < rng.End.Byte) {
      text = src_.substr(rng.Start.Byte, rng.End.Byte - rng.Start.Byte);
    }
    if (text.empty() || text.find('\n') != std::string_view::npos) text = "basename(path.cwd)";
    cwdNames.push_back({file_, json_line_ ? json_line_ : rng.Start.Line, std::string(text), {}});
  }

  void AddRoot(const ozmsyntax::Expression& t) {
    root_seen_.insert(&t);
    roots.push_back({file_, json_line_ ? json_line_ : t.Range().Start.Line, "path.root", {}});
  }

  const std::string& file_;
  const std::string& dir_;
  const std::string_view src_;
  const NameSet& dir_locals_;
  // Whether a read through path.root counts as one through path.module.
  const bool root_as_module_;
  // The templates and calls whose whole literal text is a path.
  std::set<const ozmsyntax::Node*> whole_paths_;
  std::set<const ozmsyntax::Node*> root_seen_;
  std::string_view json_text_;
  int json_line_ = 0;
};

// A configuration file parsed in its own syntax.
struct Parsed {
  const ModuleSource* source = nullptr;
  std::shared_ptr<ozm::File> native;  // native syntax
  std::shared_ptr<ozm::File> json;    // JSON syntax
  // The strings of a JSON file, each parsed as the template it is, with
  // the property that holds it ("" in a list).
  struct JsonString {
    std::string name;
    const ozmjson::StringVal* val;
    ozmsyntax::ExprPtr tmpl;
  };
  std::vector<JsonString> strings;
};

// Every string below `n`, with the name of the property that holds it;
// the comments of the JSON syntax ("//") are left out.
void JsonStrings(const ozmjson::NodePtr& n, const std::string& name, const std::string& file,
                 std::vector<Parsed::JsonString>& out) {
  if (const auto* s = ozmjson::nodeAs<ozmjson::StringVal>(n.get())) {
    const ozm::Pos start{s->SrcRange.Start.Line, s->SrcRange.Start.Column + 1, s->SrcRange.Start.Byte + 1};
    auto [tmpl, diags] = ozmsyntax::ParseTemplate(s->Value, file, start);
    if (tmpl) out.push_back({name, s, std::move(tmpl)});
  } else if (const auto* o = ozmjson::nodeAs<ozmjson::ObjectVal>(n.get())) {
    for (const auto& a : o->Attrs) {
      if (a.Name != "//") JsonStrings(a.Value, a.Name, file, out);
    }
  } else if (const auto* l = ozmjson::nodeAs<ozmjson::ArrayVal>(n.get())) {
    for (const auto& v : l->Values) JsonStrings(v, "", file, out);
  }
}

// The objects that `n` is: one object, or a list of them.
std::vector<const ozmjson::ObjectVal*> JsonObjects(const ozmjson::Node* n) {
  if (const auto* o = ozmjson::nodeAs<ozmjson::ObjectVal>(n)) return {o};
  std::vector<const ozmjson::ObjectVal*> out;
  if (const auto* l = ozmjson::nodeAs<ozmjson::ArrayVal>(n)) {
    for (const auto& v : l->Values) {
      if (const auto* o = ozmjson::nodeAs<ozmjson::ObjectVal>(v.get())) out.push_back(o);
    }
  }
  return out;
}

const ozmsyntax::Body* NativeBody(const Parsed& p) {
  return p.native ? dynamic_cast<const ozmsyntax::Body*>(p.native->Body.get()) : nullptr;
}

// The entries of the module's locals blocks, by name.
std::vector<std::pair<std::string, const ozmsyntax::Expression*>> LocalEntries(const std::vector<Parsed>& parsed) {
  std::vector<std::pair<std::string, const ozmsyntax::Expression*>> out;
  for (const auto& p : parsed) {
    if (const ozmsyntax::Body* body = NativeBody(p)) {
      for (const auto& b : body->Blocks) {
        if (b->Type != "locals" || !b->Body) continue;
        for (const auto& [name, attr] : b->Body->Attributes) out.emplace_back(name, attr->Expr.get());
      }
    }
    if (!p.json) continue;
    const auto* body = dynamic_cast<const ozmjson::Body*>(p.json->Body.get());
    if (body == nullptr) continue;
    for (const auto* top : JsonObjects(body->val.get())) {
      for (const auto& a : top->Attrs) {
        if (a.Name != "locals") continue;
        for (const auto* locals : JsonObjects(a.Value.get())) {
          for (const auto& l : locals->Attrs) {
            for (const auto& s : p.strings) {
              if (s.val == l.Value.get()) out.emplace_back(l.Name, s.tmpl.get());
            }
          }
        }
      }
    }
  }
  return out;
}

}  // namespace

ModuleReads FindModuleReads(const std::vector<ModuleSource>& srcs, const std::string& moduleDir, bool rootAsModule) {
  std::vector<Parsed> parsed;
  for (const auto& s : srcs) {
    Parsed p;
    p.source = &s;
    // The tool has validated the configuration; what parsed is searched.
    if (s.file.ends_with(".json")) {
      p.json = ozmjson::Parse(s.src, s.file).first;
      if (const auto* body = p.json ? dynamic_cast<const ozmjson::Body*>(p.json->Body.get()) : nullptr) {
        JsonStrings(body->val, "", s.file, p.strings);
      }
    } else {
      p.native = ozmsyntax::ParseConfig(s.src, s.file, ozm::Pos{1, 1, 0}).first;
    }
    parsed.push_back(std::move(p));
  }
  // The locals that hold the module's path, through one another too.
  NameSet dirLocals;
  const auto entries = LocalEntries(parsed);
  for (bool grew = true; grew;) {
    grew = false;
    for (const auto& [name, expr] : entries) {
      if (!dirLocals.count(name) && IsModuleDir(expr, dirLocals)) grew = dirLocals.insert(name).second;
    }
  }
  ModuleReads out;
  for (const auto& p : parsed) {
    ReadFinder finder(p.source->file, moduleDir, p.source->src, dirLocals, rootAsModule);
    if (const ozmsyntax::Body* body = NativeBody(p)) (void)ozmsyntax::Walk(*body, finder);  // reports nothing
    for (const auto& s : p.strings) {
      const ozm::Range& r = s.val->SrcRange;
      finder.InJsonString(std::string_view(p.source->src).substr(r.Start.Byte, r.End.Byte - r.Start.Byte),
                          r.Start.Line);
      if (IsPathName(s.name)) finder.WholePath(s.tmpl.get());
      (void)ozmsyntax::Walk(*s.tmpl, finder);
    }
    // A body walks its attributes by name: the reads in the order they stand.
    auto byLine = [](const ModulePathRead& a, const ModulePathRead& b) { return a.line < b.line; };
    std::stable_sort(finder.found.begin(), finder.found.end(), byLine);
    std::stable_sort(finder.roots.begin(), finder.roots.end(), byLine);
    std::stable_sort(finder.cwdNames.begin(), finder.cwdNames.end(), byLine);
    out.byModule.insert(out.byModule.end(), finder.found.begin(), finder.found.end());
    out.byRoot.insert(out.byRoot.end(), finder.roots.begin(), finder.roots.end());
    out.cwdNames.insert(out.cwdNames.end(), finder.cwdNames.begin(), finder.cwdNames.end());
  }
  return out;
}

std::vector<ModulePathRead> FindModulePathReads(std::string_view src, const std::string& file,
                                                const std::string& moduleDir) {
  return FindModuleReads({{file, std::string(src)}}, moduleDir).byModule;
}

UncarriedReads FindUncarriedReads(const std::string& wd, const std::vector<std::string>& rootFiles,
                                  const std::vector<std::string>& trees, bool rootAsModule) {
  // The configuration files by module folder, each once; the root's first.
  std::vector<std::string> dirs;
  std::map<std::string, std::vector<ModuleSource>> byDir;
  std::set<std::string> scanned;
  auto scan = [&](const std::string& rel) {
    if (!(rel.ends_with(".zn") || rel.ends_with(".zn.json")) || !scanned.insert(rel).second) return;
    auto [src, err] = files::ReadFile(files::Join(wd, rel));
    if (err) return;  // the copy reports a file it cannot read
    const std::string dir = files::Dir(rel);
    auto& sources = byDir[dir];
    if (sources.empty()) dirs.push_back(dir);
    sources.push_back({rel, std::move(src)});
  };
  std::set<std::string> held;
  for (const auto& f : rootFiles) {
    held.insert(files::Clean(f));
    scan(files::Clean(f));
  }
  const size_t rootDirs = dirs.size();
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
  std::vector<ModulePathRead> reads;
  UncarriedReads out;
  for (size_t i = 0; i < dirs.size(); ++i) {
    ModuleReads found = FindModuleReads(byDir[dirs[i]], dirs[i], rootAsModule && i < rootDirs);
    reads.insert(reads.end(), found.byModule.begin(), found.byModule.end());
    out.cwdNames.insert(out.cwdNames.end(), found.cwdNames.begin(), found.cwdNames.end());
    // Only the root's own files move to another folder than their root.
    if (i < rootDirs) {
      for (auto& r : found.byRoot) {
        if (held.count(r.file)) out.byRoot.push_back(std::move(r));
      }
    }
  }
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
  for (auto& r : reads) {
    // The first of the paths the read may name that is there.
    for (const auto& alt : r.fallbacks) {
      if (kind(r.path) != Kind::kNone) break;
      r.path = alt;
    }
    r.fallbacks.clear();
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
