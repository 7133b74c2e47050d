/*
 * Answers schema and position queries over a tree of bodies, attributes and blocks. A body is
 * matched against a schema to give syntax-independent copies, diagnostics and a remainder body,
 * which shares the same nodes but carries grown sets of hidden names. Content runs PartialContent
 * first, then reports whatever that remainder does not hide. Position queries descend from body to
 * block by byte offset and pay no heed to hidden names. Destructors hand their children to
 * ReleaseLater, so dropping a deeply nested tree does not recurse once per level.
 */
#include "libs/ozm/v2/ozmsyntax/structure.h"

#include <map>

#include "libs/base/core/format.h"
#include "libs/base/core/strconv.h"
#include "libs/ozm/v2/ozmsyntax/release.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmsyntax {

using detail::ReleaseLater;

namespace {

ozm::Range UnknownRange() { return ozm::Range{"<unknown>", {}, {}}; }

// The subject marks the exact spot of the problem. The context is an optional wider range around
// it; the label errors pass the whole block header there.
ozm::Diagnostic Err(std::string summary, std::string detail, ozm::Range subject,
                    std::optional<ozm::Range> context = std::nullopt) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = std::move(subject);
  d.Context = std::move(context);
  return d;
}

// {"type", "name"} gives "type, name"; an empty list gives an empty string.
std::string JoinNames(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    if (i) out += ", ";
    out += names[i];
  }
  return out;
}

}  // namespace

// ---- Attribute(s) ---------------------------------------------------------

Attribute::~Attribute() { ReleaseLater(std::move(Expr)); }

// An attribute without an expression has no children, so the walk simply ends here.
void Attribute::WalkChildNodes(const WalkFunc& fn) const {
  if (Expr) fn(*Expr);
}

// Builds a new object on each call, but the expression is shared with this node rather than
// cloned. The range of the equals sign is not carried over.
std::shared_ptr<const ozm::Attribute> Attribute::AsOZMAttribute() const {
  auto a = std::make_shared<ozm::Attribute>();
  a->Name = Name;
  a->Expr = Expr;
  a->Range = SrcRange;
  a->NameRange = NameRange;
  return a;
}

std::shared_ptr<const ozm::Attribute> AsOZMAttribute(const Attribute* a) { return a ? a->AsOZMAttribute() : nullptr; }

Attributes::~Attributes() {
  // Runs before the map base destroys its entries, so the children are already handed over by the
  // time the map goes away.
  for (auto& [name, a] : *this) ReleaseLater(std::move(a));
}

ozm::Range Attributes::Range() const {
  if (empty()) return UnknownRange();
  return begin()->second->SrcRange;
}

// Entries are dereferenced unchecked, so a null attribute must never be stored in the map.
void Attributes::WalkChildNodes(const WalkFunc& fn) const {
  for (const auto& [name, a] : *this) fn(*a);
}

// ---- Block(s) -------------------------------------------------------------

Block::~Block() { ReleaseLater(std::move(Body)); }

// The file name comes from the type range alone, so header and closing brace must belong to the
// same file.
ozm::Range Block::Range() const { return ozm::Range{TypeRange.Filename, TypeRange.Start, CloseBraceRange.End}; }

ozm::Range Block::DefRange() const {
  // Without labels the header ends where the type name ends.
  const ozm::Range& last = LabelRanges.empty() ? TypeRange : LabelRanges.back();
  return ozm::Range{TypeRange.Filename, TypeRange.Start, last.End};
}

void Block::WalkChildNodes(const WalkFunc& fn) const {
  if (Body) fn(*Body);
}

// The copy shares the body by pointer, so converting a block costs the same however much is nested
// in it. The brace ranges are left behind.
std::shared_ptr<const ozm::Block> Block::AsOZMBlock() const {
  auto b = std::make_shared<ozm::Block>();
  b->Type = Type;
  b->Labels = Labels;
  b->Body = Body;
  b->DefRange = DefRange();
  b->TypeRange = TypeRange;
  b->LabelRanges = LabelRanges;
  return b;
}

