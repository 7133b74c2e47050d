// The outputs and providers steps of `stacks prepare`.
#include <algorithm>
#include <set>

#include "commands/stacks/prepare/builder_step.h"
#include "commands/stacks/prepare/builders.h"
#include "commands/stacks/prepare/lock_file.h"
#include "helper/provider_blocks.h"
#include "libs/base/core/format.h"
#include "libs/base/core/lifetime.h"
#include "libs/base/os/files.h"
#include "libs/ozm/v2/ozmwrite/generate.h"
#include "libs/ozm/v2/ozmwrite/parser.h"

namespace stacksprep {

// Doubles as the marker for a type that cannot be written: renderType returns it, and BuildOne
// compares the result with it to choose between a type attribute and a comment line.
constexpr const char* kPlaceholder = "<PLACEHOLDER>";

// Turns a type from the state, in its JSON form, into the text of a type expression by calling
// itself on the inner types. A bare string is taken as the type's name, while a compound type is a
// pair of kind and inner type: ["list", "string"] gives list(string) and ["map", ["set",
// "number"]] gives map(set(number)).
std::string renderType(const base::json::Value& t) {
  if (t.IsString()) return t.AsString();
  if (t.IsNumber()) return "number";
  if (t.IsBool()) return "bool";
  if (!t.IsArray()) return kPlaceholder;
  const auto& items = t.Items();
  if (items.size() != 2) return "unknown";
  if (!items[0].IsString()) return kPlaceholder;
  const std::string& kind = items[0].AsString();
  const base::json::Value& inner = items[1];
  if (kind == "list" || kind == "set" || kind == "map") return kind + "(" + renderType(inner) + ")";
  if (kind == "tuple") {
    // A tuple's inner type is an array of element types, joined with commas: ["tuple", ["string",
    // "bool"]] gives tuple([string, bool]).
    if (!inner.IsArray()) return kPlaceholder;
    std::string out;
    for (const auto& e : inner.Items()) out += (out.empty() ? "" : ", ") + renderType(e);
    return "tuple([" + out + "])";
  }
  if (kind == "object") {
    if (!inner.IsObject()) return kPlaceholder;
    // Attributes in name order, so that the file does not depend on the
    // order the state happened to list them in.
    std::vector<const base::json::Value::Member*> members;
    for (const auto& m : inner.Members()) members.push_back(&m);
    std::sort(members.begin(), members.end(), [](auto* a, auto* b) { return a->key < b->key; });
    std::string out = "object({\n";
    for (const auto* m : members) out += base::Sprintf("  %s = %s\n", m->key, renderType(m->value));
    return out + "})";
  }
  return kPlaceholder;
}

namespace {

// The result is a view into the caller's text, so that text must live as long as the view is used.
// Spaces and tabs are stripped, line breaks are not.
std::string_view LeftTrim(std::string_view s ZN_LIFETIMEBOUND) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// Copies the attribute's text as one token; the leading spaces are left to
// the formatter.
base::Error CopyAsText(const ozmwrite::BodyPtr& from, const ozmwrite::BodyPtr& to, std::string_view name) {
  // An absent attribute is no error: description, sensitive and ephemeral are copied where the
  // source has them and left out where it does not.
  ozmwrite::AttributePtr a = from->GetAttribute(name);
  if (!a) return {};
  return to->SetAttributeRaw(name, RawTokens(LeftTrim(ExprText(a)))).err;
}

base::Result<ozmwrite::FilePtr> ParseWriterFile(const std::string& path) {
  auto [src, err] = base::files::ReadFile(path);
  if (err) return base::Errorf("failed to read file: %s err: %v", path, err);
  auto [f, diags] = ozmwrite::ParseConfig(src, "", ozm::Pos{1, 1, 0});
  if (diags.HasErrors() || !f) return base::Errorf("failed to parse OZM config: %s", diags.Error());
  return f;
}

// Rebuilds the configuration's output blocks for the stack. Build finds the files that declare
// outputs through the root module, parses them and hands their output blocks to BuildOne, which
// copies the attributes, adapts the value and adds a type taken from the state.
class stacksOutputFileBuilder final : public FileBuilderStep {
 public:
  explicit stacksOutputFileBuilder(const Deps& d)
      : FileBuilderStep(
            "stacks-outputs-builder", d,
            {"Extracting outputs from zarnith configuration", "Extracting output blocks for stacks",
             "Failed to generate stacks output file", true, "Extracted outputs blocks from zarnith configuration",
             "Successfully extracted output blocks for stacks"},
            &StacksFileSet::OutputsFile) {}

