// The standard functions behind the configuration language's operators.
// Each has a fixed return type and refines an unknown result as not null.
#pragma once

#include "libs/dynval/function.h"

namespace dynval {

// Logical: bool parameters that take dynamic-typed and marked arguments.
const Function& OrFunc();
const Function& AndFunc();
const Function& NotFunc();
// Equality: parameters of the dynamic pseudo-type that take null, unknown
// and dynamic-typed arguments.
const Function& EqualFunc();
const Function& NotEqualFunc();
// Comparisons: number parameters that take unknown, dynamic-typed and marked arguments.
const Function& GreaterThanFunc();
const Function& GreaterThanOrEqualToFunc();
const Function& LessThanFunc();
const Function& LessThanOrEqualToFunc();
// Arithmetic: number parameters that take dynamic-typed arguments.
const Function& AddFunc();
const Function& SubtractFunc();
const Function& MultiplyFunc();
const Function& DivideFunc();
const Function& ModuloFunc();
// Negation: a number parameter that takes dynamic-typed and marked arguments.
const Function& NegateFunc();

}  // namespace dynval
