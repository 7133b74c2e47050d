/*
 * Parses the legacy syntax's native form by recursive descent. Parse evens out line ends and runs
 * one Parser, whose Run reads the top-level items; objectList, objectItem and object then call one
 * another down through nested objects and lists. They share the current token tok_ with one step
 * of push-back, so each method relies on where the one before left it. scan also gathers comments
 * and parks those next to a token until an item or a list literal claims them.
 */
#include "libs/ozm/v1/parser/parser.h"

#include <optional>
#include <string>

#include "libs/base/core/format.h"
#include "libs/ozm/v1/scanner/scanner.h"

namespace ozm1::parser {

namespace {

using ast::NewPosError;
using token::Type;

// Marks the end of the items; never leaves Parse.
const base::Error kErrEOF = base::Error::New("EOF token found");

class Parser {
 public:
  explicit Parser(std::string_view src) : sc_(src) {}

  // The scanner reports errors through the handler, which keeps the latest one. It is checked
  // before the parse error, since that may be a mere after-effect of a bad token. The handler
  // captures this, so the Parser must not be moved while it is in use.
  base::Result<ast::FilePtr> Run() {
    sc_.Error = [this](const token::Pos& pos, const std::string& msg) {
      scan_err_ = NewPosError(pos, msg);
    };
    auto [list, err] = objectList(false);
    if (scan_err_) return scan_err_;
    if (err) return err;
    auto f = std::make_shared<ast::File>();
    f->Node = list;
    f->Comments = std::move(comments_);
    return f;
  }

 private:
  // Guards the recursion of objects and lists.
  struct Nest {
    // Holds a reference, so depth_ drops again on every return path, errors included.
    explicit Nest(int& d) : depth(d) { ++depth; }
    ~Nest() { --depth; }
    int& depth;
  };
  base::Error tooDeep(const token::Pos& pos) {
    return NewPosError(pos, base::Sprintf("nesting deeper than %d levels", kMaxDepth));
  }

  // Returns a pushed-back token again without touching the scanner; otherwise moves tok_ to the
  // next token that is not a comment.
  token::Token scan() {
    if (pushed_back_) {
      pushed_back_ = false;
      return tok_;
    }
    token::Token prev = tok_;
    tok_ = sc_.Scan();
    if (tok_.Type == Type::kComment) {
      ast::CommentGroupPtr group;
      int64_t end_line = 0;
      // A comment on the line of the token before: a line comment, unless
      // the next token follows on that same line.
      if (tok_.Pos.Line == prev.Pos.Line) {
        std::tie(group, end_line) = consumeCommentGroup(0);
        if (tok_.Pos.Line != end_line) pending_line_ = group;
      }
      end_line = -1;
      while (tok_.Type == Type::kComment) std::tie(group, end_line) = consumeCommentGroup(1);
      if (end_line + 1 == tok_.Pos.Line && tok_.Type != Type::kRbrace && tok_.Type != Type::kRbrack) {
        pending_lead_ = group;
      }
    }
    return tok_;
  }

  // Holds one token only; a second call before the next scan changes nothing.
  void unscan() { pushed_back_ = true; }

  std::pair<std::shared_ptr<ast::Comment>, int64_t> consumeComment() {
    int64_t end_line = tok_.Pos.Line;
    if (tok_.Text.size() > 1 && tok_.Text[1] == '*') {
      for (char c : tok_.Text) {
        if (c == '\n') end_line++;
      }
    }
    auto c = std::make_shared<ast::Comment>();
    c->Start = tok_.Pos;
    c->Text = tok_.Text;
    tok_ = sc_.Scan();
    return {c, end_line};
  }

  // n is the line distance allowed between comments: 0 takes those on the same line, 1 also those
  // on the next. Each group is kept in comments_, whether or not a node claims it later.
  std::pair<ast::CommentGroupPtr, int64_t> consumeCommentGroup(int n) {
    auto group = std::make_shared<ast::CommentGroup>();
    int64_t end_line = tok_.Pos.Line;
    while (tok_.Type == Type::kComment && tok_.Pos.Line <= end_line + n) {
      auto [c, end] = consumeComment();
      group->List.push_back(c);
      end_line = end;
    }
    comments_.push_back(group);
    return {group, end_line};
  }