 private:
  base::Result<ozmwrite::FilePtr> Build(runnerStore& store) override {
    ozmwrite::FilePtr f = ozmwrite::NewEmptyFile();
    writeFileHeaderComment(f->Body());
    // Source files in name order, each once, its outputs together.
    std::set<std::string> files;
    // Without a root module the set stays empty and the result holds the header comment alone.
    if (store.rootModule) {
      for (const auto& [name, out] : store.rootModule->Outputs) files.insert(out.Pos.Filename);
    }
    for (const auto& file : files) {
      auto [src, err] = ParseWriterFile(store.Abs(file));
      if (err) return err;
      for (const auto& b : src->Body()->Blocks()) {
        if (b->Type() != "output") continue;
        const auto labels = b->Labels();
        Log().Debug("processing output block", "block", labels.empty() ? "" : labels.front(), "file", file);
        if (base::Error e = BuildOne(store, f->Body(), b, file)) return e;
      }
    }
    return f;
  }

  base::Error BuildOne(runnerStore& store, const ozmwrite::BodyPtr& body, const ozmwrite::BlockPtr& src,
                       const std::string& file) {
    const auto labels = src->Labels();
    const std::string name = labels.empty() ? "" : labels.front();
    auto [blk, berr] = body->AppendNewBlock("output", {name});
    if (berr) return berr;
    ozmwrite::BodyPtr ob = blk->Body();
    ozmwrite::BodyPtr sb = src->Body();
    if (base::Error e = CopyAsText(sb, ob, "description")) return e;
    if (ozmwrite::AttributePtr v = sb->GetAttribute("value")) {
      std::string text = ExprText(v);
      // The test is on the text, so an expression such as zarnith.workspace matches. The block was
      // already appended above and has to be taken out again; returning success lets Build carry
      // on with the next output.
      if (text.find(".workspace") != std::string::npos) {
        body->RemoveBlock(blk);
        Log().Info(base::Sprintf(
            "not including output %s as it contains reference to workspace which is not supported by stacks", name));
        return {};
      }
      // Text without a brace is rewritten in place: module.vpc.id becomes component.vpc.id, where
      // 7 is the length of "module.". Text with a brace, such as an object or a template, keeps
      // the expression's own tokens.
      if (text.find('{') == std::string::npos) {
        if (size_t at = text.find("module."); at != std::string::npos) text.replace(at, 7, "component.");
        if (auto [a, e] = ob->SetAttributeRaw("value", RawTokens(LeftTrim(text))); e) return e;
      } else {
        if (auto [a, e] = ob->SetAttributeRaw("value", v->Expr()->BuildTokens({})); e) return e;
      }
      body->AppendNewline();
    }
    if (base::Error e = CopyAsText(sb, ob, "sensitive")) return e;
    if (base::Error e = CopyAsText(sb, ob, "ephemeral")) return e;
    // An output the state does not record (not yet applied, or dropped from
    // it), or records with a null type, has no type to copy: like a type
    // that cannot be rendered, it gets the comment line and the user hears
    // of it now, not when stacks execute refuses the block. The warning
    // and the line say which of the three it is.
    auto it = store.parsedOutputFromState.find(name);
    // The iterator may be the end of the map, so it is read only when recorded is true; typed
    // implies recorded, which covers the renderType call too.
    const bool recorded = it != store.parsedOutputFromState.end();
    const bool typed = recorded && !it->second.Type.IsNull();
    const std::string r = typed ? renderType(it->second.Type) : kPlaceholder;
    if (r == kPlaceholder) {
      if (typed) {
        Report().Warn(cmdcommon::WarnLog::kInfo,
                      base::Sprintf("output %s has complex type, but could not be rendered", name),
                      base::Sprintf("output block: %s, found on file: %s has a complex type that could not be rendered",
                                    name, file));
      } else {
        const std::string logged =
            base::Sprintf("output block: %s, found on file: %s has no type in the workspace state", name, file);
        if (recorded) {
          Report().Warn(
              cmdcommon::WarnLog::kInfo,
              base::Sprintf("output %s has no type in the workspace state, so its type could not be rendered", name),
              logged);
        } else {
          Report().Warn(
              cmdcommon::WarnLog::kInfo,
              base::Sprintf("output %s is not recorded in the workspace state, so its type could not be rendered",
                            name),
              logged);
        }
      }
      // The line in the file says why the type is missing: an output that
      // no state records is not too complex to write, and a user told it is
      // looks for the wrong cause. The state keeps no output whose value was
      // null, so one that was null at the last apply is missing as well as
      // one added since: the line names both.
      AppendComment(ob, typed ? "# type =  # zn-migrate could not be render output type due to its complexity, this "
                                "need to be manually added before execute\n"
                        : recorded
                            ? "# type =  # the workspace state records no type for this output, so zn-migrate has none "
                              "to write: write its type here before zn-migrate stacks execute\n"
                            : "# type =  # the workspace state records no such output (it was added after the last "
                              "apply, or its value was null then), so zn-migrate has no type to write: write its type "
                              "here before zn-migrate stacks execute\n");
    } else if (auto [a, e] = ob->SetAttributeRaw("type", RawTokens(r)); e) {
      return e;
    }
    Log().Debug(base::Sprintf("set type for output %s as %s", name, r));
    return {};
  }
};

// The part of a source address after its last "/".
std::string LocalName(const std::string& source) {
  // Without a slash the whole text is the name. In "example/acme/aws" the last slash is at index
  // 12, so the text from index 13 on, aws, is returned.
  size_t at = source.rfind('/');
  return at == std::string::npos ? source : source.substr(at + 1);
}

// The lock file's constraint text of one provider, when usable.
std::optional<std::string> ConstraintOf(const ozm::Block& b) {
  // The empty result stands for a provider without a usable constraint, whether the body or the
  // attribute is missing or the value cannot be read; Build then writes no requirement for it.
  if (!b.Body) return std::nullopt;
  auto [attrs, diags] = b.Body->JustAttributes();
  (void)diags;  // the lock file has no nested blocks that matter here
  // The constraints attribute wins when both are there, and version is the fallback.
  auto it = attrs.find("constraints");
  if (it == attrs.end()) it = attrs.find("version");
  if (it == attrs.end()) return std::nullopt;
  // There is no evaluation context, so the value has to be readable without variables. AsString
  // needs a known, non-null string, which the tests below establish first.
  auto [v, vd] = it->second->Expr->Value(nullptr);
  if (vd.HasErrors() || !v.IsKnown() || v.IsNull() || v.Type() != dynval::String) return std::nullopt;
  return v.AsString();
}

// Cuts the public registry's host and the slash after it from the front, leaving the short form of
// the address, such as acme/aws. An address on another host is kept whole, since without its host
// it would name a different provider.
std::string RequirementSource(const std::string& source) {
  const std::string prefix = std::string(kPublicRegistryHost) + "/";
  return source.rfind(prefix, 0) == 0 ? source.substr(prefix.size()) : source;
}

// Writes one entry such as aws = { source = "acme/aws", version = "~> 5.0" } into the
// required_providers body, keyed by the last part of the address. The block must have its label,
// which getLockFile's schema asks for.
base::Error SetRequirement(const ozmwrite::BodyPtr& req, const ozm::Block& lock, const std::string& constraint) {
  std::vector<ozmwrite::ObjectAttrTokens> entries;
  auto [srcName, e1] = ozmwrite::TokensForIdentifier("source");
  auto [verName, e2] = ozmwrite::TokensForIdentifier("version");
  if (e1) return e1;
  if (e2) return e2;
  entries.push_back({srcName, ozmwrite::TokensForValue(dynval::StringVal(RequirementSource(lock.Labels[0])))});
  entries.push_back({verName, ozmwrite::TokensForValue(dynval::StringVal(constraint))});
  auto [obj, err] = ozmwrite::TokensForObject(entries);
  if (err) return err;
  return req->SetAttributeRaw(LocalName(lock.Labels[0]), obj).err;
}

// Returns the bytes from start up to but not including end: 10 and 25 give 15 bytes. An empty or
// reversed range is refused, and so is one that runs past the end of the file, where substr would
// quietly return less.
base::Result<std::string> readBlockRange(const std::string& file, int start, int end) {
  if (start < 0 || start >= end) return base::Errorf("invalid byte range: start %d, end %d", start, end);
  auto [src, err] = base::files::ReadFile(file);
  if (err) return err;
  if (static_cast<int>(src.size()) < end) {
    return base::Errorf("byte range exceeds file size: %d > %d", end, static_cast<int>(src.size()));
  }
  return src.substr(start, end - start);
}

bool Contains(const std::vector<std::string>& v, const std::string& s) {
  return std::find(v.begin(), v.end(), s) != v.end();
}

// Builds the stack's provider blocks and requirements from two sources: the parsed configuration
// gives the arguments, the lock file the addresses and versions. Build keeps three lists of names:
// configured ones have a block copied from the configuration, required ones came in through a
// required_providers block, and extra ones are the lock file's remaining providers.
class stacksProviderFileBuilder final : public FileBuilderStep {
 public:
  explicit stacksProviderFileBuilder(const Deps& d)
      : FileBuilderStep("stacks-providers-builder", d,
                        {"Extracting providers from zarnith configuration", "Extracting providers for stacks",
                         "failed to build stacks providers", true, "Extracted providers from zarnith configuration",
                         "Successfully extracted providers for stacks"},
                        &StacksFileSet::ProvidersFile) {}

