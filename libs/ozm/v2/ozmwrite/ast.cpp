/*
 * Builds, edits and writes a configuration tree whose leaves are tokens. An object here keeps a
 * child list, which fixes the order of the written text, and beside it node pointers or node sets
 * that pick out the children with a meaning, so an edit has to keep both in step. Setters check
 * names before turning them into identifier tokens, then replace a node in place or append one at
 * the end of the body. Writing collects plain pointers to the tokens, formats their spacing and
 * passes them to the writer. Renaming references changes token text directly and leaves the nodes
 * as they are.
 */
#include "libs/ozm/v2/ozmwrite/ast.h"

#include <cstdio>

#include "libs/base/core/stop.h"
#include "libs/base/core/unicode.h"
#include "libs/ozm/v2/ozmsyntax/arena.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmsyntax/string_lit.h"
#include "libs/ozm/v2/ozmwrite/format.h"
#include "libs/ozm/v2/ozmwrite/generate.h"

namespace ozmwrite {

using namespace ozmsyntax;

base::Error CheckName(std::string_view what, std::string_view name) {
  if (ValidIdentifier(name)) return {};
  // The rejected name is escaped for the message, so a quote or line break in it cannot break up
  // the error text.
  std::string q = "\"" + escapeQuotedStringLit(name) + "\"";
  return base::Error::New("invalid " + std::string(what) + " " + q + ": not a valid identifier");
}

namespace {

TokenPtr Ident(std::string_view name) { return MakeToken(TokenIdent, name); }
Tokens OneTokenRun(TokenType t, std::string_view bytes) { return Tokens{MakeToken(t, bytes)}; }
Tokens TwoTokenRun(TokenType t1, std::string_view b1, TokenType t2, std::string_view b2) {
  return Tokens{MakeToken(t1, b1), MakeToken(t2, b2)};
}

}  // namespace

// File

FilePtr NewEmptyFile() {
  auto f = std::make_shared<File>();
  // Append returns the new node, and the file keeps it beside the child list so that Body() can
  // reach its content without a search.
  f->body = f->children.Append(std::make_shared<ozmwrite::Body>());
  return f;
}

BodyPtr File::Body() const { return SharedContentAs<ozmwrite::Body>(body.get(), "body"); }

namespace {

// The file's tokens as plain pointers, formatted. A flat list of references
// would take and drop a reference to every token of the file.
std::vector<Token*> FormattedRecords(const File& f) {
  std::vector<Token*> toks;
  // A parsed file has about one token every other byte of its source at
  // most, and room not used costs no memory: a walk of the whole tree to
  // count them would cost as much as collecting them. A file built in
  // memory is counted.
  toks.reserve(f.srcBytes.empty() ? f.TokenCount() : f.srcBytes.size() / 2 + 16);
  f.AppendRecords(toks);
  // Formatting stores the spacing in the tokens themselves, so writing a const File still changes
  // tokens that the tree shares with its callers.
  FormatRecords(toks);
  return toks;
}

}  // namespace

base::Result<int64_t> File::WriteTo(base::Writer& w) const { return WriteRecords(FormattedRecords(*this), w); }

std::string File::Bytes() const {
  base::StringWriter w;
  // Writing into memory cannot fail.
  (void)WriteRecords(FormattedRecords(*this), w);
  // The member is moved out explicitly; returning it plainly would copy the whole text.
  return std::move(w.out);
}

// Body

std::map<std::string, AttributePtr> Body::Attributes() const {
  // List() gives the nodes in document order and a later entry overwrites an earlier one.
  // GetAttribute stops at the first match instead, so with a duplicate name the two give different
  // attributes.
  std::map<std::string, AttributePtr> out;
  for (node* n : items.List()) {
    if (auto a = std::dynamic_pointer_cast<Attribute>(n->content())) {
      out[ContentAs<identifier>(a->name.get(), "name").token->Bytes] = a;
    }
  }
  return out;
}

std::vector<BlockPtr> Body::Blocks() const {
  std::vector<BlockPtr> out;
  for (node* n : items.List()) {
    if (auto b = std::dynamic_pointer_cast<Block>(n->content())) out.push_back(b);
  }
  return out;
}

AttributePtr Body::GetAttribute(std::string_view name) const {
  for (node* n = children.first(); n; n = n->after()) {
    // The child list also holds loose tokens such as blank lines, and nodes outside the item set
    // are passed over.
    if (!items.Has(n)) continue;
    if (auto a = std::dynamic_pointer_cast<Attribute>(n->content())) {
      if (ContentAs<identifier>(a->name.get(), "name").hasName(name)) return a;
    }
  }
  return nullptr;
}

BlockPtr Body::FirstMatchingBlock(std::string_view typeName, const std::vector<std::string>& labels) const {
  for (const auto& b : Blocks()) {
    // Labels must agree in number and order: {"x"} does not match a block labelled "x" "y", and an
    // empty list matches an unlabelled block.
    if (b->Type() == typeName && b->Labels() == labels) return b;
  }
  return nullptr;
}

namespace {

base::Result<AttributePtr> SetAttribute(Body& body, std::string_view name, ExpressionPtr expr) {
  if (auto a = body.GetAttribute(name)) {
    // The attribute keeps its place and comments, as the expression node alone is exchanged. The
    // field must take the returned node, because the replaced one no longer belongs to the list.
    a->expr = a->expr->ReplaceWith(std::move(expr));
    return a;
  }
  if (auto err = CheckName("attribute name", name)) return err;
  auto a = std::make_shared<Attribute>();
  a->init(name, std::move(expr));
  body.appendItem(a);
  return a;
}

}  // namespace

base::Result<AttributePtr> Body::SetAttributeValue(std::string_view name, const dynval::Value& val) {
  // Checked before the value is turned into tokens, so a bad name costs no further work.
  if (auto err = CheckName("attribute name", name)) return err;
  return SetAttribute(*this, name, NewExpressionLiteral(val));
}

base::Result<AttributePtr> Body::SetAttributeRaw(std::string_view name, const Tokens& toks) {
  if (auto err = CheckName("attribute name", name)) return err;
  // The expression shares the caller's tokens instead of copying them, so later formatting or
  // renaming shows in the caller's run too.
  return SetAttribute(*this, name, NewExpressionRaw(toks));
}

base::Result<AttributePtr> Body::SetAttributeTraversal(std::string_view name, const ozm::Traversal& traversal) {
  // Checking the name first means that a call with both a bad name and a bad traversal reports the
  // name.
  if (auto err = CheckName("attribute name", name)) return err;
  auto [expr, err] = NewExpressionAbsTraversal(traversal);
  if (err) return err;
  return SetAttribute(*this, name, std::move(expr));
}

AttributePtr Body::RemoveAttribute(std::string_view name) {
  auto a = GetAttribute(name);
  if (!a) return nullptr;
  node* n = items.FindNodeWithContent(a.get());
  // The set holds plain node pointers, so the node leaves it before Detach, after which the list
  // no longer keeps the node alive. The attribute itself survives through the returned pointer.
  items.Remove(n);
  n->Detach();
  return a;
}

base::Result<bool> Body::RenameAttribute(std::string_view from, std::string_view to) {
  if (auto err = CheckName("attribute name", to)) return {false, err};
  auto a = GetAttribute(from);
  // A name counts as taken even when it is the attribute's own: renaming b to b returns false and
  // changes nothing.
  if (!a || GetAttribute(to)) return false;
  a->setName(to);
  return true;
}

BlockPtr Body::AppendBlock(BlockPtr block) {
  // The block becomes the node's content without being copied, so edits made through the returned
  // pointer appear in the file.
  appendItem(block);
  return block;
}

base::Result<BlockPtr> Body::AppendNewBlock(std::string_view typeName, const std::vector<std::string>& labels) {
  auto [b, err] = NewBlock(typeName, labels);
  if (err) return err;
  return AppendBlock(b);
}

// Goes into the child list but not into the items, so the line end is written yet stays invisible
// to attribute and block lookups.
void Body::AppendNewline() { children.Append(std::make_shared<Tokens>(OneTokenRun(TokenNewline, "\n"))); }

void Body::AppendUnstructuredTokens(Tokens toks) { children.Append(ozmsyntax::detail::MakeNode<Tokens>(std::move(toks))); }

void Body::Clear() {
  items.Clear();
  children.Clear();
}

bool Body::RemoveBlock(const BlockPtr& block) {
  // The search goes by identity and not by type or labels, so a block already removed, or one from
  // another body, gives false.
  node* n = items.FindNodeWithContent(block.get());
  if (!n) return false;
  items.Remove(n);
  n->Detach();
  return true;
}

namespace {

// The last token of a list of nodes, looking only at the nodes from the end
// back to the first that holds any tokens; null when there are none.
TokenPtr LastToken(const nodes& l) {
  for (node* n = l.last(); n; n = n->before()) {
    Tokens t = n->BuildTokens({});
    if (!t.empty()) return t.back();
  }
  return nullptr;
}

TokenPtr FirstToken(const nodes& l) {
  for (node* n = l.first(); n; n = n->after()) {
    Tokens t = n->BuildTokens({});
    if (!t.empty()) return t.front();
  }
  return nullptr;
}

}  // namespace

// Appending to `x { a = 1 }` needs up to two line ends: one before `a`, to leave the brace's line,
// and one after it if its last token does not end the line. For `x {}` the first one is enough,
// hence the early return when the body had no tokens.
void Body::EndLastLine() {
  if (opensMidLine) {
    // A body on its block's opening line (a single-line block) holds one
    // item at most: the items move to lines of their own.
    opensMidLine = false;
    TokenPtr first = FirstToken(children);
    if (!first || first->Type != TokenNewline) {
      children.InsertNode(children.first(), NewNode(std::make_shared<Tokens>(OneTokenRun(TokenNewline, "\n"))));
      if (!first) return;
    }
  }
  TokenPtr last = LastToken(children);
  // A body without tokens gets nothing here, so the first item of a new file is not preceded by a
  // blank line.
  if (last && !EndsLine(*last)) AppendNewline();
}

NodePtr Body::appendItem(std::shared_ptr<nodeContent> item) {
  // Must run before the append: it looks at the body's current last token, which afterwards would
  // be that of the new item.
  EndLastLine();
  NodePtr n = children.Append(std::move(item));
  items.Add(n.get());
  return n;
}

const NodePtr& Body::appendItemNode(const NodePtr& n) {
  // A node has one list and one pair of neighbours, so linking it a second time would break the
  // list it is already in.
  if (n->list()) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "attempt to attach already-attached node ozmwrite.node{content:%p, list:%p}",
                  static_cast<const void*>(n->content().get()), static_cast<const void*>(n->list()));
    base::Stop(buf);
  }
  // No line end is added here, unlike in appendItem: the node is linked with just the tokens it
  // brings.
  children.AppendNode(n);
  items.Add(n.get());
  return n;
}

