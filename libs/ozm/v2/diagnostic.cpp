#include "libs/ozm/v2/diagnostic.h"

#include "libs/base/core/format.h"

namespace ozm {

std::string Diagnostic::Error() const {
  // A problem of no place in a file (a file that cannot be read) starts
  // with its summary: a placeholder for the missing place tells the user
  // nothing.
  if (!Subject) return base::Sprintf("%s; %s", Summary, Detail);
  return base::Sprintf("%s: %s; %s", Subject->String(), Summary, Detail);
}

base::Error Diagnostic::AsError() const { return base::Error(std::make_shared<DiagnosticsError>(Diagnostics{*this})); }

void Diagnostics::drop() noexcept { list_.reset(); }

std::vector<Diagnostic>& Diagnostics::noItems() {
  // Never changed: it only gives an empty list's iterators something to point into.
  static std::vector<Diagnostic>* none = new std::vector<Diagnostic>;
  return *none;
}

Diagnostics& Diagnostics::Append(Diagnostic d) {
  if (!list_) list_ = std::make_unique<List>();
  List& l = *list_;
  if (l.truncated) return *this;
  if (l.items.size() < kMaxDiagnostics) {
    l.items.push_back(std::move(d));
    return *this;
  }
  Diagnostic last;
  last.Severity = DiagError;
  last.Summary = "Too many errors";
  last.Detail = base::Sprintf("Only the first %d problems are reported.", kMaxDiagnostics);
  last.Subject = std::move(d.Subject);
  l.items.push_back(std::move(last));
  l.truncated = true;
  return *this;
}

Diagnostics& Diagnostics::extend(const Diagnostics& o) {
  if (&o == this) return extend(Diagnostics(o));
  // The other list's own "Too many errors" entry is not one of its problems:
  // it carries over only as the mark that problems were dropped.
  const List& other = *o.list_;
  size_t n = other.truncated ? other.items.size() - 1 : other.items.size();
  for (size_t i = 0; i < n && !Truncated(); ++i) Append(other.items[i]);
  if (other.truncated && !Truncated()) {
    if (!list_) list_ = std::make_unique<List>();
    list_->items.push_back(other.items.back());
    list_->truncated = true;
  }
  return *this;
}

bool Diagnostics::hasErrors() const {
  for (const auto& d : list_->items) {
    if (d.Severity == DiagError) return true;
  }
  return false;
}

std::vector<base::Error> Diagnostics::Errs() const {
  std::vector<base::Error> out;
  for (const auto& d : *this) {
    if (d.Severity == DiagError) out.push_back(d.AsError());
  }
  return out;
}

std::string Diagnostics::Error() const {
  const size_t n = size();
  if (n == 0) return "no diagnostics";
  if (n == 1) return (*this)[0].Error();
  return base::Sprintf("%s, and %d other diagnostic(s)", (*this)[0].Error(), n - 1);
}

base::Error Diagnostics::AsError() const {
  if (empty()) return base::Error();
  return base::Error(std::make_shared<DiagnosticsError>(*this));
}

}  // namespace ozm
