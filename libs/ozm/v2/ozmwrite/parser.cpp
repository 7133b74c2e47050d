#include "libs/ozm/v2/ozmwrite/parser.h"

#include <algorithm>
#include <memory>
#include <span>
#include <tuple>
#include <typeinfo>

#include "libs/base/core/stop.h"
#include "libs/ozm/v2/ozmsyntax/arena.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/ozmsyntax/structure.h"

namespace ozmwrite {

namespace {

using ozmsyntax::detail::MakeNode;
using ozmsyntax::TokenComment;
using ozmsyntax::TokenEOF;
using ozmsyntax::TokenNewline;

// What the cuts read of a native token: its kind and the byte it starts
// at. A full native token is seven times the size, and a large file has
// millions of them.
struct lexed {
  TokenType Type;
  int Start;
};

// The native and the writer tokens of one stretch of source, index by
// index. Cuts are views of the two full lists; a node copies the writer
// references it keeps, so no part can grow into its neighbour.
struct inputTokens {
  std::span<const lexed> nativeList;
  std::span<const TokenPtr> writerList;

  size_t Len() const { return writerList.size(); }
  Tokens tokens() const { return Tokens(writerList.begin(), writerList.end()); }
  inputTokens Slice(size_t start, size_t end) const {
    return {nativeList.subspan(start, end - start), writerList.subspan(start, end - start)};
  }
};

// A native range as the cuts read it: its start and end byte offsets.
struct byteRange {
  int start = 0, end = 0;
  byteRange() = default;
  byteRange(const ozm::Range& r) : start(r.Start.Byte), end(r.End.Byte) {}  // NOLINT: ranges convert implicitly
};

struct cut3 {
  inputTokens before, within, after;
};

std::pair<size_t, size_t> partitionTokens(std::span<const lexed> toks, byteRange rng) {
  const size_t n = toks.size();
  size_t start = n;
  for (size_t i = 0; i < n; i++) {
    if (toks[i].Start >= rng.start) {
      start = i;
      break;
    }
  }
  if (start == n) return {n, n};
  size_t end = n;
  for (size_t i = start; i < n; i++) {
    if (toks[i].Start >= rng.end) {
      end = i;
      break;
    }
  }
  return {start, end};
}

size_t partitionLeadCommentTokens(std::span<const lexed> toks) {
  for (size_t i = toks.size(); i > 0; i--) {
    if (toks[i - 1].Type != TokenComment) return i;
  }
  return 0;
}

std::pair<size_t, size_t> partitionLineEndTokens(const inputTokens& toks) {
  for (size_t i = 0; i < toks.Len(); i++) {
    switch (toks.nativeList[i].Type) {
      case TokenComment: {
        const std::string& b = toks.writerList[i]->Bytes;
        if (!b.empty() && b.back() == '\n') return {i + 1, i + 1};
        continue;
      }
      case TokenNewline:
        return {i, i + 1};
      case TokenEOF:
        return {i, i};
      default:
        base::Stop("malformed line trailers: expected only comments and newlines");
    }
  }
  return {toks.Len(), toks.Len()};
}

cut3 Partition(const inputTokens& in, byteRange rng) {
  auto [s, e] = partitionTokens(in.nativeList, rng);
  return {in.Slice(0, s), in.Slice(s, e), in.Slice(e, in.Len())};
}

cut3 PartitionIncludingComments(const inputTokens& in, byteRange rng) {
  auto [s, e] = partitionTokens(in.nativeList, rng);
  s = partitionLeadCommentTokens(in.nativeList.subspan(0, s));
  e += partitionLineEndTokens(in.Slice(e, in.Len())).second;
  return {in.Slice(0, s), in.Slice(s, e), in.Slice(e, in.Len())};
}

struct blockItemCut {
  inputTokens before, leadComments, within, lineComments, newline, after;
};

blockItemCut PartitionBlockItem(const inputTokens& in, byteRange rng) {
  auto [before, within, after] = Partition(in, rng);
  const size_t lead = partitionLeadCommentTokens(before.nativeList);
  auto [ac, an] = partitionLineEndTokens(after);
  return {before.Slice(0, lead),  before.Slice(lead, before.Len()), within,
          after.Slice(0, ac),     after.Slice(ac, an),              after.Slice(an, after.Len())};
}

struct typeCut {
  inputTokens before, found, after;
  bool ok = false;
};

typeCut PartitionTypeOk(const inputTokens& in, TokenType t) {
  for (size_t i = 0; i < in.Len(); i++) {
    if (in.writerList[i]->Type == t) return {in.Slice(0, i), in.Slice(i, i + 1), in.Slice(i + 1, in.Len()), true};
  }
  return {};
}

typeCut PartitionType(const inputTokens& in, TokenType t) {
  auto c = PartitionTypeOk(in, t);
  if (!c.ok) base::Stop("didn't find any token of type " + ozmsyntax::String(t));
  return c;
}

struct singleCut {
  inputTokens before;
  TokenPtr token;
  inputTokens after;
};

singleCut PartitionTypeSingle(const inputTokens& in, TokenType t) {
  auto c = PartitionType(in, t);
  if (c.found.Len() != 1) base::Stop("PartitionType found more than one token");
  return {c.before, c.found.writerList[0], c.after};
}

void appendLoose(nodes& to, const inputTokens& part) {
  if (part.Len() > 0) to.AppendUnstructuredTokens(part.tokens());
}

struct parsed {
  inputTokens before;
  NodePtr n;
  inputTokens after;
};

struct parsedBody {
  inputTokens before;
  NodePtr n;
  Body* body;
  inputTokens after;
};

// What the cuts read of the native tree: byte ranges, the references of
// each expression and the kind of each index key. It is taken from the
// native tree in one walk, and the native tree is dropped before the
// writer's tree is built, so that the two are never held at once.
struct stepSketch {
  ozm::StepKind kind;
  byteRange range;
  dynval::TypeKind keyKind = dynval::TypeKind::Nil;  // of an index step
};

struct traversalSketch {
  byteRange range;
  std::vector<stepSketch> steps;
};

struct blockSketch;

// An attribute, or a block when `block` is set.
struct itemSketch {
  byteRange range;  // an attribute's from its name to the end of its value; a block's to its closing brace
  byteRange name, equals, expr;
  std::vector<traversalSketch> references;
  std::unique_ptr<blockSketch> block;
};

struct bodySketch {
  byteRange range;
  std::vector<itemSketch> items;  // in source order
};

struct blockSketch {
  byteRange type, open, close;
  std::vector<byteRange> labels;
  bodySketch body;
};

std::vector<traversalSketch> sketchReferences(const ozmsyntax::Expression& e) {
  std::vector<traversalSketch> out;
  for (const auto& trav : e.Variables()) {
    traversalSketch t{trav.SourceRange(), {}};
    t.steps.reserve(trav.size());
    for (const auto& step : trav) {
      stepSketch st{step->Kind(), step->SourceRange()};
      if (st.kind == ozm::StepKind::Splat) {
        base::Stop(std::string("unsupported traversal step type ") + typeid(*step).name());
      }
      if (st.kind == ozm::StepKind::Index) {
        const dynval::Value& key = static_cast<const ozm::TraverseIndex&>(*step).Key;
        st.keyKind = key.IsNull() ? dynval::TypeKind::Nil : key.Type().Kind();
      }
      t.steps.push_back(st);
    }
    out.push_back(std::move(t));
  }
  return out;
}

bodySketch sketchBody(const ozmsyntax::Body& nb) {
  bodySketch b;
  b.range = nb.SrcRange;
  b.items.reserve(nb.Attributes.size() + nb.Blocks.size());
  for (const auto& [name, a] : nb.Attributes) {
    itemSketch it;
    it.range = a->SrcRange;
    it.name = a->NameRange;
    it.equals = a->EqualsRange;
    it.expr = a->Expr->Range();
    it.references = sketchReferences(*a->Expr);
    b.items.push_back(std::move(it));
  }
  for (const auto& nbk : nb.Blocks) {
    itemSketch it;
    it.range = nbk->Range();
    it.block = std::make_unique<blockSketch>();
    blockSketch& bs = *it.block;
    bs.type = nbk->TypeRange;
    bs.labels.assign(nbk->LabelRanges.begin(), nbk->LabelRanges.end());
    bs.open = nbk->OpenBraceRange;
    bs.close = nbk->CloseBraceRange;
    bs.body = sketchBody(*nbk->Body);
    b.items.push_back(std::move(it));
  }
  // Source order: no two items start at the same byte.
  std::sort(b.items.begin(), b.items.end(),
            [](const itemSketch& x, const itemSketch& y) { return x.range.start < y.range.start; });
  return b;
}

parsedBody parseBody(const bodySketch& nb, const inputTokens& in);

NodePtr parseTraversalStep(const stepSketch& step, const inputTokens& in) {
  if (step.kind == ozm::StepKind::Root || step.kind == ozm::StepKind::Attr) {
    auto tn = MakeNode<TraverseName>();
    auto [before, tok, after] = PartitionTypeSingle(in, ozmsyntax::TokenIdent);
    appendLoose(tn->children, before);
    tn->name = tn->children.Append(MakeNode<identifier>(tok));
    appendLoose(tn->children, after);
    return MakeNode<node>(tn);
  }
  auto ti = MakeNode<TraverseIndex>();
  nodes& ch = ti->children;
  if (auto dot = PartitionTypeOk(in, ozmsyntax::TokenDot); dot.ok) {
    appendLoose(ch, dot.before);
    appendLoose(ch, dot.found);
    auto [before, tok, after] = PartitionTypeSingle(dot.after, ozmsyntax::TokenNumberLit);
    appendLoose(ch, before);
    ti->key = ch.Append(MakeNode<number>(tok));
    appendLoose(ch, after);
    return MakeNode<node>(ti);
  }
  auto open = PartitionType(in, ozmsyntax::TokenOBrack);
  appendLoose(ch, open.before);
  appendLoose(ch, open.found);
  auto close = PartitionType(open.after, ozmsyntax::TokenCBrack);
  const auto kind = step.keyKind;
  typeCut num;
  if (kind == dynval::TypeKind::Number) num = PartitionTypeOk(close.before, ozmsyntax::TokenNumberLit);
  // The key's tokens tell a quoted key as well as its value does; the
  // native tree does not always carry the value of a quoted key.
  const bool isQuoted = close.before.Len() > 0 && close.before.writerList[0]->Type == ozmsyntax::TokenOQuote;
  if ((kind == dynval::TypeKind::String || isQuoted) && close.before.Len() > 0) {
    ti->key = ch.Append(MakeNode<quoted>(close.before.tokens()));
  } else if (num.ok) {
    appendLoose(ch, num.before);
    ti->key = ch.Append(MakeNode<number>(num.found.writerList[0]));
    appendLoose(ch, num.after);
  } else {
    appendLoose(ch, close.before);
  }
  appendLoose(ch, close.found);
  appendLoose(ch, close.after);
  return MakeNode<node>(ti);
}

parsed parseTraversal(const traversalSketch& trav, const inputTokens& in) {
  auto [before, within, after] = Partition(in, trav.range);
  auto tr = MakeNode<Traversal>();
  inputTokens rest = within;
  for (const auto& step : trav.steps) {
    auto [sb, sw, sa] = Partition(rest, step.range);
    appendLoose(tr->children, sb);
    NodePtr n = parseTraversalStep(step, sw);
    tr->children.AppendNode(n);
    tr->steps.Add(n.get());
    rest = sa;
  }
  // Whatever the steps did not claim stays in the tree, so no token is lost.
  appendLoose(tr->children, rest);
  return {before, MakeNode<node>(tr), after};
}

NodePtr parseExpression(const std::vector<traversalSketch>& references, const inputTokens& in) {
  auto e = MakeNode<Expression>();
  inputTokens rest = in;
  for (const auto& trav : references) {
    auto [before, n, after] = parseTraversal(trav, rest);
    appendLoose(e->children, before);
    e->children.AppendNode(n);
    e->absTraversals.Add(n.get());
    rest = after;
  }
  appendLoose(e->children, rest);
  return MakeNode<node>(e);
}

NodePtr parseAttribute(const itemSketch& na, const inputTokens& in, const inputTokens& lead,
                       const inputTokens& line, const inputTokens& newline) {
  auto a = MakeNode<Attribute>();
  nodes& ch = a->children;
  a->leadComments = ch.Append(MakeNode<comments>(lead.tokens()));
  auto name = Partition(in, na.name);
  appendLoose(ch, name.before);
  if (name.within.Len() != 1) base::Stop("attribute name is not exactly one token");
  a->name = ch.Append(MakeNode<identifier>(name.within.writerList[0]));
  auto eq = Partition(name.after, na.equals);
  appendLoose(ch, eq.before);
  appendLoose(ch, eq.within);
  auto ex = Partition(eq.after, na.expr);
  appendLoose(ch, ex.before);
  a->expr = parseExpression(na.references, ex.within);
  ch.AppendNode(a->expr);
  a->lineComments = ch.Append(MakeNode<comments>(line.tokens()));
  appendLoose(ch, newline);
  appendLoose(ch, ex.after);
  return MakeNode<node>(a);
}

NodePtr parseBlock(const blockSketch& nb, const inputTokens& in, const inputTokens& lead,
                   const inputTokens& line, const inputTokens& newline) {
  auto b = MakeNode<Block>();
  nodes& ch = b->children;
  b->leadComments = ch.Append(MakeNode<comments>(lead.tokens()));
  auto type = Partition(in, nb.type);
  appendLoose(ch, type.before);
  if (type.within.Len() != 1) base::Stop("block type name is not exactly one token");
  b->typeName = ch.Append(MakeNode<identifier>(type.within.writerList[0]));

  auto labels = MakeNode<blockLabels>();
  inputTokens rest = type.after;
  for (size_t i = 0; i < nb.labels.size(); i++) {
    auto [before, within, after] = Partition(rest, nb.labels[i]);
    if (i == 0) {
      appendLoose(ch, before);
    } else {
      appendLoose(labels->children, before);
    }
    NodePtr ln;
    if (within.Len() == 1 && within.writerList[0]->Type == ozmsyntax::TokenIdent) {
      ln = labels->children.Append(MakeNode<identifier>(within.writerList[0]));
    } else {
      ln = labels->children.Append(MakeNode<quoted>(within.tokens()));
    }
    labels->items.Add(ln.get());
    rest = after;
  }
  b->labels = ch.Append(labels);

  auto open = Partition(rest, nb.open);
  appendLoose(ch, open.before);
  b->open = ch.AppendUnstructuredTokens(open.within.tokens());
  auto close = Partition(open.after, nb.close);
  auto [bb, bodyNode, innerBody, ba] = parseBody(nb.body, close.before);
  innerBody->opensMidLine = true;
  appendLoose(ch, bb);
  ch.AppendNode(bodyNode);
  b->body = bodyNode;
  appendLoose(ch, ba);
  b->close = ch.AppendUnstructuredTokens(close.within.tokens());
  appendLoose(ch, close.after);
  appendLoose(ch, line);
  appendLoose(ch, newline);
  return MakeNode<node>(b);
}

parsed parseBodyItem(const itemSketch& item, const inputTokens& in) {
  auto c = PartitionBlockItem(in, item.range);
  NodePtr n = item.block ? parseBlock(*item.block, c.within, c.leadComments, c.lineComments, c.newline)
                           : parseAttribute(item, c.within, c.leadComments, c.lineComments, c.newline);
  return {c.before, n, c.after};
}

parsedBody parseBody(const bodySketch& nb, const inputTokens& in) {
  auto [before, within, after] = PartitionIncludingComments(in, nb.range);
  auto body = MakeNode<Body>();
  inputTokens rest = within;
  for (const auto& item : nb.items) {
    auto [ib, n, ia] = parseBodyItem(item, rest);
    if (ib.Len() > 0) body->AppendUnstructuredTokens(ib.tokens());
    body->appendItemNode(n);
    rest = ia;
  }
  if (rest.Len() > 0) body->AppendUnstructuredTokens(rest.tokens());
  Body* raw = body.get();
  return {before, MakeNode<node>(std::move(body)), raw, after};
}

// The writer's token records of one parse, in blocks that never move, so
// that a reference stays valid while more tokens are scanned. Blocks grow
// with the file: a small file takes one small block.
class tokenStore {
 public:
  Token& next() {
    if (used_ == size_) {
      size_ = blocks_.empty() ? kFirst : std::min(size_ * 2, kLargest);
      blocks_.push_back(std::make_unique<Token[]>(size_));
      used_ = 0;
    }
    count_++;
    return blocks_.back()[used_++];
  }

