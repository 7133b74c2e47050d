/*
 * Turns ignore-file text into an ordered list of rules and tells for a path whether it is excluded
 * and whether that is final. parseIgnoreFile reads the file, readRules normalises its lines into
 * globs behind a copy of the defaults, and rule::compile makes each glob an anchored expression,
 * which Excludes tries in list order. A file that cannot be read or parsed gives way to the
 * defaults, while a single bad pattern stays in the list and loses only its own effect. Later
 * rules override earlier ones, so the order of the list must be kept.
 */
#include "libs/slug/internal/ignorefiles/ignorefiles.h"

#include <fcntl.h>
#include <re2/re2.h>
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "libs/base/core/format.h"
#include "libs/base/core/lifetime.h"
#include "libs/base/core/warnings.h"
#include "libs/base/os/files.h"

namespace slug::ignorefiles {

namespace {

// Longest line a file may hold; a longer one makes the file unreadable.
constexpr size_t kMaxLine = 65535;

rule makeRule(std::string val, bool negated, bool negationsAfter) {
  rule r;
  r.val = std::move(val);
  r.negated = negated;
  r.negationsAfter = negationsAfter;
  // An invalid rule keeps its error and is reported when it is matched.
  (void)r.compile();
  return r;
}

// The result points into the caller's text and must not outlive it.
std::string_view trimSpace(std::string_view s ZN_LIFETIMEBOUND) {
  auto space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
  while (!s.empty() && space(s.front())) s.remove_prefix(1);
  while (!s.empty() && space(s.back())) s.remove_suffix(1);
  return s;
}

// Opens `name` directly inside `dir` for reading. A link is followed only
// while it stays inside the directory, so an ignore file cannot make the
// packer read some other file of the machine.
base::Result<int> openInside(const std::string& dir, const char* name, bool& missing) {
  // Ends up true only when the last open or link resolution failed with ENOENT, so a link to a
  // target that does not exist also counts as missing.
  missing = false;
  int dfd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (dfd < 0) return {-1, base::Errorf("open %s: %s", dir, std::string(strerror(errno)))};
  // O_NOFOLLOW makes a link fail with ELOOP, which leads to the check below. O_NONBLOCK keeps the
  // open from waiting for a writer if the name is a FIFO.
  int fd = openat(dfd, name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
  // Saved at once, because the later close may overwrite errno.
  int e = errno;
  if (fd < 0 && e == ELOOP) {
    char rootReal[PATH_MAX], fileReal[PATH_MAX];
    std::string full = dir + "/" + name;
    if (realpath(dir.c_str(), rootReal) == nullptr || realpath(full.c_str(), fileReal) == nullptr) {
      e = errno;
    } else {
      std::string root(rootReal), file(fileReal);
      // Both paths are fully resolved before they are compared. A link to the directory itself is
      // refused as well.
      if (file == root || !base::files::Within(file, root)) {
        close(dfd);
        return {-1, base::Errorf("openat %s: path escapes from parent", name)};
      }
      fd = open(fileReal, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
      e = errno;
    }
  }
  close(dfd);
  if (fd < 0) {
    missing = e == ENOENT;
    return {-1, base::Errorf("open %s: %s", name, std::string(strerror(e)))};
  }
  // Asks about the opened descriptor, not the name, and turns away directories, FIFOs and devices
  // before anything is read.
  struct stat st {};
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    return {-1, base::Errorf("read %s: not a regular file", name)};
  }
  // The caller owns the descriptor and must close it.
  return fd;
}

base::Result<std::string> readAll(int fd) {
  std::string out;
  char buf[65536];
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      // A read interrupted by a signal has delivered nothing, so it is simply repeated.
      if (errno == EINTR) continue;
      return base::Errorf("read: %s", std::string(strerror(errno)));
    }
    if (n == 0) return out;
    out.append(buf, static_cast<size_t>(n));
  }
}

}  // namespace

base::Error rule::compile() {
  std::string re = "^";
  size_t i = 0;
  const size_t n = val.size();
  while (i < n) {
    char c = val[i];
    if (c == '*' && i + 1 < n && val[i + 1] == '*') {
      i += 2;
      if (i < n && val[i] == '/') ++i;
      re += i == n ? ".*" : "(.*/)?";
      continue;
    }
    switch (c) {
      case '*':
        re += "[^/]*";
        break;
      case '?':
        re += "[^/]";
        break;
      // Characters without a case of their own, such as "(", reach the expression unescaped and
      // can make it fail to compile.
      case '.':
      case '$':
        re += '\\';
        re += c;
        break;
      case '\\':
        if (i + 1 == n) {
          // A lone final backslash would escape the closing anchor and make
          // the rule match far more than was written; refuse the rule.
          regex.reset();
          compileErr = base::Error::New("trailing backslash at end of pattern");
          return compileErr;
        }
        // Copies the pair as it stands, so "\*" stays an escaped star; the extra step keeps that
        // star from being read as a wildcard.
        re += '\\';
        re += val[i + 1];
        ++i;
        break;
      default:
        re += c;
    }
    ++i;
  }
  re += "$";
  RE2::Options opts;
  opts.set_log_errors(false);
  auto compiled = std::make_shared<const RE2>(re, opts);
  if (!compiled->ok()) {
    // Clearing the old expression matters when a rule is compiled again: match looks at `regex`
    // first and would go on using it.
    regex.reset();
    compileErr = base::Errorf("error parsing regexp: %s: `%s`", compiled->error(), re);
    return compileErr;
  }
  regex = std::move(compiled);
  compileErr = {};
  return {};
}

