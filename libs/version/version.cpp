#include "libs/version/version.h"

#include <re2/re2.h>

#include <algorithm>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/text.h"

namespace version {
namespace {

// Without anchors: the constraint pattern embeds it.
constexpr std::string_view kVersionBody =
    R"(v?([0-9]+(\.[0-9]+)*?)(-([0-9]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)|(-?([A-Za-z\-~]+[0-9A-Za-z\-~]*(\.[0-9A-Za-z\-~]+)*)))?(\+([0-9A-Za-z\-~]+(\.[0-9A-Za-z\-~]+)*))??)";
constexpr std::string_view kOperators = "<=|>=|!=|~>|<|>|=|";

const RE2& VersionPattern() {
  static const RE2* re = [] {
    auto* r = new RE2("^" + std::string(kVersionBody) + "$");
    if (!r->ok()) base::Stop("version pattern: " + r->error());
    return r;
  }();
  return *re;
}

const RE2& ConstraintPattern() {
  static const RE2* re = [] {
    auto* r = new RE2(base::Sprintf(R"(^\s*(%s)\s*(%s)\s*$)", kOperators, kVersionBody));
    if (!r->ok()) base::Stop("constraint pattern: " + r->error());
    return r;
  }();
  return *re;
}

// Matches the whole text; groups[0] is the whole match.
bool MatchAll(const RE2& re, std::string_view text, std::vector<re2::StringPiece>& groups) {
  groups.assign(re.NumberOfCapturingGroups() + 1, re2::StringPiece());
  return re.Match(re2::StringPiece(text.data(), text.size()), 0, text.size(), RE2::ANCHOR_BOTH, groups.data(),
                  static_cast<int>(groups.size()));
}

std::string_view View(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

bool AllZero(const std::vector<int64_t>& s, size_t from) {
  for (size_t i = from; i < s.size(); ++i) {
    if (s[i] != 0) return false;
  }
  return true;
}

int ComparePart(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  auto [av, aerr] = base::ParseInt(a, 10, 64);
  auto [bv, berr] = base::ParseInt(b, 10, 64);
  const bool anum = !aerr, bnum = !berr;
  // A part that is not a number at all counts as 0; an overlong digit run
  // keeps the clamped limit the reader returns.
  if (aerr && !base::Is(aerr, base::ErrRange)) av = 0;
  if (berr && !base::Is(berr, base::ErrRange)) bv = 0;
  if (a.empty()) return bnum ? -1 : 1;
  if (b.empty()) return anum ? 1 : -1;
  if (anum && !bnum) return -1;
  if (!anum && bnum) return 1;
  if (!anum && !bnum && a > b) return 1;
  return av > bv ? 1 : -1;
}

int ComparePrereleases(std::string_view a, std::string_view b) {
  if (a == b) return 0;
  auto ap = base::Split(a, '.'), bp = base::Split(b, '.');
  const size_t n = std::max(ap.size(), bp.size());
  for (size_t i = 0; i < n; ++i) {
    std::string_view x = i < ap.size() ? ap[i] : std::string_view();
    std::string_view y = i < bp.size() ? bp[i] : std::string_view();
    int c = ComparePart(x, y);
    if (c != 0) return c;
  }
  return 0;
}

// Versions under test that carry a pre-release only satisfy range checks
// against a constraint of the very same numbers with a pre-release.
bool PrereleaseCheck(const Version& v, const Version& c) {
  const bool vpre = !v.Prerelease().empty(), cpre = !c.Prerelease().empty();
  if (cpre && vpre) return v.Segments64() == c.Segments64();
  if (!cpre && vpre) return false;
  return true;
}

bool CheckEqual(const Version& v, const Version& c) { return v.Compare(c) == 0; }
bool CheckNotEqual(const Version& v, const Version& c) { return v.Compare(c) != 0; }
bool CheckGreaterThan(const Version& v, const Version& c) { return PrereleaseCheck(v, c) && v.Compare(c) == 1; }
bool CheckLessThan(const Version& v, const Version& c) { return PrereleaseCheck(v, c) && v.Compare(c) == -1; }
bool CheckGreaterThanEqual(const Version& v, const Version& c) { return PrereleaseCheck(v, c) && v.Compare(c) >= 0; }
bool CheckLessThanEqual(const Version& v, const Version& c) { return PrereleaseCheck(v, c) && v.Compare(c) <= 0; }

bool CheckPessimistic(const Version& v, const Version& c) {
  if (!PrereleaseCheck(v, c)) return false;
  if (!c.Prerelease().empty() && v.Prerelease().empty()) return false;
  if (v.LessThan(c)) return false;
  const auto vs = v.Segments64(), cs = c.Segments64();
  if (vs.size() < cs.size()) return false;
  for (int i = 0; i < c.SegmentCount() - 1; ++i) {
    if (vs[i] != cs[i]) return false;
  }
  return vs[cs.size() - 1] >= cs[cs.size() - 1];
}

}  // namespace

base::Result<Version> NewVersion(std::string_view text) {
  std::vector<re2::StringPiece> g;
  if (!MatchAll(VersionPattern(), text, g)) {
    return base::Errorf("malformed version: %s", text);
  }
  Version v;
  v.segments_.clear();
  for (auto piece : base::Split(View(g[1]), '.')) {
    auto [n, err] = base::ParseInt(piece, 10, 64);
    if (err) return base::Errorf("error parsing version: %s", err);
    v.segments_.push_back(n);
  }
  v.si_ = static_cast<int>(v.segments_.size());
  while (v.segments_.size() < 3) v.segments_.push_back(0);
  v.pre_ = std::string(!g[7].empty() ? View(g[7]) : View(g[4]));
  v.metadata_ = std::string(View(g[10]));
  v.original_ = std::string(text);
  return v;
}

Version Must(std::string_view text) {
  auto [v, err] = NewVersion(text);
  if (err) base::Stop(err.Message());
  return v;
}

bool Equal(const Version* a, const Version* b) {
  if (!a || !b) return !a && !b;
  return a->Equal(*b);
}

int Version::Compare(const Version& o) const {
  if (String() == o.String()) return 0;
  if (segments_ == o.segments_) {
    const bool apre = !pre_.empty(), bpre = !o.pre_.empty();
    if (!apre && !bpre) return 0;
    if (!apre) return 1;
    if (!bpre) return -1;
    return ComparePrereleases(pre_, o.pre_);
  }
  const size_t n = std::max(segments_.size(), o.segments_.size());
  for (size_t i = 0; i < n; ++i) {
    if (i >= segments_.size()) return AllZero(o.segments_, i) ? 0 : -1;
    if (i >= o.segments_.size()) return AllZero(segments_, i) ? 0 : 1;
    if (segments_[i] != o.segments_[i]) return segments_[i] < o.segments_[i] ? -1 : 1;
  }
  return 0;
}

Version Version::Core() const {
  return Must(base::Sprintf("%d.%d.%d", segments_[0], segments_[1], segments_[2]));
}

std::vector<long> Version::Segments() const { return std::vector<long>(segments_.begin(), segments_.end()); }

std::string Version::String() const {
  std::string out;
  for (size_t i = 0; i < segments_.size(); ++i) {
    if (i) out += '.';
    out += std::to_string(segments_[i]);
  }
  if (!pre_.empty()) out += "-" + pre_;
  if (!metadata_.empty()) out += "+" + metadata_;
  return out;
}

base::Error Version::UnmarshalText(std::string_view text) {
  auto [v, err] = NewVersion(text);
  if (err) return err;
  *this = std::move(v);
  return {};
}

base::Error Version::Scan(const DbValue& value) {
  return std::visit(
      [this](const auto& x) -> base::Error {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, std::monostate>) {
          return {};
        } else if constexpr (std::is_same_v<T, std::string>) {
          return UnmarshalText(x);
        } else {
          return base::Errorf("cannot scan %T as Version", x);
        }
      },
      value);
}

bool Constraint::Equals(const Constraint& other) const { return op_ == other.op_ && check_.Equal(other.check_); }

bool Constraints::Check(const Version& v) const {
  for (const auto& c : items_) {
    if (!c.Check(v)) return false;
  }
  return true;
}

std::string Constraints::String() const {
  std::string out;
  for (size_t i = 0; i < items_.size(); ++i) {
    if (i) out += ',';
    out += items_[i].String();
  }
  return out;
}

namespace {
bool LessConstraint(const Constraint& a, const Constraint& b) {
  if (a.Op() != b.Op()) return static_cast<int32_t>(a.Op()) < static_cast<int32_t>(b.Op());
  return a.CheckVersion().LessThan(b.CheckVersion());
}
}  // namespace

bool Constraints::Less(size_t i, size_t j) const { return LessConstraint(items_[i], items_[j]); }

void Constraints::Swap(size_t i, size_t j) { std::swap(items_[i], items_[j]); }

void Constraints::Sort() { std::stable_sort(items_.begin(), items_.end(), LessConstraint); }

bool Constraints::Equals(const Constraints& other) const {
  if (items_.size() != other.items_.size()) return false;
  Constraints a = *this, b = other;
  a.Sort();
  b.Sort();
  for (size_t i = 0; i < a.items_.size(); ++i) {
    if (!a.items_[i].Equals(b.items_[i])) return false;
  }
  return true;
}

base::Result<Constraints> NewConstraint(std::string_view text) {
  struct Op {
    std::string_view written;
    Operator code;
    Constraint::CheckFunc f;
  };
  static constexpr Op kOps[] = {
      {"", Operator::kEqual, CheckEqual},
      {"=", Operator::kEqual, CheckEqual},
      {"!=", Operator::kNotEqual, CheckNotEqual},
      {">", Operator::kGreaterThan, CheckGreaterThan},
      {"<", Operator::kLessThan, CheckLessThan},
      {">=", Operator::kGreaterThanEqual, CheckGreaterThanEqual},
      {"<=", Operator::kLessThanEqual, CheckLessThanEqual},
      {"~>", Operator::kPessimistic, CheckPessimistic},
  };
  std::vector<Constraint> items;
  for (const std::string_view piece : base::Split(text, ',')) {
    std::vector<re2::StringPiece> g;
    if (!MatchAll(ConstraintPattern(), piece, g)) {
      // An empty piece (a doubled or trailing comma) says nothing on its
      // own: name the whole text instead.
      return base::Errorf("malformed constraint: %s", piece.empty() ? text : piece);
    }
    auto [v, err] = NewVersion(View(g[2]));
    if (err) return err;
    Constraint c;
    const std::string_view op = View(g[1]);
    for (const auto& o : kOps) {
      if (o.written == op) {
        c.op_ = o.code;
        c.f_ = o.f;
      }
    }
    c.check_ = std::move(v);
    c.original_ = std::string(piece);
    items.push_back(std::move(c));
  }
  return Constraints(std::move(items));
}

}  // namespace version
