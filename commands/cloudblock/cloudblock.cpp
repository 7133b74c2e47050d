/*
 * Resolves organization, host, workspace selection and token for a root configuration and collects
 * them in the one record behind out.cloud. Read either takes the short way through NoExtraction or
 * runs FindBackend and then Extract, which needs the backendBlock that FindBackend stored. Extract
 * validates the block first and looks for the token last. The inner steps report through Checked,
 * and Extract turns that into an Outcome after stopping the spinner and showing the message.
 * Values are written to the record along the way, and later steps read them back from there.
 */
#include "commands/cloudblock/cloudblock.h"

#include <cstdlib>

#include "cli_errors/cli_errors.h"
#include "constants/constants.h"
#include "helper/znc_service_helper.h"
#include "libs/base/core/format.h"
#include "libs/ozm/v2/ozmparse/ozmparse.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "system/log.h"

namespace cloudblock {
namespace {

// Each expression is parsed again on its own, so positions in its diagnostics count from the start
// of the expression, not of the file.
constexpr ozm::Pos kStart{1, 1, 0};

bool Modules(const Input& in) { return in.profile == Profile::kModules; }
qvlog::Logger& Log(const Input& in) { return sys::LoggerOrOff(in.logger); }
// One run can get here more than once: Extract stops the spinner on success and Read stops it
// again for the module profile. A failed search gets here before Read has started it. Stop
// therefore has to accept repeated and early calls.
void StopSpinner(const Input& in) {
  if (in.animation) in.animation->Stop();
}
void Show(const Input& in, const std::string& message, const std::string& remedy) {
  if (in.logAndDisplay) in.logAndDisplay(message, remedy);
}

// A supplied lookup replaces the process environment completely. An unset variable and one set to
// the empty text look the same to callers, and both count as not given.
std::string Env(const Input& in, std::string_view name) {
  if (in.env) return in.env(name);
  // The name is copied because getenv needs a terminated string, which a string_view does not
  // promise.
  const char* v = std::getenv(std::string(name).c_str());
  return v == nullptr ? "" : v;
}

// Creates the record on first use, so the steps can write in any order and still share it. A
// record that the caller passed in is kept, along with the fields it already holds.
entities::UlvCloudBlock& Cloud(Output& out) {
  if (!out.cloud) out.cloud = std::make_shared<entities::UlvCloudBlock>();
  return *out.cloud;
}

// The literal value of an expression: evaluated without variables or
// functions, so only what is written in the file can be read.
struct Literal {
  // Meaningful only when neither set of diagnostics has errors, so callers test those first.
  dynval::Value value;
  ozm::Diagnostics parseDiags;  // the text did not parse
  ozm::Diagnostics evalDiags;   // it parsed but did not evaluate
};

// Turns the editable attribute back into text and parses that, which gives an expression that can
// be evaluated. The two kinds of failure stay apart because ReadTextAttr words them differently.
Literal ReadLiteral(const ozmwrite::AttributePtr& attr) {
  Literal lit;
  const std::string text = attr->Expr()->BuildTokens({}).Bytes();
  auto [expr, pdiags] = ozmsyntax::ParseExpression(text, "", kStart);
  if (pdiags.HasErrors() || !expr) {
    lit.parseDiags = std::move(pdiags);
    return lit;
  }
  // The null context offers no names to look up: "acme" in quotes gives its text, while a
  // reference such as var.org ends up in evalDiags.
  auto [val, vdiags] = expr->Value(nullptr);
  if (vdiags.HasErrors()) {
    lit.evalDiags = std::move(vdiags);
    return lit;
  }
  lit.value = val;
  return lit;
}

// Why a literal that evaluated is still not a usable text; empty when it is one
// (or null, which the caller judges).
std::string NotText(const dynval::Value& v) {
  // Null passes as no complaint, so a caller has to test IsNull itself before it calls AsString.
  if (v.IsNull()) return "";
  // A string type alone is not enough: an unknown or marked value is refused too, so AsString is
  // reached only with a known, unmarked text.
  if (!v.IsKnown() || v.IsMarked() || v.Type() != dynval::String) {
    return "the value must be a string, not " + v.Type().FriendlyName();
  }
  return "";
}

enum class Attr { kOrganization, kHostname };

// The text of the `organization` or `hostname` attribute; empty when it gives
// nothing.
base::Result<std::string> ReadTextAttr(const Input& in, const ozmwrite::AttributePtr& attr, Attr which) {
  const char* name = which == Attr::kOrganization ? "organization" : "hostname";
  Literal lit = ReadLiteral(attr);
  if (lit.parseDiags.HasErrors()) {
    const std::string d = lit.parseDiags.Error();
    Log(in).Error(base::Sprintf("Error while parsing the %s attribute from the cloud block. err: %v", name, d));
    return base::Errorf("error while parsing the %s attribute from the cloud block. err: %v", name, d);
  }
  std::string why;
  if (lit.evalDiags.HasErrors()) {
    why = lit.evalDiags.Error();
  } else if (lit.value.IsNull()) {
    // The module command refuses a null where the stack command falls back.
    if (!Modules(in)) return {};
    why = "the value is null";
  } else {
    why = NotText(lit.value);
  }
  if (!why.empty()) {
    const std::string msg = base::Sprintf("error while reading the %s attribute from the cloud block. err: %v", name, why);
    Log(in).Error(msg);
    return base::Error::New(msg);
  }
  return lit.value.AsString();
}

// The text of the `token` attribute; empty when it gives nothing.
base::Result<std::string> ReadTokenAttr(const Input& in, const ozmwrite::AttributePtr& attr) {
  Literal lit = ReadLiteral(attr);
  if (lit.parseDiags.HasErrors()) {
    const std::string d = lit.parseDiags.Error();
    Log(in).Error(base::Sprintf("Error while parsing the token attribute from the cloud block. diags: %v", d));
    return base::Errorf("error while parsing the token attribute from the cloud block. diags: %v", d);
  }
  // Null is refused here for both profiles, unlike in ReadTextAttr. An empty string still passes,
  // and ReadToken then goes on to its next source.
  if (lit.evalDiags.HasErrors() || lit.value.IsNull() || !NotText(lit.value).empty()) {
    Log(in).Error("Error while reading the token attribute from the cloud block.");
    return base::Error::New("error while reading the token attribute from the cloud block");
  }
  return lit.value.AsString();
}

// Result of one inner step. Only err decides between success and failure; diags carries detail for
// the log, while err and remedy are what the user gets to see.
struct Checked {
  std::string remedy;
  ozm::Diagnostics diags;
  base::Error err;
};

// Leaves the remedy empty on purpose of the split in work: Validate picks the advice later from
// the kind of error, because it knows the organization name that the advice mentions.
Checked Fail(base::Error err, ozm::Diagnostics diags = {}) { return {"", std::move(diags), std::move(err)}; }

ozm::Diagnostic ErrorDiag(std::string summary, std::string detail) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  return d;
}


// The workspace name from the `name` attribute and ZN_WORKSPACE.
Checked ReadWorkspaceName(const Input& in, Output& out, const ozm::Attributes& attrs) {
  Log(in).Debug("Reading workspace name value from ZN_WORKSPACE env var");
  // Looked up before the attribute because the branches below weigh the two against each other.
  // With name "app" and no variable the result is "app"; with an empty name and the variable "dev"
  // it is "dev"; with "app" and "dev" it is a mismatch error.
  const std::string e = Env(in, "ZN_WORKSPACE");
  Log(in).Debug("Reading workspace name attribute from the workspaces block");
  auto it = attrs.find("name");
  if (it == attrs.end()) {
    Log(in).Debug(
        "No workspace name attribute found in the workspaces block, setting the workspace name from ZN_WORKSPACE env "
        "var",
        "workspaceNameFromEnvVar", e);
    // Stored even when the variable is empty. ReadNameAndTags treats an empty name as no name and
    // goes on to the tags.
    Cloud(out).WorkspacesNameAttribute = e;
    return {};
  }
  auto [val, diags] = it->second->Expr->Value(nullptr);
  // Both profiles refuse a null name with the same error. They differ in the diagnostics: the
  // stack profile passes on those of the evaluation, the module profile gets the one built in the
  // next check.
  if (diags.HasErrors() || (val.IsNull() && !Modules(in))) {
    Log(in).Error(base::Sprintf("Error while reading workspace name attribute from the workspaces block. diags: %v",
                                diags.Error()));
    return Fail(cli_errors::ErrWorkspaceNotIdentified, std::move(diags));
  }
  if (val.IsNull() || !NotText(val).empty()) {
    Log(in).Error("Invalid expression found in the name attribute of the workspaces block, type must be string");
    ozm::Diagnostics d;
    d.Append(ErrorDiag("Invalid expression found in the name attribute of the workspaces block",
                       "The name attribute must be a string value."));
    return Fail(cli_errors::ErrWorkspaceNotIdentified, std::move(d));
  }
  const std::string n = val.AsString();
  // Not an error yet, only no name. ReadNameAndTags has already refused name and tags together, so
  // no tags can follow here, and a record that started out empty ends in
  // ErrWorkspaceNotIdentified.
  if (n.empty() && e.empty()) {
    Log(in).Debug(
        "Workspace name attribute is empty and ZN_WORKSPACE env var is not set or is set to empty string, tags must "
        "be set to a non-empty list of strings or a non-empty map of strings to be able to identify the workspaces");
    return {};
  }
  if (n.empty()) {
    Log(in).Debug("Workspace name attribute is empty, setting the workspace name from ZN_WORKSPACE env var",
                  "workspaceNameFromEnvVar", e);
    Cloud(out).WorkspacesNameAttribute = e;
    return {};
  }
  // Neither source overrides the other: when both are set they must be exactly equal, including
  // case.
  if (!e.empty() && e != n) {
    Log(in).Debug(
        "Workspace name attribute found in the workspaces block and ZN_WORKSPACE env var is set to a different value",
        "nameValFromAttribute", n, "workspaceNameFromEnvVar", e);
    return Fail(cli_errors::ErrWorkspaceNameMismatch);
  }
  if (!e.empty()) {
    Log(in).Debug("Workspace name attribute found in the workspaces block and ZN_WORKSPACE env var is set to the same "
                  "value",
                  "nameValFromAttribute", n, "workspaceNameFromEnvVar", e);
  } else {
    Log(in).Debug("Setting the workspace name from the workspaces block", "nameValFromAttribute", n);
  }
  Cloud(out).WorkspacesNameAttribute = n;
  return {};
}

// The tags as a list (tuple) or a map (object).
Checked ReadTags(const Input& in, Output& out, const ozm::Attributes& attrs) {
  Log(in).Debug("Reading tags attribute from the workspaces block");
  // Null stands for "no tags", so a missing attribute and, in the stack profile, an explicit null
  // take the same path below.
  dynval::Value val = dynval::NullVal(dynval::DynamicPseudoType);
  auto it = attrs.find("tags");
  if (it == attrs.end()) {
    Log(in).Debug("No tags attribute found in the workspaces block");
    // The module profile gets here only without a workspace name, so missing tags leave it nothing
    // to select by. The stack profile goes on, since it may already have a name.
    if (Modules(in)) {
      Log(in).Debug("Tags attribute is null in the workspaces block");
      return Fail(cli_errors::ErrWorkspaceNotIdentified);
    }
  } else {
    auto [v, diags] = it->second->Expr->Value(nullptr);
    if (diags.HasErrors()) {
      Log(in).Error(
          base::Sprintf("Error while reading tags attribute from the workspaces block. diags: %v", diags.Error()));
      return Fail(cli_errors::ErrWorkspaceNotIdentified, std::move(diags));
    }
    val = v;
    if (val.IsNull() && Modules(in)) {
      Log(in).Error("Invalid expression found in the tags attribute of the workspaces block, type must be list or map");
      ozm::Diagnostics d;
      d.Append(ErrorDiag("Invalid expression found in the tags attribute of the workspaces block",
                         "The tags attribute must be a list or map value."));
      return Fail(cli_errors::ErrWorkspaceNotIdentified, std::move(d));
    }
  }
  Log(in).Debug("Successfully read tags attribute from the workspaces block");
  Log(in).Debug("Checking if the tags attribute is valid");
  // Only the stack profile arrives here with null. Success does not mean that tags were found;
  // ReadNameAndTags checks at the end whether there is any selector.
  if (val.IsNull()) return {};
  // Logs the type of the whole attribute even when a single element is at fault: for ["a", 1] it
  // names the type of the sequence, not number.
  auto invalid = [&](const std::string& type) {
    Log(in).Debug("Invalid tags attribute type found in the workspaces block, type must be list or map", "tagsValType",
                  type);
    return Fail(cli_errors::ErrWorkspaceNotIdentified);
  };
  const dynval::Type t = val.Type();
  // Has to come before the element access below, which needs a known and unmarked collection.
  if (!val.IsKnown() || val.IsMarked()) return invalid(t.FriendlyName());
  if (t.IsTupleType() || t.IsListType()) {
    std::vector<std::string> tags;
    for (const auto& e : val.AsValueSlice()) {
      // Tags are names; anything but a string cannot select a workspace.
      if (e.IsNull() || !NotText(e).empty()) return invalid(t.FriendlyName());
      // Empty texts are dropped, not refused: ["app", ""] gives one tag, and [""] gives an empty
      // list, which ReadNameAndTags counts as no tags.
      if (!e.AsString().empty()) tags.push_back(e.AsString());
    }
    Cloud(out).WorkspaceTagsAttributeAsList = std::move(tags);
    return {};
  }
  if (t.IsObjectType() || t.IsMapType()) {
    std::map<std::string, std::string> tags;
    for (const auto& [k, e] : val.AsValueMap()) {
      // Checked before the key, so a value that is not a string refuses the whole map even under
      // an empty key.
      if (e.IsNull() || !NotText(e).empty()) return invalid(t.FriendlyName());
      // Only an empty key drops the entry. An empty value is kept, so {env = ""} still counts as a
      // tag.
      if (!k.empty()) tags[k] = e.AsString();
    }
    Cloud(out).WorkspaceTagsAttributeAsMap = std::move(tags);
    return {};
  }
  return invalid(t.FriendlyName());
}

// Steps 5 to 8 of reading the workspaces block: name and tags.
Checked ReadNameAndTags(const Input& in, Output& out, const ozm::Attributes& attrs) {
  // Tests presence, not content: name = "" next to tags is refused as well, before either is
  // evaluated.
  if (attrs.count("name") != 0 && attrs.count("tags") != 0) {
    Log(in).Error("Both name and tags attributes found in the workspaces block, Invalid configuration");
    return Fail(cli_errors::ErrNameAndTagsBothSet);
  }
  Log(in).Debug(
      "Getting the name attributes from the workspaces block or  from the environment variable ZN_WORKSPACE");
  if (Checked c = ReadWorkspaceName(in, out, attrs); c.err) return c;
  entities::UlvCloudBlock& cloud = Cloud(out);
  if (!cloud.WorkspacesNameAttribute.empty()) {
    Log(in).Debug(base::Sprintf("Selected workspace name: %s via ZN_WORKSPACE env var or workspace block name attribute",
                                cloud.WorkspacesNameAttribute));
  }
  // The module command selects by name alone when it has one.
  if (!Modules(in) || cloud.WorkspacesNameAttribute.empty()) {
    if (Checked c = ReadTags(in, out, attrs); c.err) return c;
  }
  // The steps above may succeed without finding anything, for example with tags = [""], so this is
  // where at least one selector becomes mandatory.
  if (cloud.WorkspacesNameAttribute.empty() && cloud.WorkspaceTagsAttributeAsList.empty() &&
      cloud.WorkspaceTagsAttributeAsMap.empty()) {
    Log(in).Error(
        "No workspace name attribute found in the workspaces block and also ZN_WORKSPACE env var is not set and no "
        "tags attribute found in the workspaces block as well, cannot continue with the modularization process");
    return Fail(cli_errors::ErrWorkspaceNotIdentified);
  }
  return {};
}

Checked ReadWorkspaces(const Input& in, Output& out) {
  ozmwrite::BlockPtr wb = out.backendBlock->Body()->FirstMatchingBlock("workspaces", {});
  // A workspaces block without attributes is treated like a missing one: ZN_WORKSPACE alone
  // decides, and without it there is no selection.
  if (!wb || wb->Body()->Attributes().empty()) {
    Log(in).Debug("No workspaces block found in the cloud block, checking environment variables");
    const std::string e = Env(in, "ZN_WORKSPACE");
    if (!e.empty()) {
      Log(in).Debug(
          base::Sprintf("Using ZN_WORKSPACE environment variable: %s, tags and name attribute ignored", e));
      Cloud(out).WorkspacesNameAttribute = e;
      return {};
    }
    Log(in).Debug(
        "No workspaces block found in the cloud block anb also ZN_WORKSPACE env var is not set, returning error");
    return Fail(cli_errors::ErrWorkspaceNotIdentified);
  }
  Log(in).Debug("Workspaces block found in the cloud block, checking attributes");
  Log(in).Debug("Parsing the workspaces block");
  // Only the body is turned into text, without the block header, so name and tags become top-level
  // attributes of the parsed text and can be evaluated.
  const std::string text = wb->Body()->BuildTokens({}).Bytes();
  ozmparse::Parser parser = ozmparse::NewParser();
  auto [file, pdiags] = parser.ParseOZM(text, "");
  if (pdiags.HasErrors() || !file) {
    Log(in).Error(base::Sprintf("Parsing the workspaces block failed due to %v", pdiags.Error()));
    return Fail(cli_errors::ErrWorkspaceNotIdentified, std::move(pdiags));
  }
  Log(in).Debug("Workspaces block parsed successfully");
  Log(in).Debug("Getting the attributes from the workspaces block");
  auto [attrs, adiags] = file->Body->JustAttributes();
  if (adiags.HasErrors()) {
    Log(in).Error(base::Sprintf("Getting the attributes from the workspaces block failed due to %v", adiags.Error()));
    return Fail(cli_errors::ErrWorkspaceNotIdentified, std::move(adiags));
  }
  Checked c = ReadNameAndTags(in, out, attrs);
  if (c.err) {
    Log(in).Error(base::Sprintf("Getting the attributes from the workspaces block failed due to err: %v, diags: %v",
                                c.err, c.diags.Error()));
  }
  return c;
}

// A static local gives callers a reference that stays valid after the call and spares them a new
// string for each comparison.
const std::string& DefaultHost() {
  static const std::string host = constants::kDefaultHostname;
  return host;
}

// A cloud block without attributes: everything from the environment.
Checked CheckEnvVars(const Input& in, Output& out) {
  // The checks run in the order organization, host, workspace, and the first failure decides the
  // advice. Nothing is written to the record until all three have passed.
  const std::string org = Env(in, "ZN_CLOUD_ORGANIZATION");
  if (org.empty()) return {remedies::Organization(in.profile), {}, cli_errors::ErrOrgNotFound};
  const std::string host = Env(in, "ZN_CLOUD_HOSTNAME");
  // An unset host is accepted. It is not stored here, because Extract fills an empty host with the
  // default one.
  if (!host.empty() && host != DefaultHost()) {
    return {remedies::Host(in.profile, host, true), {}, cli_errors::ErrOrgHostnameMismatch};
  }
  const std::string ws = Env(in, "ZN_WORKSPACE");
  if (!ws.empty()) {
    Cloud(out).OrganizationAttribute = org;
    Cloud(out).WorkspacesNameAttribute = ws;
    return {};
  }
  return {remedies::EnvWorkspace(in.profile, org), {}, cli_errors::ErrWorkspaceNotIdentified};
}

Checked Validate(const Input& in, Output& out) {
  const auto attrs = out.backendBlock->Body()->Attributes();
  // Decided by the attributes of the cloud block itself. On this path the workspaces block is not
  // consulted; the workspace comes from ZN_WORKSPACE alone.
  if (attrs.empty()) return CheckEnvVars(in, out);

  std::string org;
  if (auto it = attrs.find("organization"); it != attrs.end()) {
    auto [v, err] = ReadTextAttr(in, it->second, Attr::kOrganization);
    // The reading failure has been logged; the user is told what is missing.
    if (err) return {remedies::Organization(in.profile), {}, cli_errors::ErrOrgNotFound};
    org = v;
  }
  // The attribute wins over the variable, which is used only when the attribute is absent or gives
  // an empty text. An attribute that failed to read has already returned above and does not fall
  // back.
  if (org.empty()) org = Env(in, "ZN_CLOUD_ORGANIZATION");
  Log(in).Debug(base::Sprintf("found organization name from cloud block or env var %s", org));
  if (org.empty()) return {remedies::Organization(in.profile), {}, cli_errors::ErrOrgNotFound};

  std::string host;
  if (auto it = attrs.find("hostname"); it != attrs.end()) {
    auto [v, err] = ReadTextAttr(in, it->second, Attr::kHostname);
    if (err) return {remedies::Host(in.profile, "", false), {}, cli_errors::ErrOrgHostnameMismatch};
    host = v;
  }
  if (host.empty()) host = Env(in, "ZN_CLOUD_HOSTNAME");
  Log(in).Debug(base::Sprintf("found hostname from cloud block or env var %s", host));
  // The comparison is exact. Passing it means that the host is empty or the default one, which is
  // why ReadToken can ask for the token of the default host without looking at the record.
  if (!host.empty() && host != DefaultHost()) {
    return {remedies::Host(in.profile, host, false), {}, cli_errors::ErrOrgHostnameMismatch};
  }

  Checked ws = ReadWorkspaces(in, out);
  if (ws.err) {
    // The advice has to be chosen before the error is replaced below, since the original kind is
    // what tells the cases apart.
    if (base::Is(ws.err, cli_errors::ErrNameAndTagsBothSet)) {
      ws.remedy = remedies::BothNameAndTags(org);
    } else if (base::Is(ws.err, cli_errors::ErrWorkspaceNameMismatch)) {
      ws.remedy = remedies::NameMismatch(org);
    } else {
      ws.remedy = remedies::Workspaces(in.profile, org);
    }
    if (Modules(in)) {
      ws.err = cli_errors::ErrWorkspaceNotIdentified;
    } else {
      // Built without %w, so base::Is no longer finds the workspace error behind it in the stack
      // profile. The module profile keeps a kind that can be matched.
      ws.err = base::Errorf(
          "a Zarnith \"cloud\" backend was found for your Ulv Zarnith organization \"%s\", but zn-migrate couldn't "
          "determine which workspace(s) to use",
          org);
    }
    return ws;
  }
  // Stored only after the workspaces have passed. When that step fails, the record may hold a
  // workspace name or tags but gets neither organization nor host from here.
  Cloud(out).OrganizationAttribute = org;
  Cloud(out).HostnameAttribute = host;
  return {};
}

// Tries the cloud block, then the credentials file, then the environment variable, and stops at
// the first text that is not empty.
Outcome ReadToken(const Input& in, Output& out) {
  Log(in).Debug("Identifying token to be used to communicate with Ulv Zarnith");
  std::string token;
  const auto attrs = out.backendBlock->Body()->Attributes();
  if (!attrs.empty()) {
    if (!Modules(in)) Log(in).Debug("Reading Zarnith token from cloud block");
    if (auto it = attrs.find("token"); it != attrs.end()) {
      auto [v, err] = ReadTokenAttr(in, it->second);
      // A token attribute that is present but unreadable ends the search; the other two sources
      // are not tried.
      if (err) return {remedies::Credentials(in.fileUtil.get()), err};
      token = v;
    }
  }
  if (token.empty()) {
    Log(in).Debug("No token found in cloud block, checking credentials file");
    Log(in).Debug("Reading Zarnith token from credentials file");
    auto [v, err] = in.znOps->ReadZncToken(DefaultHost());
    // A missing credentials file just means that the next source is tried. Any other failure to
    // read it is final, even if the environment variable is set.
    if (err && !base::Is(err, cli_errors::ErrCredentialsFileNotFound)) {
      Log(in).Error(base::Sprintf("Error while reading credentials file. err: %v", err));
      if (Modules(in)) StopSpinner(in);
      return {remedies::Credentials(in.fileUtil.get()), err};
    }
    if (!err) token = v;
  }
  if (token.empty()) {
    Log(in).Debug("No token found in credentials file, checking environment variable");
    Log(in).Debug("Reading Zarnith token from environment variable");
    token = Env(in, TokenEnvVarName());
  }
  if (token.empty()) {
    Log(in).Error("No token found to be used to communicate with Ulv Zarnith");
    return {remedies::Token(in.profile), cli_errors::ErrZnTokenNotFound};
  }
  Log(in).Debug("Zarnith token found");
  Cloud(out).TokenAttribute = token;
  return {};
}

// Joins with single blanks: {"a", "b"} gives "[a b]" and an empty list gives "[]". Elements are
// not quoted, so a blank inside one cannot be told from a separator.
std::string ListText(const std::vector<std::string>& v) {
  std::string s = "[";
  for (size_t i = 0; i < v.size(); ++i) s += (i ? " " : "") + v[i];
  return s + "]";
}

// Entries come out in key order because std::map is sorted: env=dev and tier=web give "map[env:dev
// tier:web]".
std::string MapText(const std::map<std::string, std::string>& m) {
  std::string s = "map[";
  bool first = true;
  for (const auto& [k, v] : m) {
    s += (first ? "" : " ") + k + ":" + v;
    first = false;
  }
  return s + "]";
}

}  // namespace

