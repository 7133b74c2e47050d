/*
 * Presents parsed JSON nodes as bodies and expressions. JSON does not tell an argument from a
 * block, so that is decided only when a schema is applied: the properties are gathered, then each
 * value is wrapped as an expression or unpacked into blocks, whose contents become bodies read
 * later in the same way. Strings are parsed as templates when an expression is evaluated or asked
 * for its variables. Bodies and expressions share the nodes of one tree, and a body's set of
 * hidden names records what earlier passes have used, which is how leftovers are found.
 */
#include "libs/ozm/v2/json/structure.h"

#include <map>

#include "libs/base/core/format.h"
#include "libs/dynval/convert.h"
#include "libs/ozm/v2/ozmsyntax/parser.h"
#include "libs/ozm/v2/traversal.h"

namespace ozmjson {

namespace {

// Leaves Context, Expression and EvalContext unset; callers that have them add them to the result.
ozm::Diagnostic diagError(std::string summary, std::string detail, const ozm::Range& subject) {
  ozm::Diagnostic d;
  d.Severity = ozm::DiagError;
  d.Summary = std::move(summary);
  d.Detail = std::move(detail);
  d.Subject = subject;
  return d;
}

std::shared_ptr<const ozm::Attribute> makeAttribute(const ObjectAttr& a) {
  auto attr = std::make_shared<ozm::Attribute>();
  attr->Name = a.Name;
  // Holds the node without evaluating it, so faults in a template show up only when the
  // attribute's value is asked for.
  attr->Expr = std::make_shared<Expression>(a.Value);
  // Spans from the property name to its value, not the value alone. Messages about duplicates
  // quote this range.
  attr->Range = ozm::RangeBetween(a.NameRange, a.Value->Range());
  attr->NameRange = a.NameRange;
  return attr;
}

// A template starts one column and one byte behind the opening quote; it
// sees the decoded text, so its positions drift behind an escape.
ozm::Pos templateStart(const ozm::Range& tok) {
  // A string token at column 5, byte 4 has its text start at column 6, byte 5.
  return ozm::Pos{tok.Start.Line, tok.Start.Column + 1, tok.Start.Byte + 1};
}

// The value of a string: literal text without a context, a template with one.
ozm::ValueDiags stringValue(const std::string& text, const ozm::Range& rng, const ozm::EvalContext* ctx) {
  // Without a context no template is parsed, so template syntax stays in the text as it is and
  // cannot fail.
  if (!ctx) return {dynval::StringVal(text), {}};
  auto [tmpl, diags] = ozmsyntax::ParseTemplate(text, rng.Filename, templateStart(rng));
  // A template that does not parse gives a placeholder value along with the errors, so that the
  // caller can carry on with the rest of the tree.
  if (diags.HasErrors() || !tmpl) return {dynval::DynamicVal, std::move(diags)};
  auto [val, eval_diags] = tmpl->Value(ctx);
  // Keeps warnings from parsing ahead of the diagnostics from evaluation.
  diags.Extend(eval_diags);
  return {std::move(val), std::move(diags)};
}

std::vector<ozm::Traversal> stringVariables(const std::string& text, const ozm::Range& rng) {
  auto [tmpl, diags] = ozmsyntax::ParseTemplate(text, rng.Filename, templateStart(rng));
  // There is no way to return diagnostics from here. The text counts as having no variables, and
  // evaluation with a context reports the error.
  if (diags.HasErrors() || !tmpl) return {};
  return tmpl->Variables();
}

// Each appends its diagnostics to `diags`: one list for the whole walk, so
// that nesting costs no copies.
dynval::Value nodeValue(const NodePtr& n, const ozm::EvalContext* ctx, ozm::Diagnostics& diags);

// Evaluates names as well as values, since a name can be a template too. A property with an
// unusable key is dropped with an error while the rest are still evaluated, so that one call
// reports as much as it can.
dynval::Value objectValue(const NodePtr& self, const ObjectVal& obj, const ozm::EvalContext* ctx,
                          ozm::Diagnostics& diags) {
  std::vector<std::pair<std::string, dynval::Value>> attrs;
  std::map<std::string, ozm::Range, std::less<>> seen;
  // Set when some key is not yet known. The object's attribute names cannot be told then, so the
  // whole result becomes DynamicVal, but the loop runs on to collect the other properties'
  // diagnostics.
  bool unknown_key = false;
  for (const auto& a : obj.Attrs) {
    auto [key, key_diags] = stringValue(a.Name, a.NameRange, ctx);
    diags.Extend(key_diags);
    // Evaluated before the key is checked, so that errors in the value are reported even if the
    // property is then dropped.
    dynval::Value val = nodeValue(a.Value, ctx, diags);

    auto keyError = [&](std::string detail, ozm::ExprPtr expr) {
      ozm::Diagnostic d = diagError("Invalid object key expression", std::move(detail), a.NameRange);
      d.Expression = std::move(expr);
      d.EvalContext = ctx;
      diags.Append(std::move(d));
    };
    // With a context the key may have come out as something other than a string, so it is
    // converted first.
    auto [converted, err] = dynval::Convert(key, dynval::String);
    if (err) {
      keyError(base::Sprintf("Cannot use this expression as an object key: %s.", err.Message()),
               std::make_shared<Expression>(a.Value));
      continue;
    }
    // The null and unknown checks must both come before the key is read as a string below.
    if (converted.IsNull()) {
      keyError("Cannot use null value as an object key.", std::make_shared<Expression>(a.Value));
      continue;
    }
    if (!converted.IsKnown()) {
      unknown_key = true;
      continue;
    }
    const std::string& name = converted.Unmark().first.AsString();
    // The first definition wins, and its range is kept for the message. Names are compared after
    // evaluation, so two different templates that give the same text clash here.
    auto [it, fresh] = seen.emplace(name, a.NameRange);
    if (!fresh) {
      ozm::Diagnostic d =
          diagError("Duplicate object attribute",
                    base::Sprintf("An attribute named %q was already defined at %s.", name, it->second.String()),
                    a.NameRange);
      d.Expression = std::make_shared<Expression>(self);
      d.EvalContext = ctx;
      diags.Append(std::move(d));
      continue;
    }
    attrs.emplace_back(name, std::move(val));
  }
  if (unknown_key) return dynval::DynamicVal;
  return dynval::ObjectVal(std::move(attrs));
}

// Walks the tree depth first. Arrays and objects evaluate their children with the same context and
// diagnostics list.
dynval::Value nodeValue(const NodePtr& n, const ozm::EvalContext* ctx, ozm::Diagnostics& diags) {
  switch (n->kind) {
    case NodeKind::string: {
      const auto& s = static_cast<const StringVal&>(*n);
      auto [v, d] = stringValue(s.Value, s.SrcRange, ctx);
      diags.Extend(d);
      return v;
    }
    case NodeKind::number: return dynval::NumberVal(static_cast<const NumberVal&>(*n).Value);
    case NodeKind::boolean: return dynval::BoolVal(static_cast<const BooleanVal&>(*n).Value);
    // A JSON null says nothing about its type, so the null value has none fixed either.
    case NodeKind::null: return dynval::NullVal(dynval::DynamicPseudoType);
    case NodeKind::array: {
      std::vector<dynval::Value> elems;
      for (const auto& e : static_cast<const ArrayVal&>(*n).Values) elems.push_back(nodeValue(e, ctx, diags));
      // A tuple lets each element keep its own type, as [1, "x"] needs.
      return dynval::TupleVal(std::move(elems));
    }
    case NodeKind::object: return objectValue(n, static_cast<const ObjectVal&>(*n), ctx, diags);
    // Reached by a node the parser marked invalid. It adds no diagnostic here.
    default: return dynval::DynamicVal;
  }
}

// Collects from property names as well as values, in source order, each name before its value. A
// variable used twice is listed twice.
void nodeVariables(const Node& n, std::vector<ozm::Traversal>& out) {
  switch (n.kind) {
    case NodeKind::string: {
      const auto& s = static_cast<const StringVal&>(n);
      for (auto& t : stringVariables(s.Value, s.SrcRange)) out.push_back(std::move(t));
      break;
    }
    case NodeKind::array:
      for (const auto& e : static_cast<const ArrayVal&>(n).Values) nodeVariables(*e, out);
      break;
    case NodeKind::object:
      for (const auto& a : static_cast<const ObjectVal&>(n).Attrs) {
        for (auto& t : stringVariables(a.Name, a.NameRange)) out.push_back(std::move(t));
        nodeVariables(*a.Value, out);
      }
      break;
    default: break;
  }
}

}  // namespace

// ---- collecting properties and blocks -------------------------------------

std::pair<std::vector<const ObjectAttr*>, ozm::Diagnostics> collectDeepAttrs(const NodePtr& n,
                                                                             const std::string* label_name) {
  // The pointers lead into the node's own attribute lists, so they are valid only as long as the
  // tree. Source order and repeated names are kept: [{"a": 1}, {"a": 2}] gives two entries for a.
  std::vector<const ObjectAttr*> attrs;
  ozm::Diagnostics diags;
  if (const ObjectVal* o = nodeAs<ObjectVal>(n.get())) {
    attrs.reserve(o->Attrs.size());
    for (const auto& a : o->Attrs) attrs.push_back(&a);
  } else if (const ArrayVal* arr = nodeAs<ArrayVal>(n.get())) {
    for (const auto& e : arr->Values) {
      // Arrays are opened one level deep only. An element that is itself an array, a scalar or
      // null gets an error, and the objects beside it are still used.
      if (const ObjectVal* o = nodeAs<ObjectVal>(e.get())) {
        for (const auto& a : o->Attrs) attrs.push_back(&a);
        continue;
      }
      diags.Append(diagError(
          "Incorrect JSON value type",
          label_name ? base::Sprintf("A JSON object is required here, to specify %s labels for this block.", *label_name)
                     : "A JSON object is required here, to define arguments and child blocks.",
          e->StartRange()));
    }
  } else if (n->kind != NodeKind::null) {
    // Null never gets here: it counts as having no properties and gives no error.
    diags.Append(diagError("Incorrect JSON value type",
                           label_name ? base::Sprintf("Either a JSON object or JSON array of objects is required "
                                                      "here, to specify %s labels for this block.",
                                                      *label_name)
                                      : "Either a JSON object or JSON array of objects is required here, to define "
                                        "arguments and child blocks.",
                           n->StartRange()));
  }
  return {std::move(attrs), std::move(diags)};
}

// Peels one object level per label name, then turns what is left into blocks. With two label
// names, {"x": {"y": {}}} gives one block labelled x, y. The label lists work as a stack shared by
// the whole recursion, and each call leaves them as it found them.
ozm::Diagnostics unpackBlock(const NodePtr& n, const std::string& type, const ozm::Range& type_range,
                             const std::vector<std::string>& label_names, size_t next_label,
                             std::vector<std::string>& labels, std::vector<ozm::Range>& label_ranges,
                             ozm::Blocks& blocks) {
  ozm::Diagnostics diags;
  if (next_label < label_names.size()) {
    const std::string& label_name = label_names[next_label];
    auto [attrs, collect_diags] = collectDeepAttrs(n, &label_name);
    diags.Extend(collect_diags);
    // Covers an empty object, an empty array and null, which collectDeepAttrs accepts without an
    // error.
    if (attrs.empty()) {
      diags.Append(diagError("Missing block label",
                             base::Sprintf("At least one object property is required, whose name represents the %s "
                                           "block's %s.",
                                           type, label_name),
                             n->StartRange()));
      return diags;
    }
    // Each property starts its own branch, so a repeated label name gives separate blocks and not
    // an error.
    for (const ObjectAttr* a : attrs) {
      labels.push_back(a->Name);
      label_ranges.push_back(a->NameRange);
      diags.Extend(unpackBlock(a->Value, type, type_range, label_names, next_label + 1, labels, label_ranges, blocks));
      // Takes this label off again before the next sibling adds its own; otherwise its blocks
      // would carry both.
      labels.pop_back();
      label_ranges.pop_back();
    }
    return diags;
  }

  // The block takes copies of the label lists, because the caller pops its entries after the
  // return. The content is wrapped unread, to be interpreted by whatever schema is applied to the
  // new body.
  auto addBlock = [&](const NodePtr& content, const ozm::Range& def_range) {
    auto b = std::make_shared<ozm::Block>();
    b->Type = type;
    b->Labels = labels;
    b->Body = std::make_shared<Body>(content);
    b->DefRange = def_range;
    b->TypeRange = type_range;
    b->LabelRanges = label_ranges;
    blocks.push_back(std::move(b));
  };
  switch (n->kind) {
    // Null stands for no block at all, so a property can be present without defining one.
    case NodeKind::null: break;
    // The block's definition range is the opening brace of its content. Blocks from an array all
    // share the array's opening bracket instead.
    case NodeKind::object: addBlock(n, static_cast<const ObjectVal&>(*n).OpenRange); break;
    case NodeKind::array: {
      const auto& arr = static_cast<const ArrayVal&>(*n);
      // A mistyped element is reported when its content is asked for.
      for (const auto& e : arr.Values) addBlock(e, arr.OpenRange);
      break;
    }
    default:
      diags.Append(diagError("Incorrect JSON value type",
                             base::Sprintf("Either a JSON object or a JSON array is required, representing the "
                                           "contents of one or more %q blocks.",
                                           type),
                             n->StartRange()));
  }
  return diags;
}

// ---- body -----------------------------------------------------------------

ozm::Range Body::MissingItemRange() const {
  // For an object the closing brace is used, the place where a further property would go.
  if (const ObjectVal* o = nodeAs<ObjectVal>(val.get())) return o->CloseRange;
  if (const ArrayVal* a = nodeAs<ArrayVal>(val.get())) return a->OpenRange;
  return val->StartRange();
}

// Sorts the properties by schema into arguments and blocks and returns a second body for what is
// left. Names the schema does not know give no error here; they stay visible in the remaining
// body.
std::tuple<ozm::BodyContent, ozm::BodyPtr, ozm::Diagnostics> Body::PartialContent(
    const ozm::BodySchema& schema) const {
  auto [props, diags] = collectDeepAttrs(val, nullptr);
  // Starts from a copy of the names hidden so far, so that this body stays unchanged and the
  // remaining one hides old and new names together.
  auto used = std::make_shared<NameSet>();
  if (hiddenAttrs) *used = *hiddenAttrs;
  ozm::BodyContent content;
  content.MissingItemRange = MissingItemRange();

  // A name listed twice in the schema: the later entry counts.
  std::map<std::string_view, const ozm::AttributeSchema*> attr_schemas;
  // The keys of both maps are views into the schema, which stays alive for the whole call.
  std::map<std::string_view, const ozm::BlockHeaderSchema*> block_schemas;
  for (const auto& as : schema.Attributes) attr_schemas[as.Name] = &as;
  for (const auto& bs : schema.Blocks) block_schemas[bs.Type] = &bs;

  for (const ObjectAttr* p : props) {
    if (hidden(p->Name)) continue;
    // Arguments are looked up first, so a name listed as both argument and block type is taken as
    // an argument.
    if (attr_schemas.count(p->Name)) {
      auto it = content.Attributes.find(p->Name);
      // The first definition stays in the content and later ones are only reported.
      if (it != content.Attributes.end()) {
        ozm::Diagnostic d = diagError(
            "Duplicate argument",
            base::Sprintf("The argument %q was already set at %s.", p->Name, it->second->Range.String()), p->NameRange);
        d.Context = p->NameRange;
        diags.Append(std::move(d));
        continue;
      }
      content.Attributes.emplace(p->Name, makeAttribute(*p));
      used->insert(p->Name);
    } else if (auto bit = block_schemas.find(p->Name); bit != block_schemas.end()) {
      std::vector<std::string> labels;
      std::vector<ozm::Range> label_ranges;
      // No check for duplicates here: a block property that appears again simply adds more blocks.
      diags.Extend(unpackBlock(p->Value, p->Name, p->NameRange, bit->second->LabelNames, 0, labels, label_ranges,
                               content.Blocks));
      // Marked as used even if unpacking failed, so that Content does not also call the property
      // extraneous.
      used->insert(p->Name);
    }
  }

  for (const auto& as : schema.Attributes) {
    // Only presence counts. An argument whose value is null or faulty satisfies the requirement
    // here.
    if (as.Required && !content.Attributes.count(as.Name)) {
      diags.Append(diagError("Missing required argument",
                             base::Sprintf("The argument %q is required, but no definition was found.", as.Name),
                             content.MissingItemRange));
    }
  }
  // The remaining body shares the same root node and differs only in its hidden names.
  return {std::move(content), std::make_shared<Body>(val, std::move(used)), std::move(diags)};
}

// Builds on PartialContent and then treats every property that is still visible as an error, apart
// from comment properties.
std::pair<ozm::BodyContent, ozm::Diagnostics> Body::Content(const ozm::BodySchema& schema) const {
  auto [content, remain, diags] = PartialContent(schema);
  // PartialContent makes the remaining body itself, so its type is certain. The raw pointer is
  // good for as long as `remain` is in scope.
  const NameSet* now_hidden = static_cast<const Body&>(*remain).hiddenAttrs.get();
  auto isHidden = [&](std::string_view name) { return now_hidden && now_hidden->count(name) > 0; };

  std::vector<std::string> suggestions;
  // An argument already set is no use as a suggestion, since setting it again would be a
  // duplicate. Block types are always offered, because they may repeat.
  for (const auto& as : schema.Attributes) {
    if (!isHidden(as.Name)) suggestions.push_back(as.Name);
  }
  for (const auto& bs : schema.Blocks) suggestions.push_back(bs.Type);

  auto [props, collect_diags] = collectDeepAttrs(val, nullptr);
  diags.Extend(collect_diags);
  for (const ObjectAttr* p : props) {
    // A property named "//" serves as a comment and is passed over silently, however often it
    // appears.
    if (p->Name == "//" || isHidden(p->Name)) continue;
    std::string suggestion = ozm::NameSuggestion(p->Name, suggestions);
    // With no close name the suggestion stays empty, and the message ends after its first
    // sentence.
    if (!suggestion.empty()) suggestion = base::Sprintf(" Did you mean %q?", suggestion);
    ozm::Diagnostic d = diagError("Extraneous JSON object property",
                                  base::Sprintf("No argument or block type is named %q.%s", p->Name, suggestion),
                                  p->NameRange);
    d.Context = p->NameRange;
    diags.Append(std::move(d));
  }
  return {std::move(content), std::move(diags)};
}

// Takes every visible property as an argument without a schema, so a nested object becomes a value
// and never a block.
std::pair<ozm::Attributes, ozm::Diagnostics> Body::JustAttributes() const {
  ozm::Attributes attrs;
  ozm::Diagnostics diags;
  const ObjectVal* o = nodeAs<ObjectVal>(val.get());
  // Stricter than collectDeepAttrs: an array of objects or a null is refused here as well.
  if (!o) {
    diags.Append(diagError("Incorrect JSON value type",
                           "A JSON object is required here, setting the arguments for this block.", val->StartRange()));
    return {std::move(attrs), std::move(diags)};
  }
  for (const auto& a : o->Attrs) {
    if (a.Name == "//" || hidden(a.Name)) continue;
    auto it = attrs.find(a.Name);
    // As in PartialContent, the first definition is kept.
    if (it != attrs.end()) {
      diags.Append(diagError(
          "Duplicate attribute definition",
          base::Sprintf("The argument %q was already set at %s.", a.Name, it->second->Range.String()), a.NameRange));
      continue;
    }
    attrs.emplace(a.Name, makeAttribute(a));
  }
  return {std::move(attrs), std::move(diags)};
}

// ---- expression -----------------------------------------------------------

ozm::ValueDiags Expression::Value(const ozm::EvalContext* ctx) const {
  ozm::Diagnostics diags;
  // A null context is allowed and makes strings come out as plain text.
  dynval::Value v = nodeValue(src, ctx, diags);
  return {std::move(v), std::move(diags)};
}

std::vector<ozm::Traversal> Expression::Variables() const {
  std::vector<ozm::Traversal> out;
  nodeVariables(*src, out);
  return out;
}

// Reads the whole string as a traversal, not as a template. A value that is not a string, or text
// that does not parse, gives nullopt without any diagnostics, so the caller learns only that this
// is no traversal.
std::optional<ozm::Traversal> Expression::AsTraversal() const {
  const StringVal* s = nodeAs<StringVal>(src.get());
  if (!s) return std::nullopt;
  auto [trav, diags] = ozmsyntax::ParseTraversalAbs(s->Value, s->SrcRange.Filename, s->SrcRange.Start);
  if (diags.HasErrors()) return std::nullopt;
  return trav;
}

// Takes two steps that can each end in nullopt: the string's text must parse as a native
// expression, and that expression must be a call.
std::optional<ozm::StaticCall> Expression::ExprCall() const {
  const StringVal* s = nodeAs<StringVal>(src.get());
  if (!s) return std::nullopt;
  auto [expr, diags] = ozmsyntax::ParseExpression(s->Value, s->SrcRange.Filename, s->SrcRange.Start);
  if (diags.HasErrors() || !expr) return std::nullopt;
  // Needs the namespace, because this method's own name hides the free function.
  auto [call, call_diags] = ozm::ExprCall(expr);
  if (call_diags.HasErrors()) return std::nullopt;
  return call;
}

// Wraps each element unevaluated, so the list can be inspected without a context. An empty array
// gives an empty list, while nullopt means that the value is no array.
std::optional<std::vector<ozm::ExprPtr>> Expression::ExprList() const {
  const ArrayVal* a = nodeAs<ArrayVal>(src.get());
  if (!a) return std::nullopt;
  std::vector<ozm::ExprPtr> out;
  out.reserve(a->Values.size());
  for (const auto& e : a->Values) out.push_back(std::make_shared<Expression>(e));
  return out;
}

// Gives the pairs unevaluated, in source order. Repeated names are kept, as the check for
// duplicates belongs to evaluation.
std::optional<std::vector<ozm::KeyValuePair>> Expression::ExprMap() const {
  const ObjectVal* o = nodeAs<ObjectVal>(src.get());
  if (!o) return std::nullopt;
  std::vector<ozm::KeyValuePair> out;
  out.reserve(o->Attrs.size());
  for (const auto& a : o->Attrs) {
    // A property name is not a node of its own, so it is put into a new string node. The key then
    // evaluates as a template with its range intact, like any other string.
    out.push_back(ozm::KeyValuePair{std::make_shared<Expression>(std::make_shared<StringVal>(a.Name, a.NameRange)),
                                    std::make_shared<Expression>(a.Value)});
  }
  return out;
}

}  // namespace ozmjson
