// Input variables of a configuration: their declarations and the values
// that the user supplies for them (environment entries of the preparation
// configuration file and variable files), not yet evaluated.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <utility>

#include "helper/prepare_config.h"
#include "entities/entities.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/expression.h"
#include "libs/ozm/v2/structure.h"
#include "libs/qvlog/qvlog.h"
#include "util/ui/ui.h"

namespace helper {

// One supplied value, evaluated on demand.
class UnparsedVariableValue {
 public:
  virtual ~UnparsedVariableValue() = default;
  virtual std::pair<entities::InputValue, ozm::Diagnostics> ParseVariableValue() const = 0;
};

// A value written as an expression: evaluated without variables or functions.
struct unparsedVariableValueExpression : UnparsedVariableValue {
  ozm::ExprPtr expr;
  entities::ValueSourceType sourceType;
  // The parsed file the expression came from, kept for as long as the value.
  std::shared_ptr<const ozm::File> file;

  std::pair<entities::InputValue, ozm::Diagnostics> ParseVariableValue() const override;
};

// Supplied values by name: variable-file attributes by their names,
// environment entries by their full "ZN_VAR_" names.
using UnparsedValues = std::map<std::string, std::shared_ptr<const UnparsedVariableValue>>;

class ZarnithVariableOps {
 public:
  virtual ~ZarnithVariableOps() = default;
  // One `variable` block (at least one label) as a declaration. With
  // `is_override` false the type starts as "any". What could be read is
  // returned also beside errors.
  virtual std::pair<entities::Variable, ozm::Diagnostics> DecodeVariableBlock(const ozm::Block& block,
                                                                              bool is_override) = 0;
  // The values supplied for the configuration in `dir`, lowest precedence
  // first, a later one replacing an earlier one of the same name: the
  // workspace's environment entries, zarnith.znvars, zarnith.znvars.json,
  // the *.auto.znvars(.json) files in name order, then the workspace's
  // listed files in their order (relative to the working directory).
  virtual std::pair<UnparsedValues, ozm::Diagnostics> CollectVariableValues(
      const std::string& dir, const prepare::config::Workspace* workspace) = 0;
};

struct zarnithVariableOpsImpl : ZarnithVariableOps {
  qvlog::LoggerPtr logger;
  std::shared_ptr<ui::Ui> ui;

  std::pair<entities::Variable, ozm::Diagnostics> DecodeVariableBlock(const ozm::Block& block,
                                                                      bool is_override) override;
  std::pair<UnparsedValues, ozm::Diagnostics> CollectVariableValues(
      const std::string& dir, const prepare::config::Workspace* workspace) override;
};

}  // namespace helper