Outcome FindBackend(const Input& in, Output& out) {
  Log(in).Debug("Finding backend block in the zarnith files");
  base::Error searchErr;
  // The first file with a block wins, so the order of znFiles matters. An error ends the search at
  // once: a block in an earlier file has already been returned, one in a later file is not
  // reached.
  for (const auto& f : in.znFiles) {
    auto [found, err] = in.fileOps->FindAnyBackendBlockFromListOfSupportedBackends(f, kSupportedBackends);
    if (err) {
      searchErr = base::Errorf("error while finding cloud block in %s. err: %w", f, err);
      break;
    }
    if (found.found && found.block) {
      // The three fields come from the same hit and are set together, so the block belongs to the
      // stored tree and file.
      out.backendFile = f;
      out.backendTree = found.file;
      out.backendBlock = found.block;
      Cloud(out);
      return {};
    }
  }
  if (searchErr) {
    if (Modules(in)) {
      // The cause is in the log; the user is told what context is missing.
      Log(in).Error("couldn't find an Ulv Zarnith backend in the root module, and no --config-file was provided.",
                    "error", searchErr);
      return {remedies::MissingContext(), base::Error::New("missing Ulv Zarnith context for modules create")};
    }
    return {constants::kContactSupportRemedy,
            base::Errorf("error while finding any supported backend block in the zarnith configuration, supported "
                         "backend blocks %s. err: %w",
                         ListText(kSupportedBackends), searchErr)};
  }
  if (Modules(in)) {
    Log(in).Error("unsupported backend for modularization");
    return {remedies::UnsupportedBackend(), cli_errors::ErrBackendNotSupportedForModularization};
  }
  Log(in).Error("No supported backend block found in the zarnith files");
  return {remedies::MissingBackend(), base::Error::New("no supported backend block found in the zarnith files")};
}

