/*
 * Fills a C++ value, described at run time by its TypeInfo, from a syntax tree. Parse picks the
 * native or the JSON parser; DecodeObject takes the root list out of a file and starts a Decoder.
 * Its decode sends each node to the handler for the target's kind, and the handlers of maps,
 * lists, records and pointers call decode again for what they hold. The kinds_ stack is their
 * shared state: it limits the depth and tells decodeInterface what encloses a dynamic value. The
 * first error ends the work, and what was stored before it stays in the target.
 */
#include "libs/ozm/v1/decoder.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <deque>
#include <set>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/text.h"
#include "libs/base/core/unicode.h"
#include "libs/base/core/utf8.h"
#include "libs/ozm/v1/json/parser/parser.h"
#include "libs/ozm/v1/parser/parser.h"

namespace ozm1 {

namespace {

using ast::Kind;
using ast::NewPosError;
using ast::NodePtr;
using base::Ref;

// Nested values (maps, lists, records, pointers) decoded at most.
constexpr int kMaxDecodeDepth = 600;

// Value and NodeValue both come as kOther and are told apart by their C++ type. decode tests for
// them before dispatch, which refuses kOther.
bool IsValue(const base::TypeInfo& t) {
  return t.kind() == base::Kind::kOther && t.cpp_type() == typeid(Value);
}
bool IsNodeValue(const base::TypeInfo& t) {
  return t.kind() == base::Kind::kOther && t.cpp_type() == typeid(NodeValue);
}

// The kind word messages print for a target type: "bool", "int32",
// "string", "slice", "map", "ptr", "struct", "interface" (dynamic
// values), else the type's name.
std::string KindText(const base::TypeInfo& t) {
  switch (t.kind()) {
    case base::Kind::kBool: return "bool";
    case base::Kind::kInt: return "int" + std::to_string(t.bits());
    case base::Kind::kUint: return "uint" + std::to_string(t.bits());
    case base::Kind::kFloat: return "float" + std::to_string(t.bits());
    case base::Kind::kString: return "string";
    case base::Kind::kList: return "slice";
    case base::Kind::kMap: return "map";
    case base::Kind::kOptional: return "ptr";
    case base::Kind::kRecord: return "struct";
    default:
      if (IsValue(t) || IsNodeValue(t)) return "interface";
      return t.Name();
  }
}

// Null for a missing node or another kind, so callers test the pointer before the token. The
// result is borrowed from `n` and lives only as long as that node.
const ast::LiteralType* AsLiteral(const NodePtr& n) {
  return n && n->NodeKind() == Kind::kLiteralType ? static_cast<const ast::LiteralType*>(n.get()) : nullptr;
}

token::Pos PosOf(const NodePtr& n) { return n ? n->Pos() : token::Pos{}; }

// A value of `t`, wrapped as the message of a failed read of the text.
base::Error ValueError(const std::string& path, const NodePtr& n, const base::Error& err) {
  return NewPosError(PosOf(n), base::Errorf("%s: %s", path, err.Message()));
}

// A list holding `items`, for rules that want an item list.
ast::ObjectListPtr ListOf(std::vector<ast::ObjectItemPtr> items) {
  auto l = std::make_shared<ast::ObjectList>();
  l->Items = std::move(items);
  return l;
}

class Decoder {
 public:
  base::Error decode(const std::string& path, const NodePtr& node, Ref target) {
    const base::TypeInfo& t = *target.type;
    if (IsValue(t)) {
      auto& dyn = *static_cast<Value*>(target.ptr);
      // A dynamic value that already holds something keeps its type, and the node is decoded into
      // that type. After a = 1, a second a = "2" in the same map goes through decodeInt and leaves
      // the integer 2.
      if (dyn.empty()) return decodeInterface(path, node, dyn);
      return decode(path, node, held(dyn));
    }
    if (IsNodeValue(t)) {
      // The node is kept as it is, undecoded and shared with the tree. This comes before the depth
      // check, so it takes up no level.
      static_cast<NodeValue*>(target.ptr)->node = node;
      return {};
    }
    // Each level of a value takes several frames of this recursion, more
    // than the parsers' own; bound it so that deep input cannot exhaust the
    // stack.
    if (kinds_.size() >= static_cast<size_t>(kMaxDecodeDepth)) {
      return NewPosError(PosOf(node), base::Sprintf("%s: nesting deeper than %d levels", path, kMaxDecodeDepth));
    }
    // While dispatch runs, the top of the stack is the kind of the value being filled. Errors are
    // returned, not thrown, so the pop below is reached for a failed value too. A dynamic value
    // adds no level of its own, only the value it holds does.
    kinds_.push_back(t.kind());
    base::Error err = dispatch(path, node, target);
    kinds_.pop_back();
    return err;
  }

