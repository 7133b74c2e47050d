/*
 * Reads a type written as an expression by looking at its syntax, without evaluating it, apart
 * from default values. GetType recognizes keywords and constructor calls and recurses through
 * ReadObject and ReadTuple for nested types. Each step returns a Read, which carries the type, any
 * defaults below it and the diagnostics upwards, so one bad part doesn't hide the rest. The same
 * reader also backs a capsule type whose decoder turns an expression into a type value, and a
 * conversion function that takes such a value as its second argument.
 */
#include "libs/ozm/v2/ext/typeexpr/typeexpr.h"

#include <string_view>
#include <vector>

#include "libs/base/core/format.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ext/customdecode/customdecode.h"

namespace typeexpr {
namespace {

constexpr const char* kInvalid = "Invalid type specification";

// What the reader allows: the keyword any and the optional modifier
// (constraint), and optional's second argument (with_defaults).
struct Mode {
  bool constraint = false;
  bool with_defaults = false;
};

// The type starts out dynamic, so a read that fails early still gives its parent something to
// build with. Null defaults mean that nothing below declares any.
struct Read {
  dynval::Type type = dynval::DynamicPseudoType;
  DefaultsPtr defaults;
  ozm::Diagnostics diags;
};

ozm::Diagnostic Diag(std::string detail, const ozm::Range& subject, std::optional<ozm::Range> context = std::nullopt,
                     const char* summary = kInvalid) {
  ozm::Diagnostic d;
  d.Summary = summary;
  d.Detail = std::move(detail);
  d.Subject = subject;
  d.Context = std::move(context);
  return d;
}

Read Fail(ozm::Diagnostic d) {
  Read r;
  r.diags.Append(std::move(d));
  return r;
}

std::string OneArgDetail(std::string_view name) {
  if (name == "tuple")
    return "The tuple type constructor requires one argument specifying the element types as a list.";
  if (name == "object") {
    return "The object type constructor requires one argument specifying the attribute types and values as a map.";
  }
  return base::Sprintf("The %s type constructor requires one argument specifying the element type.", name);
}

// Lists, sets and maps have one element type and so one child, stored under the empty key. Without
// element defaults no level is created, which keeps a tree without defaults null all the way up.
DefaultsPtr CollectionDefaults(const dynval::Type& t, const DefaultsPtr& elem) {
  if (!elem) return nullptr;
  auto d = std::make_shared<Defaults>();
  d->Type = t;
  d->Children[""] = elem;
  return d;
}

Read GetType(const ozm::ExprPtr& expr, Mode mode);

// Reads the attributes in order and keeps going after an error. A bad or repeated key, or optional
// without arguments, drops the attribute; a bad type keeps it with the dynamic type.
Read ReadObject(const ozm::ExprPtr& expr, const ozm::ExprPtr& arg, Mode mode) {
  auto [pairs, mdiags] = ozm::ExprMap(arg);
  if (mdiags.HasErrors() || !pairs) {
    return Fail(
        Diag("Object type constructor requires a map whose keys are attribute names and whose values are the "
             "corresponding attribute types.",
             arg->Range(), expr->Range()));
  }
  Read r;
  std::vector<std::pair<std::string, dynval::Type>> attrs;
  std::map<std::string, dynval::Value> defaults;
  std::map<std::string, DefaultsPtr> children;
  std::vector<std::string> optional;
  std::map<std::string, ozm::ExprPtr> default_exprs;
  // Looks only at attributes already added. A name dropped because of an empty optional() doesn't
  // count, so a later use of it is accepted.
  auto has_type = [&](const std::string& name) {
    for (const auto& a : attrs) {
      if (a.first == name) return true;
    }
    return false;
  };
  for (const auto& kv : *pairs) {
    std::string name = ozm::ExprAsKeyword(kv.Key);
    if (name.empty()) {
      r.diags.Append(Diag("Object constructor map keys must be attribute names.", kv.Key->Range(), expr->Range()));
      continue;
    }
    // The first declaration wins: object({a = string, a = number}) reports the second key and
    // leaves a as a string.
    if (has_type(name)) {
      r.diags.Append(Diag("Object constructor map keys must be unique.", kv.Key->Range(), expr->Range()));
      continue;
    }
    ozm::ExprPtr type_expr = kv.Value;
    // The diagnostics are not passed on, because a value such as string is no call at all. That
    // only means there is no modifier, and GetType judges the expression below.
    auto [call, cdiags] = ozm::ExprCall(kv.Value);
    if (!cdiags.HasErrors() && call && call->Name == "optional") {
      const auto& args = call->Arguments;
      if (args.empty()) {
        r.diags.Append(Diag("Optional attribute modifier requires the attribute type as its argument.", call->ArgsRange,
                            kv.Value->Range()));
        continue;
      }
      if (mode.constraint && mode.with_defaults) {
        if (args.size() == 1) {
          optional.push_back(name);
        } else if (args.size() == 2) {
          // Evaluated with a null context, so a default that refers to a variable fails. The name
          // is marked optional only after evaluation succeeds; otherwise the attribute stays
          // required.
          auto [val, vdiags] = args[1]->Value(nullptr);
          r.diags.Extend(vdiags);
          if (!vdiags.HasErrors()) {
            optional.push_back(name);
            defaults[name] = val;
            default_exprs[name] = args[1];
          }
        } else {
          r.diags.Append(Diag(
              "Optional attribute modifier expects at most two arguments: the attribute type, and a default value.",
              call->ArgsRange, kv.Value->Range()));
        }
      } else if (mode.constraint) {
        if (args.size() == 1) {
          optional.push_back(name);
        } else {
          r.diags.Append(Diag("Optional attribute modifier expects only one argument: the attribute type.",
                              call->ArgsRange, kv.Value->Range()));
        }
      } else {
        r.diags.Append(Diag("Optional attribute modifier is only for type constraints, not for exact types.",
                            call->NameRange, kv.Value->Range()));
      }
      // Also reached after the errors above, so the attribute keeps its type although the modifier
      // was refused. With defaults disallowed, optional(number, 1) gives a required number and one
      // diagnostic.
      type_expr = args[0];
    }
    Read at = GetType(type_expr, mode);
    r.diags.Extend(at.diags);
    // Conversion has to wait until the attribute's type is known. In optional(string, 1) the
    // number 1 is stored as the text "1". When conversion fails, the default is erased but the
    // name stays in the optional list, so the attribute is still optional.
    if (auto it = defaults.find(name); it != defaults.end()) {
      auto [conv, err] = dynval::Convert(it->second, at.type);
      if (err) {
        r.diags.Append(
            Diag(base::Sprintf("This default value is not compatible with the attribute's type constraint: %s.",
                               err.Message()),
                 default_exprs[name]->Range(), std::nullopt, "Invalid default value for optional attribute"));
        defaults.erase(it);
      } else {
        it->second = conv;
      }
    }
    attrs.emplace_back(name, at.type);
    if (at.defaults) children[name] = at.defaults;
  }
  r.type = dynval::ObjectWithOptionalAttrs(std::move(attrs), std::move(optional));
  // An object gets its own level when it declares defaults or a nested type does; otherwise the
  // pointer stays null.
  if (!defaults.empty() || !children.empty()) {
    auto d = std::make_shared<Defaults>();
    d->Type = r.type;
    d->DefaultValues = std::move(defaults);
    d->Children = std::move(children);
    r.defaults = d;
  }
  return r;
}

Read ReadTuple(const ozm::ExprPtr& expr, const ozm::ExprPtr& arg, Mode mode) {
  auto [elems, ldiags] = ozm::ExprList(arg);
  if (ldiags.HasErrors() || !elems) {
    return Fail(Diag("Tuple type constructor requires a list of element types.", arg->Range(), expr->Range()));
  }
  Read r;
  std::vector<dynval::Type> types;
  std::map<std::string, DefaultsPtr> children;
  for (size_t i = 0; i < elems->size(); ++i) {
    Read e = GetType((*elems)[i], mode);
    r.diags.Extend(e.diags);
    types.push_back(e.type);
    // Keys are decimal positions, and elements without defaults leave gaps. For tuple([string,
    // object({b = optional(number, 2)})]) the only child is under "1".
    if (e.defaults) children[base::Sprintf("%d", i)] = e.defaults;
  }
  r.type = dynval::Tuple(std::move(types));
  if (!children.empty()) {
    auto d = std::make_shared<Defaults>();
    d->Type = r.type;
    d->Children = std::move(children);
    r.defaults = d;
  }
  return r;
}

// Tries the expression as a bare keyword first and as a call second. An empty keyword means it
// isn't one, so whatever is neither ends in the general message about type specifications.
Read GetType(const ozm::ExprPtr& expr, Mode mode) {
  std::string kw = ozm::ExprAsKeyword(expr);
  if (!kw.empty()) {
    Read r;
    if (kw == "bool") {
      r.type = dynval::Bool;
    } else if (kw == "number") {
      r.type = dynval::Number;
    } else if (kw == "string") {
      r.type = dynval::String;
    } else if (kw == "any") {
      // The type in r is still the dynamic default, which is exactly what any stands for.
      if (mode.constraint) return r;
      return Fail(Diag(
          base::Sprintf("The keyword %q cannot be used in this type specification: an exact type is required.", kw),
          expr->Range()));
    } else if (kw == "list" || kw == "map" || kw == "set" || kw == "tuple" || kw == "object") {
      // A constructor name without parentheses gets the same detail text as one with the wrong
      // number of arguments.
      return Fail(Diag(OneArgDetail(kw), expr->Range()));
    } else {
      return Fail(Diag(base::Sprintf("The keyword %q is not a valid type specification.", kw), expr->Range()));
    }
    return r;
  }

  auto [call, cdiags] = ozm::ExprCall(expr);
  if (cdiags.HasErrors() || !call) {
    return Fail(
        Diag("A type specification is either a primitive type keyword (bool, number, string) or a complex "
             "type constructor call, like list(string).",
             expr->Range()));
  }
  const std::string& name = call->Name;
  const auto& args = call->Arguments;
  if (name == "bool" || name == "number" || name == "string") {
    return Fail(Diag(base::Sprintf("Primitive type keyword %q does not expect arguments.", name), call->ArgsRange));
  }
  if (name == "any") {
    return Fail(Diag(base::Sprintf("Type constraint keyword %q does not expect arguments.", name), call->ArgsRange));
  }
  // Limited to the known constructors, so that an unknown name falls through to the last error
  // whatever its argument count.
  if (args.size() != 1 && (name == "list" || name == "set" || name == "map" || name == "object" || name == "tuple")) {
    // Points at the surplus arguments, from the second to the last. For list(string, number) that
    // is bytes 13 to 19, with the parentheses, 4 to 20, as context; for list() the parentheses
    // serve as both.
    ozm::Range subject = args.empty() ? call->ArgsRange : ozm::RangeBetween(args[1]->Range(), args.back()->Range());
    return Fail(Diag(OneArgDetail(name), subject, call->ArgsRange));
  }
  if (name == "list" || name == "set" || name == "map") {
    Read e = GetType(args[0], mode);
    Read r;
    // The element's diagnostics are carried over while its type is still used, so list(frob)
    // reports one error and yields a list of the dynamic type.
    r.diags = std::move(e.diags);
    r.type = name == "list" ? dynval::List(e.type) : name == "set" ? dynval::Set(e.type) : dynval::Map(e.type);
    r.defaults = CollectionDefaults(r.type, e.defaults);
    return r;
  }
  if (name == "tuple") return ReadTuple(expr, args[0], mode);
  if (name == "object") return ReadObject(expr, args[0], mode);
  if (name == "optional") {
    return Fail(Diag(base::Sprintf("Keyword %q is valid only as a modifier for object type attributes.", name),
                     call->NameRange));
  }
  return Fail(Diag(base::Sprintf("Keyword %q is not a valid type constructor.", name), expr->Range()));
}

dynval::Type MakeTypeConstraintType() {
  dynval::CapsuleOps ops;
  ops.extension_data = [](const void* key) -> std::any {
    if (key != customdecode::DecoderExtensionKey) return {};
    return customdecode::CustomExpressionDecoderFunc(
        [](const ozm::ExprPtr& expr, const ozm::EvalContext*) -> ozm::ValueDiags {
          auto [t, diags] = TypeConstraint(expr);
          // A failed read gives NilVal, the decoder's sign that no value was made, rather than a
          // partly dynamic type.
          if (diags.HasErrors()) return {dynval::NilVal, diags};
          return {TypeConstraintVal(t), {}};
        });
  };
  ops.type_debug = [] { return std::string("typeexpr.TypeConstraintType"); };
  ops.value_debug = [](const void* payload) {
    return base::Sprintf("typeexpr.TypeConstraintVal(%s)", static_cast<const dynval::Type*>(payload)->DebugString());
  };
  ops.raw_equals = [](const void* a, const void* b) {
    const auto& ta = *static_cast<const dynval::Type*>(a);
    const auto& tb = *static_cast<const dynval::Type*>(b);
    // Nil types are settled before Equals is called: two nils are equal, and a nil never equals a
    // real type.
    if (ta.IsNil() || tb.IsNil()) return ta.IsNil() && tb.IsNil();
    return ta.Equals(tb);
  };
  return dynval::Capsule("type constraint", typeid(dynval::Type), std::move(ops));
}

dynval::Function MakeConversionFunction() {
  dynval::FunctionDef def;
  dynval::Parameter value;
  value.name = "value";
  value.type = dynval::DynamicPseudoType;
  value.allow_null = true;
  value.allow_dynamic_type = true;
  dynval::Parameter type;
  type.name = "type";
  // Asking for the capsule type here completes its static before the function's own, so it is also
  // destroyed after it.
  type.type = TypeConstraintType();
  def.params = {value, type};
  // The result type depends on the arguments, so the value is converted once just to see its type.
  // A constraint containing any can thus give a more exact type than the one written.
  def.type = [](const std::vector<dynval::Value>& args) -> base::Result<dynval::Type> {
    auto [conv, err] = dynval::Convert(args[0], TypeConstraintFromVal(args[1]));
    if (err) return {dynval::NilType, dynval::NewArgError(0, err)};
    return conv.Type();
  };
  def.impl = [](const std::vector<dynval::Value>& args, const dynval::Type& ret) -> base::Result<dynval::Value> {
    // Converts to the type found by the type callback, not to the constraint again. Index 0 in the
    // error names the value argument, as it does above.
    auto [conv, err] = dynval::Convert(args[0], ret);
    if (err) return {dynval::NilVal, dynval::NewArgError(0, err)};
    return conv;
  };
  return dynval::Function(std::move(def));
}

}  // namespace

std::tuple<dynval::Type, DefaultsPtr, ozm::Diagnostics> TypeConstraintWithDefaults(const ozm::ExprPtr& expr) {
  Read r = GetType(expr, Mode{true, true});
  return {r.type, r.defaults, r.diags};
}

std::pair<dynval::Type, ozm::Diagnostics> TypeConstraint(const ozm::ExprPtr& expr) {
  // In this mode no default is ever recorded, so the defaults pointer is null and can be left out
  // of the result.
  Read r = GetType(expr, Mode{true, false});
  return {r.type, r.diags};
}

const dynval::Type& TypeConstraintType() {
  static const dynval::Type t = MakeTypeConstraintType();
  return t;
}

dynval::Value TypeConstraintVal(dynval::Type t) {
  return dynval::CapsuleVal(TypeConstraintType(), std::make_shared<const dynval::Type>(std::move(t)));
}

const dynval::Type& TypeConstraintFromVal(const dynval::Value& v) { return v.CapsuleAs<dynval::Type>(); }

const dynval::Function& ConversionFunction() {
  static const dynval::Function f = MakeConversionFunction();
  return f;
}

}  // namespace typeexpr
