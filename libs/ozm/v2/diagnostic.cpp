#include "libs/ozm/v2/diagnostic.h"

#include "libs/base/core/format.h"

namespace ozm {

std::string Diagnostic::Error() const {
  return base::Sprintf("%s: %s; %s", Subject ? Subject->String() : std::string("<nil>"), Summary, Detail);
}

base::Error Diagnostic::AsError() const { return base::Error(std::make_shared<DiagnosticsError>(Diagnostics{*this})); }

bool Diagnostics::HasErrors() const {
  for (const auto& d : list_) {
    if (d.Severity == DiagError) return true;
  }
  return false;
}

std::vector<base::Error> Diagnostics::Errs() const {
  std::vector<base::Error> out;
  for (const auto& d : list_) {
    if (d.Severity == DiagError) out.push_back(d.AsError());
  }
  return out;
}

std::string Diagnostics::Error() const {
  if (list_.empty()) return "no diagnostics";
  if (list_.size() == 1) return list_[0].Error();
  return base::Sprintf("%s, and %d other diagnostic(s)", list_[0].Error(), list_.size() - 1);
}

base::Error Diagnostics::AsError() const {
  if (list_.empty()) return base::Error();
  return base::Error(std::make_shared<DiagnosticsError>(*this));
}

}  // namespace ozm
