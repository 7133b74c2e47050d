// The step of `stacks prepare` that names the files the configuration
// reads by its module's own path and that the copies into the generated
// folder leave behind: said before anything is written, and the run goes
// on. It follows the components step, which settles the module folders
// that are copied.
#include <algorithm>
#include <iterator>
#include <utility>

#include "commands/stacks/prepare/builder_step.h"
#include "commands/stacks/prepare/builders.h"
#include "helper/module_reads.h"
#include "libs/base/core/format.h"
#include "libs/base/os/files.h"

namespace stacksprep {

namespace {

// The top-level module block of the root that holds the line `line` of
// its file `file`, or none.
const ozmsyntax::Block* CallAt(const runnerStore& store, const std::string& file, int line) {
  for (const auto& b : store.parsedBlocks) {
    if (!b || b->Type != "module" || b->Labels.size() != 1) continue;
    const ozm::Range r = b->Range();
    if (base::files::Base(r.Filename.str()) == file && r.Start.Line <= line && line <= r.End.Line) return b.get();
  }
  return nullptr;
}

// The names a repeated call's block reads of its repetition (count.index,
// each.key, each.value), each once, in the order of the attributes.
void RepetitionReads(const ozmsyntax::Body& body, std::vector<std::string>& out) {
  for (const auto& [name, attr] : body.Attributes) {
    if (name == "count" || name == "for_each") continue;
    for (const ozm::Traversal& t : ozmsyntax::Variables(*attr->Expr)) {
      if (t.RootName() != "count" && t.RootName() != "each") continue;
      const auto* step = t.size() > 1 ? dynamic_cast<const ozm::TraverseAttr*>(t[1].get()) : nullptr;
      if (step == nullptr) continue;
      const std::string read = t.RootName() + "." + step->Name;
      if (std::find(out.begin(), out.end(), read) == out.end()) out.push_back(read);
    }
  }
  for (const auto& b : body.Blocks) {
    if (b->Body) RepetitionReads(*b->Body, out);
  }
}

// The call to write in place of the moved block: the new folder as its
// source and, for a repeated call, its count or for_each as written, with
// what the moved block reads of the repetition handed in as variables
// (count.index as count_index). The moved block then runs once in each
// repetition of the new call, which is what the root's module.x[0]
// refers to.
struct WrappingCall {
  std::string text;  // empty: the call is not repeated
  std::string repeat;
  std::vector<std::pair<std::string, std::string>> handed;  // variable, what it takes
};

WrappingCall RepeatedCall(const runnerStore& store, const ozmsyntax::Block& call, const std::string& dir) {
  WrappingCall out;
  if (!call.Body) return out;
  const auto& attrs = call.Body->Attributes;
  auto it = attrs.find("count");
  if (it == attrs.end()) it = attrs.find("for_each");
  if (it == attrs.end()) return out;
  out.repeat = it->first;
  auto [src, err] = base::files::ReadFile(store.Abs(call.Range().Filename.str()));
  const ozm::Range r = it->second->Expr->Range();
  if (err || !r.CanSliceBytes(src)) return out;
  std::vector<std::pair<std::string, std::string>> lines = {{"source", base::Sprintf("%q", "./" + dir)},
                                                            {it->first, std::string(r.SliceBytes(src))}};
  std::vector<std::string> reads;
  RepetitionReads(*call.Body, reads);
  for (const auto& read : reads) {
    std::string var = read;
    std::replace(var.begin(), var.end(), '.', '_');
    out.handed.emplace_back(var, read);
    lines.emplace_back(var, read);
  }
  size_t width = 0;
  for (const auto& [name, value] : lines) width = std::max(width, name.size());
  out.text = base::Sprintf("\n      module %q {", call.Labels[0]);
  for (const auto& [name, value] : lines) {
    out.text += "\n        " + name + std::string(width - name.size(), ' ') + " = " + value;
  }
  out.text += "\n      }";
  return out;
}

// The fix when the root calls no local module: nothing but the generated
// files reaches the generated folder, so no place there can hold what the
// root reads. A local module does, and a module block moved into it
// unchanged reads the same path below its folder.
std::string WrapInLocalModules(const runnerStore& store, const std::vector<helper::ModulePathRead>& reads) {
  // The calls in the order first named, each with what it reads.
  std::vector<std::pair<const ozmsyntax::Block*, std::vector<const helper::ModulePathRead*>>> calls;
  std::string steps;
  for (const auto& read : reads) {
    const ozmsyntax::Block* call = CallAt(store, read.file, read.line);
    if (call == nullptr) {
      steps += base::Sprintf(
          "\n  \u2022 %s, line %d: move what reads %s into the new folder of the module call that uses it, with the "
          "file at the same place below that folder",
          read.file, read.line, read.path);
      continue;
    }
    auto it = std::find_if(calls.begin(), calls.end(), [&](const auto& c) { return c.first == call; });
    if (it == calls.end()) {
      calls.emplace_back(call, std::vector<const helper::ModulePathRead*>{});
      it = std::prev(calls.end());
    }
    const bool named = std::any_of(it->second.begin(), it->second.end(),
                                   [&](const helper::ModulePathRead* r) { return r->path == read.path; });
    if (!named) it->second.push_back(&read);
  }
  for (const auto& [call, moved] : calls) {
    const std::string& name = call->Labels[0];
    const std::string dir = "modules/" + name;
    const std::string file = base::files::Base(call->Range().Filename.str());
    std::string moves;
    for (const auto* r : moved) {
      moves += base::Sprintf("%s%s to %s/%s", moves.empty() ? "" : ", ", r->path, dir, r->path);
    }
    const WrappingCall repeated = RepeatedCall(store, *call, dir);
    if (repeated.text.empty()) {
      steps += base::Sprintf(
          "\n  \u2022 module %q (%s, line %d): make the folder %s, move %s and the module %q block, unchanged, into "
          "%s/main.zn, and write in its place in %s: module %q { source = \"./%s\" }",
          name, file, call->Range().Start.Line, dir, moves, name, dir, file, name, dir);
      continue;
    }
    std::string handed;
    for (const auto& [var, read] : repeated.handed) {
      handed += base::Sprintf("%s%s in place of %s", handed.empty() ? "" : ", ", "var." + var, read);
    }
    steps += base::Sprintf(
        "\n  \u2022 module %q (%s, line %d): make the folder %s, move %s and the module %q block into %s/main.zn "
        "without its %s line (the new call repeats it)%s, and write in its place in %s:%s",
        name, file, call->Range().Start.Line, dir, moves, name, dir, repeated.repeat,
        handed.empty() ? ""
                       : base::Sprintf(", writing %s there and declaring %s in the new folder", handed,
                                       repeated.handed.size() == 1 ? "that variable" : "those variables"),
        file, repeated.text);
  }
  return base::Sprintf(
      "The root configuration calls no local module, so no folder of it is copied into %s and a file it reads "
      "cannot be carried there as it stands. What lasts is a local module folder that holds the file and wraps the "
      "call that reads it:%s\nIn each new folder, declare a variable for each var.* the moved block uses (and set "
      "it in the root's new call), a zarnith block with the required_providers of the providers the wrapped "
      "module needs, and an output for each of the call's outputs the root refers to; then run zarnith init and, "
      "once %s and %s are removed, zn-migrate stacks prepare again.",
      kStacksGeneratedDir, steps, kStacksGeneratedDir, kStacksMigrationInfraDir);
}

class ReadsChecker final : public BuilderStep {
 public:
  explicit ReadsChecker(const Deps& d) : BuilderStep("stacks-reads-checker", d) {}