 private:
  base::Result<ozmwrite::FilePtr> Build(runnerStore& store) override {
    ozmwrite::FilePtr f = ozmwrite::NewEmptyFile();
    ozmwrite::BodyPtr body = f->Body();
    writeFileHeaderComment(body);
    // Fetched before the blocks are handled, because both the requirements and the list of
    // remaining providers come from it. A failure here, including a lock file with no providers,
    // ends the step.
    auto [lock, lerr] = getLockFile(store.Abs(kLockFile));
    if (lerr) return lerr;
    std::vector<std::string> configured, required, extra;
    ozmwrite::BodyPtr req;
    for (const auto& b : store.parsedBlocks) {
      if (!b) continue;
      if (b->Type == "provider") {
        if (base::Error e = AppendProviderConfig(configured, *b, body, store)) return e;
      } else if (b->Type == "zarnith" && b->Body) {
        for (const auto& nested : b->Body->Blocks) {
          if (nested->Type != "required_providers") continue;
          // The nested block only tells that requirements are declared: its own entries are not
          // read, and the lock file supplies those that have a usable constraint.
          auto [r, e] = body->AppendNewBlock("required_providers", {});
          if (e) return e;
          for (const auto& lb : lock) {
            std::optional<std::string> c = ConstraintOf(*lb);
            if (!c) continue;
            if (base::Error se = SetRequirement(r->Body(), *lb, *c)) return se;
            required.push_back(LocalName(lb->Labels[0]));
          }
          req = r->Body();
        }
      }
    }
    // The next loop needs a body to write to, so a configuration that declared no
    // required_providers gets an empty one here.
    if (!req) {
      auto [r, e] = body->AppendNewBlock("required_providers", {});
      if (e) return e;
      req = r->Body();
    }
    for (const auto& lb : lock) {
      const std::string name = LocalName(lb->Labels[0]);
      if (Contains(configured, name) || Contains(required, name)) continue;
      std::optional<std::string> c = ConstraintOf(*lb);
      if (!c) continue;
      if (base::Error se = SetRequirement(req, *lb, *c)) return se;
      extra.push_back(name);
    }
    for (const auto& n : required) {
      // A provider without a configuration gets an empty provider block with the same second
      // label, "this", as a configured one. Configured names are passed over because their block
      // is already there; extra needs no such test, as its names were checked on entry.
      if (Contains(configured, n)) continue;
      if (auto [blk, e] = body->AppendNewBlock("provider", {n, "this"}); e) return e;
    }
    for (const auto& n : extra) {
      if (auto [blk, e] = body->AppendNewBlock("provider", {n, "this"}); e) return e;
    }
    return f;
  }

