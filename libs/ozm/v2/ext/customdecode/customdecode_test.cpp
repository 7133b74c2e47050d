/*
 * Checks that decoders are found only on capsules that answer the key with the right kind of
 * function, and that the two expression capsules keep the very node and context they were given.
 * Equality is tested with look-alike nodes and contexts, since it rests on identity rather than
 * content.
 */
#include "libs/ozm/v2/ext/customdecode/customdecode.h"

#include <gtest/gtest.h>

namespace customdecode {
namespace {

ozm::Range R() { return ozm::Range{"c.ozm", {1, 1, 0}, {1, 2, 1}}; }

TEST(CustomDecodeTest, DecoderLookup) {
  EXPECT_FALSE(CustomExpressionDecoderForType(dynval::String));
  // A list whose elements carry a decoder is not a capsule itself, so the lookup doesn't look
  // inside it.
  EXPECT_FALSE(CustomExpressionDecoderForType(dynval::List(ExpressionType())));
  // A capsule without the extension, and one answering the key with something else.
  dynval::Type plain = dynval::Capsule("plain", typeid(int));
  EXPECT_FALSE(CustomExpressionDecoderForType(plain));
  dynval::CapsuleOps ops;
  // The answer holds an int, so the key matches but the cast to a decoder function fails.
  ops.extension_data = [](const void* key) -> std::any { return key == DecoderExtensionKey ? std::any(1) : std::any(); };
  EXPECT_FALSE(CustomExpressionDecoderForType(dynval::Capsule("odd", typeid(int), ops)));
  EXPECT_TRUE(CustomExpressionDecoderForType(ExpressionType()));
  EXPECT_TRUE(CustomExpressionDecoderForType(ExpressionClosureType()));
}

TEST(CustomDecodeTest, CapsulesHoldTheExpression) {
  ozm::ExprPtr e = ozm::StaticExpr(dynval::NumberIntVal(7), R());
  ozm::EvalContext ctx;

  auto [ev, ed] = CustomExpressionDecoderForType(ExpressionType())(e, &ctx);
  EXPECT_TRUE(ed.empty());
  EXPECT_EQ(ev.Type().FriendlyName(), "expression");
  EXPECT_EQ(ExpressionFromVal(ev).get(), e.get());
  EXPECT_TRUE(ev.RawEquals(ExpressionVal(e)));
  // The second node holds the same number and range but is a separate object, hence unequal.
  EXPECT_FALSE(ev.RawEquals(ExpressionVal(ozm::StaticExpr(dynval::NumberIntVal(7), R()))));
  EXPECT_EQ(ev.DebugString().rfind("customdecode.ExpressionVal(", 0), 0u) << ev.DebugString();
  EXPECT_EQ(ExpressionType().DebugString(), "customdecode.ExpressionType");

  auto [cv, cd] = CustomExpressionDecoderForType(ExpressionClosureType())(e, &ctx);
  EXPECT_TRUE(cd.empty());
  const ExpressionClosure& c = ExpressionClosureFromVal(cv);
  EXPECT_EQ(c.EvalContext, &ctx);
  EXPECT_TRUE(c.Value().first.RawEquals(dynval::NumberIntVal(7)));
  EXPECT_TRUE(cv.RawEquals(ExpressionClosureVal(std::make_shared<const ExpressionClosure>(ExpressionClosure{e, &ctx}))));
  ozm::EvalContext other;
  // The expression is shared here, so only the context's address makes the difference.
  EXPECT_FALSE(cv.RawEquals(ExpressionClosureVal(std::make_shared<const ExpressionClosure>(ExpressionClosure{e, &other}))));
  EXPECT_EQ(ExpressionClosureType().DebugString(), "customdecode.ExpressionClosureType");
}

}  // namespace
}  // namespace customdecode
