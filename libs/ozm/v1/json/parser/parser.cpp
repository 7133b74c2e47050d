/*
 * Parses JSON text into the syntax tree that the native form also uses, so that both can be
 * decoded alike. Recursive methods build objects and lists from the scanner's tokens; objectType
 * and listType are entered with the opening bracket already read and, on success, return once the
 * closing one is consumed. They share tok_, the last token scanned, and depth_, the nesting count.
 * When parsing succeeds, a final pass rewrites nested objects into items with several keys.
 */
#include "libs/ozm/v1/json/parser/parser.h"

#include <algorithm>
#include <string>

#include "libs/base/core/format.h"
#include "libs/ozm/v1/json/scanner/scanner.h"

namespace ozm1::json::parser {

namespace {

using token::Type;

class Parser {
 public:
  explicit Parser(std::string_view src) : sc_(src) {}

  base::Result<ast::FilePtr> Run() {
    // The scanner reports through this callback, and a later report replaces an earlier one. It
    // captures this, so the parser must not be moved while sc_ is in use.
    sc_.Error = [this](const token::Pos& pos, const std::string& msg) {
      scan_err_ = base::Error::New(pos.String() + ": " + msg);
    };
    auto [list, err] = top();
    if (!err) {
      // Whatever follows the top-level object would be lost without a word.
      token::Token t = scan();
      if (t.Type != Type::kEOF) err = base::Error::New("unexpected token after the top-level object: " + t.String());
    }
    // The scanner's error goes first because it has a position and a cause, whereas objectKey,
    // given a kIllegal token, can say no more than illegal.
    if (scan_err_) return scan_err_;
    if (err) return err;
    auto f = std::make_shared<ast::File>();
    f->Node = list;
    flattenObjects(f);
    return f;
  }

 private:
  // Counts one level for as long as the enclosing call runs. The destructor lowers the count on
  // error returns too, and siblings do not add up: the inner lists of [[1], [2]] sit at the same
  // depth.
  struct Nest {
    explicit Nest(int& d) : depth(d) { ++depth; }
    ~Nest() { --depth; }
    int& depth;
  };
  base::Error tooDeep() const { return base::Errorf("nesting deeper than %d levels at %s", kMaxDepth, tok_.Pos.String()); }

  token::Token scan() {
    tok_ = sc_.Scan();
    return tok_;
  }

  base::Result<ast::ObjectListPtr> top() {
    token::Token t = scan();
    switch (t.Type) {
      case Type::kEOF:
        return base::Error::New("EOF token found");
      case Type::kLbrace: {
        auto [o, err] = objectType();
        if (err) return err;
        return o->List;
      }
      default:
        return base::Error::New("Expected object, got unknown token: " + t.String());
    }
  }

  // After "{": the items up to and including the closing brace.
  base::Result<std::shared_ptr<ast::ObjectType>> objectType() {
    // Counted before the test, so level kMaxDepth still passes and the next is refused. Without
    // the limit, deeply nested input could use up the call stack, since objects and lists recurse
    // into each other.
    Nest nest(depth_);
    if (depth_ > kMaxDepth) return tooDeep();
    auto o = std::make_shared<ast::ObjectType>();
    for (;;) {
      bool closed = false;
      auto [keys, err] = objectKey(closed);
      if (err) return err;
      if (closed) return o;  // "{}" or a trailing comma
      auto item = std::make_shared<ast::ObjectItem>();
      item->Keys = std::move(keys);
      // Here tok_ is still the colon that ended the keys; objectValue scans on and replaces it.
      item->Assign = tok_.Pos;
      auto [v, verr] = objectValue();
      if (verr) return verr;
      item->Val = v;
      o->List->Add(item);
      token::Token t = scan();
      if (t.Type == Type::kComma) continue;
      if (t.Type == Type::kRbrace) return o;
      return base::Error::New("object expected closing RBRACE got: " + t.String());
    }
  }

  // The keys up to the colon; `closed` when a closing brace comes first.
  base::Result<std::vector<ast::ObjectKeyPtr>> objectKey(bool& closed) {
    std::vector<ast::ObjectKeyPtr> keys;
    for (;;) {
      token::Token t = scan();
      switch (t.Type) {
        case Type::kString:
          keys.push_back(std::make_shared<ast::ObjectKey>(t.OZMToken()));
          break;
        case Type::kColon:
          if (keys.empty()) return base::Error::New("expected: STRING got: " + token::TypeString(t.Type));
          return keys;
        case Type::kRbrace:
          if (keys.empty()) {
            closed = true;
            return {{}, {}};
          }
          return base::Error::New("expected: STRING got: " + token::TypeString(t.Type));
        case Type::kIllegal:
          return base::Error::New("illegal");
        default:
          return base::Error::New("expected: STRING got: " + token::TypeString(t.Type));
      }
    }
  }