  size_t size() const { return count_; }

  // Calls fn for each record, in the order they were made.
  template <class F>
  void forEach(F&& fn) {
    size_t left = count_;
    for (size_t b = 0, n = kFirst; b < blocks_.size(); b++, n = std::min(n * 2, kLargest)) {
      for (size_t i = 0; i < n && left > 0; i++, left--) fn(blocks_[b][i]);
    }
  }

 private:
  static constexpr size_t kFirst = 256, kLargest = 16384;
  std::vector<std::unique_ptr<Token[]>> blocks_;
  size_t used_ = 0, size_ = 0, count_ = 0;
};

struct lexResult {
  std::vector<lexed> native;
  Tokens writer;
  ozm::Diagnostics diags;
};

// Takes every token of the native parse as it is scanned (comments and
// line ends included), so the source is scanned once: of each native token
// it keeps only what the cuts read, and makes its writer record at once.
// The full native token list of a large file would outweigh the tree.
class writerTokenSink final : public ozmsyntax::TokenSink {
 public:
  void Begin() override {
    store_ = std::make_shared<tokenStore>();
    native_.clear();
    checker_ = ozmsyntax::InvalidTokenChecker{};
    prevEnd_ = 0;
  }

  void Add(const ozmsyntax::Token& nt) override {
    checker_.Check(nt);
    Token& t = store_->next();
    t.Type = nt.Type;
    t.Bytes.assign(nt.Bytes.data(), nt.Bytes.size());
    t.SpacesBefore = nt.Range.Start.Byte - prevEnd_;
    prevEnd_ = nt.Range.End.Byte;
    native_.push_back({nt.Type, nt.Range.Start.Byte});
  }

