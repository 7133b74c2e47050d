// Running a function on a stack of a chosen size, for work whose recursion
// depth follows its input (parsers of nested syntax): the calling thread's
// stack may be far smaller than the input needs.
#pragma once

#include <cstddef>
#include <functional>

#include "libs/base/core/error.h"

namespace base {

// Runs `fn` to completion on a new thread whose stack is `bytes` long and
// waits for it, so that to the caller it behaves as a direct call: an
// exception `fn` throws is thrown again here. When the thread cannot be
// made (a size the system refuses, no memory or threads left) `fn` is not
// run and the error says why; the caller decides whether to run it on its
// own stack instead.
Error RunWithStackSize(size_t bytes, const std::function<void()>& fn);

}  // namespace base
