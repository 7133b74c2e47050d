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
struct Lexed {
  TokenType Type;
  int Start;
};

// The native and the writer tokens of one stretch of source, index by
// index. Cuts are views of the two full lists. A loose run stays a view of
// the writer records, which never grows (an edit adds nodes, never tokens
// to a run); an item that keeps a token list copies the references.
struct inputTokens {
  std::span<const Lexed> nativeList;
  std::span<Token> writerList;
  TokenRecords* owner = nullptr;

  size_t Len() const { return writerList.size(); }
  Tokens tokens() const {
    Tokens out;
    out.reserve(writerList.size());
    for (Token& t : writerList) out.push_back(owner->share(&t));
    return out;
  }
  TokenPtr token(size_t i) const { return owner->share(&writerList[i]); }
  inputTokens Slice(size_t start, size_t end) const {
    return {nativeList.subspan(start, end - start), writerList.subspan(start, end - start), owner};
  }
};

// A native range as the cuts read it: its start and end byte offsets.
struct ByteRange {
  int start = 0, end = 0;
  ByteRange() = default;
  ByteRange(const ozm::Range& r) : start(r.Start.Byte), end(r.End.Byte) {}  // NOLINT: ranges convert implicitly
};

struct Cut3 {
  inputTokens before, within, after;
};