std::shared_ptr<const ozm::Block> AsOZMBlock(const Block* b) { return b ? b->AsOZMBlock() : nullptr; }

Blocks::~Blocks() {
  for (auto& b : *this) ReleaseLater(std::move(b));
}

ozm::Range Blocks::Range() const {
  if (empty()) return UnknownRange();
  return front()->Range();
}

void Blocks::WalkChildNodes(const WalkFunc& fn) const {
  for (const auto& b : *this) fn(*b);
}

// ---- Body -----------------------------------------------------------------

Body::~Body() = default;

// Both containers are visited as nodes of their own, even when empty, and attributes come before
// blocks wherever they stand in the source.
void Body::WalkChildNodes(const WalkFunc& fn) const {
  fn(Attributes);
  fn(Blocks);
}

// A zero-width range at the start of the body: a body spanning bytes 10 to 60 yields 10 to 10.
ozm::Range Body::MissingItemRange() const { return ozm::Range{SrcRange.Filename, SrcRange.Start, SrcRange.Start}; }

// Takes what the schema names and leaves the rest to the returned body. This body is not changed,
// so it can be queried again with another schema.
std::tuple<ozm::BodyContent, ozm::BodyPtr, ozm::Diagnostics> Body::PartialContent(
    const ozm::BodySchema& schema) const {
  // Fresh copies, because the current sets may be shared and must stay as they are. Names hidden
  // earlier are carried along, so they add up over a chain of remainders.
  auto hidden_attrs = std::make_shared<std::set<std::string, std::less<>>>();
  auto hidden_blocks = std::make_shared<std::set<std::string, std::less<>>>();
  if (hiddenAttrs) *hidden_attrs = *hiddenAttrs;
  if (hiddenBlocks) *hidden_blocks = *hiddenBlocks;

  ozm::BodyContent content;
  ozm::Diagnostics diags;

  for (const auto& as : schema.Attributes) {
    auto it = Attributes.find(as.Name);
    // This looks in the growing copy, not in the body's own set, so a name the schema lists twice
    // counts as absent the second time.
    if (it == Attributes.end() || hidden_attrs->count(as.Name)) {
      if (as.Required) {
        diags.Append(Err("Missing required argument",
                         base::Sprintf("The argument %q is required, but no definition was found.", as.Name),
                         MissingItemRange()));
      }
      continue;
    }
    hidden_attrs->insert(as.Name);
    content.Attributes[as.Name] = it->second->AsOZMAttribute();
  }

  // A later entry for the same type replaces an earlier one.
  std::map<std::string, const ozm::BlockHeaderSchema*, std::less<>> block_schemas;
  // The pointers refer into the caller's schema and are used only during this call.
  for (const auto& bs : schema.Blocks) block_schemas[bs.Type] = &bs;

  for (const auto& block : Blocks) {
    // Checks the set from earlier calls only. Blocks may repeat, so a type matched in this loop
    // must not hide its next block.
    if (BlockHidden(block->Type)) continue;
    auto it = block_schemas.find(block->Type);
    // Unknown types pass without a message; they stay visible in the remainder, where Content
    // reports them.
    if (it == block_schemas.end()) continue;
    const auto& names = it->second->LabelNames;
    const ozm::Range context = ozm::RangeBetween(block->TypeRange, block->OpenBraceRange);
    if (block->Labels.size() > names.size()) {
      if (names.empty()) {
        diags.Append(Err(base::Sprintf("Extraneous label for %s", block->Type),
                         base::Sprintf("No labels are expected for %s blocks.", block->Type),
                         block->LabelRanges.front(), context));
      } else {
        // The subject is the first surplus label: with one expected name and labels "a" and "b" it
        // is LabelRanges[1]. This relies on LabelRanges running parallel to Labels.
        diags.Append(Err(base::Sprintf("Extraneous label for %s", block->Type),
                         base::Sprintf("Only %d labels (%s) are expected for %s blocks.", names.size(),
                                       JoinNames(names), block->Type),
                         block->LabelRanges[names.size()], context));
      }
      continue;
    }
    if (block->Labels.size() < names.size()) {
      // The label count indexes the first missing name: no labels against (type, name) reports
      // "Missing type".
      diags.Append(Err(base::Sprintf("Missing %s for %s", names[block->Labels.size()], block->Type),
                       base::Sprintf("All %s blocks must have %d labels (%s).", block->Type, names.size(),
                                     JoinNames(names)),
                       block->OpenBraceRange, context));
      continue;
    }
    content.Blocks.push_back(block->AsOZMBlock());
  }
  // Hides each type the schema names, whether or not a block matched. A block dropped above for
  // its labels is thus not reported again by Content as unsupported.
  for (const auto& bs : schema.Blocks) hidden_blocks->insert(bs.Type);

  auto remain = std::make_shared<Body>();
  // Nothing is removed from the remainder; the hidden sets alone decide what it still offers.
  remain->Attributes.insert(Attributes.begin(), Attributes.end());
  remain->Blocks.assign(Blocks.begin(), Blocks.end());
  remain->hiddenAttrs = std::move(hidden_attrs);
  remain->hiddenBlocks = std::move(hidden_blocks);
  remain->SrcRange = SrcRange;
  remain->EndRange = EndRange;
  content.MissingItemRange = MissingItemRange();
  return {std::move(content), std::move(remain), std::move(diags)};
}

