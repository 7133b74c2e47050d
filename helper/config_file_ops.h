// A project's configuration files as the commands read them: the variable
// blocks of one file, the back end of one directory, the module summary of a
// directory, and the cloud (or back-end) block of one file as an editable
// block; and two edits of files of the migration configuration directory.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "entities/entities.h"
#include "libs/base/core/error.h"
#include "libs/ozm/v2/ozmwrite/ast.h"
#include "libs/ozm/v2/structure.h"
#include "libs/qvlog/qvlog.h"
#include "libs/zarnith-config-inspect/znconfig/module.h"
#include "system/file_util.h"
#include "util/ui/ui.h"

namespace helper {

// A block found in a file's editable tree; `file` is that tree, which the
// caller may edit through the block and write out.
struct FoundBlock {
  bool found = false;
  ozmwrite::BlockPtr block;
  ozmwrite::FilePtr file;
};

// The back end of a directory, or why the directory cannot be migrated.
struct DirBackend {
  std::string kind;
  std::string file;
  std::optional<entities::ZncConfigErrorData> err;
};

using VariableBlocks = std::map<std::string, std::shared_ptr<const ozm::Block>>;

class ZarnithFileOps {
 public:
  virtual ~ZarnithFileOps() = default;
  // The first label-less block of one of `kinds` inside any `zarnith` block
  // of the file, searched block by block and kind by kind.
  virtual base::Result<FoundBlock> FindAnyBackendBlockFromListOfSupportedBackends(
      const std::string& path, const std::vector<std::string>& kinds) = 0;
  // The file's `variable` blocks by name; a block with other than one label
  // makes the whole file an error.
  virtual base::Result<VariableBlocks> GetAllVariablesBlockFromSingleFile(const std::string& path) = 0;
  // The back end of the first of `files` lying directly in `dir` (relative
  // to `root`) that declares one; a directory that cannot be migrated comes
  // back as `err`, never as an error.
  virtual DirBackend GetBackendFromASingleDir(const std::string& root, const std::string& dir,
                                              const std::vector<std::string>& files) = 0;
  // The module summary; any error diagnostic fails it.
  virtual base::Result<std::shared_ptr<znconfig::Module>> InspectZarnithConfig(const std::string& dir) = 0;
  // Marks the entries of the `workspaces` variable's default whose name is
  // one of `names` with override = true. The file is an output of the
  // caller's table, as every file written is.
  virtual base::Error SetOverrideFlagInVariablesWorkspaces(const sys::OutputPath& path,
                                                           const std::vector<std::string>& names) = 0;
  // Adds the output count_dir_skipped to the migration configuration's
  // outputs file `file`.
  virtual base::Error UpdateOutputWithSkippedDirs(const sys::OutputPath& file,
                                                  const std::vector<std::string>& skipped) = 0;
};

struct zarnithFileOpsImpl : ZarnithFileOps {
  qvlog::LoggerPtr logger;
  std::shared_ptr<sys::FileUtil> fileUtil;
  std::shared_ptr<ui::Ui> ui;

  base::Result<FoundBlock> FindAnyBackendBlockFromListOfSupportedBackends(
      const std::string& path, const std::vector<std::string>& kinds) override;
  base::Result<VariableBlocks> GetAllVariablesBlockFromSingleFile(const std::string& path) override;
  DirBackend GetBackendFromASingleDir(const std::string& root, const std::string& dir,
                                      const std::vector<std::string>& files) override;
  base::Result<std::shared_ptr<znconfig::Module>> InspectZarnithConfig(const std::string& dir) override;
  base::Error SetOverrideFlagInVariablesWorkspaces(const sys::OutputPath& path,
                                                   const std::vector<std::string>& names) override;
  base::Error UpdateOutputWithSkippedDirs(const sys::OutputPath& file,
                                          const std::vector<std::string>& skipped) override;

 private:
  qvlog::Logger& Log();
};

}  // namespace helper