 private:
  // The held value of a dynamic value as a typed target.
  static Ref held(Value& dyn) {
    // The returned Ref points into `dyn`, so `dyn` must not be given another value while that Ref
    // is in use. Callers make sure that it is not empty.
    return std::visit(
        [](auto& x) -> Ref {
          using X = std::decay_t<decltype(x)>;
          if constexpr (std::is_same_v<X, std::monostate>) {
            base::Stop("ozm1: empty dynamic value");
          } else {
            return Ref::To(x);
          }
        },
        dyn.v);
  }

  // The handlers are kept out of line so that one level of nesting costs only the frames it passes
  // through, not the locals of all handlers merged into one frame.
  [[gnu::noinline]] base::Error dispatch(const std::string& path, const NodePtr& node, Ref target) {
    const base::TypeInfo& t = *target.type;
    switch (t.kind()) {
      case base::Kind::kBool: return decodeBool(path, node, target);
      case base::Kind::kInt:
        // Other widths, like unsigned integers, end in the "unknown kind" error below.
        if (t.bits() == 32 || t.bits() == 64) return decodeInt(path, node, target);
        break;
      case base::Kind::kFloat: return decodeFloat(path, node, target);
      case base::Kind::kString: return decodeString(path, node, target);
      case base::Kind::kMap: return decodeMap(path, node, target);
      case base::Kind::kOptional: return decodePtr(path, node, target);
      case base::Kind::kList: return decodeSlice(path, node, target);
      case base::Kind::kRecord: return decodeStruct(path, node, target);
      default: break;
    }
    return NewPosError(PosOf(node), base::Sprintf("%s: unknown kind to decode into: %s", path, KindText(t)));
  }

  [[gnu::noinline]] base::Error decodeBool(const std::string& path, const NodePtr& node, Ref target) {
    const auto* lit = AsLiteral(node);
    if (lit && lit->Token.Type == token::Type::kBool) {
      auto [v, err] = base::ParseBool(lit->Token.Text);
      if (err) return err;
      target.type->SetBool(target.ptr, v);
      return {};
    }
    return NewPosError(PosOf(node), base::Sprintf("%s: unknown type %s", path, ast::KindName(node)));
  }

  [[gnu::noinline]] base::Error decodeInt(const std::string& path, const NodePtr& node, Ref target) {
    const auto* lit = AsLiteral(node);
    std::string text;
    if (lit && lit->Token.Type == token::Type::kNumber) {
      text = lit->Token.Text;
    } else if (lit && lit->Token.Type == token::Type::kString) {
      // A quoted number is accepted as well: "8080" and 8080 give the same integer.
      auto [v, err] = lit->Token.Value();
      if (err) return ValueError(path, node, err);
      text = std::get<std::string>(v);
    } else {
      return NewPosError(PosOf(node), base::Sprintf("%s: unknown type %s", path, ast::KindName(node)));
    }
    auto [v, err] = base::ParseInt(text, 0, 32);
    if (err) return err;
    target.type->SetInt(target.ptr, v);
    return {};
  }

  [[gnu::noinline]] base::Error decodeFloat(const std::string& path, const NodePtr& node, Ref target) {
    const auto* lit = AsLiteral(node);
    if (!lit || (lit->Token.Type != token::Type::kFloat && lit->Token.Type != token::Type::kNumber)) {
      return NewPosError(PosOf(node), base::Sprintf("%s: unknown type %s", path, ast::KindName(node)));
    }
    auto [v, err] = base::ParseFloat(lit->Token.Text);
    if (err) return err;
    // C++ leaves the conversion of a double beyond the float range undefined, so such a value is
    // replaced by an infinity before it is stored. Infinities and NaN pass unchanged.
    if (target.type->bits() == 32 && std::isfinite(v) && std::fabs(v) > FLT_MAX) {
      v = v > 0 ? HUGE_VAL : -HUGE_VAL;  // as a 32-bit conversion rounds it
    }
    target.type->SetFloat(target.ptr, v);
    return {};
  }

