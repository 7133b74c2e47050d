#include "commands/stacks/prepare/runners.h"

namespace stacksprep {

std::shared_ptr<RunnerLogHandler> NewLogHandler(const Deps& deps) {
  auto h = std::make_shared<runnerLogHandler>();
  h->animation = deps.animation;
  h->logger = deps.logger;
  h->ui = deps.ui;
  return h;
}

base::Result<std::shared_ptr<zne::Client>> ClientFor(const Deps& d, const zne::Config& cfg) {
  if (d.clients) return d.clients->Get(cfg);
  auto [client, err] = d.znOps->NewZncClient(cfg);
  return {std::shared_ptr<zne::Client>(std::move(client)), err};
}

base::Result<RunnerPtr> NewRunner(const Deps& given, const LaterSteps& later) {
  // One set of clients for the whole chain, so that the service is pinged
  // once however many steps talk to it.
  Deps deps = given;
  if (!deps.clients && deps.znOps) deps.clients = std::make_shared<sys::ZncClients>(deps.znOps);
  std::shared_ptr<RunnerLogHandler> h = NewLogHandler(deps);
  // Built back to front, so that each step is made with its successor.
  RunnerPtr next = NewSanityCheck(deps);
  for (const StepMaker* make : {&later.filesWriter, &later.varsets, &later.deployments, &later.components,
                                &later.outputs, &later.providers, &later.variables}) {
    if (*make) next = (*make)(deps, next);
  }
  next = NewStateFileParser(deps, h, next);
  RunnerPtr inspector = NewConfigInspector(deps, h, next);
  if (deps.configFilePath.empty()) return {NewReadinessChecker(deps, h, inspector), {}};
  RunnerPtr validator = NewConfigFileValidator(deps, h, inspector);
  RunnerPtr parser = NewConfigFileParser(deps, h, validator);
  return {NewReadinessChecker(deps, h, parser), {}};
}

}  // namespace stacksprep