// Block labels

std::shared_ptr<blockLabels> newBlockLabels(const std::vector<std::string>& labels) {
  auto l = std::make_shared<blockLabels>();
  l->Replace(labels);
  return l;
}

void blockLabels::Replace(const std::vector<std::string>& labels) {
  items.Clear();
  children.Clear();
  for (const auto& label : labels) {
    // Labels are written as string values, so they may hold text that CheckName would refuse:
    // quotes and line breaks come out escaped.
    Tokens toks = TokensForValue(dynval::StringVal(label));
    NodePtr n = children.Append(std::make_shared<quoted>(std::move(toks)));
    items.Add(n.get());
  }
}

// Reads the label forms handled below: a bare identifier, a quoted literal of three tokens, and an
// empty pair of quotes. Whatever fits none of them is skipped, so the result can be shorter than
// the item set and later labels move up.
std::vector<std::string> blockLabels::Current() const {
  std::vector<std::string> out;
  for (node* n : items.List()) {
    if (auto* id = dynamic_cast<identifier*>(n->content().get())) {
      if (id->token->Type == TokenIdent) out.push_back(id->token->Bytes);
      continue;
    }
    auto* q = dynamic_cast<quoted*>(n->content().get());
    if (!q) continue;
    const Tokens& t = q->tokens;
    if (t.size() == 3 && t[0]->Type == TokenOQuote && t[1]->Type == TokenQuotedLit && t[2]->Type == TokenCQuote) {
      // The decoder takes the scanner's token type, whose Bytes is a view; the tree's token owns
      // the text and outlives this call.
      ozmsyntax::Token nt;
      nt.Type = TokenQuotedLit;
      nt.Bytes = t[1]->Bytes;
      nt.Range.Filename = ozm::FileName("<invalid>");
      auto [text, diags] = ParseStringLiteralToken(nt);
      // A label that fails to decode is left out, not returned in its escaped form.
      if (!diags.HasErrors()) out.push_back(std::move(text));
    } else if (t.size() == 2 && t[0]->Type == TokenOQuote && t[1]->Type == TokenCQuote) {
      out.emplace_back();
    }
  }
  return out;
}

