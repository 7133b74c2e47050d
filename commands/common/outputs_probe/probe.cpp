// Compiled, never linked, by the outputs_entry check: each ZN_OUTPUTS_ENTRY_*
// names one way to write a file through the file system the commands use.
// Only the writes that take their path from the command's table of outputs
// (or from a folder being written whole) compile; every other is a write
// whose staging leftover the sweep would not know.
#include <string>
#include <vector>

#include "commands/common/outputs.h"
#include "system/file_util.h"

namespace outputsprobe {

base::Error Write(sys::FileUtil& fu, const cmdcommon::Outputs& table);

base::Error Write(sys::FileUtil& fu, const cmdcommon::Outputs& table) {
#if defined(ZN_OUTPUTS_ENTRY_table)
  if (auto err = fu.WriteFile(table.File("cfg"), "x")) return err;
  if (auto err = fu.CopyFile("cfg", table.Backup("cfg", 0), sys::Links::kKeep)) return err;
  return fu.WriteDirectoriesWhole({table.Folder("gen")}, [&](const std::vector<sys::OutputPath>& staged) {
    return fu.WritePrivateFile(staged[0].Inside("vars.zn"), "x");
  });
#elif defined(ZN_OUTPUTS_ENTRY_path)
  (void)table;
  return fu.WriteFile(std::string("cfg"), "x");
#elif defined(ZN_OUTPUTS_ENTRY_private)
  (void)table;
  return fu.WritePrivateFile("vars.zn", "x");
#elif defined(ZN_OUTPUTS_ENTRY_copy)
  (void)table;
  return fu.CopyFile("cfg", std::string("cfg.bak"), sys::Links::kKeep);
#elif defined(ZN_OUTPUTS_ENTRY_folders)
  (void)table;
  const std::vector<std::string> dirs = {"gen"};
  return fu.WriteDirectoriesWhole(dirs, [](const auto&) { return base::Error(); });
#elif defined(ZN_OUTPUTS_ENTRY_made)
  (void)table;
  const sys::OutputPath own("cfg", true);
  return fu.WriteFile(own, "x");
#elif defined(ZN_OUTPUTS_ENTRY_subclass)
  (void)table;
  struct Own : sys::fileUtil {
    static sys::OutputPath Make() { return Filling("cfg"); }
  };
  return fu.WriteFile(Own::Make(), "x");
#elif defined(ZN_OUTPUTS_ENTRY_own)
  // A table of the writer's own: it is made only from a list of outputs
  // (and then only while no other lives, which a test of the table holds).
  (void)table;
  const cmdcommon::Outputs own;
  return fu.WriteFile(own.File("cfg"), "x");
#elif defined(ZN_OUTPUTS_ENTRY_added)
  (void)table;
  cmdcommon::Outputs own({});
  own.AddFile("cfg");
  return fu.WriteFile(own.File("cfg"), "x");
#elif defined(ZN_OUTPUTS_ENTRY_copied)
  const cmdcommon::Outputs own = table;
  return fu.WriteFile(own.File("cfg"), "x");
#elif defined(ZN_OUTPUTS_ENTRY_under)
  return fu.WriteFile(table.File("cfg").Under("/etc"), "x");
#else
#error "no probe chosen"
#endif
}

}  // namespace outputsprobe
