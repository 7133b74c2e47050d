// Problem reports. Every operation of the configuration language returns its
// result beside a Diagnostics list instead of failing.
#pragma once

#include <any>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/ozm/v2/pos.h"

namespace ozm {

class Expression;
class EvalContext;

enum DiagnosticSeverity : int {
  DiagInvalid = 0,
  DiagError = 1,
  DiagWarning = 2,
};

struct Diagnostic {
  DiagnosticSeverity Severity = DiagError;
  std::string Summary;
  std::string Detail;
  std::optional<ozm::Range> Subject;
  std::optional<ozm::Range> Context;
  // The expression whose evaluation produced the problem.
  std::shared_ptr<const ozm::Expression> Expression;
  // The context used at that moment; not owned, valid while the caller keeps it.
  const ozm::EvalContext* EvalContext = nullptr;
  // Payload for callers that know it.
  std::any Extra;

  // "<subject>: <summary>; <detail>", or "<summary>; <detail>" without a
  // subject.
  std::string Error() const;
  // The diagnostic as an error value whose message is Error().
  base::Error AsError() const;
};

// A list holds at most kMaxDiagnostics problems; one more is the final
// "Too many errors" diagnostic, after which further ones are dropped, so
// that hostile input cannot fill memory with reports.
class Diagnostics {
 public:
  static constexpr size_t kMaxDiagnostics = 100;

  Diagnostics() = default;
  Diagnostics(std::initializer_list<Diagnostic> l) {
    for (const auto& d : l) Append(d);
  }
  Diagnostics(const Diagnostics& o) : list_(o.list_ ? std::make_unique<List>(*o.list_) : nullptr) {}
  Diagnostics(Diagnostics&&) noexcept = default;
  Diagnostics& operator=(const Diagnostics& o) {
    if (this != &o) list_ = o.list_ ? std::make_unique<List>(*o.list_) : nullptr;
    return *this;
  }
  Diagnostics& operator=(Diagnostics&& o) noexcept {
    if (list_) drop();
    list_ = std::move(o.list_);
    return *this;
  }
  // The empty case stays inline: it is nearly every list.
  ~Diagnostics() {
    if (list_) drop();
  }

  Diagnostics& Append(Diagnostic d);
  Diagnostics& Extend(const Diagnostics& o) { return o.list_ ? extend(o) : *this; }
  // Whether problems were dropped after the "Too many errors" diagnostic.
  bool Truncated() const { return list_ && list_->truncated; }
  bool HasErrors() const { return list_ && hasErrors(); }
  // The error diagnostics, in list order, each as an error value.
  std::vector<base::Error> Errs() const;
  // "no diagnostics", the one diagnostic's text, or the first one's text
  // followed by ", and N other diagnostic(s)".
  std::string Error() const;
  // The list as an error value (no error for an empty list); base::As<DiagnosticsError>
  // gives the list back.
  base::Error AsError() const;

  bool empty() const { return !list_; }
  size_t size() const { return list_ ? list_->items.size() : 0; }
  Diagnostic& operator[](size_t i) { return list_->items[i]; }
  const Diagnostic& operator[](size_t i) const { return list_->items[i]; }
  std::vector<Diagnostic>::iterator begin() { return items().begin(); }
  std::vector<Diagnostic>::iterator end() { return items().end(); }
  std::vector<Diagnostic>::const_iterator begin() const { return items().begin(); }
  std::vector<Diagnostic>::const_iterator end() const { return items().end(); }

 private:
  // Most lists stay empty (every parsed or evaluated expression returns
  // one), so an empty list is a null pointer: nothing to make, move or
  // free. A list that exists holds at least one diagnostic.
  struct List {
    std::vector<Diagnostic> items;
    bool truncated = false;
  };
  std::vector<Diagnostic>& items() const { return list_ ? list_->items : noItems(); }
  static std::vector<Diagnostic>& noItems();
  Diagnostics& extend(const Diagnostics& o);
  bool hasErrors() const;
  void drop() noexcept;

  std::unique_ptr<List> list_;
};

// The error node behind Diagnostics::AsError and Diagnostic::AsError.
class DiagnosticsError : public base::ErrorNode {
 public:
  explicit DiagnosticsError(Diagnostics d) : diags_(std::move(d)) {}
  std::string Message() const override { return diags_.size() == 1 ? diags_[0].Error() : diags_.Error(); }
  const Diagnostics& Diags() const { return diags_; }

 private:
  Diagnostics diags_;
};

}  // namespace ozm