  // Inside an object the closing brace is only peeked at and left for objectType. At the top level
  // it goes on to objectKey, which refuses it.
  base::Result<ast::ObjectListPtr> objectList(bool in_object) {
    auto node = std::make_shared<ast::ObjectList>();
    for (;;) {
      if (in_object) {
        token::Token t = scan();
        unscan();
        if (t.Type == Type::kRbrace) break;
      }
      auto [item, err] = objectItem();
      if (err == kErrEOF) break;
      if (err) return {node, err};
      node->Add(item);
      // The comma between items is optional; any other token is put back for the next item.
      if (scan().Type != Type::kComma) unscan();
    }
    return node;
  }

  base::Result<ast::ObjectItemPtr> objectItem() {
    auto [keys, err] = objectKey();
    // Input that ends after some keys must not pass for the normal end of the items, or objectList
    // would drop those keys silently. With the marker cleared, "foo bar" at the end of input
    // reaches the default case below and is reported.
    if (!keys.empty() && err == kErrEOF) err = {};
    if (!keys.empty() && err && tok_.Type == Type::kRbrace) {
      // Let the enclosing object report the missing value instead of taking
      // this brace for its end.
      err = {};
      tok_.Type = Type::kEOF;
    }
    if (err) return err;

    auto o = std::make_shared<ast::ObjectItem>();
    o->Keys = std::move(keys);
    // Set while the keys were read, and taken before the value is parsed so that a nested item or
    // list literal cannot claim it.
    if (pending_lead_) {
      o->LeadComment = std::move(pending_lead_);
      pending_lead_.reset();
    }
    switch (tok_.Type) {
      case Type::kAssign: {
        o->Assign = tok_.Pos;
        auto [v, verr] = object();
        if (verr) return verr;
        o->Val = v;
        break;
      }
      case Type::kLbrace: {
        auto [v, verr] = objectType();
        if (verr) return verr;
        o->Val = v;
        break;
      }
      default: {
        std::string names;
        for (size_t i = 0; i < o->Keys.size(); ++i) {
          if (i) names += ' ';
          names += o->Keys[i]->Token.Text;
        }
        return NewPosError(tok_.Pos,
                           base::Sprintf("key '%s' expected start of object ('{') or assignment ('=')", names));
      }
    }
    if (pending_line_) {
      o->LineComment = std::move(pending_line_);
      pending_line_.reset();
    }
    // A comment after the value is met only on the way to the next token, so one token is read
    // ahead and then put back. The comment is attached here only if the value starts on the line
    // of the first key.
    scan();
    if (o->Val->Pos().Line == o->Keys.front()->Pos().Line && pending_line_) {
      o->LineComment = std::move(pending_line_);
      pending_line_.reset();
    }
    unscan();
    return o;
  }

  // On success tok_ is left on the "=" or "{" that ended the keys, and objectItem switches on it.
  // Several keys need a block: a "b" { } is accepted, a b = 1 is refused.
  base::Result<std::vector<ast::ObjectKeyPtr>> objectKey() {
    std::vector<ast::ObjectKeyPtr> keys;
    for (;;) {
      token::Token t = scan();
      switch (t.Type) {
        case Type::kEOF:
          return {std::move(keys), kErrEOF};
        case Type::kAssign:
          if (keys.size() > 1) {
            return NewPosError(t.Pos, "nested object expected: LBRACE got: " + token::TypeString(t.Type));
          }
          if (keys.empty()) return NewPosError(t.Pos, "no object keys found!");
          return keys;
        case Type::kLbrace:
          if (keys.empty()) {
            return NewPosError(t.Pos, "expected: IDENT | STRING got: " + token::TypeString(t.Type));
          }
          return keys;
        case Type::kIdent:
        case Type::kString:
          keys.push_back(std::make_shared<ast::ObjectKey>(t));
          break;
        case Type::kIllegal:
          return {std::move(keys), NewPosError(t.Pos, "illegal character")};
        // The keys go back along with the error so that objectItem can tell a missing value, as in
        // { a }, from a bad start.
        default:
          return {std::move(keys),
                  NewPosError(t.Pos, "expected: IDENT | STRING | ASSIGN | LBRACE got: " + token::TypeString(t.Type))};
      }
    }
  }

  base::Result<ast::NodePtr> object() {
    token::Token t = scan();
    switch (t.Type) {
      case Type::kNumber:
      case Type::kFloat:
      case Type::kBool:
      case Type::kString:
      case Type::kHeredoc:
        return {literalType(), {}};
      case Type::kLbrace: {
        auto [o, err] = objectType();
        return {o, err};
      }
      case Type::kLbrack: {
        auto [l, err] = listType();
        return {l, err};
      }
      case Type::kEOF:
        return kErrEOF;
      default:
        return NewPosError(t.Pos, "Unknown token: " + t.String());
    }
  }