  // The blocks are copied as written, but the generated stack declares only
  // the root's variables and the components: any other name a block refers
  // to is unknown there, and the stack's own check refuses it.
  std::vector<std::string> Warnings(const runnerStore& store) override {
    // Reads the source files again and not the generated one, so the list can name the file a
    // block came from. All finds go into one message, and none means no warning.
    std::vector<helper::ProviderBlockReferences> found;
    for (const auto& path : store.znFiles) {
      auto [src, err] = base::files::ReadFile(path);
      if (err) continue;  // the block was copied from what could be read
      auto blocks = helper::FindProviderBlocksBeyondVariables(src, base::files::Base(path));
      found.insert(found.end(), blocks.begin(), blocks.end());
    }
    if (found.empty()) return {};
    return {base::Sprintf(
        "We have found the following provider blocks that refer to names other than input variables; they are "
        "copied as written into %s/providers.zncomponent.ozm, where the stack declares none of these names:\n%s\n"
        "Before running zn-migrate stacks execute, write in %s/providers.zncomponent.ozm in place of each reference "
        "its value, a variable that %s/variables.zncomponent.ozm declares (for example region = var.region), or, for "
        "an output of a module call, that component's output (component.<call>.<output>).",
        kStacksGeneratedDir, helper::ListProviderBlocks(found), kStacksGeneratedDir, kStacksGeneratedDir)};
  }

