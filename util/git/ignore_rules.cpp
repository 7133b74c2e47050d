#include "util/git/ignore_rules.h"

#include <cctype>
#include <cstring>

namespace git {

namespace {

// The outcomes of matching a pattern's tail. The two aborts tell an
// enclosing "*" that trying further positions cannot help: the text ran
// out, or (for a "*" that stops at "/") a slash was reached.
enum class Wild { kMatch, kNoMatch, kAbortAll, kAbortToDoubleStar };

unsigned char Lower(unsigned char c) { return static_cast<unsigned char>(std::tolower(c)); }
unsigned char Upper(unsigned char c) { return static_cast<unsigned char>(std::toupper(c)); }

bool SameChar(unsigned char a, unsigned char b, bool fold) { return a == b || (fold && Lower(a) == Lower(b)); }

bool InClass(std::string_view name, unsigned char c) {
  if (name == "alnum") return std::isalnum(c) != 0;
  if (name == "alpha") return std::isalpha(c) != 0;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c) != 0;
  if (name == "digit") return std::isdigit(c) != 0;
  if (name == "graph") return std::isgraph(c) != 0;
  if (name == "lower") return std::islower(c) != 0;
  if (name == "print") return std::isprint(c) != 0;
  if (name == "punct") return std::ispunct(c) != 0;
  if (name == "space") return std::isspace(c) != 0;
  if (name == "upper") return std::isupper(c) != 0;
  return std::isxdigit(c) != 0;  // "xdigit"; other names were refused before
}

bool KnownClass(std::string_view name) {
  for (const char* n :
       {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print", "punct", "space", "upper", "xdigit"}) {
    if (name == n) return true;
  }
  return false;
}

// The set starting at p[i] == '[' against the character c: whether it
// matches, and in `end` the index just past its closing "]". False with
// `end` == npos for a set that does not close or names an unknown class.
bool MatchSet(std::string_view p, size_t i, unsigned char c, bool fold, size_t& end) {
  end = std::string_view::npos;
  size_t k = i + 1;
  bool negated = false;
  if (k < p.size() && (p[k] == '!' || p[k] == '^')) {
    negated = true;
    ++k;
  }
  bool matched = false;
  bool first = true;
  while (k < p.size() && (p[k] != ']' || first)) {
    first = false;
    if (p[k] == '[' && k + 1 < p.size() && p[k + 1] == ':') {
      const size_t close = p.find(":]", k + 2);
      if (close == std::string_view::npos) return false;
      const std::string_view name = p.substr(k + 2, close - k - 2);
      if (!KnownClass(name)) return false;
      matched = matched || InClass(name, c) || (fold && (InClass(name, Lower(c)) || InClass(name, Upper(c))));
      k = close + 2;
      continue;
    }
    unsigned char lo = static_cast<unsigned char>(p[k]);
    if (lo == '\\') {
      if (++k >= p.size()) return false;
      lo = static_cast<unsigned char>(p[k]);
    }
    ++k;
    unsigned char hi = lo;
    if (k + 1 < p.size() && p[k] == '-' && p[k + 1] != ']') {
      hi = static_cast<unsigned char>(p[k + 1]);
      k += 2;
      if (hi == '\\') {
        if (k >= p.size()) return false;
        hi = static_cast<unsigned char>(p[k++]);
      }
    }
    auto within = [&](unsigned char x) { return lo <= x && x <= hi; };
    matched = matched || within(c) || (fold && (within(Lower(c)) || within(Upper(c))));
  }
  if (k >= p.size()) return false;
  end = k + 1;
  return matched != negated;
}

Wild Match(std::string_view p, size_t pi, std::string_view t, size_t ti, bool pathname, bool fold) {
  for (; pi < p.size(); ++pi, ++ti) {
    const char pc = p[pi];
    if (ti >= t.size() && pc != '*') return Wild::kAbortAll;
    switch (pc) {
      case '\\':
        if (++pi >= p.size()) return Wild::kNoMatch;  // a pattern cannot end in a lone "\"
        if (!SameChar(p[pi], t[ti], fold)) return Wild::kNoMatch;
        break;
      case '?':
        if (pathname && t[ti] == '/') return Wild::kNoMatch;
        break;
      case '[': {
        if (pathname && t[ti] == '/') return Wild::kNoMatch;
        size_t end = 0;
        const bool in = MatchSet(p, pi, static_cast<unsigned char>(t[ti]), fold, end);
        if (end == std::string_view::npos) return Wild::kAbortAll;
        if (!in) return Wild::kNoMatch;
        pi = end - 1;
        break;
      }
      case '*': {
        const size_t first = pi;
        while (pi + 1 < p.size() && p[pi + 1] == '*') ++pi;
        bool any_char = !pathname;
        if (pathname && pi > first) {
          // "**" stands for any folders only as a whole element.
          const bool starts = first == 0 || p[first - 1] == '/';
          const size_t next = pi + 1;
          const bool ends =
              next == p.size() || p[next] == '/' || (p[next] == '\\' && next + 1 < p.size() && p[next + 1] == '/');
          if (starts && ends) {
            if (next < p.size() && p[next] == '/' && Match(p, next + 1, t, ti, pathname, fold) == Wild::kMatch) {
              return Wild::kMatch;  // "**/" for no folder at all
            }
            any_char = true;
          }
        }
        ++pi;
        if (pi == p.size()) {
          if (!any_char && t.substr(ti).find('/') != std::string_view::npos) return Wild::kAbortToDoubleStar;
          return Wild::kMatch;
        }
        for (;; ++ti) {
          if (ti >= t.size()) return Wild::kAbortAll;
          const Wild r = Match(p, pi, t, ti, pathname, fold);
          if (r != Wild::kNoMatch) {
            if (!any_char || r != Wild::kAbortToDoubleStar) return r;
          } else if (!any_char && t[ti] == '/') {
            return Wild::kAbortToDoubleStar;
          }
        }
      }
      default:
        if (!SameChar(pc, t[ti], fold)) return Wild::kNoMatch;
        break;
    }
  }
  return ti >= t.size() ? Wild::kMatch : Wild::kNoMatch;
}

// Trailing spaces go unless a backslash keeps the one after it.
std::string_view TrimTrailingSpaces(std::string_view line) {
  size_t keep = 0;
  for (size_t i = 0; i < line.size(); ++i) {
    if (line[i] == '\\' && i + 1 < line.size()) {
      keep = i + 2;
      ++i;
    } else if (line[i] != ' ') {
      keep = i + 1;
    }
  }
  return line.substr(0, keep);
}

}  // namespace

bool WildMatch(std::string_view pattern, std::string_view text, bool pathname, bool fold) {
  return Match(pattern, 0, text, 0, pathname, fold) == Wild::kMatch;
}

IgnoreList ParseIgnoreList(std::string_view content, std::string base) {
  IgnoreList out;
  out.base = std::move(base);
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  while (!content.empty()) {
    const size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    if (nl != std::string_view::npos && line.ends_with('\r')) line.remove_suffix(1);
    if (line.empty() || line.front() == '#') continue;
    line = TrimTrailingSpaces(line);
    IgnorePattern pat;
    if (line.starts_with('!')) {
      pat.negated = true;
      line.remove_prefix(1);
    }
    if (line.ends_with('/')) {
      pat.dir_only = true;
      line.remove_suffix(1);
    }
    pat.basename = line.find('/') == std::string_view::npos;
    if (line.starts_with('/')) line.remove_prefix(1);
    if (line.empty()) continue;
    pat.glob = std::string(line);
    out.patterns.push_back(std::move(pat));
  }
  return out;
}

IgnoreVerdict MatchIgnoreList(const IgnoreList& list, std::string_view path, bool is_dir, bool fold) {
  if (!path.starts_with(list.base)) return IgnoreVerdict::kNone;
  const std::string_view below = path.substr(list.base.size());
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = list.patterns.rbegin(); it != list.patterns.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    const bool hit = it->basename ? WildMatch(it->glob, name, false, fold) : WildMatch(it->glob, below, true, fold);
    if (hit) return it->negated ? IgnoreVerdict::kIncluded : IgnoreVerdict::kExcluded;
  }
  return IgnoreVerdict::kNone;
}

bool IsIgnored(const std::vector<const IgnoreList*>& by_precedence, std::string_view path, bool is_dir, bool fold) {
  for (const IgnoreList* list : by_precedence) {
    const IgnoreVerdict v = MatchIgnoreList(*list, path, is_dir, fold);
    if (v != IgnoreVerdict::kNone) return v == IgnoreVerdict::kExcluded;
  }
  return false;
}

}  // namespace git
