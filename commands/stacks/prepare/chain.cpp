#include "commands/stacks/prepare/runners.h"

namespace stacksprep {

std::shared_ptr<RunnerLogHandler> NewLogHandler(const Deps& deps) {
  auto h = std::make_shared<runnerLogHandler>();
  h->animation = deps.animation;
  h->logger = deps.logger;
  h->ui = deps.ui;
  return h;
}

base::Result<RunnerPtr> NewRunner(const Deps& deps, const LaterSteps& later) {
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
