// The step that looks, before anything is written, for the root's provider
// blocks that refer to more than its input variables. The new root gets
// each provider block as written, beside only the variables and the call of
// the child module, so such a block refers to names the new root does not
// have: the tool refuses it one command later.
#include <algorithm>

#include "commands/modules/create/create.h"
#include "constants/dirs.h"
#include "libs/base/core/format.h"

namespace modcreate {

namespace {

bool OnlyLocals(const helper::ProviderBlockReferences& b) {
  return std::all_of(b.references.begin(), b.references.end(),
                     [](const std::string& r) { return r.starts_with("local."); });
}

// "the output \"a\"", "the outputs \"a\" and \"b\"", ...
std::string Names(const std::vector<std::string>& names) {
  std::string out = names.size() == 1 ? "the output " : "the outputs ";
  for (size_t i = 0; i < names.size(); ++i) {
    out += base::Sprintf("%s%q", i == 0 ? "" : (i + 1 == names.size() ? " and " : ", "), names[i]);
  }
  return out;
}

// How a block that reads what the child module makes is rewritten: on an
// output of the root, which the child keeps and the new root reaches
// through the call. The outputs still to add come first, as blocks to
// paste; a secret such as a token is refused in an output not marked
// sensitive, so every one is marked.
std::string RewriteOnOutputs(const std::vector<helper::ProviderBlockReferences>& blocks,
                             const std::vector<helper::OutputReturn>& outputs) {
  std::vector<std::string> taken;
  for (const auto& o : outputs) taken.push_back(o.name);
  std::vector<std::string> refs;
  for (const auto& b : blocks) {
    for (const auto& r : b.references) {
      if (std::find(refs.begin(), refs.end(), r) == refs.end()) refs.push_back(r);
    }
  }
  std::string toAdd, replacements;
  std::vector<std::string> added;
  for (const auto& r : refs) {
    auto it = std::find_if(outputs.begin(), outputs.end(), [&](const auto& o) { return o.returns == r; });
    std::string name;
    if (it != outputs.end()) {
      name = it->name;
    } else {
      name = helper::OutputNameFor(r, taken);
      taken.push_back(name);
      added.push_back(name);
      toAdd +=
          base::Sprintf("%soutput %q {\n  value     = %s\n  sensitive = true\n}\n", toAdd.empty() ? "" : "\n", name, r);
    }
    replacements += base::Sprintf("\n  \u2022 %s: %s.%s.%s", r, "module", kModuleLabel, name);
  }
  const std::string write = base::Sprintf(
      "write in %s/providers.zn, in place of each reference, the child module's output that returns it:%s",
      kModularizedConfigDir, replacements);
  if (toAdd.empty()) return "After the run, " + write;
  // A new output is in no workspace's state until a run applies it, and
  // the stack's outputs take their types from that state: said here, with
  // what to write, since the stack refuses an output without a type.
  return base::Sprintf(
      "1. Answer no below, add these outputs to the root configuration (the child module keeps them; each is "
      "sensitive, as such a value may be a secret) and run zn-migrate modules create again:\n\n%s\n2. After that "
      "run, %s\n3. No workspace state records these outputs yet (a state records an output once a run applies it), "
      "and zn-migrate stacks prepare takes each output's type from that state: it writes %s into "
      "%s/%s/outputs.zncomponent.ozm with a \"# type =\" line instead of a type. Before zn-migrate stacks execute, "
      "write in place of that line the type of what the output returns (type = string for a host, a certificate or "
      "a token).",
      toAdd, write, Names(added), kModularizedConfigDir, constants::kStacksGeneratedDir);
}

}  // namespace

std::vector<std::string> ProviderBlocksWarnings(const std::vector<helper::ProviderBlockReferences>& blocks,
                                                const std::vector<helper::OutputReturn>& outputs) {
  std::vector<helper::ProviderBlockReferences> locals, made;
  for (const auto& b : blocks) (OnlyLocals(b) ? locals : made).push_back(b);
  std::vector<std::string> out;
  if (!locals.empty()) {
    out.push_back(base::Sprintf(
        "We have found the following provider blocks that refer to names other than input variables; they are "
        "copied as written into %s/providers.zn, where only the input variables are declared and providers must be "
        "configured through them:\n%s\nConfigure each of these providers through input variables only (for example "
        "region = var.region) and run zn-migrate modules create again, or mend %s/providers.zn after the run.",
        kModularizedConfigDir, helper::ListProviderBlocks(locals), kModularizedConfigDir));
  }
  if (!made.empty()) {
    out.push_back(base::Sprintf(
        "We have found the following provider blocks that refer to what the configuration itself makes or reads "
        "(a module's outputs, a data source, a resource); they are copied as written into %s/providers.zn, but what "
        "they refer to stays in the child module, which the new root calls as module %q, and no input variable can "
        "stand for it:\n%s\nEach of these blocks has to be rewritten by hand on the child module's outputs.\n%s",
        kModularizedConfigDir, kModuleLabel, helper::ListProviderBlocks(made), RewriteOnOutputs(made, outputs)));
  }
  return out;
}

base::Error ProviderBlocksChecker::Work(createModContext& c) {
  std::vector<helper::ProviderBlockReferences> found;
  std::vector<helper::OutputReturn> outputs;
  for (const auto& name : c.znFiles) {
    auto [src, err] = s_.fileUtil->ReadFile(name);
    if (err) continue;  // the writer reports a file it cannot read
    auto blocks = helper::FindProviderBlocksBeyondVariables(src, name);
    found.insert(found.end(), blocks.begin(), blocks.end());
    auto outs = helper::FindOutputs(src);
    outputs.insert(outputs.end(), outs.begin(), outs.end());
  }
  for (const auto& text : ProviderBlocksWarnings(found, outputs)) c.Report().Warn(text);
  return {};
}

}  // namespace modcreate
