/*
 * Builds the message texts of the driver's errors and decides when a CmdErr counts as a context
 * error.
 */
#include "libs/zarnith-exec/znexec/errors.h"

#include "libs/base/sync/context.h"
#include "libs/base/core/format.h"

namespace znexec {

std::string ErrNoSuitableBinary::Message() const {
  return base::Sprintf("no suitable zarnith binary could be found: %s", err_.Message());
}

std::string ErrVersionMismatch::Message() const {
  return base::Sprintf("unexpected version %s (min: %s, max: %s)", Actual, MinInclusive, MaxExclusive);
}

std::string ErrManualEnvVar::Message() const { return base::Sprintf("manual setting of env var %q detected", Name); }

// The run's own error wins; the context's error speaks only when there is none.
std::string CmdErr::Message() const { return err_ ? err_.Message() : ctx_err_.Message(); }

// Targets are compared by node address. A CmdErr that holds DeadlineExceeded also matches
// ContextCanceled, and the other way round.
bool CmdErr::Matches(const base::ErrorNode& target) const {
  if (&target == this) return true;
  const bool target_is_ctx =
      &target == base::ContextCanceled.node() || &target == base::DeadlineExceeded.node();
  const bool ctx_ended = base::Is(ctx_err_, base::ContextCanceled) || base::Is(ctx_err_, base::DeadlineExceeded);
  return target_is_ctx && ctx_ended;
}

}  // namespace znexec
