// The records of `stacks init` and `stacks delete` as the command table
// sees them. The starter file and the other helpers are declared in
// manage.h; here the services stay incomplete so that building the command
// table does not compile the API client.
#pragma once

#include <functional>
#include <iosfwd>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "commands/common/report.h"
#include "libs/base/core/error.h"
#include "libs/cli/cli.h"
#include "libs/qvlog/qvlog.h"

namespace base {
class Context;
}  // namespace base
namespace helper {
class ZarnithFileOps;
}  // namespace helper
namespace sys {
class FileUtil;
class ZarnithOperations;
}  // namespace sys
namespace ui {
class Animation;
class Ui;
}  // namespace ui
namespace zne {
class Client;
}  // namespace zne

namespace stacksmanage {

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
  void logAndDisplayMsg(const std::string& message, const std::string& remedy, cmdcommon::ReportLevel level);
  // The run's one reporter, made at its start: texts as given.
  cmdcommon::Reporter report_;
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
  void logAndDisplayMsg(const std::string& message, const std::string& remedy, cmdcommon::ReportLevel level);
  // The run's one reporter, made at its start: texts as given.
  cmdcommon::Reporter report_;
};

}  // namespace stacksmanage
