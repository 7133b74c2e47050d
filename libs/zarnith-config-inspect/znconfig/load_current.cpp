// The current-language loader: every file of the directory parsed in its
// native or JSON syntax and recorded into one module. Values are evaluated
// without any context, so only literals are understood.
#include <algorithm>

#include "libs/base/core/format.h"
#include "libs/base/json/json.h"
#include "libs/dynval/jsonform.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"
#include "libs/ozm/v2/ozmstruct/ozmstruct.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"

namespace znconfig::internal {
namespace {

// The label names set how many labels each block type declares. The loaders rely on that count
// without checking it: they read Labels[0], and LoadResource also Labels[1]. To summarise a
// further block type, add it here and give it a branch in LoadModuleFromFile.
const ozm::BodySchema& RootSchema() {
  static const ozm::BodySchema s{{},
                                 {{"zarnith", {}},
                                  {"variable", {"name"}},
                                  {"output", {"name"}},
                                  {"provider", {"name"}},
                                  {"resource", {"type", "name"}},
                                  {"data", {"type", "name"}},
                                  {"module", {"name"}},
                                  {"component", {"name"}},
                                  {"required_providers", {}}}};
  return s;
}

// Each attribute gets the same false flag, and the loaders handle an absent attribute themselves
// through DecodeAttr or FindAttr.
ozm::BodySchema AttrSchema(std::initializer_list<const char*> names, std::vector<ozm::BlockHeaderSchema> blocks = {}) {
  ozm::BodySchema s;
  for (const char* n : names) s.Attributes.push_back({n, false});
  s.Blocks = std::move(blocks);
  return s;
}

// The nested required_providers blocks are listed so that they arrive in content.Blocks, where
// LoadZarnith merges them.
const ozm::BodySchema& ZarnithSchema() {
  static const ozm::BodySchema s = AttrSchema({"required_version"}, {{"required_providers", {}}});
  return s;
}
const ozm::BodySchema& ProviderSchema() {
  static const ozm::BodySchema s = AttrSchema({"version", "alias"});
  return s;
}
const ozm::BodySchema& VariableSchema() {
  static const ozm::BodySchema s = AttrSchema({"type", "description", "default", "sensitive"});
  return s;
}
const ozm::BodySchema& OutputSchema() {
  static const ozm::BodySchema s = AttrSchema({"description", "sensitive", "type"});
  return s;
}
// LoadModuleCall copies source and version out of these; providers is named but not recorded.
const ozm::BodySchema& ModuleSchema() {
  static const ozm::BodySchema s = AttrSchema({"source", "version", "providers"});
  return s;
}
const ozm::BodySchema& ResourceSchema() {
  static const ozm::BodySchema s = AttrSchema({"provider"});
  return s;
}

SourcePos PosOf(const ozm::Block& b) { return SourcePos{b.DefRange.Filename.str(), b.DefRange.Start.Line}; }

// Decodes the attribute `name`, when present, into `out`; true when that
// gave no error. The diagnostics go to `diags` unless it is null.
template <class T>
bool DecodeAttr(const ozm::Attributes& attrs, const char* name, T* out, ozm::Diagnostics* diags) {
  auto it = attrs.find(name);
  // Absence gives false, just like a failed decoding, and leaves out untouched. A caller that must
  // tell the two apart asks FindAttr.
  if (it == attrs.end()) return false;
  ozm::Diagnostics d = ozmstruct::DecodeExpression(it->second->Expr, nullptr, out);
  bool ok = !d.HasErrors();
  // Done whatever ok says, so that diagnostics short of an error are passed on too.
  if (diags) diags->Extend(d);
  return ok;
}

// The returned pointer shares ownership of the attribute; it is null when the name is absent.
std::shared_ptr<const ozm::Attribute> FindAttr(const ozm::Attributes& attrs, const char* name) {
  auto it = attrs.find(name);
  return it == attrs.end() ? nullptr : it->second;
}

// The source text that `rng` covers, clamped to the file.
std::string SourceText(const std::string& bytes, const ozm::Range& rng) {
  // A negative offset must become 0 before the cast, or it would turn into a huge size_t. In a
  // file of 10 bytes, offsets -1 and 25 become 0 and 10.
  auto clamp = [&](int off) { return std::min(static_cast<size_t>(std::max(off, 0)), bytes.size()); };
  size_t start = clamp(rng.Start.Byte);
  // Keeps end from falling below start, so the subtraction cannot wrap; a reversed range gives an
  // empty text.
  size_t end = std::max(start, clamp(rng.End.Byte));
  return bytes.substr(start, end - start);
}

// A JSON document as plain data, every number a double.
base::Result<Value> PlainFromJSON(const base::json::Value& j) {
  using T = base::json::Value::Type;
  switch (j.type()) {
    case T::kNull:
      return Value();
    case T::kBool:
      return Value(j.AsBool());
    case T::kNumber: {
      // A number that cannot be read as a double fails the whole document: the error climbs
      // through each enclosing list and map, and their partial contents are dropped.
      auto [d, err] = j.AsFloat();
      if (err) return err;
      return Value(d);
    }
    case T::kString:
      return Value(j.AsString());
    case T::kArray: {
      Value::List l;
      for (const auto& item : j.Items()) {
        auto [v, err] = PlainFromJSON(item);
        if (err) return err;
        l.push_back(std::move(v));
      }
      return Value(std::move(l));
    }
    case T::kObject: {
      Value::Map m;
      for (const auto& mem : j.Members()) {
        auto [v, err] = PlainFromJSON(mem.value);
        if (err) return err;
        // Assignment through the key means that a repeated key would keep its last value.
        m[mem.key] = std::move(v);
      }
      return Value(std::move(m));
    }
  }
  return Value();
}

// The defaults suit problems that have no detail or no place in the source. The severity matters
// beyond the message, since an error makes LoadModuleFromFilesystem try the legacy language.
ozm::Diagnostic ErrorDiag(std::string summary, std::string detail = "", std::optional<ozm::Range> subject = {}) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = std::move(subject);
  return d;
}

void LoadVariable(const ozm::File& file, const ozm::Block& block, Module& mod, ozm::Diagnostics& diags) {
  auto [content, rest, cdiags] = block.Body->PartialContent(VariableSchema());
  (void)rest;  // what the schema does not name is of no interest here
  diags.Extend(cdiags);
  const std::string& name = block.Labels[0];
  // Assigning a fresh Variable resets an entry of the same name, so a later block replaces the
  // earlier one whole and inherits no field from it.
  Variable& v = mod.Variables[name] = Variable{};
  v.Name = name;
  v.Pos = PosOf(block);
  const auto& attrs = content.Attributes;

  // A quoted type = "string" decodes to string without its quotes. A bare string or list(string)
  // cannot be evaluated without a context, so its source text is taken instead.
  if (auto type = FindAttr(attrs, "type")) {
    std::string text;
    // The type is rarely a text: a keyword or a call that cannot be
    // evaluated is kept as written, so the decoding's problems are no news.
    if (DecodeAttr(attrs, "type", &text, nullptr)) {
      v.Type = std::move(text);
    } else {
      v.Type = SourceText(file.Bytes, type->Expr->Range());
    }
  }
  (void)DecodeAttr(attrs, "description", &v.Description, &diags);  // failures are in diags
  if (auto def = FindAttr(attrs, "default")) {
    auto [val, vdiags] = def->Expr->Value(nullptr);
    diags.Extend(vdiags);
    // A value that is not wholly known is not serialised. Default then stays unset, while Required
    // below is still false because the attribute is there.
    if (val.IsWhollyKnown()) {
      // The value goes through JSON text to become plain data: [1, true] is written as JSON,
      // parsed again, and ends as a list of the double 1 and the bool true.
      auto [text, jerr] = dynval::ValueToJSON(val, val.Type());
      if (jerr) {
        diags.Append(ErrorDiag(base::Sprintf("failed to serialize default value as JSON: %s", jerr.Message())));
      } else {
        auto [doc, perr] = base::json::Parse(text);
        base::Result<Value> plain;
        if (!perr) plain = PlainFromJSON(doc);
        // When parsing failed, plain was never filled and holds no error of its own, so perr has
        // to be looked at first.
        base::Error err = perr ? perr : plain.err;
        if (err) {
          diags.Append(ErrorDiag(base::Sprintf("failed to re-parse default value from JSON: %s", err.Message())));
        } else {
          v.Default = std::move(plain.value);
        }
      }
    }
  }
  // Presence alone decides: default = null makes the variable optional, and so does a default that
  // failed to evaluate.
  v.Required = FindAttr(attrs, "default") == nullptr;
  (void)DecodeAttr(attrs, "sensitive", &v.Sensitive, &diags);  // failures are in diags
}

void LoadOutput(const ozm::Block& block, Module& mod, ozm::Diagnostics& diags) {
  auto [content, rest, cdiags] = block.Body->PartialContent(OutputSchema());
  (void)rest;  // what the schema does not name is of no interest here
  diags.Extend(cdiags);
  const std::string& name = block.Labels[0];
  // As with variables, a later output of the same name starts from an empty entry.
  Output& o = mod.Outputs[name] = Output{};
  o.Name = name;
  o.Pos = PosOf(block);
  (void)DecodeAttr(content.Attributes, "description", &o.Description, &diags);  // failures are in diags
  (void)DecodeAttr(content.Attributes, "sensitive", &o.Sensitive, &diags);      // likewise
}

void LoadProvider(const ozm::Block& block, Module& mod, ozm::Diagnostics& diags) {
  auto [content, rest, cdiags] = block.Body->PartialContent(ProviderSchema());
  (void)rest;  // what the schema does not name is of no interest here
  diags.Extend(cdiags);
  const std::string& name = block.Labels[0];
  // Creates the entry or continues an existing one, so constraints from several blocks of one
  // provider add up. A block without a version still leaves a requirement entry behind.
  ProviderRequirement& req = mod.RequiredProviders[name];
  std::string version;
  if (DecodeAttr(content.Attributes, "version", &version, &diags)) req.VersionConstraints.push_back(version);
  std::string alias;
  bool alias_ok = DecodeAttr(content.Attributes, "alias", &alias, &diags);
  // Name foo with alias west gives the key "foo.west"; a missing, empty or undecodable alias gives
  // plain "foo". A later block with the same key replaces the configuration.
  std::string key = alias_ok && !alias.empty() ? base::Sprintf("%s.%s", name, alias) : name;
  mod.ProviderConfigs[key] = ProviderConfig{name, alias};
}

void LoadResource(const ozm::Block& block, ResourceMode mode, Module& mod, ozm::Diagnostics& diags) {
  auto [content, rest, cdiags] = block.Body->PartialContent(ResourceSchema());
  (void)rest;  // what the schema does not name is of no interest here
  diags.Extend(cdiags);
  Resource r;
  r.Mode = mode;
  r.Type = block.Labels[0];
  r.Name = block.Labels[1];
  r.Pos = PosOf(block);
  auto attr = FindAttr(content.Attributes, "provider");
  // Without a provider argument the name is derived from the resource type, and the alias stays
  // empty.
  if (!attr) {
    r.Provider = ProviderRef{ResourceTypeDefaultProviderName(r.Type), ""};
  } else {
    // A reference, or a text that reads as one; every problem on the way
    // ends in the one diagnostic below.
    std::optional<ozm::Traversal> trav;
    // The bare reference foo.west is tried first. If that fails, the expression is decoded as a
    // text such as "foo.west" and the text is parsed as a reference. The diagnostics of both
    // attempts are dropped, so a failed first try leaves no trace when the second succeeds.
    auto [t, tdiags] = ozm::AbsTraversalForExpr(attr->Expr);
    if (!tdiags.HasErrors()) {
      trav = std::move(t);
    } else {
      std::string text;
      if (!ozmstruct::DecodeExpression(attr->Expr, nullptr, &text).HasErrors()) {
        // The file name and position are blank because the text is parsed apart from its file; the
        // diagnostic below takes its range from the expression instead.
        auto [parsed, pdiags] = ozmsyntax::ParseTraversalAbs(text, "", ozm::Pos{0, 0, 0});
        if (!pdiags.HasErrors()) trav = std::move(parsed);
      }
    }
    // The emptiness test comes first because the root name is read from the traversal's first
    // step.
    if (trav && !trav->empty()) {
      r.Provider.Name = trav->RootName();
      if (trav->size() > 1) {
        // Only the second step can give an alias, and only when it is an attribute step: foo.west
        // gives west, while an index step in that place leaves Alias empty. Later steps are
        // ignored.
        if (auto* step = dynamic_cast<const ozm::TraverseAttr*>((*trav)[1].get())) r.Provider.Alias = step->Name;
      }
    } else {
      // The resource is still recorded after this error, with its Provider fields left blank.
      diags.Append(ErrorDiag("Invalid provider reference",
                             "Provider argument requires a provider name followed by an optional alias, like "
                             "\"aws.foo\".",
                             attr->Expr->Range()));
    }
  }
  auto& into = mode == kManagedResource ? mod.ManagedResources : mod.DataResources;
  // std::move is only a cast here, so MapKey still reads a complete r; the contents move when the
  // assignment runs. An entry with the same key is replaced.
  into[r.MapKey()] = std::move(r);
}

void LoadModuleCall(const ozm::Block& block, Module& mod, ozm::Diagnostics& diags) {
  auto [content, rest, cdiags] = block.Body->PartialContent(ModuleSchema());
  (void)rest;  // what the schema does not name is of no interest here
  diags.Extend(cdiags);
  const std::string& name = block.Labels[0];
  std::string earlier_source;
  // The source must be copied out before the next statement resets the entry. It is the one field
  // carried over: an override without a version ends with an empty Version.
  if (auto it = mod.ModuleCalls.find(name); it != mod.ModuleCalls.end()) earlier_source = it->second.Source;
  ModuleCall& call = mod.ModuleCalls[name] = ModuleCall{};
  call.Name = name;
  call.Pos = PosOf(block);
  (void)DecodeAttr(content.Attributes, "source", &call.Source, &diags);  // failures are in diags
  // An override that names no source keeps the one given before it.
  if (call.Source.empty()) call.Source = earlier_source;
  (void)DecodeAttr(content.Attributes, "version", &call.Version, &diags);  // likewise
}

void LoadZarnith(const ozm::Block& block, Module& mod, ozm::Diagnostics& diags) {
  auto [content, rest, cdiags] = block.Body->PartialContent(ZarnithSchema());
  (void)rest;  // what the schema does not name is of no interest here
  diags.Extend(cdiags);
  std::string version;
  // Appended rather than assigned, so the constraints of several blocks and files are collected
  // together.
  if (DecodeAttr(content.Attributes, "required_version", &version, &diags)) mod.RequiredCore.push_back(version);
  for (const auto& rp : content.Blocks) {
    if (rp->Type != "required_providers") continue;
    auto [reqs, rdiags] = DecodeRequiredProvidersBlock(*rp);
    diags.Extend(rdiags);
    for (auto& [name, req] : reqs) {
      auto it = mod.RequiredProviders.find(name);
      if (it == mod.RequiredProviders.end()) {
        mod.RequiredProviders.emplace(name, std::move(req));
        // Needed because req has just been moved from; the merge below must not read it.
        continue;
      }
      ProviderRequirement& stored = it->second;
      if (!req.Source.empty()) {
        // The first source wins. With a/foo stored and b/foo found, a/foo stays and an error is
        // added. An entry that has no source yet, such as one made by LoadProvider, takes the new
        // one without complaint.
        if (!stored.Source.empty() && stored.Source != req.Source) {
          diags.Append(ErrorDiag("Multiple provider source attributes",
                                 base::Sprintf("Found multiple source attributes for provider %s: %q, %q", name,
                                               stored.Source, req.Source),
                                 rp->DefRange));
        } else {
          stored.Source = req.Source;
        }
      }
      // Runs after a source conflict as well, and keeps repeated constraints.
      stored.VersionConstraints.insert(stored.VersionConstraints.end(), req.VersionConstraints.begin(),
                                       req.VersionConstraints.end());
    }
  }
}

}  // namespace

