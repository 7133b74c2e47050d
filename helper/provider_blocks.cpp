#include "helper/provider_blocks.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <set>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/ozm/v2/ozmsyntax/expression.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"

namespace helper {

namespace {

using Bound = std::set<std::string, std::less<>>;

// The references of one block's body, by the byte offset they start at.
class References {
 public:
  explicit References(std::string_view src) : src_(src) {}

  void Body(const ozmsyntax::Body& body, const Bound& bound) {
    for (const auto& [name, attr] : body.Attributes) Expr(*attr->Expr, bound);
    for (const auto& block : body.Blocks) Block(*block, bound);
  }

  // Each text once, where it first stands.
  std::vector<std::string> InOrder() const {
    std::vector<std::string> out;
    std::set<std::string> seen;
    for (const auto& [offset, text] : found_) {
      if (seen.insert(text).second) out.push_back(text);
    }
    return out;
  }

 private:
  void Expr(const ozmsyntax::Expression& e, const Bound& bound) {
    for (const ozm::Traversal& t : ozmsyntax::Variables(e)) {
      if (t.empty() || t.RootName() == "var" || bound.count(t.RootName())) continue;
      const ozm::Range r = t.SourceRange();
      const std::string text = r.CanSliceBytes(src_) ? std::string(r.SliceBytes(src_)) : t.RootName();
      found_.emplace(r.Start.Byte, text);
    }
  }

  // A `dynamic` block binds its iterator (its label, or the name given as
  // `iterator`) in its `content` and `labels`; its `for_each` is read
  // outside that.
  void Block(const ozmsyntax::Block& b, const Bound& bound) {
    if (b.Type != "dynamic" || b.Labels.size() != 1 || !b.Body) {
      if (b.Body) Body(*b.Body, bound);
      return;
    }
    std::string iterator = b.Labels[0];
    Bound inner = bound;
    const auto& attrs = b.Body->Attributes;
    if (auto it = attrs.find("iterator"); it != attrs.end()) {
      const auto* name = dynamic_cast<const ozmsyntax::ScopeTraversalExpr*>(it->second->Expr.get());
      if (name && name->Traversal.size() == 1) iterator = name->Traversal.RootName();
    }
    inner.insert(iterator);
    for (const auto& [name, attr] : attrs) {
      if (name == "iterator") continue;
      Expr(*attr->Expr, name == "labels" ? inner : bound);
    }
    for (const auto& nested : b.Body->Blocks) Block(*nested, nested->Type == "content" ? inner : bound);
  }

  std::string_view src_;
  std::multimap<int, std::string> found_;
};

// The block's alias when it is literal text.
std::string Alias(const ozmsyntax::Body& body) {
  auto it = body.Attributes.find("alias");
  if (it == body.Attributes.end() || !it->second->Expr->Variables().empty()) return "";
  auto [val, diags] = it->second->Expr->Value(nullptr);
  if (diags.HasErrors() || val.IsNull() || !val.IsKnown() || val.Type() != dynval::String) return "";
  return val.AsString();
}

}  // namespace

std::vector<ProviderBlockReferences> FindProviderBlocksBeyondVariables(std::string_view src, const std::string& file) {
  auto [parsed, diags] = ozmsyntax::ParseConfig(src, file, ozm::Pos{1, 1, 0});
  (void)diags;  // the tool has validated the configuration; what parsed is searched
  const auto* body = parsed ? dynamic_cast<const ozmsyntax::Body*>(parsed->Body.get()) : nullptr;
  if (body == nullptr) return {};
  std::vector<ProviderBlockReferences> out;
  for (const auto& b : body->Blocks) {
    if (b->Type != "provider" || b->Labels.size() != 1 || !b->Body) continue;
    References refs(src);
    refs.Body(*b->Body, {});
    std::vector<std::string> found = refs.InOrder();
    if (found.empty()) continue;
    out.push_back({file, b->TypeRange.Start.Line, b->Labels[0], Alias(*b->Body), std::move(found)});
  }
  return out;
}

std::vector<OutputReturn> FindOutputs(std::string_view src) {
  auto [parsed, diags] = ozmsyntax::ParseConfig(src, "", ozm::Pos{1, 1, 0});
  (void)diags;  // as for the provider blocks: what parsed is searched
  const auto* body = parsed ? dynamic_cast<const ozmsyntax::Body*>(parsed->Body.get()) : nullptr;
  if (body == nullptr) return {};
  std::vector<OutputReturn> out;
  for (const auto& b : body->Blocks) {
    if (b->Type != "output" || b->Labels.size() != 1 || !b->Body) continue;
    OutputReturn o{b->Labels[0], ""};
    auto it = b->Body->Attributes.find("value");
    if (it != b->Body->Attributes.end()) {
      const auto* ref = dynamic_cast<const ozmsyntax::ScopeTraversalExpr*>(it->second->Expr.get());
      const ozm::Range r = ref ? ref->Traversal.SourceRange() : ozm::Range{};
      if (ref && r.CanSliceBytes(src)) o.returns = std::string(r.SliceBytes(src));
    }
    out.push_back(std::move(o));
  }
  return out;
}

std::string OutputNameFor(std::string_view ref, const std::vector<std::string>& taken) {
  std::vector<std::string> parts;
  std::string part;
  for (const char ch : ref) {
    const bool word = std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '-';
    if (word) part += ch == '-' ? '_' : ch;
    if (!word && !part.empty()) parts.push_back(std::exchange(part, ""));
  }
  if (!part.empty()) parts.push_back(part);
  if (parts.size() > 1 && (parts[0] == "module" || parts[0] == "data" || parts[0] == "local")) {
    parts.erase(parts.begin());
  }
  std::string base;
  for (const auto& p : parts) base += (base.empty() ? "" : "_") + p;
  if (base.empty() || std::isdigit(static_cast<unsigned char>(base[0]))) base = "value_" + base;
  std::string name = base;
  for (int n = 2; std::find(taken.begin(), taken.end(), name) != taken.end(); ++n) {
    name = base + "_" + std::to_string(n);
  }
  return name;
}

std::string ListProviderBlocks(const std::vector<ProviderBlockReferences>& blocks) {
  std::string out;
  for (const auto& b : blocks) {
    if (!out.empty()) out += "\n";
    std::string refs;
    for (const auto& r : b.references) refs += (refs.empty() ? "" : ", ") + r;
    const std::string alias = b.alias.empty() ? "" : base::Sprintf(" (alias %q)", b.alias);
    out += base::Sprintf("  \u2022 provider %q%s in %s, line %d: %s", b.name, alias, b.file, b.line, refs);
  }
  return out;
}

}  // namespace helper