  [[gnu::noinline]] base::Error decodeString(const std::string& path, const NodePtr& node, Ref target) {
    const auto* lit = AsLiteral(node);
    if (lit && lit->Token.Type == token::Type::kNumber) {
      // The number's text is stored without being parsed, so 0x1F stays "0x1F". Float and bool
      // tokens are not accepted for a string.
      target.type->SetString(target.ptr, lit->Token.Text);
      return {};
    }
    if (lit && (lit->Token.Type == token::Type::kString || lit->Token.Type == token::Type::kHeredoc)) {
      auto [v, err] = lit->Token.Value();
      if (err) return ValueError(path, node, err);
      target.type->SetString(target.ptr, std::get<std::string>(std::move(v)));
      return {};
    }
    return NewPosError(PosOf(node), base::Sprintf("%s: unknown type for string %s", path, ast::KindName(node)));
  }

  // Every key left on an item opens one more level below this one. Refusing
  // a chain that cannot fit under the depth limit here, before it is copied
  // at each level it opens, keeps a long chain of keys linear.
  base::Error checkKeyDepth(const std::string& path, const ast::ObjectItemPtr& item, size_t keys_below) const {
    // kinds_ already counts the value being filled. In a root map, an item with 599 keys passes,
    // as 1 + 598 is below 600, and one with 600 keys is refused.
    if (kinds_.size() + keys_below < static_cast<size_t>(kMaxDecodeDepth)) return {};
    return NewPosError(item->Pos(), base::Sprintf("%s: nesting deeper than %d levels", path, kMaxDecodeDepth));
  }

  [[gnu::noinline]] base::Error decodeInterface(const std::string& path, const NodePtr& node, Value& dyn) {
    NodePtr n = node;
    // `n` serves only to choose the type; the decode at the end gets the original node, because
    // decodeSlice treats an object and an item list differently.
    if (n && n->NodeKind() == Kind::kObjectType) n = std::static_pointer_cast<ast::ObjectType>(n)->List;
    Value fresh;
    if (n && n->NodeKind() == Kind::kObjectList) {
      // An object at the root or directly inside a list becomes a map, elsewhere a list of maps,
      // so that repeated blocks can gather. For a { b = 1 } the root is a map, the value of a is a
      // list as its parent is a map, and the object in that list is a map again: {a: [{b: 1}]}.
      if (kinds_.empty() || kinds_.back() == base::Kind::kList) {
        fresh = Value::Map{};
      } else {
        Value::MapList l;
        l.reserve(std::static_pointer_cast<ast::ObjectList>(n)->Items.size());
        fresh = std::move(l);
      }
    } else if (n && n->NodeKind() == Kind::kListType) {
      fresh = Value::List{};
    } else if (const auto* lit = AsLiteral(n)) {
      switch (lit->Token.Type) {
        // The zero value only fixes the type that the decode below fills.
        case token::Type::kNumber: fresh = int32_t{0}; break;
        case token::Type::kFloat: fresh = 0.0; break;
        case token::Type::kBool: fresh = false; break;
        case token::Type::kString:
        case token::Type::kHeredoc: fresh = std::string(); break;
        default:
          return NewPosError(PosOf(n), base::Sprintf("%s: cannot decode into interface: %s", path, ast::KindName(n)));
      }
    } else {
      return base::Errorf("%s: cannot decode into interface: %s", path, ast::KindName(n));
    }
    // The value must be in place before decoding, as held() refers to its inside.
    dyn = std::move(fresh);
    return decode(path, node, held(dyn));
  }