  // Turns provider "aws" { region = "x" } into provider "aws" "this" { config { region = "x" } },
  // taking the block's text from disk, and adds the name to configured.
  base::Error AppendProviderConfig(std::vector<std::string>& configured, const ozmsyntax::Block& src,
                                   const ozmwrite::BodyPtr& body, const runnerStore& store) {
    if (src.Labels.empty()) return {};
    const std::string& name = src.Labels.front();
    body->AppendNewline();
    auto [blk, berr] = body->AppendNewBlock("provider", {name, "this"});
    if (berr) return berr;
    auto [cfgBlk, cerr] = blk->Body()->AppendNewBlock("config", {});
    if (cerr) return cerr;
    ozmwrite::BodyPtr cfg = cfgBlk->Body();
    const std::string file = src.TypeRange.Filename.str();
    // The range starts at the type keyword and not at the body, so that the text cut out is a
    // complete block and parses on its own.
    auto [text, rerr] = readBlockRange(store.Abs(file), src.TypeRange.Start.Byte, src.Range().End.Byte);
    if (rerr) {
      Log().Error("failed to read provider block", "file", file, "error", rerr);
      return base::Errorf("failed to read provider block: %w", rerr);
    }
    auto [parsed, diags] = ozmwrite::ParseConfig(text, file, ozm::Pos{1, 1, 0});
    if (diags.HasErrors()) {
      Log().Error("failed to parse provider block", "file", file, "error", diags.Error());
      return base::Errorf("failed to parse provider block: %v", diags.Error());
    }
    if (!parsed || parsed->Body()->Blocks().empty()) {
      Log().Error("no blocks found in provider block", "file", file);
      return base::Errorf("no blocks found in provider block in file: %s", file);
    }
    for (const auto& b : parsed->Body()->Blocks()) {
      const auto labels = b->Labels();
      if (b->Type() == "provider" && !labels.empty() && labels.front() == name) {
        // Attributes are set one by one from their expression tokens. Nested blocks follow as raw
        // tokens, so their inner structure need not be known here.
        for (const auto& [an, a] : b->Body()->Attributes()) {
          if (auto [x, e] = cfg->SetAttributeRaw(an, a->Expr()->BuildTokens({})); e) return e;
        }
        for (const auto& nb : b->Body()->Blocks()) cfg->AppendUnstructuredTokens(nb->BuildTokens({}));
      }
      body->AppendNewline();
    }
    // Credentials are an AWS provider's arguments; another provider would
    // refuse them.
    if (store.AWSProvider && name == "aws") {
      // Comes after the copying so that these references take the place of keys written in the
      // source: access_key = "abc" ends as access_key = var.access_key.
      const std::pair<const char*, const char*> refs[] = {
          {"access_key", "var.access_key"}, {"secret_key", "var.secret_key"}, {"token", "var.session_token"}};
      for (const auto& [an, ref] : refs) {
        if (auto [x, e] = cfg->SetAttributeRaw(an, RawTokens(ref)); e) return e;
      }
    }
    // Entered once the block is complete; Build reads the list to avoid adding an empty block for
    // the same provider.
    configured.push_back(name);
    return {};
  }
};

}  // namespace

RunnerPtr NewOutputsBuilder(const Deps& d) { return std::make_shared<stacksOutputFileBuilder>(d); }
RunnerPtr NewProvidersBuilder(const Deps& d) { return std::make_shared<stacksProviderFileBuilder>(d); }

}  // namespace stacksprep
