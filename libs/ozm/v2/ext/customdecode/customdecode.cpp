/*
 * Defines two capsule types that let an argument be captured as an expression instead of being
 * evaluated. A caller asks a type for its decoder with the shared key and then runs that decoder
 * on the expression. One decoder wraps the expression alone, the other pairs it with the
 * evaluation context for later use. The FromVal functions check the capsule type before they
 * unpack a value. Each type is built once, on first use, and shared from then on.
 */
#include "libs/ozm/v2/ext/customdecode/customdecode.h"

#include <any>
#include <typeinfo>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"

namespace customdecode {

namespace {

// The key's own type keeps it apart from every other package's keys; its
// address is what capsule types are asked with.
enum class CustomDecoderImpl : int {};
constexpr CustomDecoderImpl kDecoderKey{1};

// The expression's node type and where it stands; the tree itself has no
// generic field printer.
std::string exprDebug(const ozm::Expression* e) {
  // The null test must come first, because typeid on a dereferenced null pointer throws and
  // Range() needs an object. With a live node, typeid gives the concrete class, not Expression.
  if (!e) return "nil";
  return base::Sprintf("&%s{Range: %s}", base::fmt_detail::Demangle(typeid(*e).name()), e->Range().String());
}

dynval::Type makeExpressionType() {
  dynval::CapsuleOps ops;
  ops.extension_data = [](const void* key) -> std::any {
    if (key != DecoderExtensionKey) return {};
    // The lambda is wrapped in CustomExpressionDecoderFunc explicitly, since any_cast matches the
    // stored type exactly. A bare lambda would be stored under its own closure type and the lookup
    // would find no decoder.
    return CustomExpressionDecoderFunc([](const ozm::ExprPtr& expr, const ozm::EvalContext*) {
      return ozm::ValueDiags{ExpressionVal(expr), {}};
    });
  };
  ops.type_debug = [] { return std::string("customdecode.ExpressionType"); };
  ops.value_debug = [](const void* p) {
    return base::Sprintf("customdecode.ExpressionVal(%s)", exprDebug(static_cast<const ozm::ExprPtr*>(p)->get()));
  };
  // Trees have no structural comparison, so one expression equals only itself.
  ops.raw_equals = [](const void* a, const void* b) {
    return static_cast<const ozm::ExprPtr*>(a)->get() == static_cast<const ozm::ExprPtr*>(b)->get();
  };
  return dynval::Capsule("expression", typeid(ozm::ExprPtr), std::move(ops));
}

dynval::Type makeExpressionClosureType() {
  dynval::CapsuleOps ops;
  ops.extension_data = [](const void* key) -> std::any {
    if (key != DecoderExtensionKey) return {};
    return CustomExpressionDecoderFunc([](const ozm::ExprPtr& expr, const ozm::EvalContext* ctx) {
      // Only the context's address is kept, so the context must outlive any use of the closure
      // that evaluates the expression.
      return ozm::ValueDiags{ExpressionClosureVal(std::make_shared<const ExpressionClosure>(ExpressionClosure{expr, ctx})),
                             {}};
    });
  };
  ops.type_debug = [] { return std::string("customdecode.ExpressionClosureType"); };
  ops.value_debug = [](const void* p) {
    const auto* c = static_cast<const ExpressionClosure*>(p);
    return base::Sprintf("customdecode.ExpressionClosureVal(&customdecode.ExpressionClosure{Expression: %s, "
                         "EvalContext: %p})",
                         exprDebug(c->Expression.get()), static_cast<const void*>(c->EvalContext));
  };
  ops.raw_equals = [](const void* a, const void* b) {
    const auto* x = static_cast<const ExpressionClosure*>(a);
    const auto* y = static_cast<const ExpressionClosure*>(b);
    return x->EvalContext == y->EvalContext && x->Expression.get() == y->Expression.get();
  };
  return dynval::Capsule("expression closure", typeid(ExpressionClosure), std::move(ops));
}

}  // namespace

// The address of a static object is a constant initializer, so the key is set before any dynamic
// initialization runs.
const void* const DecoderExtensionKey = &kDecoderKey;

CustomExpressionDecoderFunc CustomExpressionDecoderForType(const dynval::Type& t) {
  if (!t.IsCapsuleType()) return {};
  std::any ext = t.CapsuleExtensionData(DecoderExtensionKey);
  // The pointer form of any_cast gives null for an empty answer or one of another type, where the
  // value form would throw.
  if (const auto* f = std::any_cast<CustomExpressionDecoderFunc>(&ext)) return *f;
  return {};
}

const dynval::Type& ExpressionType() {
  // Allocated once and never deleted, so the reference stays valid even while other static objects
  // are being destroyed at exit.
  static const dynval::Type* t = new dynval::Type(makeExpressionType());
  return *t;
}

dynval::Value ExpressionVal(ozm::ExprPtr expr) {
  return dynval::CapsuleVal(ExpressionType(), std::make_shared<const ozm::ExprPtr>(std::move(expr)));
}

const ozm::ExprPtr& ExpressionFromVal(const dynval::Value& v) {
  if (!v.Type().Equals(ExpressionType())) base::Stop("customdecode: ExpressionFromVal of another type");
  return v.CapsuleAs<ozm::ExprPtr>();
}

const dynval::Type& ExpressionClosureType() {
  static const dynval::Type* t = new dynval::Type(makeExpressionClosureType());
  return *t;
}

dynval::Value ExpressionClosureVal(std::shared_ptr<const ExpressionClosure> c) {
  return dynval::CapsuleVal(ExpressionClosureType(), std::move(c));
}

const ExpressionClosure& ExpressionClosureFromVal(const dynval::Value& v) {
  if (!v.Type().Equals(ExpressionClosureType())) base::Stop("customdecode: ExpressionClosureFromVal of another type");
  return v.CapsuleAs<ExpressionClosure>();
}

}  // namespace customdecode