  [[gnu::noinline]] base::Error decodeMap(const std::string& path, const NodePtr& node, Ref target) {
    ast::ObjectListPtr list;
    if (node && node->NodeKind() == Kind::kObjectItem) {
      // decodeSlice passes single items as elements; [web] {...} then becomes a map with the one
      // key web.
      list = ListOf({std::static_pointer_cast<ast::ObjectItem>(node)});
    } else if (node && node->NodeKind() == Kind::kObjectType) {
      list = std::static_pointer_cast<ast::ObjectType>(node)->List;
    } else if (node && node->NodeKind() == Kind::kObjectList) {
      list = std::static_pointer_cast<ast::ObjectList>(node);
    } else {
      return NewPosError(PosOf(node),
                         base::Sprintf("%s: not an object type for map (%s)", path, ast::KindName(node)));
    }
    const base::TypeInfo& mt = *target.type;
    std::set<std::string> done;
    for (const auto& item : list->Items) {
      if (!item->Val) continue;
      if (item->Keys.empty()) return NewPosError(list->Pos(), base::Sprintf("%s: map must have string keys", path));
      auto [kv, kerr] = item->Keys[0]->Token.Value();
      if (kerr) return ValueError(path, item->Keys[0], kerr);
      const std::string* key = std::get_if<std::string>(&kv);
      if (!key) return NewPosError(list->Pos(), base::Sprintf("%s: map must have string keys", path));
      // The first item with several keys has already brought in the others of this name through
      // Filter, so decoding them here again would double them.
      if (done.count(*key)) continue;
      NodePtr val = item->Val;
      if (auto err = checkKeyDepth(path, item, item->Keys.size() - 1)) return err;
      if (item->Keys.size() > 1) {
        // Gathers the items that start with this key and strips it. From a "x" {} and a "y" {} the
        // entry a is decoded from the list [x] {}, [y] {}. An item with a single key is decoded
        // from its own value instead.
        val = list->Filter({*key});
        done.insert(*key);
      }
      std::string field_path = base::Sprintf("%s.%s", path, *key);
      // Insert starts from the entry already there, if any, so repeated
      // items gather into one entry.
      Ref elem{&mt.Elem(), mt.Insert(target.ptr, *key)};
      if (auto err = decode(field_path, val, elem)) return err;
    }
    return {};
  }

  // As the old value is dropped, a pointer decoded twice, say from two blocks of the same field,
  // keeps only what the last one set. The pointer takes a level of depth besides that of the value
  // it points to.
  [[gnu::noinline]] base::Error decodePtr(const std::string& path, const NodePtr& node, Ref target) {
    const base::TypeInfo& pt = *target.type;
    // A new value each time: what the target pointed to may be shared.
    pt.Reset(target.ptr);
    Ref elem{&pt.Elem(), pt.Emplace(target.ptr)};
    return decode(path, node, elem);
  }

  [[gnu::noinline]] base::Error decodeSlice(const std::string& path, const NodePtr& node, Ref target) {
    std::vector<NodePtr> elems;
    if (node && node->NodeKind() == Kind::kObjectList) {
      // An item list gives one element for each item, while a whole object below gives just one
      // element.
      for (const auto& item : std::static_pointer_cast<ast::ObjectList>(node)->Items) elems.push_back(item);
    } else if (node && node->NodeKind() == Kind::kObjectType) {
      elems.push_back(node);
    } else if (node && node->NodeKind() == Kind::kListType) {
      elems = std::static_pointer_cast<ast::ListType>(node)->List;
    } else {
      return NewPosError(PosOf(node), base::Sprintf("unknown slice type: %s", ast::KindName(node)));
    }
    const base::TypeInfo& lt = *target.type;
    for (size_t i = 0; i < elems.size(); ++i) {
      std::string elem_path = base::Sprintf("%s[%d]", path, i);
      // Elements are added to those already in the list, which is how repeated items add up. The
      // new element is in the list before it is decoded, so it stays there if decoding fails.
      Ref elem{&lt.Elem(), lt.Append(target.ptr)};
      NodePtr n = expandObject(elems[i], lt.Elem());
      if (auto err = decode(elem_path, n, elem)) return err;
    }
    return {};
  }

  // Undoes one level of the JSON form's flattening where a record is
  // expected: [a, b] {...} becomes [a] { [b] {...} }.
  static NodePtr expandObject(const NodePtr& node, const base::TypeInfo& elem) {
    if (!node || node->NodeKind() != Kind::kObjectItem) return node;
    auto item = std::static_pointer_cast<ast::ObjectItem>(node);
    // decodeStruct reads only the first key of an item, so the second of two keys would be lost.
    // After the change the first key can fill a "key" field and the second names an item in the
    // record's body.
    if (item->Keys.size() != 2) return node;
    bool record = elem.kind() == base::Kind::kRecord ||
                  (elem.kind() == base::Kind::kOptional && elem.Elem().kind() == base::Kind::kRecord);
    if (!record) return node;
    ast::ObjectKeyPtr first = item->Keys.front();
    item->Keys.erase(item->Keys.begin());
    auto outer = std::make_shared<ast::ObjectItem>();
    outer->Keys.push_back(std::make_shared<ast::ObjectKey>(first->Token));
    auto obj = std::make_shared<ast::ObjectType>();
    obj->List->Add(item);
    outer->Val = obj;
    return outer;
  }