Outcome Extract(const Input& in, Output& out) {
  // Catches a caller that runs Extract without a successful FindBackend before it; Validate and
  // ReadToken use the block without testing it.
  if (!out.backendBlock) return {constants::kContactSupportRemedy, base::Error::New("no cloud block to read")};
  Log(in).Debug("Cloud block found in the zarnith files");
  Checked c = Validate(in, out);
  if (c.err) {
    // The spinner is stopped before the message is shown, an order that the other failure paths
    // with a message keep too.
    StopSpinner(in);
    if (c.diags.HasErrors()) {
      Log(in).Error(base::Sprintf("Error while validating cloud block. diags: %v", c.diags.Error()));
    }
    Show(in, c.err.Message(), c.remedy);
    return {c.remedy, c.err};
  }
  Log(in).Debug("Cloud block validated successfully");
  entities::UlvCloudBlock& cloud = Cloud(out);
  // Validate leaves the host empty when neither the block nor the environment names one, so from
  // here on the record has a host.
  if (cloud.HostnameAttribute.empty()) cloud.HostnameAttribute = DefaultHost();
  // The token is not among the logged fields and is looked up only after this line.
  Log(in).Debug("Cloud block attributes are ", "organizationName", cloud.OrganizationAttribute, "hostname",
                cloud.HostnameAttribute, "workspacesName", cloud.WorkspacesNameAttribute, "tagsAsMap",
                MapText(cloud.WorkspaceTagsAttributeAsMap), "tagsAsList", ListText(cloud.WorkspaceTagsAttributeAsList));
  Log(in).Debug("Reading zarnith token from cloud block, credentials file or environment variable");
  Outcome t = ReadToken(in, out);
  if (t.err) {
    StopSpinner(in);
    // The screen gets the text with a prefix, while the caller gets the bare error and can still
    // match its kind.
    Show(in, base::Sprintf("Error while reading Ulv zarnith token. err: %v", t.err), t.remedy);
    return t;
  }
  Log(in).Debug("Zarnith token read successfully");
  StopSpinner(in);
  return {};
}