// Block

base::Result<BlockPtr> NewBlock(std::string_view typeName, const std::vector<std::string>& labels) {
  if (auto err = CheckName("block type", typeName)) return err;
  auto b = std::make_shared<Block>();
  b->init(typeName, labels);
  return b;
}

// The order of the appends is the order of the written text. The comments node starts empty but
// holds its place before the type. Both braces bring their own line end, so a block without labels
// or items reads `t {`, then `}` on the next line.
void Block::init(std::string_view type, const std::vector<std::string>& lbls) {
  leadComments = children.Append(std::make_shared<comments>(Tokens{}));
  typeName = children.Append(std::make_shared<identifier>(Ident(type)));
  labels = children.Append(newBlockLabels(lbls));
  open = children.Append(std::make_shared<Tokens>(TwoTokenRun(TokenOBrace, "{", TokenNewline, "\n")));
  body = children.Append(std::make_shared<ozmwrite::Body>());
  close = children.Append(std::make_shared<Tokens>(TwoTokenRun(TokenCBrace, "}", TokenNewline, "\n")));
}

BodyPtr Block::Body() const { return SharedContentAs<ozmwrite::Body>(body.get(), "body"); }

std::string Block::Type() const { return ContentAs<identifier>(typeName.get(), "typeName").token->Bytes; }