base::Result<bool> rule::match(std::string_view path) const {
  if (!regex) return {false, compileErr ? compileErr : base::Error::New("rule not compiled")};
  // A partial match is enough because compile adds the anchors itself.
  return RE2::PartialMatch(re2::StringPiece(path.data(), path.size()), *regex);
}

base::Result<ExclusionVerdict> Ruleset::Excludes(std::string_view path) const {
  ExclusionVerdict v;
  base::Error first;
  // The loop cannot stop at the first match, since a later rule may reverse it. With "*.log" and
  // "!keep.log", the path "a/keep.log" is first excluded and then taken back.
  for (const rule& r : rules_) {
    auto [matched, err] = r.match(path);
    if (err) {
      if (!first) first = base::Errorf("invalid ignore rule %q", r.val);
      continue;
    }
    if (matched) {
      v.Excluded = !r.negated;
      v.Final = v.Excluded && !r.negationsAfter;
    }
  }
  return {v, first};
}

const Ruleset& DefaultRuleset() {
  // Built once on first use and never deleted, so the reference stays valid until the process
  // ends.
  static const Ruleset* defaults = [] {
    // The flags are set by hand here: the first rule has a negated one after it, the `.git` rule
    // does not and can give a final verdict.
    std::vector<rule> rules{
        makeRule("**/.zarnith/**", false, true),
        makeRule("**/.zarnith/modules/**", true, false),
        makeRule("**/.git/**", false, false),
    };
    for (const rule& r : rules) {
      // The defaults are fixed texts: one that does not compile is a
      // programming error.
      if (!r.regex) {
        std::fprintf(stderr, "default ignore rule %s does not compile\n", r.val.c_str());
        std::exit(2);
      }
    }
    return new Ruleset(std::move(rules));
  }();
  return *defaults;
}

base::Result<std::vector<rule>> readRules(std::string_view content) {
  // A copy, so the marking below leaves the shared defaults alone.
  std::vector<rule> rules = DefaultRuleset().rules();
  size_t pos = 0;
  while (pos < content.size()) {
    size_t nl = content.find('\n', pos);
    std::string_view line =
        nl == std::string_view::npos ? content.substr(pos) : content.substr(pos, nl - pos);
    pos = nl == std::string_view::npos ? content.size() : nl + 1;
    // Measured before trimming, so trailing spaces count too; one such line rejects the whole
    // content.
    if (line.size() > kMaxLine) {
      return base::Errorf("syntax error in .zarnithignore: %w", base::Error::New("line too long"));
    }
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    line = trimSpace(line);
    if (line.empty() || line.front() == '#') continue;
    bool negated = false;
    if (line.front() == '!') {
      // The comment test has already passed, so "!#x" is a rule for "#x".
      line.remove_prefix(1);
      if (line.empty()) continue;
      negated = true;
      // Marked rules always form an unbroken run from the start of the list, so the walk back can
      // stop at the first one. The negated rule itself is not in the list yet and stays unmarked.
      for (auto it = rules.rbegin(); it != rules.rend() && !it->negationsAfter; ++it) {
        it->negationsAfter = true;
      }
    }
    std::string pattern(line);
    if (pattern.back() == '/') pattern += "**";
    if (pattern.front() == '/') {
      pattern.erase(0, 1);
    } else {
      pattern.insert(0, "**/");
    }
    rules.push_back(makeRule(std::move(pattern), negated, false));
  }
  return rules;
}

base::Result<Ruleset> ParseIgnoreFileContent(std::string_view content) {
  auto [rules, err] = readRules(content);
  if (err) return err;
  return Ruleset(std::move(rules));
}

Ruleset parseIgnoreFile(const std::string& dir) {
  struct stat st {};
  int serr = stat(dir.c_str(), &st) != 0 ? errno : 0;
  if (serr != 0 || !S_ISDIR(st.st_mode)) {
    std::string why = serr != 0 ? std::string(strerror(serr)) : std::string("not a directory");
    base::Warn(base::Sprintf("Error opening root directory %q, default exclusions will apply: %v", dir, why));
    return DefaultRuleset();
  }
  bool missing = false;
  auto [fd, oerr] = openInside(dir, ".zarnithignore", missing);
  if (oerr) {
    if (!missing) {
      base::Warn(base::Sprintf("Error reading .zarnithignore, default exclusions will apply: %v", oerr));
    }
    return DefaultRuleset();
  }
  auto [content, rerr] = readAll(fd);
  // Closed before the error check, so both outcomes release the descriptor.
  close(fd);
  if (rerr) {
    base::Warn(base::Sprintf("Error reading .zarnithignore, default exclusions will apply: %v", rerr));
    return DefaultRuleset();
  }
  auto [set, perr] = ParseIgnoreFileContent(content);
  if (perr) {
    base::Warn(base::Sprintf("Error reading .zarnithignore, default exclusions will apply: %v", perr));
    return DefaultRuleset();
  }
  return set;
}

ExclusionVerdict matchIgnoreRules(std::string_view path, const Ruleset* rules) {
  // Without a rule set nothing is excluded, not even what the defaults cover.
  if (rules == nullptr) return {};
  // An invalid rule never matches; the packer goes on without it.
  auto [v, err] = rules->Excludes(path);
  (void)err;
  return v;
}

}  // namespace slug::ignorefiles
