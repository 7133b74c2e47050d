// Version texts (dot-separated numbers, an optional leading "v", an optional
// pre-release and build metadata), their order, and constraint lists such as
// ">= 1.0, < 2.0" or "~> 1.2".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "libs/base/core/error.h"

namespace version {

// A value read from or written to a database column.
using DbValue = std::variant<std::monostate, std::string, int64_t, double, bool, std::vector<uint8_t>>;

class Version {
 public:
  Version() = default;

  // -1, 0 or 1. Build metadata never changes the order; pre-releases are
  // looked at only when both number lists have the same length.
  int Compare(const Version& other) const;
  bool Equal(const Version& other) const { return Compare(other) == 0; }
  bool GreaterThan(const Version& o) const { return Compare(o) > 0; }
  bool GreaterThanOrEqual(const Version& o) const { return Compare(o) >= 0; }
  bool LessThan(const Version& o) const { return Compare(o) < 0; }
  bool LessThanOrEqual(const Version& o) const { return Compare(o) <= 0; }

  // The first three numbers only: pre-release, metadata and further numbers dropped.
  Version Core() const;
  // All numbers, the zeros appended up to three included.
  std::vector<long> Segments() const;
  std::vector<int64_t> Segments64() const { return segments_; }
  const std::string& Prerelease() const { return pre_; }
  const std::string& Metadata() const { return metadata_; }
  const std::string& Original() const { return original_; }
  // How many numbers the parsed text itself gave.
  int SegmentCount() const { return si_; }

  // Numbers joined by ".", then "-pre" and "+metadata" when present.
  std::string String() const;
  std::string MarshalText() const { return String(); }
  // Parses `text`; on failure the receiver stays as it was.
  base::Error UnmarshalText(std::string_view text);
  base::Error Scan(const DbValue& value);
  DbValue Value() const { return String(); }

 private:
  friend base::Result<Version> NewVersion(std::string_view text);

  std::string metadata_;
  std::string pre_;
  std::vector<int64_t> segments_{0, 0, 0};
  int si_ = 0;
  std::string original_;
};

base::Result<Version> NewVersion(std::string_view text);
// Stops the program when `text` is not a version: for fixed texts only.
Version Must(std::string_view text);

// Equal for possibly absent versions: both absent, or both present and equal.
bool Equal(const Version* a, const Version* b);

// Operator codes; they also order constraints when sorted.
enum class Operator : int32_t {
  kEqual = 61,                // "=" or nothing
  kNotEqual = 8800,           // "!="
  kGreaterThan = 62,          // ">"
  kLessThan = 60,             // "<"
  kGreaterThanEqual = 8805,   // ">="
  kLessThanEqual = 8804,      // "<="
  kPessimistic = 126,         // "~>"
};

class Constraints;

class Constraint {
 public:
  bool Check(const Version& v) const { return f_(v, check_); }
  // Same operator and equal versions.
  bool Equals(const Constraint& other) const;
  bool Prerelease() const { return !check_.Prerelease().empty(); }
  // The piece of text it was parsed from, blanks included.
  const std::string& String() const { return original_; }
  Operator Op() const { return op_; }
  const Version& CheckVersion() const { return check_; }

 private:
  friend base::Result<Constraints> NewConstraint(std::string_view text);
  using CheckFunc = bool (*)(const Version& v, const Version& c);
  CheckFunc f_ = nullptr;
  Operator op_ = Operator::kEqual;
  Version check_;
  std::string original_;
};

// A version satisfies the list when it satisfies every member.
class Constraints {
 public:
  Constraints() = default;
  explicit Constraints(std::vector<Constraint> items) : items_(std::move(items)) {}

  bool Check(const Version& v) const;
  // The members' texts joined by ",".
  std::string String() const;
  // Same length, and after a stable sort of copies the members pair off.
  bool Equals(const Constraints& other) const;

  size_t Len() const { return items_.size(); }
  // By operator code, then by version (smaller first).
  bool Less(size_t i, size_t j) const;
  void Swap(size_t i, size_t j);
  // Stable sort by Less.
  void Sort();

  const std::vector<Constraint>& Items() const { return items_; }

 private:
  std::vector<Constraint> items_;
};

// Parses comma-separated constraints; the first piece's failure is returned.
base::Result<Constraints> NewConstraint(std::string_view text);

}  // namespace version