 private:
  // The root's reads land in the component file, whose module path is the
  // generated folder itself: only the module folders go along.
  base::Error Work(runnerStore& store) override {
    std::vector<std::string> rootFiles;
    for (const auto& f : store.znFiles) rootFiles.push_back(base::files::Base(f));
    const helper::UncarriedReads r = helper::FindUncarriedReads(store.workingDir, rootFiles, store.copyModuleDirs);
    std::vector<helper::ModulePathRead> left = r.missing;
    left.insert(left.end(), r.loose.begin(), r.loose.end());
    std::vector<std::string> texts;
    if (!left.empty()) {
      texts.push_back(helper::MissingReadsWarning(
          kStacksGeneratedDir, left,
          store.copyModuleDirs.empty()
              ? WrapInLocalModules(store, left)
              : "Keep each inside the folder of the module that reads it (a file the root configuration reads, "
                "inside the folder of a module it calls): those folders are copied whole."));
    }
    if (!r.outside.empty()) texts.push_back(helper::OutsideReadsWarning(kStacksGeneratedDir, r.outside));
    if (!r.byRoot.empty()) {
      texts.push_back(base::Sprintf(
          "We have found the following references to path.root in the root configuration: in %s path.root no "
          "longer names this folder, and no copy of what they read lies where it names:\n%s\nWrite path.module "
          "in place of path.root in each, and keep what it reads inside the folder of a module the root "
          "configuration calls.",
          kStacksGeneratedDir, helper::ListReads(r.byRoot)));
    }
    for (const auto& text : texts) Report().Warn(text);
    return {};
  }
};

}  // namespace

RunnerPtr NewReadsChecker(const Deps& d) { return std::make_shared<ReadsChecker>(d); }

}  // namespace stacksprep