base::Error Block::SetType(std::string_view type) {
  if (auto err = CheckName("block type", type)) return err;
  // The field has to follow the replacement node; otherwise a second SetType would call
  // ReplaceWith on a node that is in no list.
  typeName = typeName->ReplaceWith(std::make_shared<identifier>(Ident(type)));
  return {};
}

std::vector<std::string> Block::Labels() const { return ContentAs<blockLabels>(labels.get(), "labels").Current(); }

void Block::SetLabels(const std::vector<std::string>& lbls) {
  ContentAs<blockLabels>(labels.get(), "labels").Replace(lbls);
}

// Attribute

void Attribute::init(std::string_view n, ExpressionPtr e) {
  // Child order again gives the text: lead comments, name, equals sign, expression, line comments,
  // line end. The line comments come before the line end so that they stay on the attribute's
  // line.
  leadComments = children.Append(std::make_shared<comments>(Tokens{}));
  name = children.Append(std::make_shared<identifier>(Ident(n)));
  children.Append(std::make_shared<Tokens>(OneTokenRun(TokenEqual, "=")));
  expr = children.Append(std::move(e));
  lineComments = children.Append(std::make_shared<comments>(Tokens{}));
  children.Append(std::make_shared<Tokens>(OneTokenRun(TokenNewline, "\n")));
}

// Makes no check of its own; RenameAttribute has checked the name before it calls this.
void Attribute::setName(std::string_view n) { name = name->ReplaceWith(std::make_shared<identifier>(Ident(n))); }

ExpressionPtr Attribute::Expr() const { return SharedContentAs<Expression>(expr.get(), "expr"); }

// Expression

ExpressionPtr NewExpressionRaw(const Tokens& toks) {
  auto e = std::make_shared<Expression>();
  // An empty run adds no node. The tokens are not analysed and absTraversals stays empty, so
  // Variables() and RenameVariablePrefix pass over references spelled in them.
  if (!toks.empty()) e->children.Append(std::make_shared<Tokens>(toks));
  return e;
}

ExpressionPtr NewExpressionLiteral(const dynval::Value& val) {
  auto e = std::make_shared<Expression>();
  e->children.Append(std::make_shared<Tokens>(TokensForValue(val)));
  return e;
}