  // Expects tok_ on the opening brace. Objects and lists share one depth counter, and a depth of
  // exactly kMaxDepth still passes; the check keeps deep input from exhausting the stack.
  base::Result<std::shared_ptr<ast::ObjectType>> objectType() {
    Nest nest(depth_);
    if (depth_ > kMaxDepth) return tooDeep(tok_.Pos);
    auto o = std::make_shared<ast::ObjectType>();
    o->Lbrace = tok_.Pos;
    auto [l, err] = objectList(true);
    if (err && tok_.Type != Type::kRbrace) return err;
    token::Token t = scan();
    if (t.Type != Type::kRbrace) {
      return NewPosError(t.Pos, "object expected closing RBRACE got: " + token::TypeString(t.Type));
    }
    o->List = l;
    o->Rbrace = t.Pos;
    return o;
  }

  base::Result<std::shared_ptr<ast::ListType>> listType() {
    Nest nest(depth_);
    if (depth_ > kMaxDepth) return tooDeep(tok_.Pos);
    auto l = std::make_shared<ast::ListType>();
    l->Lbrack = tok_.Pos;
    // Raised after a literal or an object, so [1 2] is refused; a comma clears it, which also lets
    // a trailing comma pass, as in [1, 2,].
    bool need_comma = false;
    for (;;) {
      token::Token t = scan();
      if (need_comma && t.Type != Type::kComma && t.Type != Type::kRbrack) {
        return NewPosError(t.Pos, "error parsing list, expected comma or list end, got: " + token::TypeString(t.Type));
      }
      switch (t.Type) {
        case Type::kNumber:
        case Type::kFloat:
        case Type::kBool:
        case Type::kString:
        case Type::kHeredoc: {
          auto lit = literalType();
          if (pending_lead_) {
            lit->LeadComment = std::move(pending_lead_);
            pending_lead_.reset();
          }
          l->Add(lit);
          need_comma = true;
          break;
        }
        case Type::kComma: {
          // Reading past the comma lets scan find a comment that closes the same line; it goes to
          // the literal before the comma. The token read is then put back as the next element.
          scan();
          if (pending_line_ && !l->List.empty() && l->List.back()->NodeKind() == ast::Kind::kLiteralType) {
            std::static_pointer_cast<ast::LiteralType>(l->List.back())->LineComment = std::move(pending_line_);
            pending_line_.reset();
          }
          unscan();
          need_comma = false;
          break;
        }
        case Type::kLbrace: {
          auto [o, err] = objectType();
          if (err) {
            return NewPosError(t.Pos, "error while trying to parse object within list: " + err.Message());
          }
          l->Add(o);
          need_comma = true;
          break;
        }
        case Type::kLbrack: {
          auto [inner, err] = listType();
          if (err) {
            return NewPosError(t.Pos, "error while trying to parse list within list: " + err.Message());
          }
          l->Add(inner);
          break;
        }
        case Type::kRbrack:
          l->Rbrack = t.Pos;
          return l;
        default:
          return NewPosError(t.Pos, "unexpected token while parsing list: " + token::TypeString(t.Type));
      }
    }
  }

  // Builds from tok_, so it has to run before the next scan.
  std::shared_ptr<ast::LiteralType> literalType() { return std::make_shared<ast::LiteralType>(tok_); }

  scanner::Scanner sc_;
  token::Token tok_;
  bool pushed_back_ = false;
  std::vector<ast::CommentGroupPtr> comments_;
  // Set by scan and moved out when a node takes them, so that a comment is not attached twice.
  ast::CommentGroupPtr pending_lead_, pending_line_;
  base::Error scan_err_;
  int depth_ = 0;
};

}  // namespace

base::Result<ast::FilePtr> Parse(std::string_view src) {
  // Turns each CRLF into a single LF and keeps a CR that stands alone. The copy is declared before
  // the parser and therefore outlives it.
  std::string text;
  text.reserve(src.size());
  for (size_t i = 0; i < src.size(); ++i) {
    if (src[i] == '\r' && i + 1 < src.size() && src[i + 1] == '\n') continue;
    text.push_back(src[i]);
  }
  Parser p(text);
  return p.Run();
}

}  // namespace ozm1::parser
