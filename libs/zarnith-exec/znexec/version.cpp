/*
 * Finds out which version the tool has and decides from it whether a command or option may be
 * used. A gate check looks up its rule, asks the driver for the version and compares the two. The
 * driver answers from its own copy, then from a cache shared between drivers if one is set, and
 * only then runs the tool, first for JSON and, if that doesn't parse, for plain text. Locks are
 * taken in the order driver, cache entry, cache map; keep to it.
 */
#include <re2/re2.h>
#include <sys/stat.h>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/text.h"
#include "libs/base/os/process.h"
#include "libs/zarnith-exec/znexec/cmd.h"
#include "libs/zarnith-exec/znexec/gates.h"
#include "libs/zarnith-exec/znexec/zarnith.h"
#include "libs/zarnith-json/version_output.h"

namespace znexec {
namespace gates {

// Function-local statics are built on first use, so a gate checked during static initialization
// still finds its version, and the addresses stay valid for the rule table.
#define ZN_VERSION(name, text)                         \
  const version::Version& name() {                     \
    static const version::Version v = version::Must(text); \
    return v;                                          \
  }
ZN_VERSION(V0_4_1, "0.4.1")
ZN_VERSION(V0_5_0, "0.5.0")
ZN_VERSION(V0_6_13, "0.6.13")
ZN_VERSION(V0_7_7, "0.7.7")
ZN_VERSION(V0_8_0, "0.8.0")
ZN_VERSION(V0_10_0, "0.10.0")
ZN_VERSION(V0_12_0, "0.12.0")
ZN_VERSION(V0_13_0, "0.13.0")
ZN_VERSION(V0_14_0, "0.14.0")
ZN_VERSION(V0_15_0, "0.15.0")
ZN_VERSION(V0_15_2, "0.15.2")
ZN_VERSION(V0_15_3, "0.15.3")
ZN_VERSION(V0_15_4, "0.15.4")
ZN_VERSION(V1_1_0, "1.1.0")
ZN_VERSION(V1_4_0, "1.4.0")
ZN_VERSION(V1_6_0, "1.6.0")
ZN_VERSION(V1_9_0, "1.9.0")
ZN_VERSION(V1_13_0, "1.13.0")
ZN_VERSION(V1_14_0, "1.14.0")
#undef ZN_VERSION

}  // namespace gates

// Rows are picked by the numeric value of the gate, so they must stand in the order of the enum. A
// null bound is open, and the `%w` in a message takes the error from the version check.
const GateRule& RuleOf(Gate g) {
  using namespace gates;
  static const GateRule rules[] = {
      {&V0_4_1(), nullptr, "taint was first introduced in Zarnith 0.4.1: %w"},
      {&V0_5_0(), nullptr, "-draw-cycles was first introduced in Zarnith 0.5.0: %w"},
      {&V0_6_13(), nullptr, "untaint was first introduced in Zarnith 0.6.13: %w"},
      {&V0_7_7(), nullptr, "fmt was first introduced in Zarnith 0.7.7: %w"},
      {&V0_8_0(), nullptr, "-graph-type was first introduced in Zarnith 0.8.0: %w"},
      {&V0_10_0(), nullptr, "workspace show was first introduced in Zarnith 0.10.0: %w"},
      {&V0_12_0(), nullptr, "zarnith validate -json was added in 0.12.0: %w"},
      {&V0_12_0(), nullptr, "zarnith show -json was added in 0.12.0: %w"},
      {&V0_12_0(), nullptr, "-recursive was added to fmt in Zarnith 0.12: %w"},
      {&V0_12_0(), nullptr, "-lock and -lock-timeout were added to workspace delete in Zarnith 0.12: %w"},
      {&V0_12_0(), nullptr, "-lock and -lock-timeout were added to workspace new in Zarnith 0.12: %w"},
      {&V0_12_0(), &V0_13_0(), "zarnith 0.12upgrade is only supported in 0.12 releases: %w"},
      {&V0_13_0(), &V0_14_0(), "zarnith 0.13upgrade is only supported in 0.13 releases: %w"},
      {&V0_14_0(), nullptr, "zarnith providers lock was added in 0.14.0: %w"},
      {nullptr, &V0_15_0(),
       "-lock, -lock-timeout, -verify-plugins, and -get-plugins options are no longer available as of Zarnith "
       "0.15: %w"},
      {&V0_15_2(), nullptr, "replace option was introduced in Zarnith 0.15.2: %w"},
      {&V0_15_2(), nullptr, "-destroy option was introduced in Zarnith 0.15.2: %w"},
      {&V0_15_3(), nullptr, "zarnith plan -json was added in 0.15.3: %w"},
      {&V0_15_3(), nullptr, "zarnith apply -json was added in 0.15.3: %w"},
      {&V0_15_3(), nullptr, "zarnith destroy -json was added in 0.15.3: %w"},
      {&V0_15_3(), nullptr, "zarnith refresh -json was added in 0.15.3: %w"},
      {&V0_15_4(), nullptr, "refresh-only option was introduced in Zarnith 0.15.4: %w"},
      {&V1_4_0(), nullptr, "zarnith metadata functions was added in 1.4.0: %w"},
      {&V1_6_0(), nullptr, "zarnith test was added in 1.6.0: %w"},
      {&V1_9_0(), nullptr, "zarnith init -json was added in 1.9.0: %w"},
      {&V1_9_0(), nullptr, "-allow-deferral is an experimental option introduced in Zarnith 1.9.0: %w"},
      {&V1_14_0(), nullptr, "zarnith query -json was added in 1.14.0: %w"},
  };
  // Catches a missing or surplus row, but not two rows in swapped places.
  static_assert(sizeof(rules) / sizeof(rules[0]) == static_cast<size_t>(Gate::kQueryJSON) + 1);
  return rules[static_cast<size_t>(g)];
}

namespace {

// Matches 1.5.7 or 1.0.0-beta.2. Its groups are non-capturing, so the patterns that embed it keep
// their group numbers.
constexpr std::string_view kVersionPart = R"([0-9]+(?:\.[0-9]+)*(?:-[A-Za-z0-9\.]+)?)";

// Compiled once and never freed; a pattern that doesn't compile stops the program.
const RE2& ToolLinePattern() {
  static const RE2* re = [] {
    auto* r = new RE2("Zarnith v?(?P<version>" + std::string(kVersionPart) + ")");
    if (!r->ok()) base::Stop("tool line pattern: " + r->error());
    return r;
  }();
  return *re;
}

// Group 1 is the whole line, 2 the provider's name and 3 its version, which is why the caller asks
// for four matches counting group 0. The leading newline ties a match to the start of a line after
// the first.
const RE2& ProviderLinePattern() {
  static const RE2* re = [] {
    auto* r = new RE2(R"((\n\+ provider[\. ](?P<name>\S+) v?(?P<version>)" + std::string(kVersionPart) + "))");
    if (!r->ok()) base::Stop("provider line pattern: " + r->error());
    return r;
  }();
  return *re;
}

// Points into the matched text without copying, so it must not outlive that text.
std::string_view View(const re2::StringPiece& p) { return std::string_view(p.data(), p.size()); }

// Rebuilds the version from its numeric segments alone: 1.9.0-beta1 becomes 1.9.0. A null input
// gives nullopt, which the range check reads as no bound.
std::optional<version::Version> StripPrereleaseAndMeta(const version::Version* v) {
  if (!v) return std::nullopt;
  std::string text;
  for (long s : v->Segments()) {
    if (!text.empty()) text += '.';
    text += std::to_string(s);
  }
  auto [out, err] = version::NewVersion(text);
  if (err) return std::nullopt;
  return out;
}

// The minimum is inclusive and the maximum exclusive, both compared without prerelease. So
// 1.9.0-beta1 passes a minimum of 1.9.0, and 0.15.0-rc1 already fails a maximum of 0.15.0.
bool VersionInRange(const version::Version& v, const version::Version* min, const version::Version* max) {
  if (!min && !max) return true;
  auto sv = StripPrereleaseAndMeta(&v);
  auto smin = StripPrereleaseAndMeta(min);
  auto smax = StripPrereleaseAndMeta(max);
  if (smin && sv->LessThan(*smin)) return false;
  if (smax && sv->GreaterThanOrEqual(*smax)) return false;
  return true;
}

}  // namespace

// Needs a tool line, while provider lines are optional. One provider version that doesn't parse
// fails the whole result instead of being left out.
PlaintextVersion ParsePlaintextVersionOutput(std::string_view out) {
  out = base::TrimSpace(out);
  const re2::StringPiece text(out.data(), out.size());
  re2::StringPiece g[4];
  if (!ToolLinePattern().Match(text, 0, text.size(), RE2::UNANCHORED, g, 2)) {
    return {std::nullopt, {}, base::Errorf("unexpected number of version matches %d for %s", 0, out)};
  }
  auto [tool, err] = version::NewVersion(View(g[1]));
  if (err) return {std::nullopt, {}, base::Errorf("unable to parse version %q: %w", View(g[1]), err)};

  ProviderVersions providers;
  size_t pos = 0;
  while (pos <= text.size() && ProviderLinePattern().Match(text, pos, text.size(), RE2::UNANCHORED, g, 4)) {
    auto [pv, perr] = version::NewVersion(View(g[3]));
    if (perr) {
      return {std::nullopt, {}, base::Errorf("unable to parse provider version %q: %w", View(g[3]), perr)};
    }
    // A provider listed twice keeps its last version.
    providers[std::string(View(g[2]))] = pv;
    // The match ends before the line break, so the next search still finds the newline its pattern
    // starts with.
    pos = static_cast<size_t>(g[0].data() - text.data()) + g[0].size();
  }
  return {tool, std::move(providers), {}};
}

// `mu_` guards the map and the counter and is let go before the entry's lock is taken, so a slow
// detection of one binary doesn't hold up drivers of another. `refresh` runs the detection again
// and replaces the stored result for everyone.
VersionResult VersionCache::Get(const std::string& binary, const base::Context& ctx, bool refresh,
                                const std::function<VersionResult()>& detect) {
  std::shared_ptr<Entry> entry;
  {
    std::lock_guard<std::mutex> lock(mu_);
    auto& slot = entries_[binary];
    if (!slot) slot = std::make_shared<Entry>();
    entry = slot;
  }
  // Held through the detection, so that the other drivers of this binary
  // wait for its result instead of starting their own.
  std::lock_guard<std::mutex> lock(entry->mu);
  if (entry->filled && !refresh) return entry->result;
  VersionResult r = detect();
  {
    std::lock_guard<std::mutex> count(mu_);
    ++detections_;
  }
  // An ended context says nothing about the binary, so the entry stays as it was. Other errors are
  // stored and handed to later callers.
  if (r.err && ctx.Err()) return r;
  entry->filled = true;
  entry->result = r;
  return r;
}

int VersionCache::Detections() const {
  std::lock_guard<std::mutex> lock(mu_);
  return detections_;
}

// A version this driver has already detected stays in use; the new cache is asked only when the
// driver has none or skips its own.
void Zarnith::SetVersionCache(std::shared_ptr<VersionCache> cache) {
  std::lock_guard<std::mutex> lock(version_lock_);
  shared_versions_ = std::move(cache);
}

// An empty key means the binary could not be found or examined, and the caller then detects
// without the shared cache.
std::string Zarnith::BinaryKey() const {
  auto [path, err] = base::LookPath(exec_path_);
  if (err) return "";
  // A relative path names a file below the child's working directory.
  if (!path.starts_with("/") && !working_dir_.empty()) path = working_dir_ + "/" + path;
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return "";
  // The file itself rather than its name: two names of one binary share an
  // entry, and a binary replaced in place gets a new one.
  return std::to_string(st.st_dev) + ":" + std::to_string(st.st_ino) + ":" + std::to_string(st.st_size) + ":" +
         std::to_string(st.st_mtim.tv_sec) + "." + std::to_string(st.st_mtim.tv_nsec);
}

// `version_lock_` is held through the detection, so nothing run from here may call this method on
// the same driver: the mutex isn't recursive.
VersionResult Zarnith::Version(const base::Context& ctx, bool skip_cache) {
  std::lock_guard<std::mutex> lock(version_lock_);
  if (!exec_version_ || skip_cache) {
    const std::string key = shared_versions_ ? BinaryKey() : std::string();
    VersionResult r = key.empty() ? DetectVersion(ctx)
                                  : shared_versions_->Get(key, ctx, skip_cache, [&] { return DetectVersion(ctx); });
    exec_version_ = r.version;
    prov_versions_ = r.err ? std::nullopt : std::optional<ProviderVersions>(r.providers);
    if (r.err) {
      // Forgets an older version too, so that after a failed refresh the next call tries again.
      exec_version_.reset();
      return {std::nullopt, {}, r.err};
    }
  }
  return {exec_version_, prov_versions_ ? *prov_versions_ : ProviderVersions{}, {}};
}

// Only output that isn't JSON at all leads to the plain text run. A failed run, or JSON of the
// wrong shape, is returned as an error.
VersionResult Zarnith::DetectVersion(const base::Context& ctx) {
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"version", "-json"});
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  if (auto err = RunZarnithCmd(ctx, cmd)) return {std::nullopt, {}, err};

  auto decoded = znjson::DecodeVersionOutput(out->String());
  if (decoded.syntax_error) return VersionFromPlaintext(ctx);
  if (decoded.err) return {std::nullopt, {}, decoded.err};

  auto [tool, err] = version::NewVersion(decoded.value.Version);
  if (err) return {std::nullopt, {}, base::Errorf("unable to parse version %q: %w", decoded.value.Version, err)};
  ProviderVersions providers;
  for (const auto& [addr, text] : decoded.value.ProviderSelections) {
    auto [pv, perr] = version::NewVersion(text);
    if (perr) return {std::nullopt, {}, base::Errorf("unable to parse %q version %q: %w", addr, text, perr)};
    providers[addr] = pv;
  }
  return {tool, std::move(providers), {}};
}

