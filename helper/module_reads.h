// The files a configuration reads by its module's own path
// ("${path.module}/policies/x.json"), and which of them a copy of the
// configuration leaves behind: such a read fails in the copy as soon as the
// tool plans or applies it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace helper {

// One place that names a path by the module's own path, wherever it
// stands in the configuration: a template in which the module's path
// begins a word and literal text goes on from it ("${path.module}/a.tpl",
// "bash ${path.module}/run.sh -e x"), a format or a join("/", ...) that
// puts the module's path at the head of a word, or fileset(path.module,
// "configs/*.yaml"). The module's path is path.module, abspath of it, or a
// local that holds one of those.
struct ModulePathRead {
  std::string file;  // the configuration file that names it, relative to the working directory
  int line = 0;
  // What it names, joined to the module's directory and cleaned, relative
  // to the working directory. In the path argument of a file function and
  // in an attribute that only names a path the whole literal text is the
  // path; elsewhere (command text) it ends at white space or a shell
  // separator. Literal text that an interpolation follows names the
  // folder up to its last slash.
  std::string path;
  // What the read names instead when `path` does not exist, in the order
  // tried: in command text, a mount's host side (the path up to a colon)
  // and the whole literal text.
  std::vector<std::string> fallbacks = {};

  bool operator==(const ModulePathRead&) const = default;
};

// The reads of the native-syntax source `src` of the file `file`, whose
// module lies in `moduleDir` (both relative to the working directory), in
// source order. A source that does not parse gives what parsed of it.
std::vector<ModulePathRead> FindModulePathReads(std::string_view src, const std::string& file,
                                                const std::string& moduleDir);

// One configuration file of a module: native syntax, or JSON syntax when
// its name ends in ".json".
struct ModuleSource {
  std::string file;  // relative to the working directory
  std::string src;
};

struct ModuleReads {
  std::vector<ModulePathRead> byModule;
  // Every reference to path.root, each with the text that holds it as its
  // `path` ("\"${path.root}/x.tpl\"", or path.root alone).
  std::vector<ModulePathRead> byRoot;
  // Every basename(path.cwd) (of abspath too), each with the call's text
  // as its `path`: the name of the folder the tool is run in.
  std::vector<ModulePathRead> cwdNames;
};

// The reads of all the files of one module: a local that holds the
// module's path may be set in one file and read in another. With
// `rootAsModule` a read through path.root is also among `byModule`, as the
// read through path.module it becomes once written so.
ModuleReads FindModuleReads(const std::vector<ModuleSource>& srcs, const std::string& moduleDir,
                            bool rootAsModule = false);

// The reads a copy does not hold, of files and folders that exist; every
// line that names such a path is kept, in the order found.
struct UncarriedReads {
  // Inside the working directory, in or below a folder that is not copied.
  std::vector<ModulePathRead> missing;
  // The top folders of `missing`, each once, in the order first read:
  // copying them carries every one.
  std::vector<std::string> folders;
  // Plain files directly in the working directory, where only
  // configuration files are copied: no folder entry can carry them.
  std::vector<ModulePathRead> loose;
  // Above the working directory: nothing inside it can carry them.
  std::vector<ModulePathRead> outside;
  // Every reference to path.root in the root's files: once the root's
  // files are copied into another folder, path.root names another folder
  // than the one they were written for.
  std::vector<ModulePathRead> byRoot;
  // Every basename(path.cwd) in the files read, the copied folders' too:
  // the tool is then run in the output folder, whose name it gives.
  std::vector<ModulePathRead> cwdNames;

  bool empty() const {
    return missing.empty() && loose.empty() && outside.empty() && byRoot.empty() && cwdNames.empty();
  }
};

// The copy of a configuration in the working directory `wd` (absolute):
// the root's files `rootFiles`, directly in `wd`, and the folders `trees`,
// copied whole, both relative to `wd`. Reads the root's configuration
// files and every configuration file (".zn", ".zn.json") below the
// folders, each in the module of its own directory, each once. A read
// names the first of its path and fallbacks that exists. With
// `rootAsModule` the root's reads through path.root are counted as the
// reads through path.module they become once written so (each still in
// `byRoot` too): a fix that carries what path.module reads then carries
// them.
UncarriedReads FindUncarriedReads(const std::string& wd, const std::vector<std::string>& rootFiles,
                                  const std::vector<std::string>& trees, bool rootAsModule = false);

// The lines of a warning that name `reads`, one a path in the order first
// named, with every line that names it: "  • policies/x.json (read in
// main.zn, lines 3, 9; modules/app/main.zn, line 2)".
std::string ListReads(const std::vector<ModulePathRead>& reads);

// The warning that names `reads` lying inside the working directory that
// the copy into the output folder `dest` leaves behind, followed by `fix`.
std::string MissingReadsWarning(std::string_view dest, const std::vector<ModulePathRead>& reads, std::string_view fix);

// The warning that names `reads` lying above the working directory, which
// no copy into the output folder `dest` can carry.
std::string OutsideReadsWarning(std::string_view dest, const std::vector<ModulePathRead>& reads);

}  // namespace helper
