// The deployments step of `stacks prepare`: one deployment per migrated
// workspace with that workspace's variable values as inputs.
#include <algorithm>

#include "commands/stacks/prepare/builder_step.h"
#include "commands/stacks/prepare/builders.h"
#include "helper/variables.h"
#include "libs/base/core/format.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmwrite/generate.h"

namespace stacksprep {

// Written out as a comment token after the null value, so the text itself has to begin with the
// "#".
constexpr const char* kNoValueComment =
    "# zn-migrate could not associate a value for this variable, adding nil PLACEHOLDER and this has to be set "
    "manually before execute";

namespace {

// Goes into both the name of a deployment's store block and the references to it. For deployment
// "blue" both use zn-migrate-stack_blue; if they differed, the inputs would refer to a store that
// is not declared.
constexpr const char* kVarsetPrefix = "zn-migrate-stack_";

// The value as a variable set holds it.
std::string TextForm(const dynval::Value& v) {
  // A structured value is written in configuration syntax, matching the OZM flag that
  // DeploymentInputs sets for it. The test comes before the null check, so a null of a structured
  // type takes this branch and just a null primitive becomes empty text.
  if (!v.Type().IsPrimitiveType()) return ozmwrite::TokensForValue(v).Bytes();
  if (v.IsNull()) return "";
  if (v.Type() == dynval::String) return v.AsString();
  if (v.Type() == dynval::Bool) return v.True() ? "true" : "false";
  return base::Sprintf("%.10g", v.AsBigFloat().ToDouble());
}

// The first declaration with the name wins, and an undeclared name gives null. The result points
// into store.parsedBlocks, which keeps ownership, so it must not outlive that list.
const ozmsyntax::Block* FirstVariable(const runnerStore& store, const std::string& name) {
  for (const auto& b : store.parsedBlocks) {
    if (b && b->Type == "variable" && !b->Labels.empty() && b->Labels.front() == name) return b.get();
  }
  return nullptr;
}

// True just for an attribute that evaluates to true without any context. A missing block, a
// missing attribute, an evaluation error, null or a value of another type all count as not
// ephemeral.
bool IsEphemeral(const runnerStore& store, const std::string& name) {
  const ozmsyntax::Block* b = FirstVariable(store, name);
  if (!b || !b->Body) return false;
  auto it = b->Body->Attributes.find("ephemeral");
  if (it == b->Body->Attributes.end()) return false;
  auto [v, diags] = it->second->Expr->Value(nullptr);
  // True() is reached last, after the value is known to be a non-null bool.
  return !diags.HasErrors() && v.IsKnown() && !v.IsNull() && v.Type() == dynval::Bool && v.True();
}

// Whether the declared type of a variable with no value is written in the
// configuration language.
bool DeclaredTypeIsStructured(const runnerStore& store, const std::string& name) {
  // An undeclared variable, or one whose block does not decode, counts as not structured, so its
  // variable set entry is marked as plain text.
  const ozmsyntax::Block* b = FirstVariable(store, name);
  if (!b) return false;
  helper::zarnithVariableOpsImpl ops;
  auto [var, diags] = ops.DecodeVariableBlock(*b->AsOZMBlock(), false);
  if (diags.HasErrors()) return false;
  return !var.Type.IsPrimitiveType();
}

// The comment goes after the value's tokens with one space before it, giving "null # ..." on one
// line.
ozmwrite::Tokens WithComment(ozmwrite::Tokens toks, std::string_view comment) {
  auto c = ozmwrite::MakeToken(ozmsyntax::TokenComment, comment);
  c->SpacesBefore = 1;
  toks.push_back(c);
  return toks;
}

// Writes the deployments file. While doing so, Build also records in the store which deployment
// belongs to which workspace, and the variable set entries that the sensitive inputs refer to.
class stacksDeploymentFileBuilder final : public FileBuilderStep {
 public:
  explicit stacksDeploymentFileBuilder(const Deps& d)
      : FileBuilderStep("stacks-deployments-builder", d,
                        {"Creating deployments for workspaces provided", "Creating deployments for workspaces",
                         "Failed to generate stacks deployments", false, "Created deployments for workspaces provided",
                         "Successfully created deployments for workspaces"},
                        &StacksFileSet::DeploymentFile) {}

