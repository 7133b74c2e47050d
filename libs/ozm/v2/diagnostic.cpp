#include "libs/ozm/v2/diagnostic.h"

#include "libs/base/core/format.h"

namespace ozm {

std::string Diagnostic::Error() const {
  return base::Sprintf("%s: %s; %s", Subject ? Subject->String() : std::string("<nil>"), Summary, Detail);
}

base::Error Diagnostic::AsError() const { return base::Error(std::make_shared<DiagnosticsError>(Diagnostics{*this})); }

Diagnostics& Diagnostics::Append(Diagnostic d) {
  if (truncated_) return *this;
  if (list_.size() < kMaxDiagnostics) {
    list_.push_back(std::move(d));
    return *this;
  }
  Diagnostic last;
  last.Severity = DiagError;
  last.Summary = "Too many errors";
  last.Detail = base::Sprintf("Only the first %d problems are reported.", kMaxDiagnostics);
  last.Subject = std::move(d.Subject);
  list_.push_back(std::move(last));
  truncated_ = true;
  return *this;
}

Diagnostics& Diagnostics::Extend(const Diagnostics& o) {
  if (&o == this) return Extend(Diagnostics(o));
  // The other list's own "Too many errors" entry is not one of its problems:
  // it carries over only as the mark that problems were dropped.
  size_t n = o.truncated_ ? o.list_.size() - 1 : o.list_.size();
  for (size_t i = 0; i < n && !truncated_; ++i) Append(o.list_[i]);
  if (o.truncated_ && !truncated_) {
    list_.push_back(o.list_.back());
    truncated_ = true;
  }
  return *this;
}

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