  // A field together with the record that holds it, since squashed fields belong to an inner
  // record and not to the target.
  struct Collected {
    Ref record;
    const base::FieldInfo* field;
  };

  [[gnu::noinline]] base::Error decodeStruct(const std::string& path, const NodePtr& node, Ref target) {
    NodePtr n = node;
    std::shared_ptr<ast::ObjectItem> item;
    if (n && n->NodeKind() == Kind::kObjectItem) {
      // The item is kept beside its value because a "key" field takes its text from the item's
      // first key.
      item = std::static_pointer_cast<ast::ObjectItem>(n);
      n = item->Val;
    }
    if (n && n->NodeKind() == Kind::kObjectType) n = std::static_pointer_cast<ast::ObjectType>(n)->List;
    // An item with a plain value is treated as the whole body of the record: port = 8080 as a list
    // element fills the field port of that element.
    if (item && n && n->NodeKind() == Kind::kLiteralType) n = ListOf({item});
    if (!n || n->NodeKind() != Kind::kObjectList) {
      return NewPosError(PosOf(n), base::Sprintf("%s: not an object type for struct (%s)", path, ast::KindName(n)));
    }
    auto list = std::static_pointer_cast<ast::ObjectList>(n);

    std::vector<Collected> fields;
    // Records are taken from the front and squashed ones added at the back, so the target's own
    // fields are decoded before those of the records embedded in it.
    std::deque<Ref> records{target};
    while (!records.empty()) {
      Ref rec = records.front();
      records.pop_front();
      for (const auto& f : rec.type->Record().fields()) {
        std::string tag(f.Tag("ozm"));
        // The parts are views into `tag`, which must outlive them.
        const std::vector<std::string_view> parts = base::Split(tag, ',');
        if (parts[0] == "-") continue;
        if (f.embedded()) {
          // An embedded field must be a record even without "squash", unless its tag is "-". An
          // embedded record without "squash" is decoded like an ordinary field.
          if (f.type().kind() != base::Kind::kRecord) {
            return NewPosError(list->Pos(), base::Sprintf("%s: unsupported type to struct: %s", f.name(), KindText(f.type())));
          }
          if (std::find(parts.begin() + 1, parts.end(), "squash") != parts.end()) {
            records.push_back(rec.Field(f));
            continue;
          }
        }
        fields.push_back({rec, &f});
      }
    }

    std::vector<std::string> decoded;
    std::vector<Ref> decoded_fields;
    for (const auto& c : fields) {
      const base::FieldInfo& f = *c.field;
      Ref field = c.record.Field(f);
      std::string tag(f.Tag("ozm"));
      size_t comma = tag.find(',');
      // With no comma, substr takes the whole tag as the name. A tag of ",key" gives an empty name
      // and the option "key".
      std::string name = tag.substr(0, comma);
      if (comma != std::string::npos) {
        std::string opt = tag.substr(comma + 1);
        if (opt == "decodedFields") {
          // Filled after the loop, when the names of all decoded fields are known, so its place in
          // the record does not matter.
          decoded_fields.push_back(field);
          continue;
        }
        if (opt == "key") {
          if (!item || item->Keys.empty()) {
            return NewPosError(list->Pos(), base::Sprintf("%s: %s asked for 'key', impossible", path, f.name()));
          }
          auto [kv, kerr] = item->Keys[0]->Token.Value();
          if (kerr) return ValueError(path, item->Keys[0], kerr);
          field.type->SetString(field.ptr, std::get<std::string>(std::move(kv)));
          continue;
        }
        if (opt == "unusedKeys") continue;  // nothing to fill: see the header
      }
      if (name.empty()) name = f.name();

      // The field name is stripped from the matches. From port = 80 an item without keys is left,
      // which is direct; from service "web" {...} the item [web] {...} is left, which is nested.
      auto filtered = list->Filter({name});
      auto nested = std::make_shared<ast::ObjectList>();
      std::vector<ast::ObjectItemPtr> direct;
      for (const auto& it : filtered->Items) {
        if (auto err = checkKeyDepth(path, it, it->Keys.size())) return err;
        if (it->Keys.empty()) {
          direct.push_back(it);
        } else {
          nested->Add(it);
        }
      }
      // A field that the input does not mention keeps the value it had and is not listed as
      // decoded.
      if (nested->Items.empty() && direct.empty()) continue;
      std::string field_path = base::Sprintf("%s.%s", path, name);
      // The nested items are decoded together as one list and before the direct ones, so in a list
      // field they come first whatever their order in the source.
      if (!nested->Items.empty()) {
        if (auto err = decode(field_path, nested, field)) return err;
      }
      for (const auto& d : direct) {
        NodePtr v = d->Val;
        // Passing the items instead of the object matters to a list field: decodeSlice then makes
        // an element of each item in the block. Maps and records read both forms alike.
        if (v && v->NodeKind() == Kind::kObjectType) v = ListOf(std::static_pointer_cast<ast::ObjectType>(v)->List->Items);
        if (auto err = decode(field_path, v, field)) return err;
      }
      // Records the C++ field name, not the name from the tag. "key" fields never get here, so
      // they are not listed.
      decoded.push_back(f.name());
    }
    if (!decoded_fields.empty()) {
      std::sort(decoded.begin(), decoded.end());
      for (const Ref& df : decoded_fields) {
        const base::TypeInfo& lt = *df.type;
        // Unlike ordinary list fields, these lists are emptied first, so they name only the fields
        // found by this decode.
        lt.Reset(df.ptr);
        for (const auto& d : decoded) lt.Elem().SetString(lt.Append(df.ptr), d);
      }
    }
    return {};
  }