 private:
  base::Result<ozmwrite::FilePtr> Build(runnerStore& store) override {
    ozmwrite::FilePtr f = ozmwrite::NewEmptyFile();
    ozmwrite::BodyPtr body = f->Body();
    writeFileHeaderComment(body);
    body->AppendNewline();
    // The same flag adds the credential inputs at the end of DeploymentInputs. Those refer to
    // store.varset.tokens, so this block and those inputs have to appear together.
    if (store.AWSProvider) {
      AppendComment(body, std::string("# Note on AWS provider authentication:\n# zn-migrate has identified the usage of "
                                      "AWS provider in your configuration.\n# Templated varset store block for AWS "
                                      "tokens has been added in deployments.\n# Please replace the placeholder varset "
                                      "ID with the actual varset ID that contains your AWS credentials before "
                                      "executing stacks.\n# More on varset based authentication - ") +
                              kVarsetAuthDocsLink + "\n");
      body->AppendNewline();
      auto [st, e] = body->AppendNewBlock("store", {"varset", "tokens"});
      if (e) return e;
      if (auto [a, ae] = st->Body()->SetAttributeValue("id", dynval::StringVal("<PLACEHOLDER_FOR_AWS_TOKENS_VARSET_ID>"));
          ae) {
        return ae;
      }
      if (auto [a, ae] = st->Body()->SetAttributeValue("category", dynval::StringVal("env")); ae) return ae;
      body->AppendNewline();
    } else {
      AppendComment(body, std::string("# Note on stacks authentication:\n# zn-migrate cannot generate stack "
                                      "authentication, this needs to be manually added before execute\n# More on "
                                      "authentication - ") +
                              kStacksAuthDocsLink + "\n");
      body->AppendNewline();
    }
    Log().Debug("preparing stack deployments...");
    // The entries of a deployment are added with push_back, so without clearing first a second run
    // of the step would list them twice.
    store.WorkspaceDeploymentMapping.clear();
    store.deployementToVarsetVariablesMapping.clear();
    store.deployementToVarsetIDMap.clear();

    // Both sources are brought into one list of workspace and settings, so the loop that writes
    // the blocks need not know where they came from.
    std::vector<std::pair<std::string, WorkspaceConfig>> deployments;
    // With a configuration file, the workspaces it lists are used as they are and the skip list is
    // not consulted. A path without a record gives an empty list, and so no deployment blocks.
    if (!d_.configFilePath.empty()) {
      if (store.stackCfg) {
        for (const auto& [ws, cfg] : store.stackCfg->WorkspaceConfig) deployments.emplace_back(ws, cfg);
      }
    } else {
      for (const auto& ws : store.processedWorkspaces) {
        const auto& skip = d_.skipWorkspacesList;
        if (std::find(skip.begin(), skip.end(), ws) != skip.end()) {
          Log().Debug(base::Sprintf("skipping workspace %s as it is in the skip list", ws));
          continue;
        }
        // Without a file the deployment takes the workspace's name, and no environment variables
        // or variable files are added.
        WorkspaceConfig c;
        c.DeploymentName = ws;
        deployments.emplace_back(ws, c);
      }
    }
    for (const auto& [ws, cfg] : deployments) {
      if (base::Error e = One(store, body, ws, cfg)) return e;
    }
    // Has to follow the loop above, which fills the mapping through One. A deployment without
    // ported variables has no entry there and gets no store block.
    if (store.portSensitiveToVarset) {
      for (const auto& [dep, vars] : store.deployementToVarsetVariablesMapping) {
        const std::string name = kVarsetPrefix + dep;
        auto [st, e] = body->AppendNewBlock("store", {"varset", name});
        if (e) return e;
        if (auto [a, ae] = st->Body()->SetAttributeValue("name", dynval::StringVal(name)); ae) return ae;
        if (auto [a, ae] = st->Body()->SetAttributeValue("category", dynval::StringVal("zarnith")); ae) {
          return ae;
        }
        body->AppendNewline();
        body->AppendNewline();
      }
    }
    return f;
  }