std::pair<ozm::BodyContent, ozm::Diagnostics> Body::Content(const ozm::BodySchema& schema) const {
  auto [content, remain_body, diags] = PartialContent(schema);
  // The cast holds because PartialContent always returns a Body of this class. The raw pointer is
  // valid as long as remain_body lives.
  const auto* remain = static_cast<const Body*>(remain_body.get());

  // Attributes in name order; candidates in schema order.
  for (const auto& [name, attr] : Attributes) {
    if (remain->AttrHidden(name)) continue;
    std::vector<std::string> candidates;
    for (const auto& as : schema.Attributes) {
      // Only names not yet filled are offered, so "regoin" next to a present "region" gets no
      // suggestion.
      if (!content.Attributes.count(as.Name)) candidates.push_back(as.Name);
    }
    std::string suggestion = ozm::NameSuggestion(name, candidates);
    if (!suggestion.empty()) {
      suggestion = base::Sprintf(" Did you mean %q?", suggestion);
    } else {
      // With no similar argument, an exact match among the block types suggests that the wrong
      // syntax was used.
      for (const auto& bs : schema.Blocks) {
        if (bs.Type == name) {
          suggestion = base::Sprintf(" Did you mean to define a block of type %q?", name);
          break;
        }
      }
    }
    diags.Append(Err("Unsupported argument",
                     base::Sprintf("An argument named %q is not expected here.%s", name, suggestion),
                     attr->NameRange));
  }

  std::vector<std::string> block_types;
  for (const auto& bs : schema.Blocks) block_types.push_back(bs.Type);
  for (const auto& block : Blocks) {
    if (remain->BlockHidden(block->Type)) continue;
    std::string suggestion = ozm::NameSuggestion(block->Type, block_types);
    if (!suggestion.empty()) {
      suggestion = base::Sprintf(" Did you mean %q?", suggestion);
    } else {
      for (const auto& as : schema.Attributes) {
        if (as.Name == block->Type) {
          suggestion = base::Sprintf(
              " Did you mean to define argument %q? If so, use the equals sign to assign it a value.", block->Type);
          break;
        }
      }
    }
    diags.Append(Err("Unsupported block type",
                     base::Sprintf("Blocks of type %q are not expected here.%s", block->Type, suggestion),
                     block->TypeRange));
  }
  return {std::move(content), std::move(diags)};
}