  lexResult result() {
    lexResult r;
    r.native = std::move(native_);
    // The reference list once, at its size: grown by doubling it would
    // hold up to three times that while it is copied.
    r.writer.reserve(store_->size());
    store_->forEach([&](Token& t) { r.writer.emplace_back(store_, &t); });
    r.diags = std::move(checker_.Diags);
    return r;
  }

 private:
  std::shared_ptr<tokenStore> store_;
  std::vector<lexed> native_;
  ozmsyntax::InvalidTokenChecker checker_;
  int prevEnd_ = 0;
};

}  // namespace

std::pair<FilePtr, ozm::Diagnostics> ParseConfig(std::string_view src, const std::string& filename, ozm::Pos start) {
  bodySketch sketch;
  writerTokenSink sink;
  {
    auto [nf, diags] = ozmsyntax::ParseConfig(src, filename, start, sink);
    if (diags.HasErrors()) return {nullptr, diags};
    auto* nb = dynamic_cast<const ozmsyntax::Body*>(nf->Body.get());
    if (!nb) base::Stop("native file without a native body");
    sketch = sketchBody(*nb);
  }
  // The writer's nodes and token runs come from one region, as the native
  // tree's do: far fewer allocations, and dropping the tree frees no node
  // one by one. Edits made later allocate as usual.
  ozmsyntax::detail::ArenaScope region(src.size());
  // The tokens of the same scan, as lexing the source would give them.
  lexResult lex = sink.result();
  if (lex.diags.HasErrors()) return {nullptr, lex.diags};
  const inputTokens in{std::span<const lexed>(lex.native.data(), lex.native.size()),
                       std::span<const TokenPtr>(lex.writer.data(), lex.writer.size())};
  auto [before, bodyNode, rootBody, after] = parseBody(sketch, in);
  auto f = MakeNode<File>();
  f->children.Append(MakeNode<Tokens>(before.tokens()));
  f->children.AppendNode(bodyNode);
  f->body = bodyNode;
  f->children.Append(MakeNode<Tokens>(after.tokens()));
  f->srcBytes = std::string(src);
  return {f, std::move(lex.diags)};
}

}  // namespace ozmwrite
