// The real services behind the command's steps.
#include "commands/prepare/prepare.h"
#include "helper/prepare_config.h"
#include "system/file_util.h"
#include "system/git_ops.h"
#include "system/zarnith_operations.h"
#include "util/git/git_util.h"

namespace prepare {

namespace {

class ConfigFileReader : public PrepConfigOps {
 public:
  base::Result<std::optional<ConfigFile>> ParseConfig(const std::string& path) override {
    return config::ParseConfig(path);
  }
  base::Result<std::optional<PrepConfig>> TransformAndValidateConfig(const std::string& cwd,
                                                                     const ConfigFile& raw) override {
    return config::TransformAndValidateConfig(cwd, raw);
  }
};

}  // namespace

std::shared_ptr<PrepCmdHelper> NewRealHelper(const base::Context& ctx, qvlog::LoggerPtr logger,
                                             std::shared_ptr<ui::Ui> terminal) {
  auto h = std::make_shared<PrepCmdHelper>();
  h->animation = ui::NewAnimation();
  h->ctx = ctx;
  auto files = std::make_shared<sys::fileUtil>(logger);
  h->fileUtil = files;
  h->gitOps = std::make_shared<sys::gitOperations>(logger, std::make_shared<git::gitUtil>(logger));
  h->logger = logger;
  auto service = std::make_shared<helper::ZncService>();
  service->Ctx = ctx;
  service->Logger = logger;
  service->Ui = terminal;
  h->zncHelper = service;
  h->znOps = std::make_shared<sys::zarnithOperations>(files, logger);
  h->configOps = std::make_shared<ConfigFileReader>();
  h->ui = terminal;
  h->ynUtil = ui::NewYesNoUi(ui::NewPromptUi());
  AddReadinessAndConfigServices(*h);
  return h;
}

}  // namespace prepare