// Makes one step node per traverser, with the punctuation inside it: `var.foo["k"][0]` becomes
// `var`, `.foo`, `["k"]` and `[0]`, four entries in the step set. An error on the way discards
// what has been built.
base::Result<ExpressionPtr> NewExpressionAbsTraversal(const ozm::Traversal& traversal) {
  if (traversal.IsRelative()) return base::Error::New("can't construct expression from relative traversal");
  auto tr = std::make_shared<Traversal>();
  for (size_t i = 0; i < traversal.size(); i++) {
    const ozm::Traverser* step = traversal[i].get();
    NodePtr n;
    // A root is accepted at index 0 alone; a later one fails the casts that follow and ends in the
    // error branch.
    if (auto* root = dynamic_cast<const ozm::TraverseRoot*>(step); root && i == 0) {
      if (auto err = CheckName("traversal root name", root->Name)) return err;
      auto tn = std::make_shared<TraverseName>();
      tn->name = tn->children.Append(std::make_shared<identifier>(Ident(root->Name)));
      n = tr->children.Append(tn);
    } else if (auto* attr = dynamic_cast<const ozm::TraverseAttr*>(step)) {
      if (auto err = CheckName("traversal attribute name", attr->Name)) return err;
      auto tn = std::make_shared<TraverseName>();
      tn->children.Append(std::make_shared<Tokens>(OneTokenRun(TokenDot, ".")));
      tn->name = tn->children.Append(std::make_shared<identifier>(Ident(attr->Name)));
      n = tr->children.Append(tn);
    } else if (auto* idx = dynamic_cast<const ozm::TraverseIndex*>(step)) {
      if (!idx->Key.IsWhollyKnown())
        return base::Error::New("can't construct expression from a traversal with an unknown index key");
      const auto kind = idx->Key.Type().Kind();
      // A null key passes whatever its type; other keys must be a string, number or bool.
      if (!idx->Key.IsNull() && kind != dynval::TypeKind::String && kind != dynval::TypeKind::Number &&
          kind != dynval::TypeKind::Bool) {
        return base::Error::New("can't construct expression from a traversal with an index key of type " +
                                idx->Key.Type().FriendlyName());
      }
      auto ti = std::make_shared<TraverseIndex>();
      ti->children.Append(std::make_shared<Tokens>(OneTokenRun(TokenOBrack, "[")));
      ti->key = ti->children.Append(NewExpressionLiteral(idx->Key));
      ti->children.Append(std::make_shared<Tokens>(OneTokenRun(TokenCBrack, "]")));
      n = tr->children.Append(ti);
    } else {
      // A splat (or a second root) has no place in a static reference:
      // dropping it would write another reference than the one given.
      return base::Error::New("can't construct expression from traversal with a splat or misplaced root step");
    }
    tr->steps.Add(n.get());
  }
  auto e = std::make_shared<Expression>();
  NodePtr n = e->children.Append(tr);
  // This entry is what lets Variables() and RenameVariablePrefix find the reference.
  e->absTraversals.Add(n.get());
  return e;
}

std::vector<std::shared_ptr<Traversal>> Expression::Variables() const {
  std::vector<std::shared_ptr<Traversal>> out;
  for (node* n : absTraversals.List()) out.push_back(SharedContentAs<Traversal>(n, "absTraversals"));
  return out;
}

base::Error Expression::RenameVariablePrefix(const std::vector<std::string>& search,
                                             const std::vector<std::string>& replacement) {
  if (search.size() != replacement.size()) {
    return base::Error::New("search and replacement length mismatch (" + std::to_string(search.size()) + " and " +
                            std::to_string(replacement.size()) + ")");
  }
  // All replacement names are checked before the first token changes, so a refused call leaves the
  // expression untouched.
  for (const auto& r : replacement) {
    if (auto err = CheckName("traversal step name", r)) return err;
  }
  for (node* tn : absTraversals.List()) {
    auto& tr = ContentAs<Traversal>(tn, "absTraversals");
    std::vector<node*> steps = tr.steps.List();
    // A reference shorter than the search cannot begin with it: `var` alone is skipped when
    // searching for var, a.
    if (steps.size() < search.size()) continue;
    std::vector<identifier*> names;
    for (size_t i = 0; i < search.size(); i++) {
      auto* step = dynamic_cast<TraverseName*>(steps[i]->content().get());
      auto* id = step ? dynamic_cast<identifier*>(step->name ? step->name->content().get() : nullptr) : nullptr;
      // An index step is no TraverseName, so the cast gives null and the match ends there.
      if (!id || !id->hasName(search[i])) break;
      names.push_back(id);
    }
    // Names are collected first and changed after a full match. Searching for var, a in `var.ab`
    // collects `var`, stops at `ab`, and 1 != 2 leaves the reference as it is.
    if (names.size() != search.size()) continue;
    for (size_t i = 0; i < names.size(); i++) names[i]->token->Bytes = replacement[i];
  }
  return {};
}

}  // namespace ozmwrite
