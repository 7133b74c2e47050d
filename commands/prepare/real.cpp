// The real services behind the command's steps.
#include "commands/prepare/prepare.h"
#include "helper/prepare_config.h"
#include "helper/real_services.h"

namespace prepare {

namespace {

// Builds the helper that runs the command against the real system: NewRealHelper fills its service
// fields from one RealServices, lets ConfigFileReader forward configuration parsing and
// validation, and leaves the readiness checks to AddReadinessAndConfigServices.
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
  helper::RealServices real(ctx, logger, terminal);
  // `tables` stays null, which selects the standard output's printer, and `maxParallel` and `cfg`
  // keep their defaults.
  auto h = std::make_shared<PrepCmdHelper>();
  h->animation = ui::NewAnimation();
  h->ctx = ctx;
  h->fileUtil = real.Files();
  h->gitOps = real.GitOps();
  h->logger = logger;
  h->zncHelper = real.NewZncService();
  h->znOps = real.ZnOps();
  h->configOps = std::make_shared<ConfigFileReader>();
  h->ui = terminal;
  h->ynUtil = ui::NewYesNoUi(ui::NewPromptUi());
  // Comes last because it reads the context, logger, file, git and tool services back out of the
  // helper.
  AddReadinessAndConfigServices(*h);
  return h;
}

}  // namespace prepare