Outcome NoExtraction(const Input& in, Output& out) {
  // The credentials file is the only source in this mode. A missing file is therefore a failure
  // here, whereas ReadToken would go on to the environment variable.
  auto [token, err] = in.znOps->ReadZncToken(DefaultHost());
  if (err) {
    StopSpinner(in);
    const std::string msg = base::Sprintf("Error while reading Ulv zarnith token. err: %v", err);
    Log(in).Error(msg, "error", err);
    const std::string remedy = remedies::ConfigFileCredentials(in.profile, in.fileUtil.get());
    Show(in, msg, remedy);
    return {remedy, err};
  }
  // Only host and token are set. Organization, workspace fields and the backend block stay as they
  // were, so callers cannot rely on them in this mode.
  entities::UlvCloudBlock& cloud = Cloud(out);
  cloud.HostnameAttribute = DefaultHost();
  cloud.TokenAttribute = token;
  StopSpinner(in);
  if (Modules(in)) {
    Log(in).Info("Skipping the extraction of Ulv Zarnith data");
    if (in.ui) {
      in.ui->Output(base::Sprintf("%s Skipping extracting Ulv Zarnith because config file is provided via -config-file "
                                  "flag.",
                                  helper::CheckMark()));
    }
  } else {
    Log(in).Info("Skipping the extraction of Ulv Zarnith data, as config file is provided");
    if (in.ui) {
      in.ui->Output(base::Sprintf("%s Skipping extracting Ulv Zarnith data as the config file is provided",
                                  helper::CheckMark()));
    }
  }
  return {};
}

Outcome Read(const Input& in, Output& out) {
  // Done first so that the caller finds a record in out.cloud even when a later step fails.
  Cloud(out);
  if (in.configFileMode) return NoExtraction(in, out);
  Outcome found = FindBackend(in, out);
  if (found.err) {
    StopSpinner(in);
    Log(in).Error(base::Sprintf("Error while extracting cloud block data. err: %v", found.err), "error", found.err);
    // FindBackend displays nothing itself, so its failure is shown here. A failure of Extract is
    // passed on below without a second display, because Extract has already shown it.
    Show(in, found.err.Message(), found.remedy);
    return found;
  }
  // Starts only once a block was found, so a failed search is reported without any spinner text
  // from here.
  if (Modules(in) && in.animation) {
    in.animation->PrintMessage("Extracting Ulv Zarnith data...");
    in.animation->Start();
  }
  Outcome ex = Extract(in, out);
  if (ex.err) return ex;
  if (Modules(in)) {
    StopSpinner(in);
    if (in.ui) {
      in.ui->Info(base::Sprintf(
          "%s Extracted Ulv Zarnith data to identify the workspaces controlled by the configuration.",
          helper::CheckMark()));
    }
  }
  return {};
}

}  // namespace cloudblock