std::pair<ozm::Attributes, ozm::Diagnostics> Body::JustAttributes() const {
  ozm::Attributes attrs;
  ozm::Diagnostics diags;
  // One error however many blocks there are. The attributes are still collected, so the caller
  // gets both.
  if (!Blocks.empty()) {
    const auto& first = Blocks.front();
    diags.Append(Err(base::Sprintf("Unexpected %q block", first->Type), "Blocks are not allowed here.",
                     first->TypeRange));
  }
  for (const auto& [name, attr] : Attributes) {
    if (AttrHidden(name)) continue;
    attrs[name] = attr->AsOZMAttribute();
  }
  return {std::move(attrs), std::move(diags)};
}

// ---- position queries -----------------------------------------------------

namespace {

// Returns the first match in source order, which is the only one as long as sibling blocks do not
// overlap. The pointer is borrowed from the body.
const Block* BlockContaining(const Body& body, int offset) {
  for (const auto& b : body.Blocks) {
    if (b->Range().ContainsOffset(offset)) return b.get();
  }
  return nullptr;
}

}  // namespace

// The result runs from the outermost block to the innermost. The loop keeps stack use flat at any
// nesting depth.
ozm::Blocks Body::BlocksAtPos(const ozm::Pos& pos) const {
  ozm::Blocks out;
  const Body* cur = this;
  while (cur) {
    const Block* b = BlockContaining(*cur, pos.Byte);
    if (!b) break;
    out.push_back(b->AsOZMBlock());
    cur = b->Body.get();
  }
  return out;
}

std::shared_ptr<const ozm::Block> Body::InnermostBlockAtPos(const ozm::Pos& pos) const {
  const Block* inner = nullptr;
  const Body* cur = this;
  while (cur) {
    const Block* b = BlockContaining(*cur, pos.Byte);
    if (!b) break;
    inner = b;
    cur = b->Body.get();
  }
  return AsOZMBlock(inner);
}

std::shared_ptr<const ozm::Block> Body::OutermostBlockAtPos(const ozm::Pos& pos) const {
  return AsOZMBlock(BlockContaining(*this, pos.Byte));
}

const Attribute* Body::AttributeAtPosNative(const ozm::Pos& pos) const {
  const Body* body = this;
  const Body* cur = this;
  while (cur) {
    const Block* b = BlockContaining(*cur, pos.Byte);
    if (!b) break;
    // Follows the descent but keeps the last body that exists, so the search below sees only the
    // innermost body's attributes, not those of enclosing blocks.
    if (b->Body) body = b->Body.get();
    cur = b->Body.get();
  }
  for (const auto& [name, a] : body->Attributes) {
    if (a->SrcRange.ContainsPos(pos)) return a.get();
  }
  return nullptr;
}

std::shared_ptr<const ozm::Attribute> Body::AttributeAtPos(const ozm::Pos& pos) const {
  return AsOZMAttribute(AttributeAtPosNative(pos));
}

ozm::ExprPtr Body::OutermostExprAtPos(const ozm::Pos& pos) const {
  const Attribute* a = AttributeAtPosNative(pos);
  // A position on the name or the equals sign lies in the attribute but outside its expression,
  // and so gives null.
  if (!a || !a->Expr || !a->Expr->Range().ContainsPos(pos)) return nullptr;
  return a->Expr;
}

// ---- Navigation -----------------------------------------------------------

const Block* Navigation::BlockAt(int offset) const { return root_ ? BlockContaining(*root_, offset) : nullptr; }

std::string Navigation::ContextString(int offset) const {
  const Block* b = BlockAt(offset);
  if (!b) return "";
  std::string out = b->Type;
  for (const auto& l : b->Labels) {
    out += ' ';
    // Labels are stored decoded, so they are quoted again for display.
    out += base::Quote(l);
  }
  return out;
}

ozm::Range Navigation::ContextDefRange(int offset) const {
  const Block* b = BlockAt(offset);
  return b ? b->DefRange() : ozm::Range{};
}

}  // namespace ozmsyntax