  // The workspace's variable values from its sources, and the declared
  // defaults of the variables that no source sets.
  base::Result<std::map<std::string, dynval::Value>> CollectValues(const runnerStore& store, const std::string& ws,
                                                                   const WorkspaceConfig& cfg) {
    helper::zarnithVariableOpsImpl ops;
    prepare::config::Workspace pw;
    pw.Name = ws;
    pw.EnvVars = cfg.EnvVars;
    // Relative files are resolved against the store's working directory, the one they were checked
    // against when the configuration file was decoded.
    for (const auto& p : cfg.ZnVarsFile) pw.ZarnithVars.push_back(store.Abs(p));
    auto [values, diags] = ops.CollectVariableValues(store.workingDir, &pw);
    if (diags.HasErrors()) {
      Fail("failed to collect variable values");
      return base::Errorf("failed to collect variable values: %s", diags.Error());
    }
    // Declared defaults for what no source sets.
    std::map<std::string, dynval::Value> collected;
    for (const auto& [name, uv] : values) {
      auto [in, vd] = uv->ParseVariableValue();
      if (vd.HasErrors()) {
        // The name stays out of collected, so DeploymentInputs treats it as a variable without a
        // value.
        Log().Debug(base::Sprintf("failed to parse variable value for %s - adding placeholder", name));
        continue;
      }
      collected[name] = in.Value;
    }
    for (const auto& b : store.parsedBlocks) {
      if (!b || b->Type != "variable" || b->Labels.empty() || !b->Body) continue;
      const std::string& name = b->Labels.front();
      auto it = b->Body->Attributes.find("default");
      // The lookup is in values, not in collected. If a source sets region to something that does
      // not parse and its default is "eu", the default is not used: region stays without a value,
      // so the problem is visible in the result.
      if (it == b->Body->Attributes.end() || values.count(name)) continue;
      auto [v, vd] = it->second->Expr->Value(nullptr);
      if (vd.HasErrors()) {
        Log().Debug(base::Sprintf("failed to parse default value for variable %s - adding placeholder", name));
        continue;
      }
      // A default of null is a value as well: it is collected here, and unless the variable is
      // ported it is written without the placeholder comment.
      collected[name] = v;
    }
    return collected;
  }