std::pair<size_t, size_t> partitionTokens(std::span<const Lexed> toks, ByteRange rng) {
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

size_t partitionLeadCommentTokens(std::span<const Lexed> toks) {
  for (size_t i = toks.size(); i > 0; i--) {
    if (toks[i - 1].Type != TokenComment) return i;
  }
  return 0;
}

std::pair<size_t, size_t> partitionLineEndTokens(const inputTokens& toks) {
  for (size_t i = 0; i < toks.Len(); i++) {
    switch (toks.nativeList[i].Type) {
      case TokenComment: {
        const std::string& b = toks.writerList[i].Bytes;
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

Cut3 Partition(const inputTokens& in, ByteRange rng) {
  auto [s, e] = partitionTokens(in.nativeList, rng);
  return {in.Slice(0, s), in.Slice(s, e), in.Slice(e, in.Len())};
}

Cut3 PartitionIncludingComments(const inputTokens& in, ByteRange rng) {
  auto [s, e] = partitionTokens(in.nativeList, rng);
  s = partitionLeadCommentTokens(in.nativeList.subspan(0, s));
  e += partitionLineEndTokens(in.Slice(e, in.Len())).second;
  return {in.Slice(0, s), in.Slice(s, e), in.Slice(e, in.Len())};
}

struct BlockItemCut {
  inputTokens before, leadComments, within, lineComments, newline, after;
};

BlockItemCut PartitionBlockItem(const inputTokens& in, ByteRange rng) {
  auto [before, within, after] = Partition(in, rng);
  const size_t lead = partitionLeadCommentTokens(before.nativeList);
  auto [ac, an] = partitionLineEndTokens(after);
  return {before.Slice(0, lead),  before.Slice(lead, before.Len()), within,
          after.Slice(0, ac),     after.Slice(ac, an),              after.Slice(an, after.Len())};
}

struct TypeCut {
  inputTokens before, found, after;
  bool ok = false;
};

TypeCut PartitionTypeOk(const inputTokens& in, TokenType t) {
  for (size_t i = 0; i < in.Len(); i++) {
    if (in.writerList[i].Type == t) return {in.Slice(0, i), in.Slice(i, i + 1), in.Slice(i + 1, in.Len()), true};
  }
  return {};
}

TypeCut PartitionType(const inputTokens& in, TokenType t) {
  auto c = PartitionTypeOk(in, t);
  if (!c.ok) base::Stop("didn't find any token of type " + ozmsyntax::String(t));
  return c;
}

struct SingleCut {
  inputTokens before;
  TokenPtr token;
  inputTokens after;
};

SingleCut PartitionTypeSingle(const inputTokens& in, TokenType t) {
  auto c = PartitionType(in, t);
  if (c.found.Len() != 1) base::Stop("PartitionType found more than one token");
  return {c.before, c.found.token(0), c.after};
}

// Appends a node holding a new leaf item of the parse.
template <class T, class... A>
NodePtr AppendLeaf(nodes& to, A&&... args) {
  NodePtr n = NewLeafNode<T>(std::forward<A>(args)...);
  to.AppendNode(n);
  return n;
}

// A loose run of the part's tokens; none for an empty part.
NodePtr AppendLoose(nodes& to, const inputTokens& part) {
  if (part.Len() == 0) return nullptr;
  return AppendLeaf<TokenRun>(to, part.owner, part.writerList);
}

struct ParsedItem {
  inputTokens before;
  NodePtr n;
  inputTokens after;
};

struct ParsedBody {
  inputTokens before;
  NodePtr n;
  Body* body;
  inputTokens after;
};

// What the cuts read of the native tree: byte ranges, the references of
// each expression and the kind of each index key. It is taken from the
// native tree in one walk, and the native tree is dropped before the
// writer's tree is built, so that the two are never held at once.
struct StepSketch {
  ozm::StepKind kind;
  ByteRange range;
  dynval::TypeKind keyKind = dynval::TypeKind::Nil;  // of an index step
};

struct TraversalSketch {
  ByteRange range;
  std::vector<StepSketch> steps;
};

struct BlockSketch;

// An attribute, or a block when `block` is set.
struct ItemSketch {
  ByteRange range;  // an attribute's from its name to the end of its value; a block's to its closing brace
  ByteRange name, equals, expr;
  std::vector<TraversalSketch> references;
  std::unique_ptr<BlockSketch> block;
};

struct BodySketch {
  ByteRange range;
  std::vector<ItemSketch> items;  // in source order
};

struct BlockSketch {
  ByteRange type, open, close;
  std::vector<ByteRange> labels;
  BodySketch body;
};

std::vector<TraversalSketch> SketchReferences(const ozmsyntax::Expression& e) {
  std::vector<TraversalSketch> out;
  for (const auto& trav : e.Variables()) {
    TraversalSketch t{trav.SourceRange(), {}};
    t.steps.reserve(trav.size());
    for (const auto& step : trav) {
      StepSketch st{step->Kind(), step->SourceRange()};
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

BodySketch SketchBody(const ozmsyntax::Body& nb) {
  BodySketch b;
  b.range = nb.SrcRange;
  b.items.reserve(nb.Attributes.size() + nb.Blocks.size());
  for (const auto& [name, a] : nb.Attributes) {
    ItemSketch it;
    it.range = a->SrcRange;
    it.name = a->NameRange;
    it.equals = a->EqualsRange;
    it.expr = a->Expr->Range();
    it.references = SketchReferences(*a->Expr);
    b.items.push_back(std::move(it));
  }
  for (const auto& nbk : nb.Blocks) {
    ItemSketch it;
    it.range = nbk->Range();
    it.block = std::make_unique<BlockSketch>();
    BlockSketch& bs = *it.block;
    bs.type = nbk->TypeRange;
    bs.labels.assign(nbk->LabelRanges.begin(), nbk->LabelRanges.end());
    bs.open = nbk->OpenBraceRange;
    bs.close = nbk->CloseBraceRange;
    bs.body = SketchBody(*nbk->Body);
    b.items.push_back(std::move(it));
  }
  // Source order: no two items start at the same byte.
  std::sort(b.items.begin(), b.items.end(),
            [](const ItemSketch& x, const ItemSketch& y) { return x.range.start < y.range.start; });
  return b;
}

ParsedBody parseBody(const BodySketch& nb, const inputTokens& in);

NodePtr parseTraversalStep(const StepSketch& step, const inputTokens& in) {
  if (step.kind == ozm::StepKind::Root || step.kind == ozm::StepKind::Attr) {
    auto tn = MakeNode<TraverseName>();
    auto [before, tok, after] = PartitionTypeSingle(in, ozmsyntax::TokenIdent);
    AppendLoose(tn->children, before);
    tn->name = AppendLeaf<identifier>(tn->children, tok);
    AppendLoose(tn->children, after);
    return NewNode(tn);
  }
  auto ti = MakeNode<TraverseIndex>();
  nodes& ch = ti->children;
  if (auto dot = PartitionTypeOk(in, ozmsyntax::TokenDot); dot.ok) {
    AppendLoose(ch, dot.before);
    AppendLoose(ch, dot.found);
    auto [before, tok, after] = PartitionTypeSingle(dot.after, ozmsyntax::TokenNumberLit);
    AppendLoose(ch, before);
    ti->key = AppendLeaf<number>(ch, tok);
    AppendLoose(ch, after);
    return NewNode(ti);
  }
  auto open = PartitionType(in, ozmsyntax::TokenOBrack);
  AppendLoose(ch, open.before);
  AppendLoose(ch, open.found);
  auto close = PartitionType(open.after, ozmsyntax::TokenCBrack);
  const auto kind = step.keyKind;
  TypeCut num;
  if (kind == dynval::TypeKind::Number) num = PartitionTypeOk(close.before, ozmsyntax::TokenNumberLit);
  // The key's tokens tell a quoted key as well as its value does; the
  // native tree does not always carry the value of a quoted key.
  const bool isQuoted = close.before.Len() > 0 && close.before.writerList[0].Type == ozmsyntax::TokenOQuote;
  if ((kind == dynval::TypeKind::String || isQuoted) && close.before.Len() > 0) {
    ti->key = AppendLeaf<quoted>(ch, close.before.tokens());
  } else if (num.ok) {
    AppendLoose(ch, num.before);
    ti->key = AppendLeaf<number>(ch, num.found.token(0));
    AppendLoose(ch, num.after);
  } else {
    AppendLoose(ch, close.before);
  }
  AppendLoose(ch, close.found);
  AppendLoose(ch, close.after);
  return NewNode(ti);
}

ParsedItem parseTraversal(const TraversalSketch& trav, const inputTokens& in) {
  auto [before, within, after] = Partition(in, trav.range);
  auto tr = MakeNode<Traversal>();
  inputTokens rest = within;
  for (const auto& step : trav.steps) {
    auto [sb, sw, sa] = Partition(rest, step.range);
    AppendLoose(tr->children, sb);
    NodePtr n = parseTraversalStep(step, sw);
    tr->children.AppendNode(n);
    tr->steps.Add(n.get());
    rest = sa;
  }
  // Whatever the steps did not claim stays in the tree, so no token is lost.
  AppendLoose(tr->children, rest);
  return {before, NewNode(tr), after};
}

NodePtr parseExpression(const std::vector<TraversalSketch>& references, const inputTokens& in) {
  auto e = MakeNode<Expression>();
  inputTokens rest = in;
  for (const auto& trav : references) {
    auto [before, n, after] = parseTraversal(trav, rest);
    AppendLoose(e->children, before);
    e->children.AppendNode(n);
    e->absTraversals.Add(n.get());
    rest = after;
  }
  AppendLoose(e->children, rest);
  return NewNode(e);
}

NodePtr parseAttribute(const ItemSketch& na, const inputTokens& in, const inputTokens& lead, const inputTokens& line,
                       const inputTokens& newline) {
  auto a = MakeNode<Attribute>();
  nodes& ch = a->children;
  a->leadComments = AppendLeaf<comments>(ch, lead.tokens());
  auto name = Partition(in, na.name);
  AppendLoose(ch, name.before);
  if (name.within.Len() != 1) base::Stop("attribute name is not exactly one token");
  a->name = AppendLeaf<identifier>(ch, name.within.token(0));
  auto eq = Partition(name.after, na.equals);
  AppendLoose(ch, eq.before);
  AppendLoose(ch, eq.within);
  auto ex = Partition(eq.after, na.expr);
  AppendLoose(ch, ex.before);
  a->expr = parseExpression(na.references, ex.within);
  ch.AppendNode(a->expr);
  a->lineComments = AppendLeaf<comments>(ch, line.tokens());
  AppendLoose(ch, newline);
  AppendLoose(ch, ex.after);
  return NewNode(a);
}

NodePtr parseBlock(const BlockSketch& nb, const inputTokens& in, const inputTokens& lead, const inputTokens& line,
                   const inputTokens& newline) {
  auto b = MakeNode<Block>();
  nodes& ch = b->children;
  b->leadComments = AppendLeaf<comments>(ch, lead.tokens());
  auto type = Partition(in, nb.type);
  AppendLoose(ch, type.before);
  if (type.within.Len() != 1) base::Stop("block type name is not exactly one token");
  b->typeName = AppendLeaf<identifier>(ch, type.within.token(0));

  auto labels = MakeNode<blockLabels>();
  inputTokens rest = type.after;
  for (size_t i = 0; i < nb.labels.size(); i++) {
    auto [before, within, after] = Partition(rest, nb.labels[i]);
    if (i == 0) {
      AppendLoose(ch, before);
    } else {
      AppendLoose(labels->children, before);
    }
    NodePtr ln;
    if (within.Len() == 1 && within.writerList[0].Type == ozmsyntax::TokenIdent) {
      ln = AppendLeaf<identifier>(labels->children, within.token(0));
    } else {
      ln = AppendLeaf<quoted>(labels->children, within.tokens());
    }
    labels->items.Add(ln.get());
    rest = after;
  }
  b->labels = ch.Append(labels);

  auto open = Partition(rest, nb.open);
  AppendLoose(ch, open.before);
  b->open = AppendLoose(ch, open.within);
  auto close = Partition(open.after, nb.close);
  auto [bb, bodyNode, innerBody, ba] = parseBody(nb.body, close.before);
  innerBody->opensMidLine = true;
  AppendLoose(ch, bb);
  ch.AppendNode(bodyNode);
  b->body = bodyNode;
  AppendLoose(ch, ba);
  b->close = AppendLoose(ch, close.within);
  AppendLoose(ch, close.after);
  AppendLoose(ch, line);
  AppendLoose(ch, newline);
  return NewNode(b);
}

ParsedItem parseBodyItem(const ItemSketch& item, const inputTokens& in) {
  auto c = PartitionBlockItem(in, item.range);
  NodePtr n = item.block ? parseBlock(*item.block, c.within, c.leadComments, c.lineComments, c.newline)
                           : parseAttribute(item, c.within, c.leadComments, c.lineComments, c.newline);
  return {c.before, n, c.after};
}

ParsedBody parseBody(const BodySketch& nb, const inputTokens& in) {
  auto [before, within, after] = PartitionIncludingComments(in, nb.range);
  auto body = MakeNode<Body>();
  inputTokens rest = within;
  for (const auto& item : nb.items) {
    auto [ib, n, ia] = parseBodyItem(item, rest);
    AppendLoose(body->children, ib);
    body->appendItemNode(n);
    rest = ia;
  }
  AppendLoose(body->children, rest);
  Body* raw = body.get();
  return {before, NewNode(std::move(body)), raw, after};
}

struct LexResult {
  std::vector<Lexed> native;
  std::shared_ptr<TokenRecords> writer;
  ozm::Diagnostics diags;
};

// Takes every token of the native parse as it is scanned (comments and
// line ends included), so the source is scanned once: of each native token
// it keeps only what the cuts read, and makes its writer record at once.
// The full native token list of a large file would outweigh the tree.
class WriterTokenSink final : public ozmsyntax::TokenSink {
 public:
  explicit WriterTokenSink(size_t srcBytes) : src_bytes_(srcBytes) {}

  // Room for a token every other byte of the source, which few sources
  // reach. Room not yet used takes address space but no memory, so the
  // records are never moved (which would hold them twice) unless a source
  // is that dense.
  void Begin() override {
    const size_t room = src_bytes_ / 2 + 16;
    records_ = std::vector<Token>();
    records_.reserve(room);
    native_ = std::vector<Lexed>();
    native_.reserve(room);
    checker_ = ozmsyntax::InvalidTokenChecker{};
    prev_end_ = 0;
  }

  void Add(const ozmsyntax::Token& nt) override {
    checker_.Check(nt);
    records_.emplace_back(nt.Type, std::string(nt.Bytes.data(), nt.Bytes.size()), nt.Range.Start.Byte - prev_end_);
    prev_end_ = nt.Range.End.Byte;
    native_.push_back({nt.Type, nt.Range.Start.Byte});
  }

  LexResult result() {
    LexResult r;
    r.native = std::move(native_);
    r.writer = std::make_shared<TokenRecords>(std::move(records_));
    r.diags = std::move(checker_.Diags);
    return r;
  }

 private:
  size_t src_bytes_;
  std::vector<Token> records_;
  std::vector<Lexed> native_;
  ozmsyntax::InvalidTokenChecker checker_;
  int prev_end_ = 0;
};

}  // namespace

std::pair<FilePtr, ozm::Diagnostics> ParseConfig(std::string_view src, const std::string& filename, ozm::Pos start) {
  BodySketch sketch;
  WriterTokenSink sink(src.size());
  {
    auto [nf, diags] = ozmsyntax::ParseConfig(src, filename, start, sink);
    if (diags.HasErrors()) return {nullptr, diags};
    auto* nb = dynamic_cast<const ozmsyntax::Body*>(nf->Body.get());
    if (!nb) base::Stop("native file without a native body");
    sketch = SketchBody(*nb);
  }
  // The writer's nodes and token runs come from one region, as the native
  // tree's do: far fewer allocations, and dropping the tree frees no node
  // one by one. Edits made later allocate as usual.
  ozmsyntax::detail::ArenaScope region(src.size());
  // The tokens of the same scan, as lexing the source would give them.
  LexResult lex = sink.result();
  if (lex.diags.HasErrors()) return {nullptr, lex.diags};
  // The loose runs view the records: the region keeps them for its nodes.
  ozmsyntax::detail::CurrentArena()->Keep(lex.writer);
  const inputTokens in{std::span<const Lexed>(lex.native.data(), lex.native.size()), lex.writer->all(),
                       lex.writer.get()};
  auto [before, bodyNode, rootBody, after] = parseBody(sketch, in);
  auto f = MakeNode<File>();
  AppendLeaf<TokenRun>(f->children, in.owner, before.writerList);
  f->children.AppendNode(bodyNode);
  f->body = bodyNode;
  AppendLeaf<TokenRun>(f->children, in.owner, after.writerList);
  f->srcBytes = std::string(src);
  return {f, std::move(lex.diags)};
}

}  // namespace ozmwrite
