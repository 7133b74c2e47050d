// The legacy-language loader. The legacy language has no expressions, so an
// interpolation stays part of its text: a directory that the current
// language rejects for that reason still gets a summary here. The result
// counts only when it is free of problems, so the first problem ends the load.
#include "libs/base/core/format.h"
#include "libs/ozm/v1/decoder.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"

namespace znconfig::internal {
namespace {

namespace ast = ozm1::ast;

// The decode fills these members from a block's body through the ZN_FIELD tags. DecodedFields
// receives member names, not the keys written in the file, and LoadZarnithBlocks compares them
// with the text "RequiredProviders", so renaming that member means changing the comparison too.
struct ZarnithBlock {
  std::string RequiredVersion;
  ozm1::Value RequiredProviders;
  std::vector<std::string> DecodedFields;  // the fields the block gave
  ZN_FIELDS(ZarnithBlock, ZN_FIELD(RequiredVersion, "ozm:\"required_version\""),
            ZN_FIELD(RequiredProviders, "ozm:\"required_providers\""),
            ZN_FIELD(DecodedFields, "ozm:\",decodedFields\""))
};

struct VariableBlock {
  std::string Type;
  ozm1::Value Default;
  std::string Description;
  std::vector<std::string> DecodedFields;  // the fields the block gave
  ZN_FIELDS(VariableBlock, ZN_FIELD(Type, "ozm:\"type\""), ZN_FIELD(Default, ""), ZN_FIELD(Description, ""),
            ZN_FIELD(DecodedFields, "ozm:\",decodedFields\""))
};

struct OutputBlock {
  std::string Description;
  bool Sensitive = false;
  ZN_FIELDS(OutputBlock, ZN_FIELD(Description, ""), ZN_FIELD(Sensitive, ""))
};

struct ProviderBlock {
  std::string Version;
  ZN_FIELDS(ProviderBlock, ZN_FIELD(Version, ""))
};

struct ResourceBlock {
  std::string Provider;
  ZN_FIELDS(ResourceBlock, ZN_FIELD(Provider, ""))
};

struct ModuleBlock {
  std::string Source;
  std::string Version;
  ZN_FIELDS(ModuleBlock, ZN_FIELD(Source, ""), ZN_FIELD(Version, ""))
};

// One error diagnostic with `summary` alone: this loader's only kind.
Diagnostics Failure(std::string summary) {
  Diagnostic d;
  d.Severity = kDiagError;
  d.Summary = std::move(summary);
  return Diagnostics{std::move(d)};
}

// Parse is handed only the text of a file, so a position may come back without a file name; `path`
// then stands in for it. The column is dropped, as SourcePos keeps just the file and the line.
SourcePos PosOf(const ast::ObjectItemPtr& item, const std::string& path) {
  ozm1::token::Pos p = item->Pos();
  return SourcePos{p.Filename.empty() ? path : p.Filename, p.Line};
}

// Takes the decoded value when the token holds a string, so a quoted label loses its quotes. A
// token with another kind of value gives its text as written, and a token that cannot be decoded
// gives the error.
base::Result<std::string> KeyText(const ast::ObjectKeyPtr& key) {
  auto [v, err] = key->Token.Value();
  if (err) return err;
  if (auto* s = std::get_if<std::string>(&v)) return std::move(*s);
  return key->Token.Text;
}

// The items under the block type `type` that still have a key.
std::vector<ast::ObjectItemPtr> Blocks(const ast::ObjectList& root, const char* type) {
  // Filter takes the type off the front of the keys: `variable "a" {}` is left with the one key
  // "a". Children then drops the items with no key left, so `variable {}` is passed over without
  // an error.
  return root.Filter({type})->Children()->Items;
}

// The `zarnith` blocks: the core version constraints they require.
Diagnostics LoadZarnithBlocks(const ast::ObjectList& root, Module& mod) {
  ast::ObjectListPtr zarnith = root.Filter({"zarnith"});
  for (auto item : zarnith->Items) {
    // The decode below reads only Val, so a key still left after the filter would be lost.
    // Wrapping the item in a new object turns that key, say `required_providers`, back into a
    // field of the body. The old item must go into the object before the local pointer is
    // replaced.
    if (!item->Keys.empty()) {
      auto obj = std::make_shared<ast::ObjectType>();
      obj->List->Add(item);
      item = std::make_shared<ast::ObjectItem>();
      item->Val = obj;
    }
    ZarnithBlock zb;
    if (auto err = ozm1::DecodeObject(&zb, item->Val))
      return Failure(base::Sprintf("zarnith block: %s", err.Message()));
    // Presence is what counts, so the list of decoded fields is asked and not the value.
    for (const auto& f : zb.DecodedFields) {
      if (f == "RequiredProviders") return Failure("zarnith.required_providers must not exist");
    }
    if (!zb.RequiredVersion.empty()) mod.RequiredCore.push_back(zb.RequiredVersion);
  }
  return {};
}

// Checks for duplicates against `mod`, which gathers the whole directory. A variable declared in
// one file and again in an override file is therefore an error here, not a merge.
Diagnostics LoadVariables(const ast::ObjectList& root, const std::string& path, Module& mod) {
  for (const auto& item : Blocks(root, "variable")) {
    UnwrapJSONObjectKeys(item, 1);
    std::string pos = item->Pos().String();
    if (item->Keys.size() != 1) return Failure(base::Sprintf("variable block at %s has no label", pos));
    auto [name, kerr] = KeyText(item->Keys[0]);
    if (kerr) return Failure(kerr.Message());
    VariableBlock vb;
    if (auto err = ozm1::DecodeObject(&vb, item->Val)) {
      return Failure(base::Sprintf("invalid variable block at %s: %s", pos, err.Message()));
    }
    // A nested object is decoded as a list of maps. Later maps win key by key: [{a=1, b=2}, {b=3}]
    // becomes {a=1, b=3}. The result is built aside because assigning to vb.Default destroys the
    // list that `maps` points into.
    if (auto* maps = std::get_if<ozm1::Value::MapList>(&vb.Default.v)) {
      ozm1::Value::Map merged;
      for (auto& m : *maps) {
        for (auto& [k, v] : m) merged[k] = std::move(v);
      }
      vb.Default = std::move(merged);
    }
    Variable v;
    v.Name = name;
    v.Type = vb.Type;
    v.Description = vb.Description;
    // Must be read before the next line moves the default away.
    v.Required = vb.Default.empty();
    v.Default = std::move(vb.Default);
    v.Pos = PosOf(item, path);
    if (mod.Variables.count(name)) return Failure(base::Sprintf("duplicate variable block for %q", name));
    mod.Variables.emplace(name, std::move(v));
  }
  return {};
}

Diagnostics LoadOutputs(const ast::ObjectList& root, const std::string& path, Module& mod) {
  for (const auto& item : Blocks(root, "output")) {
    UnwrapJSONObjectKeys(item, 1);
    std::string pos = item->Pos().String();
    if (item->Keys.size() != 1) return Failure(base::Sprintf("output block at %s has no label", pos));
    auto [name, kerr] = KeyText(item->Keys[0]);
    if (kerr) return Failure(kerr.Message());
    OutputBlock ob;
    if (auto err = ozm1::DecodeObject(&ob, item->Val)) {
      return Failure(base::Sprintf("invalid output block at %s: %s", pos, err.Message()));
    }
    Output o;
    o.Name = name;
    o.Description = ob.Description;
    o.Sensitive = ob.Sensitive;
    o.Pos = PosOf(item, path);
    if (mod.Outputs.count(name)) return Failure(base::Sprintf("duplicate output block for %q", name));
    mod.Outputs.emplace(name, std::move(o));
  }
  return {};
}

// The `resource` blocks, then the `data` ones.
Diagnostics LoadResources(const ast::ObjectList& root, const std::string& path, Module& mod) {
  // Resources are all handled before data blocks, so a bad resource is reported first even when a
  // bad data block stands above it in the file.
  for (ResourceMode mode : {kManagedResource, kDataResource}) {
    for (const auto& item : Blocks(root, mode == kManagedResource ? "resource" : "data")) {
      // The two labels are the type and the name. In JSON, keys past them belong to the body and
      // go back there, or the label count below would refuse the block.
      UnwrapJSONObjectKeys(item, 2);
      std::string pos = item->Pos().String();
      if (item->Keys.size() != 2) return Failure(base::Sprintf("resource block at %s has wrong label count", pos));
      auto [type, terr] = KeyText(item->Keys[0]);
      if (terr) return Failure(terr.Message());
      auto [name, nerr] = KeyText(item->Keys[1]);
      if (nerr) return Failure(nerr.Message());
      ResourceBlock rb;
      if (auto err = ozm1::DecodeObject(&rb, item->Val)) {
        return Failure(base::Sprintf("invalid resource block at %s: %s", pos, err.Message()));
      }
      Resource r;
      r.Mode = mode;
      r.Type = type;
      r.Name = name;
      // Splits at the first dot: "aws.west" gives name "aws" and alias "west", and further dots
      // stay in the alias. Without a dot, find returns npos and substr takes the whole text as the
      // name.
      size_t dot = rb.Provider.find('.');
      r.Provider.Name = rb.Provider.substr(0, dot);
      if (dot != std::string::npos) r.Provider.Alias = rb.Provider.substr(dot + 1);
      // Runs after the split so that an alias given alone survives: ".west" on an `aws_instance`
      // becomes "aws" with alias "west".
      if (r.Provider.Name.empty()) r.Provider.Name = ResourceTypeDefaultProviderName(type);
      r.Pos = PosOf(item, path);
      auto& into = mode == kManagedResource ? mod.ManagedResources : mod.DataResources;
      // The key must be taken before `r` is moved into the map. Resources and data have separate
      // maps, so the same type and name may appear once in each.
      std::string key = r.MapKey();
      if (into.count(key)) return Failure(base::Sprintf("duplicate resource block for %q", key));
      into.emplace(key, std::move(r));
    }
  }
  return {};
}

// The `module` blocks; a later call of the same name without a source
// keeps the earlier one's.
Diagnostics LoadModuleCalls(const ast::ObjectList& root, const std::string& path, Module& mod) {
  for (const auto& item : Blocks(root, "module")) {
    UnwrapJSONObjectKeys(item, 1);
    std::string pos = item->Pos().String();
    if (item->Keys.size() != 1) return Failure(base::Sprintf("module block at %s has no label", pos));
    auto [name, kerr] = KeyText(item->Keys[0]);
    if (kerr) return Failure(kerr.Message());
    ModuleBlock mb;
    if (auto err = ozm1::DecodeObject(&mb, item->Val)) {
      return Failure(base::Sprintf("module block at %s: %s", pos, err.Message()));
    }
    ModuleCall call{name, mb.Source, mb.Version, PosOf(item, path)};
    // The earlier call has to be read before the assignment below replaces the whole entry. Only
    // the source is carried over: after source "./net" with version "1", a later call without
    // either ends with "./net" and an empty version.
    if (auto it = mod.ModuleCalls.find(name); it != mod.ModuleCalls.end() && call.Source.empty()) {
      call.Source = it->second.Source;
    }
    mod.ModuleCalls[name] = std::move(call);
  }
  return {};
}

// The `provider` blocks: the version constraints they give.
Diagnostics LoadProviders(const ast::ObjectList& root, Module& mod) {
  for (const auto& item : Blocks(root, "provider")) {
    UnwrapJSONObjectKeys(item, 1);
    std::string pos = item->Pos().String();
    if (item->Keys.size() != 1) return Failure(base::Sprintf("provider block at %s has no label", pos));
    auto [name, kerr] = KeyText(item->Keys[0]);
    if (kerr) return Failure(kerr.Message());
    ProviderBlock pb;
    if (auto err = ozm1::DecodeObject(&pb, item->Val)) {
      return Failure(base::Sprintf("invalid provider block at %s: %s", pos, err.Message()));
    }
    // Indexing creates the entry even when the block gives no version, so the provider is still
    // listed as required. Repeated blocks add their constraints to the same entry.
    ProviderRequirement& req = mod.RequiredProviders[name];
    if (!pb.Version.empty()) req.VersionConstraints.push_back(pb.Version);
  }
  return {};
}

// Loads one file into `mod`; an empty list when all went well.
Diagnostics LoadFile(FS& fs, const std::string& path, Module& mod) {
  auto [src, rerr] = fs.ReadFile(path);
  if (rerr) return Failure(base::Sprintf("Error reading %s: %s", path, rerr.Message()));
  auto [file, perr] = ozm1::Parse(src);
  if (perr) return Failure(base::Sprintf("Error parsing %s: %s", path, perr.Message()));
  // The kind check is what makes the static_cast below valid. `root` refers into the tree that
  // `file` owns, so `file` has to outlive the calls that follow.
  if (!file || !file->Node || file->Node->NodeKind() != ast::Kind::kObjectList) {
    return Failure(base::Sprintf("Error parsing %s: no root object", path));
  }
  const auto& root = static_cast<const ast::ObjectList&>(*file->Node);
  if (auto d = LoadZarnithBlocks(root, mod); !d.empty()) return d;
  if (auto d = LoadVariables(root, path, mod); !d.empty()) return d;
  if (auto d = LoadOutputs(root, path, mod); !d.empty()) return d;
  if (auto d = LoadResources(root, path, mod); !d.empty()) return d;
  if (auto d = LoadModuleCalls(root, path, mod); !d.empty()) return d;
  return LoadProviders(root, mod);
}

}  // namespace

// Folds the keys past `depth` back into nested objects, working from the last key and changing the
// item in place. With keys a, b, c and depth 1, the first pass leaves a, b over { c }, the second
// a over { b { c } }. The size test comes first, so an item without keys never has Keys[0] read.
// Native items keep their extra labels, which lets the callers' label checks refuse them.
void UnwrapJSONObjectKeys(const ast::ObjectItemPtr& item, size_t depth) {
  if (item->Keys.size() <= depth || !item->Keys[0]->Token.JSON) return;
  while (item->Keys.size() > depth) {
    auto inner = std::make_shared<ast::ObjectItem>();
    inner->Keys.push_back(item->Keys.back());
    inner->Val = item->Val;
    item->Keys.pop_back();
    auto obj = std::make_shared<ast::ObjectType>();
    obj->List->Add(inner);
    item->Val = obj;
  }
}

// Reads the files in the order DirFiles gives, which decides which of two module calls is the
// later one. After a failure the module still holds what was read up to that point. Diagnostics
// from DirFiles that are not errors are not passed on.
std::pair<Module, Diagnostics> LoadLegacy(FS& fs, const std::string& dir) {
  Module mod = NewModule(dir);
  auto [paths, diags] = DirFiles(fs, dir);
  if (diags.HasErrors()) return {std::move(mod), ConvertDiagnostics(diags)};
  for (const auto& path : paths) {
    Diagnostics d = LoadFile(fs, path, mod);
    if (!d.empty()) return {std::move(mod), std::move(d)};
  }
  return {std::move(mod), {}};
}

}  // namespace znconfig::internal
