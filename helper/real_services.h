// The real services the commands run on, wired in one place: the files,
// the Zarnith tool, git, the hosted service and the migration services
// built over them. A command makes one RealServices per run from the run's
// context, logger and terminal and asks it for what it needs; tests hand
// their doubles to the command instead, and the command passes them on with
// Use, so that everything built afterwards stands on the double.
#pragma once

#include <memory>
#include <string>

#include "libs/base/sync/context.h"
#include "libs/qvlog/qvlog.h"

namespace sys {
class FileUtil;
class GitOperations;
class ZarnithOperations;
}  // namespace sys
namespace ui {
class Ui;
}  // namespace ui

namespace helper {

class GitDataExtractor;
class ReDoriraDataExtractor;
class ZNStackFilesValidator;
class ZarnithDataExtractor;
class ZarnithFileOps;
class ZarnithVariableOps;
class ZncServiceHelper;

class RealServices {
 public:
  RealServices(base::Context ctx, qvlog::LoggerPtr logger, std::shared_ptr<ui::Ui> ui);

  // Puts a service in place of the real one (null keeps the real one).
  RealServices& Use(std::shared_ptr<sys::FileUtil> files);
  RealServices& Use(std::shared_ptr<sys::ZarnithOperations> znOps);
  RealServices& Use(std::shared_ptr<sys::GitOperations> gitOps);

  // The services the others stand on: made on first use, the same one
  // afterwards.
  std::shared_ptr<sys::FileUtil> Files();
  std::shared_ptr<sys::ZarnithOperations> ZnOps();
  std::shared_ptr<sys::GitOperations> GitOps();

  // A new one on each call, over the services above.
  std::shared_ptr<ZncServiceHelper> NewZncService() const;
  std::shared_ptr<ZarnithFileOps> NewZnFileOps();
  std::shared_ptr<ZarnithVariableOps> NewVariableOps() const;
  std::shared_ptr<ZarnithDataExtractor> NewZnDataExtractor(const std::string& minVersion);
  std::shared_ptr<ReDoriraDataExtractor> NewReDoriraDataExtractor(const std::string& minVersion);
  std::shared_ptr<GitDataExtractor> NewGitDataExtractor();
  std::shared_ptr<ZNStackFilesValidator> NewStackFilesValidator();

 private:
  base::Context ctx_;
  qvlog::LoggerPtr logger_;
  std::shared_ptr<ui::Ui> ui_;
  std::shared_ptr<sys::FileUtil> files_;
  std::shared_ptr<sys::ZarnithOperations> zn_ops_;
  std::shared_ptr<sys::GitOperations> git_ops_;
};

}  // namespace helper
