/*
 * Gives syntax tree nodes their names, positions, searches and rewriting. A container's position
 * is that of its first child, or the zero position when it has none. The item list searches build
 * new lists and leave the searched one as it was, while Walk changes the tree in place by storing
 * what its callback returns.
 */
#include "libs/ozm/v1/ast/ast.h"

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/text.h"

namespace ozm1::ast {

std::string KindName(Kind k) {
  // There is no default case, so a compiler that checks switches over enums can point out a kind
  // added without a name. "Node" is left for values outside the enum.
  switch (k) {
    case Kind::kFile: return "File";
    case Kind::kObjectList: return "ObjectList";
    case Kind::kObjectItem: return "ObjectItem";
    case Kind::kObjectKey: return "ObjectKey";
    case Kind::kLiteralType: return "LiteralType";
    case Kind::kListType: return "ListType";
    case Kind::kObjectType: return "ObjectType";
    case Kind::kComment: return "Comment";
    case Kind::kCommentGroup: return "CommentGroup";
  }
  return "Node";
}

std::string KindName(const NodePtr& n) { return n ? KindName(n->NodeKind()) : "<nil>"; }

token::Pos CommentGroup::Pos() const { return List.empty() ? token::Pos{} : List.front()->Start; }

token::Pos ObjectItem::Pos() const { return Keys.empty() ? token::Pos{} : Keys.front()->Pos(); }

token::Pos ObjectList::Pos() const { return Items.empty() ? token::Pos{} : Items.front()->Pos(); }

token::Pos File::Pos() const { return Node ? Node->Pos() : token::Pos{}; }

ObjectListPtr ObjectList::Filter(const std::vector<std::string>& keys) const {
  auto out = std::make_shared<ObjectList>();
  for (const auto& item : Items) {
    // Also keeps Keys[i] and the iterator arithmetic below within the item's keys.
    if (item->Keys.size() < keys.size()) continue;
    bool match = true;
    for (size_t i = 0; i < keys.size() && match; ++i) {
      auto [v, err] = item->Keys[i]->Token.Value();
      const std::string* text = err ? nullptr : std::get_if<std::string>(&v);
      match = text && (*text == keys[i] || base::EqualFold(*text, keys[i]));
    }
    if (!match) continue;
    // A shallow copy: the keys vector is its own, but the value and comments are shared with the
    // original item. Filtering [Service, web] {...} by "service" gives [web] {...} and leaves the
    // original with both keys.
    auto copy = std::make_shared<ObjectItem>(*item);
    copy->Keys.assign(item->Keys.begin() + static_cast<std::ptrdiff_t>(keys.size()), item->Keys.end());
    out->Add(std::move(copy));
  }
  return out;
}

ObjectListPtr ObjectList::Children() const {
  auto out = std::make_shared<ObjectList>();
  for (const auto& item : Items) {
    if (!item->Keys.empty()) out->Add(item);
  }
  return out;
}

ObjectListPtr ObjectList::Elem() const {
  auto out = std::make_shared<ObjectList>();
  for (const auto& item : Items) {
    if (item->Keys.empty()) out->Add(item);
  }
  return out;
}

namespace {

template <class T>
std::shared_ptr<T> MustBe(const NodePtr& n, Kind k) {
  // The kind test is what makes the unchecked static cast below valid. A null replacement is
  // refused too.
  if (!n || n->NodeKind() != k) {
    base::Stop("ast.Walk: replacement of the wrong kind: " + KindName(n) + ", want " + KindName(k));
  }
  return std::static_pointer_cast<T>(n);
}

}  // namespace

NodePtr Walk(const NodePtr& n, const WalkFunc& fn) {
  auto [rewritten, go_on] = fn(n);
  // A refusal to go on also skips the closing null call, so a callback that counts depth must not
  // count this node as opened.
  if (!go_on) return rewritten;
  if (n) {
    // The children walked are those of `n`, not of its replacement.
    switch (n->NodeKind()) {
      case Kind::kFile: {
        auto f = std::static_pointer_cast<File>(n);
        f->Node = Walk(f->Node, fn);
        break;
      }
      case Kind::kObjectList: {
        auto l = std::static_pointer_cast<ObjectList>(n);
        for (auto& item : l->Items) item = MustBe<ObjectItem>(Walk(item, fn), Kind::kObjectItem);
        break;
      }
      case Kind::kObjectItem: {
        auto item = std::static_pointer_cast<ObjectItem>(n);
        for (auto& k : item->Keys) k = MustBe<ObjectKey>(Walk(k, fn), Kind::kObjectKey);
        // A missing value is not walked, as the callback would take the null for the end of a
        // node's children.
        if (item->Val) item->Val = Walk(item->Val, fn);
        break;
      }
      case Kind::kListType: {
        auto l = std::static_pointer_cast<ListType>(n);
        for (auto& e : l->List) e = Walk(e, fn);
        break;
      }
      case Kind::kObjectType: {
        auto o = std::static_pointer_cast<ObjectType>(n);
        o->List = MustBe<ObjectList>(Walk(o->List, fn), Kind::kObjectList);
        break;
      }
      // Keys and literals have no children to visit but still get the closing call below.
      default:
        break;
    }
  }
  fn(nullptr);
  return rewritten;
}

std::string PosError::Message() const { return base::Sprintf("At %s: %s", Pos.String(), Err.Message()); }

base::Error NewPosError(const token::Pos& pos, base::Error err) {
  return base::Error(std::make_shared<PosError>(pos, std::move(err)));
}

base::Error NewPosError(const token::Pos& pos, std::string msg) {
  return NewPosError(pos, base::Error::New(std::move(msg)));
}

}  // namespace ozm1::ast