VersionResult Zarnith::VersionFromPlaintext(const base::Context& ctx) {
  ZarnithCmd cmd = BuildZarnithCmd(ctx, nullptr, {"version"});
  auto out = std::make_shared<BufferWriter>();
  cmd.stdout_writer = out;
  if (auto err = RunZarnithCmd(ctx, cmd)) return {std::nullopt, {}, err};
  auto parsed = ParsePlaintextVersionOutput(out->String());
  if (parsed.err) return {std::nullopt, {}, base::Errorf("unable to parse version: %w", parsed.err)};
  return {parsed.version, std::move(parsed.providers), {}};
}

// A failed detection comes back as its own error, a version out of range as a mismatch in which an
// open bound shows as "-".
base::Error Zarnith::Compatible(const base::Context& ctx, const version::Version* min, const version::Version* max) {
  auto [v, providers, err] = Version(ctx, false);
  if (err) return err;
  if (VersionInRange(*v, min, max)) return {};
  return base::Error(std::make_shared<ErrVersionMismatch>(min ? min->String() : "-", max ? max->String() : "-",
                                                          v->String()));
}

// Accepts 1.10.0-dev and 1.9.0-alpha1, but refuses 1.9.0 and 1.9.0-beta1.
base::Error Zarnith::ExperimentsEnabled(const base::Context& ctx) {
  auto [v, providers, err] = Version(ctx, false);
  if (err) return err;
  const std::string& pre = v->Prerelease();
  if (pre == "dev" || pre.find("alpha") != std::string::npos) return {};
  return base::Errorf("experiments are not enabled in version %s, as it's not an alpha or dev build", v->String());
}

// The gate's message wraps either kind of error, so a failed detection also reads as "... was
// added in 0.12.0: exit status 3". Deferral needs an experimental build on top of its minimum
// version.
base::Error Zarnith::CheckGate(const base::Context& ctx, Gate g) {
  const GateRule& rule = RuleOf(g);
  if (auto err = Compatible(ctx, rule.min, rule.max)) return base::Errorf(base::RuntimeFormat(rule.message), err);
  if (g == Gate::kAllowDeferral) {
    if (auto err = ExperimentsEnabled(ctx)) return base::Errorf(kAllowDeferralExperimentsMessage, err);
  }
  return {};
}

// False for 0.15.0 and later, and also when the version can't be detected, so a failed detection
// counts as a newer tool.
bool Zarnith::LegacyBefore015(const base::Context& ctx) {
  return !Compatible(ctx, nullptr, &gates::V0_15_0());
}

}  // namespace znexec
