// The files a configuration reads by its module's own path
// ("${path.module}/policies/x.json"), and which of them a copy of the
// configuration leaves behind: such a read fails in the copy as soon as the
// tool plans it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace helper {

// One read: the first argument of a file function (file, templatefile,
// fileset, filemd5 and the others) that is a template beginning with
// path.module and going on with literal text.
struct ModulePathRead {
  std::string file;  // the configuration file that reads it, relative to the working directory
  int line = 0;
  // What it names, joined to the module's directory and cleaned, relative
  // to the working directory. Literal text that an interpolation follows
  // names the folder up to its last slash.
  std::string path;

  bool operator==(const ModulePathRead&) const = default;
};

// The reads of the native-syntax source `src` of the file `file`, whose
// module lies in `moduleDir` (both relative to the working directory), in
// source order. A source that does not parse gives what parsed of it.
std::vector<ModulePathRead> FindModulePathReads(std::string_view src, const std::string& file,
                                                const std::string& moduleDir);

// The reads a copy does not hold, of files and folders that exist.
struct UncarriedReads {
  // Inside the working directory, below a folder that is not copied.
  std::vector<ModulePathRead> missing;
  // The top folders of `missing`, each once, in the order first read:
  // copying them carries every one.
  std::vector<std::string> folders;
  // Directly in the working directory, where only configuration files are
  // copied: no folder entry can carry them.
  std::vector<ModulePathRead> loose;
  // Above the working directory: nothing inside it can carry them.
  std::vector<ModulePathRead> outside;

  bool empty() const { return missing.empty() && loose.empty() && outside.empty(); }
};

// The copy of a configuration in the working directory `wd` (absolute):
// the root's files `rootFiles`, directly in `wd`, and the folders `trees`,
// copied whole, both relative to `wd`. Reads the root's native-syntax
// files and every native-syntax file below the folders (each in the
// module of its own directory).
UncarriedReads FindUncarriedReads(const std::string& wd, const std::vector<std::string>& rootFiles,
                                  const std::vector<std::string>& trees);

// The lines of a warning that name `reads`: "  • policies/x.json (read in
// main.zn, line 3)", one a line.
std::string ListReads(const std::vector<ModulePathRead>& reads);

// The warning that names `reads` lying above the working directory, which
// no copy into the output folder `dest` can carry.
std::string OutsideReadsWarning(std::string_view dest, const std::vector<ModulePathRead>& reads);

}  // namespace helper