// Adds to whatever mod already holds, so the order of calls matters: later variables, outputs and
// resources replace earlier ones of the same key, while provider and core version constraints
// accumulate. The loaders extend the diagnostics that reading the root content gave.
ozm::Diagnostics LoadModuleFromFile(const ozm::File& file, Module& mod) {
  auto [content, rest, diags] = file.Body->PartialContent(RootSchema());
  (void)rest;  // top-level items the schema does not name are not summarised
  for (const auto& bp : content.Blocks) {
    const ozm::Block& b = *bp;
    if (b.Type == "variable") {
      LoadVariable(file, b, mod, diags);
    } else if (b.Type == "output") {
      LoadOutput(b, mod, diags);
    } else if (b.Type == "provider") {
      LoadProvider(b, mod, diags);
    } else if (b.Type == "resource") {
      LoadResource(b, kManagedResource, mod, diags);
    } else if (b.Type == "data") {
      LoadResource(b, kDataResource, mod, diags);
    } else if (b.Type == "module") {
      LoadModuleCall(b, mod, diags);
    } else if (b.Type == "zarnith") {
      LoadZarnith(b, mod, diags);
    }
    // component and top-level required_providers blocks are accepted and
    // not summarised.
  }
  return diags;
}

std::pair<Module, Diagnostics> LoadCurrent(FS& fs, const std::string& dir) {
  Module mod = NewModule(dir);
  // The order of paths decides which file's blocks come last and so override others. The
  // diagnostics of the listing are the start of the collected ones.
  auto [paths, diags] = DirFiles(fs, dir);
  ozmparse::Parser parser = ozmparse::NewParser();
  for (const auto& path : paths) {
    auto [src, err] = fs.ReadFile(path);
    if (err) {
      diags.Append(ErrorDiag("Failed to read file", ozmparse::UnreadableFileDetail(path, err)));
      // One unreadable file does not end the load; the rest are still summarised.
      continue;
    }
    auto [file, pdiags] = path.ends_with(".json") ? parser.ParseJSON(src, path) : parser.ParseOZM(src, path);
    diags.Extend(pdiags);
    // Depends on the parser returning a file, not on pdiags being free of errors, so a file with
    // mistakes can still contribute what was parsed.
    if (file) diags.Extend(LoadModuleFromFile(*file, mod));
  }
  return {std::move(mod), ConvertDiagnostics(diags)};
}

}  // namespace znconfig::internal
