// The driver's error types. None is logged by the driver; callers test them
// by type (base::As) or through the unwrap chain.
#pragma once

#include <string>

#include "libs/base/core/error.h"

namespace znexec {

// No executable to run: "no suitable zarnith binary could be found: ...".
class ErrNoSuitableBinary : public base::ErrorNode {
 public:
  explicit ErrNoSuitableBinary(base::Error err) : err_(std::move(err)) {}
  std::string Message() const override;
  base::Error Cause() const override { return err_; }

 private:
  base::Error err_;
};

// A tool version outside a gate's range; "-" stands for an absent bound.
class ErrVersionMismatch : public base::ErrorNode {
 public:
  ErrVersionMismatch(std::string min_inclusive, std::string max_exclusive, std::string actual)
      : MinInclusive(std::move(min_inclusive)), MaxExclusive(std::move(max_exclusive)), Actual(std::move(actual)) {}
  std::string Message() const override;

  std::string MinInclusive;
  std::string MaxExclusive;
  std::string Actual;
};

// A caller tried to set a variable that the driver controls itself.
class ErrManualEnvVar : public base::ErrorNode {
 public:
  explicit ErrManualEnvVar(std::string name) : Name(std::move(name)) {}
  std::string Message() const override;

  std::string Name;
};

// A run whose context ended by the time the child started or finished. It
// matches both context errors whenever its context error is either of them.
class CmdErr : public base::ErrorNode {
 public:
  CmdErr(base::Error err, base::Error ctx_err) : err_(std::move(err)), ctx_err_(std::move(ctx_err)) {}
  std::string Message() const override;
  base::Error Cause() const override { return err_; }
  bool Matches(const base::ErrorNode& target) const override;
  const base::Error& ContextErr() const { return ctx_err_; }

 private:
  base::Error err_;
  base::Error ctx_err_;
};

}  // namespace znexec
