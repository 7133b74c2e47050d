#include "commands/stacks/prepare/builders.h"
#include "commands/stacks/prepare/runners.h"

namespace stacksprep {

std::shared_ptr<RunnerLogHandler> NewLogHandler(const Deps& deps) {
  auto h = std::make_shared<runnerLogHandler>();
  h->report = {deps.animation, deps.logger, deps.ui, cmdcommon::ReportStyle::kFormatted};
  return h;
}

base::Result<std::shared_ptr<zne::Client>> ClientFor(const Deps& d, const zne::Config& cfg) {
  if (d.clients) return d.clients->Get(cfg);
  auto [client, err] = d.znOps->NewZncClient(cfg);
  return {std::shared_ptr<zne::Client>(std::move(client)), err};
}

RunnerPtr NewRunner(const Deps& given) {
  // One set of clients for the whole chain, so that the service is pinged
  // once however many steps talk to it.
  Deps deps = given;
  if (!deps.clients && deps.znOps) deps.clients = std::make_shared<sys::ZncClients>(deps.znOps);
  std::shared_ptr<RunnerLogHandler> h = NewLogHandler(deps);
  const bool withFile = !deps.configFilePath.empty();
  // The chain's steps in running order.
  return cmdcommon::Link<Runner>({
      NewReadinessChecker(deps, h),
      withFile ? NewConfigFileParser(deps, h) : nullptr,
      withFile ? NewConfigFileValidator(deps, h) : nullptr,
      NewConfigInspector(deps, h),
      NewStateFileParser(deps, h),
      NewVariablesBuilder(deps),
      NewProvidersBuilder(deps),
      NewOutputsBuilder(deps),
      NewComponentsBuilder(deps),
      NewReadsChecker(deps),
      NewDeploymentsBuilder(deps),
      NewVarsetCreator(deps),
      NewFilesWriter(deps),
      NewSanityCheck(deps),
  });
}

}  // namespace stacksprep
