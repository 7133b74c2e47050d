// `stacks init` (the starter stack migration configuration file) and
// `stacks delete` (force-deleting one stack on the hosted service).
#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "helper/config_file_ops.h"
#include "libs/base/core/error.h"
#include "libs/base/sync/context.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"
#include "libs/zne/client.h"
#include "system/file_util.h"
#include "system/zarnith_operations.h"
#include "util/ui/spinner.h"
#include "util/ui/ui.h"

namespace stacksmanage {

inline constexpr const char* kStackConfigFile = "stack-migrate-config.ozm";

// The starter file for `organization` (may be empty) and the workspaces, in
// order; empty names are left out. Names are written as escaped strings so
// that any name gives a file that reads back.
base::Result<std::string> StarterFile(const std::string& organization, const std::vector<std::string>& workspaces);

// The name an existing file is kept under before it is replaced: `path`.bak,
// or the first free `path`.bak.N.
std::string BackupName(sys::FileUtil& files, const std::string& path);

class InitCommand : public cli::Command {
 public:
  std::shared_ptr<ui::Ui> Ui;
  // Stand-ins for tests; the real ones are made when empty.
  qvlog::LoggerPtr Logger;
  std::shared_ptr<ui::Animation> Animation;
  std::shared_ptr<sys::FileUtil> Files;
  std::shared_ptr<helper::ZarnithFileOps> FileOps;
  std::shared_ptr<sys::ZarnithOperations> ZnOps;
  std::function<std::optional<std::string>(const std::string&)> Env;

  std::string Help() override;
  std::string Synopsis() override;
  int Run(const std::vector<std::string>& args) override;

 private:
  base::Error run();
  void logAndDisplayMsg(const std::string& message, const std::string& remedy, qvlog::Level level);
  base::Result<std::string> organization(const std::vector<std::string>& files);
};

class DeleteCommand : public cli::Command {
 public:
  std::shared_ptr<ui::Ui> Ui;
  qvlog::LoggerPtr Logger;
  std::shared_ptr<ui::Animation> Animation;
  std::shared_ptr<sys::FileUtil> Files;
  std::shared_ptr<sys::ZarnithOperations> ZnOps;
  // Where flag errors and usage go; standard error when empty.
  std::ostream* FlagOutput = nullptr;

  std::string Help() override;
  std::string Synopsis() override;
  int Run(const std::vector<std::string>& args) override;

 private:
  base::Error CleanUp(const std::string& stackID);
  bool StackIsGone(zne::Client& client, const base::Context& ctx, const std::string& stackID,
                   const base::Error& deleteErr);
  void logAndDisplayMsg(const std::string& message, const std::string& remedy, qvlog::Level level);
};

// After the work a signal is only noted; the program's own watcher ends the
// process on it.
void NoteSignals();

}  // namespace stacksmanage
