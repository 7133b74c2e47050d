// required_providers blocks: each attribute names a provider by its local
// name and gives a bare version constraint or an object with its source,
// version and configuration aliases. Only literals and static references are
// understood, since nothing is evaluated against real data.
#include "libs/base/core/format.h"
#include "libs/ozm/v2/ozmstruct/ozmstruct.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"

namespace znconfig::internal {
namespace {

ozm::Diagnostic ErrorDiag(std::string summary, std::string detail, ozm::Range subject) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = std::move(subject);
  return d;
}

// The value of a "version" or "source" entry: a text, or null for none.
// False when it is anything else.
bool TextEntry(const ozm::ExprPtr& expr, std::optional<std::string>* out) {
  // Evaluation gets no context, so a reference such as var.v fails and gives false. The type is
  // tested before null: a bare null is not of string type and is refused, while a null typed as a
  // string passes and leaves the output untouched.
  auto [val, diags] = expr->Value(nullptr);
  if (diags.HasErrors() || !(val.Type() == dynval::String)) return false;
  if (!val.IsNull()) *out = val.AsString();
  return true;
}

}  // namespace

// Problems are gathered rather than ending the loop, so one bad attribute does not cost the others
// their entries. A caller may thus get a filled map and errors together.
std::pair<std::map<std::string, ProviderRequirement>, ozm::Diagnostics> DecodeRequiredProvidersBlock(
    const ozm::Block& block) {
  std::map<std::string, ProviderRequirement> out;
  // A nested block shows up as an error here while the attributes still come back; diags keeps
  // that error and collects those found below.
  auto [attrs, diags] = block.Body->JustAttributes();
  for (const auto& [name, attr] : attrs) {
    const ozm::ExprPtr& expr = attr->Expr;
    auto [val, vdiags] = expr->Value(nullptr);
    // A bare null is not of a primitive type and falls through to the object branch, where it is
    // refused.
    if (vdiags.empty() && val.Type().IsPrimitiveType()) {
      std::string constraint;
      // Decoding into a string converts other primitives, so 1.5 is kept as "1.5" and true as
      // "true".
      ozm::Diagnostics d = ozmstruct::DecodeExpression(expr, nullptr, &constraint);
      if (!d.HasErrors()) {
        out[name] = ProviderRequirement{"", {constraint}, {}};
      } else {
        diags.Extend(d);
      }
      continue;
    }
    // Not a plain constraint: it must be an object written out in place
    // (the evaluation's problems say nothing more than the message below).
    auto [pairs, mdiags] = ozm::ExprMap(expr);
    if (mdiags.HasErrors()) {
      diags.Append(ErrorDiag("Invalid required_providers object",
                             "Required providers entries must be strings or objects.", expr->Range()));
      continue;
    }
    ProviderRequirement req;
    for (const auto& kv : *pairs) {
      auto [key, kdiags] = kv.Key->Value(nullptr);
      if (kdiags.HasErrors()) {
        diags.Extend(kdiags);
        continue;
      }
      if (!(key.Type() == dynval::String) || key.IsNull() || !key.IsKnown()) {
        diags.Append(ErrorDiag("Invalid Attribute",
                               base::Sprintf("Invalid attribute value for provider requirement: %#v", key),
                               kv.Key->Range()));
        continue;
      }
      const std::string& k = key.AsString();
      if (k == "version" || k == "source") {
        // Stays empty for a typed null, which sets nothing yet still reaches the store at the end
        // of the loop.
        std::optional<std::string> text;
        if (!TextEntry(kv.Value, &text)) {
          diags.Append(ErrorDiag("Unsuitable value type", "Unsuitable value: string required", expr->Range()));
          continue;
        }
        if (text) {
          if (k == "version") {
            req.VersionConstraints.push_back(*text);
          } else {
            req.Source = *text;
          }
        }
      } else if (k == "configuration_aliases") {
        // One bad alias drops the whole list: [aws.east, google.west] under aws reports one error
        // and adds neither.
        auto [aliases, adiags] = DecodeConfigurationAliases(name, kv.Value);
        if (adiags.HasErrors()) {
          diags.Extend(adiags);
          continue;
        }
        req.ConfigurationAliases.insert(req.ConfigurationAliases.end(), aliases.begin(), aliases.end());
      }
      // Stored after each accepted pair, not once at the end. With { source = "acme/aws", version
      // = 2 } the source is already in the map when the version is refused; {} stores nothing; an
      // unrecognised key stores what has been read so far, even if that is empty.
      out[name] = req;
    }
  }
  return {std::move(out), std::move(diags)};
}

std::pair<std::vector<ProviderRef>, ozm::Diagnostics> DecodeConfigurationAliases(const std::string& name,
                                                                                 const ozm::ExprPtr& expr) {
  // The list is taken apart without evaluating it, as aws.east is a reference with no value here.
  auto [elems, ldiags] = ozm::ExprList(expr);
  if (ldiags.HasErrors()) return {{}, std::move(ldiags)};
  std::vector<ProviderRef> out;
  ozm::Diagnostics diags;
  for (const auto& e : *elems) {
    auto [trav, tdiags] = ozm::AbsTraversalForExpr(e);
    if (tdiags.HasErrors()) {
      diags.Extend(tdiags);
      continue;
    }
    auto [ref, rdiags] = ParseProviderRef(*trav);
    // The parser's own messages are replaced by one that speaks of aliases, so aws[0] gives a
    // single error.
    if (rdiags.HasErrors()) {
      diags.Append(ErrorDiag("Invalid configuration_aliases value",
                             "Configuration aliases can only contain references to local provider configuration "
                             "names in the format of provider.alias",
                             expr->Range()));
      continue;
    }
    if (ref.Name != name) {
      diags.Append(ErrorDiag("Invalid configuration_aliases value",
                             base::Sprintf("Configuration aliases must be prefixed with the provider name. Expected "
                                           "%q, but found %q.",
                                           name, ref.Name),
                             expr->Range()));
      continue;
    }
    out.push_back(std::move(ref));
  }
  return {std::move(out), std::move(diags)};
}

std::pair<ProviderRef, ozm::Diagnostics> ParseProviderRef(const ozm::Traversal& traversal) {
  ProviderRef ref;
  // Set before the checks, so that even a failed parse returns the root name.
  ref.Name = traversal.RootName();
  if (traversal.size() == 1) return {std::move(ref), {}};
  // Steps after the alias are not looked at: aws.east.extra gives aws and east without an error.
  if (auto* attr = dynamic_cast<const ozm::TraverseAttr*>(traversal[1].get())) {
    ref.Alias = attr->Name;
    return {std::move(ref), {}};
  }
  ozm::Diagnostics diags;
  diags.Append(ErrorDiag("Invalid provider configuration address",
                         "The provider type name must either stand alone or be followed by an alias name separated "
                         "with a dot.",
                         traversal[1]->SourceRange()));
  // Reached only when the second step is no attribute. aws[0].x.y has four steps, so a second
  // error covers .x to .y.
  if (traversal.size() > 2) {
    diags.Append(ErrorDiag("Invalid provider configuration address",
                           "Extraneous extra operators after provider configuration address.",
                           ozm::RangeBetween(traversal[2]->SourceRange(), traversal.back()->SourceRange())));
  }
  return {std::move(ref), std::move(diags)};
}

}  // namespace znconfig::internal