  // The kinds of the values now being filled, outermost first; empty only outside dispatch.
  std::vector<base::Kind> kinds_;
};

}  // namespace

// Prints nested values by recursion, with strings quoted and map keys bare: a map holding the list
// 1, "x" under a prints as {a: [1, "x"]}.
std::string Value::String() const {
  struct Printer {
    std::string operator()(std::monostate) const { return "<nil>"; }
    std::string operator()(bool b) const { return b ? "true" : "false"; }
    std::string operator()(int32_t i) const { return std::to_string(i); }
    std::string operator()(double d) const { return base::FormatFloat(d); }
    std::string operator()(const std::string& s) const { return base::Quote(s); }
    std::string operator()(const List& l) const {
      std::string out = "[";
      for (size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + l[i].String();
      return out + "]";
    }
    std::string operator()(const Map& m) const {
      std::string out = "{";
      bool first = true;
      for (const auto& [k, v] : m) {
        out += (first ? "" : ", ") + k + ": " + v.String();
        first = false;
      }
      return out + "}";
    }
    std::string operator()(const MapList& l) const {
      std::string out = "[";
      // The elements are plain maps and not Values, so the printer calls its own map form on them.
      for (size_t i = 0; i < l.size(); ++i) out += (i ? ", " : "") + (*this)(l[i]);
      return out + "]";
    }
  };
  return std::visit(Printer{}, v);
}

// Only the first character after white space decides: "{" selects the JSON parser. Empty or blank
// input goes to the native one.
base::Result<ast::FilePtr> Parse(std::string_view src) {
  std::string_view rest = src;
  while (!rest.empty()) {
    auto d = base::utf8::DecodeRune(rest);
    // A malformed byte ends the skipping and is left to the native parser.
    if (d.rune == base::utf8::kRuneError && d.size == 1) break;
    if (!base::unicode::IsSpace(d.rune)) break;
    rest.remove_prefix(static_cast<size_t>(d.size));
  }
  // The parser gets `src` and not `rest`, so the positions it counts include the skipped white
  // space.
  if (!rest.empty() && rest[0] == '{') return json::parser::Parse(src);
  return parser::Parse(src);
}

// Works on a whole file or on a single node. A missing node is not caught here: the handlers
// report it as "<nil>", and a NodeValue target just stores it.
base::Error DecodeObject(base::Ref target, const ast::NodePtr& node) {
  if (!target.type || !target.ptr) return base::Error::New("result must be a pointer");
  NodePtr n = node;
  if (n && n->NodeKind() == Kind::kFile) n = std::static_pointer_cast<ast::File>(n)->Node;
  // A new Decoder for each call starts with an empty kinds_, which decodeInterface takes as the
  // sign of the root.
  Decoder d;
  return d.decode("root", n, target);
}

}  // namespace ozm1
