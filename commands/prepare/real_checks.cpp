// The readiness checks, configuration-file and variable services behind the
// command's interfaces.
#include "commands/prepare/prepare.h"
#include "helper/config_file_ops.h"
#include "helper/readiness.h"
#include "helper/real_services.h"
#include "helper/variables.h"

namespace prepare {

namespace {

// Adapts the helper library's checks and parsers to the interfaces that the command's steps call.
// Each adapter shares ownership of the object it wraps, forwards the call and, where the result
// types differ, rebuilds the result in the command's own type. AddReadinessAndConfigServices makes
// the adapters and stores them in the helper, whose basic services must be set by then.
class ToolCheck : public ToolReadinessCheck {
 public:
  explicit ToolCheck(std::shared_ptr<helper::ZarnithDataExtractor> x) : x_(std::move(x)) {}
  ToolReadiness CheckZarnithReadiness(const std::string& host, bool skip_token) override {
    auto r = x_->CheckZarnithReadiness(host, skip_token);
    return {r.token, r.version, r.remedy, r.err};
  }

 private:
  std::shared_ptr<helper::ZarnithDataExtractor> x_;
};

class GitCheck : public GitReadinessCheck {
 public:
  explicit GitCheck(std::shared_ptr<helper::GitDataExtractor> x) : x_(std::move(x)) {}
  GitReadiness GetGitData() override {
    auto r = x_->GetGitData();
    GitReadiness out;
    // Copies the record into an object of its own; `Data` stays null when nothing was found, so
    // callers have to test it.
    if (r.data) out.Data = std::make_shared<entities::GitData>(*r.data);
    out.Remedy = r.remedy;
    out.Err = r.err;
    return out;
  }

 private:
  std::shared_ptr<helper::GitDataExtractor> x_;
};

class FileOpsAdapter : public ConfigFileOps {
 public:
  explicit FileOpsAdapter(std::shared_ptr<helper::ZarnithFileOps> x) : x_(std::move(x)) {}
  base::Result<std::map<std::string, std::shared_ptr<const ozm::Block>>> GetAllVariablesBlockFromSingleFile(
      const std::string& file) override {
    return x_->GetAllVariablesBlockFromSingleFile(file);
  }
  BackendInfo GetBackendFromASingleDir(const std::string& root, const std::string& dir,
                                       const std::vector<std::string>& files) override {
    auto r = x_->GetBackendFromASingleDir(root, dir, files);
    BackendInfo out{r.kind, r.file, nullptr};
    // `Err` starts out null and is filled only on failure, which makes a null pointer the sign of
    // success.
    if (r.err) out.Err = std::make_shared<entities::ZncConfigErrorData>(*r.err);
    return out;
  }

 private:
  std::shared_ptr<helper::ZarnithFileOps> x_;
};

// Defers the parsing until the value is asked for. Sharing ownership keeps the unparsed value
// alive after the map it was collected in is gone.
class ValueAdapter : public UnparsedValue {
 public:
  explicit ValueAdapter(std::shared_ptr<const helper::UnparsedVariableValue> v) : v_(std::move(v)) {}
  std::pair<entities::InputValue, ozm::Diagnostics> ParseVariableValue() override { return v_->ParseVariableValue(); }

 private:
  std::shared_ptr<const helper::UnparsedVariableValue> v_;
};

class VariablesAdapter : public VariableOps {
 public:
  explicit VariablesAdapter(std::shared_ptr<helper::ZarnithVariableOps> x) : x_(std::move(x)) {}
  std::pair<entities::Variable, ozm::Diagnostics> DecodeVariableBlock(const ozm::Block& block,
                                                                      bool override_file) override {
    return x_->DecodeVariableBlock(block, override_file);
  }
  std::pair<UnparsedValues, ozm::Diagnostics> CollectVariableValues(const std::string& dir,
                                                                    const ConfigWorkspace* ws) override {
    auto [values, diags] = x_->CollectVariableValues(dir, ws);
    UnparsedValues out;
    for (const auto& [k, v] : values) {
      // Null entries are dropped, so whoever walks the result finds an adapter behind each name.
      if (v) out[k] = std::make_shared<ValueAdapter>(v);
    }
    // The diagnostics travel beside whatever values were collected; judging them is left to the
    // caller.
    return {out, diags};
  }

 private:
  std::shared_ptr<helper::ZarnithVariableOps> x_;
};

}  // namespace

void AddReadinessAndConfigServices(PrepCmdHelper& h) {
  helper::RealServices real(h.ctx, h.logger, h.ui);
  // Hands over the services the helper already holds, so that the checks work through the same
  // file, tool and git objects as the command's other steps. This has to precede the New calls
  // below, which build on them.
  real.Use(h.fileUtil).Use(h.znOps).Use(h.gitOps);
  h.znDataExtractor = std::make_shared<ToolCheck>(real.NewZnDataExtractor("1.0.0"));
  h.gitDataExtractor = std::make_shared<GitCheck>(real.NewGitDataExtractor());
  h.znFileOps = std::make_shared<FileOpsAdapter>(real.NewZnFileOps());
  h.znVariableOps = std::make_shared<VariablesAdapter>(real.NewVariableOps());
}

}  // namespace prepare
