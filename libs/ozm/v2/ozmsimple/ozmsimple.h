// One-call decoding of a configuration file into a tagged record (see
// ozmstruct): the syntax is chosen by the file name's suffix (".ozm" native,
// ".json" JSON, in any case), and every problem comes back as one error
// whose node is an ozm::DiagnosticsError carrying the diagnostics.
#pragma once

#include <string>
#include <string_view>

#include "libs/base/core/error.h"
#include "libs/base/json/fields.h"
#include "libs/ozm/v2/eval_context.h"

namespace ozmsimple {

// Parses `src` as the file `filename` and decodes its body into `target`.
// Warnings are dropped; the first stage that reports an error (syntax
// choice, parsing, decoding) gives the error.
base::Error Decode(const std::string& filename, std::string_view src, const ozm::EvalContext* ctx, base::Ref target);
template <class T>
base::Error Decode(const std::string& filename, std::string_view src, const ozm::EvalContext* ctx, T* target) {
  return Decode(filename, src, ctx, base::Ref::To(*target));
}

// Reads the file `filename`, then as Decode.
base::Error DecodeFile(const std::string& filename, const ozm::EvalContext* ctx, base::Ref target);
template <class T>
base::Error DecodeFile(const std::string& filename, const ozm::EvalContext* ctx, T* target) {
  return DecodeFile(filename, ctx, base::Ref::To(*target));
}

}  // namespace ozmsimple
