/*
 * Assembles the services by filling the fields of plain implementation objects. Files, ZnOps and
 * GitOps create their object on first call and keep it, and the New functions build fresh objects
 * over those shared ones. Since a service is handed over at build time, Use has to come before the
 * first call that needs the replacement. The kept pointers are set without a lock, so concurrent
 * first calls would race.
 */
#include "helper/real_services.h"

#include "helper/config_file_ops.h"
#include "helper/readiness.h"
#include "helper/stack_files_validator.h"
#include "helper/stacks_readiness.h"
#include "helper/variables.h"
#include "helper/znc_service_helper.h"
#include "system/file_util.h"
#include "system/git_ops.h"
#include "system/zarnith_operations.h"
#include "util/git/door.h"
#include "util/git/git_util.h"
#include "util/token_validator/token_validator.h"
#include "util/ui/ui.h"

namespace helper {

RealServices::RealServices(base::Context ctx, qvlog::LoggerPtr logger, std::shared_ptr<ui::Ui> ui)
    : ctx_(std::move(ctx)), logger_(std::move(logger)), ui_(std::move(ui)) {}

// Objects built earlier keep the file service they were given: a Use after ZnOps() leaves the kept
// zn_ops_ on the old one.
RealServices& RealServices::Use(std::shared_ptr<sys::FileUtil> files) {
  if (files) files_ = std::move(files);
  return *this;
}

RealServices& RealServices::Use(std::shared_ptr<sys::ZarnithOperations> znOps) {
  if (znOps) zn_ops_ = std::move(znOps);
  return *this;
}

RealServices& RealServices::Use(std::shared_ptr<sys::GitOperations> gitOps) {
  if (gitOps) git_ops_ = std::move(gitOps);
  return *this;
}

std::shared_ptr<sys::FileUtil> RealServices::Files() {
  if (!files_) files_ = std::make_shared<sys::fileUtil>(logger_);
  return files_;
}

std::shared_ptr<sys::ZarnithOperations> RealServices::ZnOps() {
  // Goes through Files() rather than files_, which may still be null here, so a replacement given
  // earlier is picked up.
  if (!zn_ops_) zn_ops_ = std::make_shared<sys::zarnithOperations>(Files(), logger_);
  return zn_ops_;
}

std::shared_ptr<sys::GitOperations> RealServices::GitOps() {
  if (!git_ops_) {
    git_ops_ = std::make_shared<sys::gitOperations>(logger_, std::make_shared<git::gitUtil>(logger_));
  }
  return git_ops_;
}

// Uses only what the constructor received, so replacements given to Use do not reach this service.
std::shared_ptr<ZncServiceHelper> RealServices::NewZncService() const {
  auto s = std::make_shared<ZncService>();
  s->Ctx = ctx_;
  s->Logger = logger_;
  s->Ui = ui_;
  return s;
}

std::shared_ptr<ZarnithFileOps> RealServices::NewZnFileOps() {
  auto ops = std::make_shared<zarnithFileOpsImpl>();
  ops->logger = logger_;
  ops->fileUtil = Files();
  ops->ui = ui_;
  return ops;
}

std::shared_ptr<ZarnithVariableOps> RealServices::NewVariableOps() const {
  auto ops = std::make_shared<zarnithVariableOpsImpl>();
  ops->logger = logger_;
  ops->ui = ui_;
  return ops;
}

std::shared_ptr<ZarnithDataExtractor> RealServices::NewZnDataExtractor(const std::string& minVersion) {
  auto x = std::make_shared<zarnithDataExtractor>();
  x->fileUtil = Files();
  x->znOps = ZnOps();
  x->minRequiredZnVersion = minVersion;
  return x;
}

// The minimum version is stored unparsed; a malformed one surfaces only when the readiness check
// compares versions.
std::shared_ptr<ReDoriraDataExtractor> RealServices::NewReDoriraDataExtractor(const std::string& minVersion) {
  auto x = std::make_shared<reDoriraDataExtractor>();
  x->file_util = Files();
  x->zn_ops = ZnOps();
  x->minRequiredReDoriraVersion = minVersion;
  return x;
}

std::shared_ptr<GitDataExtractor> RealServices::NewGitDataExtractor() {
  auto x = std::make_shared<gitDataExtractor>();
  x->fileUtil = Files();
  x->git = GitOps();
  // Made anew for each extractor; Use has no overload to replace it.
  x->tokenValidatorFactory = std::make_shared<token_validator::tokenValidatorFactory>(ctx_, logger_);
  return x;
}

std::shared_ptr<ZNStackFilesValidator> RealServices::NewStackFilesValidator() {
  return std::make_shared<znStackFilesValidator>(Files());
}

}  // namespace helper