  // The deployment's inputs: each value, or a reference into its variable
  // set when it moves there, placeholders for variables without a value,
  // and the AWS credentials from the tokens store.
  base::Result<std::vector<ozmwrite::ObjectAttrTokens>> DeploymentInputs(
      runnerStore& store, const std::string& dep, const std::map<std::string, dynval::Value>& collected) {
    // A variable is ported when the option is on and its name is among the sensitive ones. Its
    // value then goes into a variable set entry, and the file gets a reference in its place.
    auto ported = [&](const std::string& name) {
      return store.portSensitiveToVarset && store.sensitiveVariableNameWithDesc.count(name) > 0;
    };
    // An ephemeral variable is read directly from the set, others through "stable". For
    // db_password in deployment "blue" that is store.varset.zn-migrate-stack_blue.db_password
    // against store.varset.zn-migrate-stack_blue.stable.db_password.
    auto storeRef = [&](const std::string& name) {
      const std::string set = kVarsetPrefix + dep;
      return IsEphemeral(store, name) ? base::Sprintf("store.varset.%s.%s", set, name)
                                      : base::Sprintf("store.varset.%s.stable.%s", set, name);
    };
    auto addVarsetEntry = [&](const std::string& name, std::string value, bool ozm) {
      VariableSetVar v;
      v.Key = name;
      v.Value = std::move(value);
      v.Category = "zarnith";
      v.OZM = ozm;
      v.Sensitive = true;
      // operator[] would insert a missing name. Both calls come after ported() has found the name
      // in this map, so nothing is added.
      v.Description = store.sensitiveVariableNameWithDesc[name];
      store.deployementToVarsetVariablesMapping[dep].push_back(v);
    };
    std::vector<ozmwrite::ObjectAttrTokens> inputs;
    auto nameTokens = [](const std::string& n) -> base::Result<ozmwrite::Tokens> {
      return ozmwrite::TokensForIdentifier(n);
    };
    // collected is an ordered map, so these inputs come out sorted by name and repeated runs give
    // the same order.
    for (const auto& [name, v] : collected) {
      auto [nt, e] = nameTokens(name);
      if (e) return e;
      if (ported(name)) {
        addVarsetEntry(name, TextForm(v), !v.Type().IsPrimitiveType());
        inputs.push_back({nt, RawTokens(storeRef(name))});
      } else {
        inputs.push_back({nt, ozmwrite::TokensForValue(v)});
      }
    }
    for (const auto& name : store.variableNames) {
      // A name that already has a value was written by the loop above; writing it again would put
      // the key into the object twice.
      if (collected.count(name)) continue;
      auto [nt, e] = nameTokens(name);
      if (e) return e;
      if (ported(name)) {
        // There is no value to inspect, so the declared type decides the OZM flag. The entry is
        // still added with empty text, which gives the reference below something to point to.
        addVarsetEntry(name, "", DeclaredTypeIsStructured(store, name));
        inputs.push_back({nt, RawTokens(storeRef(name))});
      } else {
        inputs.push_back({nt, WithComment(RawTokens("null"), kNoValueComment)});
      }
    }
    if (store.AWSProvider) {
      // The last part of each reference is a variable name inside the set, and "tokens" is the
      // label of the store block that Build writes.
      const std::pair<const char*, const char*> creds[] = {
          {"access_key", "store.varset.tokens.AWS_ACCESS_KEY_ID"},
          {"secret_key", "store.varset.tokens.AWS_SECRET_ACCESS_KEY"},
          {"session_token", "store.varset.tokens.AWS_SESSION_TOKEN"}};
      for (const auto& [n, ref] : creds) {
        auto [nt, e] = nameTokens(n);
        if (e) return e;
        inputs.push_back({nt, RawTokens(ref)});
      }
    }
    return inputs;
  }

  base::Error One(runnerStore& store, const ozmwrite::BodyPtr& body, const std::string& ws,
                  const WorkspaceConfig& cfg) {
    Log().Debug(base::Sprintf("preparing stack deployment for workspace %s...", ws));
    auto [collected, cerr] = CollectValues(store, ws, cfg);
    if (cerr) return cerr;
    // Recorded after the values have been collected, so a workspace whose sources fail gets no
    // mapping.
    store.WorkspaceDeploymentMapping[ws] = dynval::StringVal(cfg.DeploymentName);
    const std::string dep = cfg.DeploymentName;
    // The inputs are built before the block is appended, so a name that cannot be written as an
    // identifier does not leave an empty deployment block in the body.
    auto [inputs, ierr] = DeploymentInputs(store, dep, collected);
    if (ierr) return ierr;
    auto [blk, berr] = body->AppendNewBlock("deployment", {dep});
    if (berr) return berr;
    auto [obj, oerr] = ozmwrite::TokensForObject(inputs);
    if (oerr) return oerr;
    // Set as raw tokens, because the object holds references and comments that a plain value could
    // not carry.
    if (auto [a, e] = blk->Body()->SetAttributeRaw("inputs", obj); e) return e;
    // The blank lines go into the file's body, after the block. The migrate attribute set below
    // still lands inside the block, since it is added to the block's own body.
    body->AppendNewline();
    body->AppendNewline();
    body->AppendNewline();
    if (auto [a, e] = blk->Body()->SetAttributeValue("migrate", dynval::True); e) return e;
    return {};
  }
};

}  // namespace

// The builder class is local to this source file, so the chain gets it as a RunnerPtr from here.
RunnerPtr NewDeploymentsBuilder(const Deps& d) { return std::make_shared<stacksDeploymentFileBuilder>(d); }

}  // namespace stacksprep