  base::Result<ast::NodePtr> objectValue() {
    token::Token t = scan();
    switch (t.Type) {
      case Type::kNumber:
      case Type::kFloat:
      case Type::kBool:
      case Type::kString:
      case Type::kNull:
        return {literalType(), {}};
      case Type::kLbrack: {
        auto [l, err] = listType();
        return {l, err};
      }
      case Type::kLbrace: {
        auto [o, err] = objectType();
        return {o, err};
      }
      default:
        return base::Error::New("Expected object value, got unknown token: " + t.String());
    }
  }

  // After "[": the elements up to and including the closing bracket.
  base::Result<std::shared_ptr<ast::ListType>> listType() {
    Nest nest(depth_);
    if (depth_ > kMaxDepth) return tooDeep();
    auto l = std::make_shared<ast::ListType>();
    for (;;) {
      token::Token t = scan();
      switch (t.Type) {
        case Type::kNumber:
        case Type::kFloat:
        case Type::kString:
        case Type::kBool:
          l->Add(literalType());
          break;
        case Type::kLbrace: {
          auto [o, err] = objectType();
          if (err) return err;
          l->Add(o);
          break;
        }
        case Type::kLbrack: {
          auto [inner, err] = listType();
          if (err) return err;
          l->Add(inner);
          break;
        }
        // Commas are skipped wherever they stand, so [1, 2,] reads as two elements.
        case Type::kComma:
          break;
        case Type::kRbrack:
          return l;
        default:
          return base::Error::New("unexpected token while parsing list: " + token::TypeString(t.Type));
      }
    }
  }

  // Builds the node from tok_, so it has to be called before the next scan().
  std::shared_ptr<ast::LiteralType> literalType() { return std::make_shared<ast::LiteralType>(tok_.OZMToken()); }

  static ast::ObjectItemPtr expansion(const ast::ObjectItem& item, std::vector<ast::ObjectKeyPtr> keys,
                                      ast::NodePtr val) {
    auto n = std::make_shared<ast::ObjectItem>();
    n->Keys = std::move(keys);
    n->Assign = item.Assign;
    n->LeadComment = item.LeadComment;
    n->LineComment = item.LineComment;
    n->Val = std::move(val);
    return n;
  }

  // Rewrites every object whose values are all objects into items with the
  // outer and inner keys, as the native form writes labelled blocks.
  static void flattenObjects(const ast::FilePtr& f) {
    ast::Walk(f, [](const ast::NodePtr& n) -> std::pair<ast::NodePtr, bool> {
      if (!n || n->NodeKind() != ast::Kind::kObjectList) return {n, true};
      auto list = std::static_pointer_cast<ast::ObjectList>(n);
      // Worked as a stack, last item first, so the reverse at the end restores source order: x, y
      // gives the result y, x and then x, y again. Expanded items go back on the stack, which lets
      // their own values be expanded in turn.
      std::vector<ast::ObjectItemPtr> frontier = list->Items;
      std::vector<ast::ObjectItemPtr> result;
      while (!frontier.empty()) {
        ast::ObjectItemPtr item = frontier.back();
        frontier.pop_back();
        // An item without a value gets kFile, which matches neither branch below, so it is kept
        // unchanged.
        ast::Kind vk = item->Val ? item->Val->NodeKind() : ast::Kind::kFile;
        if (vk == ast::Kind::kObjectType) {
          auto obj = std::static_pointer_cast<ast::ObjectType>(item->Val);
          // False from the start for an empty object: it has nothing to push, so expanding {"a":
          // {}} would lose the item a.
          bool all = !obj->List->Items.empty();
          for (const auto& sub : obj->List->Items) {
            if (!sub->Val || sub->Val->NodeKind() != ast::Kind::kObjectType) all = false;
          }
          if (!all) {
            result.push_back(item);
            continue;
          }
          for (const auto& sub : obj->List->Items) {
            // For {"a": {"b": {"c": 1}}} this gives the keys a, b with the value {"c": 1}. When
            // that item is popped, its value holds a number, so it goes to result as it is.
            std::vector<ast::ObjectKeyPtr> keys = item->Keys;
            keys.insert(keys.end(), sub->Keys.begin(), sub->Keys.end());
            frontier.push_back(expansion(*item, std::move(keys), sub->Val));
          }
        } else if (vk == ast::Kind::kListType) {
          auto l = std::static_pointer_cast<ast::ListType>(item->Val);
          bool all = !l->List.empty();
          for (const auto& e : l->List) {
            if (!e || e->NodeKind() != ast::Kind::kObjectType) all = false;
          }
          if (!all) {
            result.push_back(item);
            continue;
          }
          // {"a": [{"x": 1}, {"y": 2}]} becomes two items that both have the key a, like a block
          // written twice. A list with even one element that is not an object stays a list.
          for (const auto& e : l->List) frontier.push_back(expansion(*item, item->Keys, e));
        } else {
          result.push_back(item);
        }
      }
      std::reverse(result.begin(), result.end());
      list->Items = std::move(result);
      return {n, true};
    });
  }

  scanner::Scanner sc_;
  token::Token tok_;
  base::Error scan_err_;
  int depth_ = 0;
};

}  // namespace

base::Result<ast::FilePtr> Parse(std::string_view src) {
  Parser p(src);
  return p.Run();
}

}  // namespace ozm1::json::parser
