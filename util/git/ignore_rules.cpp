#include "util/git/ignore_rules.h"

#include <cctype>
#include <cstring>
#include <unordered_map>

namespace git {

namespace {

// The outcomes of matching a pattern's tail. The two aborts tell an
// enclosing "*" that trying further positions cannot help: the text ran
// out, or (for a "*" that stops at "/") a slash was reached.
enum class Wild { kMatch, kNoMatch, kAbortAll, kAbortToDoubleStar };

unsigned char Lower(unsigned char c) { return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c; }
unsigned char Upper(unsigned char c) { return c >= 'a' && c <= 'z' ? static_cast<unsigned char>(c - 'a' + 'A') : c; }
bool IsLower(unsigned char c) { return c >= 'a' && c <= 'z'; }
bool IsUpper(unsigned char c) { return c >= 'A' && c <= 'Z'; }

// The characters that give a pattern meaning: after a "*", anything else is
// a literal that the text must hold somewhere further on.
bool IsGlobSpecial(unsigned char c) { return c == '*' || c == '?' || c == '[' || c == '\\'; }

bool KnownClass(std::string_view name) {
  for (const char* n :
       {"alnum", "alpha", "blank", "cntrl", "digit", "graph", "lower", "print", "punct", "space", "upper", "xdigit"}) {
    if (name == n) return true;
  }
  return false;
}

// The named classes, over ASCII only; "space" is git's own short list.
bool InClass(std::string_view name, unsigned char c, bool fold) {
  if (c >= 0x80) return false;
  if (name == "alnum") return std::isalnum(c) != 0;
  if (name == "alpha") return std::isalpha(c) != 0;
  if (name == "blank") return c == ' ' || c == '\t';
  if (name == "cntrl") return std::iscntrl(c) != 0;
  if (name == "digit") return std::isdigit(c) != 0;
  if (name == "graph") return std::isgraph(c) != 0;
  if (name == "lower") return IsLower(c);
  if (name == "print") return std::isprint(c) != 0;
  if (name == "punct") return std::ispunct(c) != 0;
  if (name == "space") return c == ' ' || c == '\t' || c == '\n' || c == '\r';
  // Under folding the text's letters were lowered, so "upper" takes those.
  if (name == "upper") return IsUpper(c) || (fold && IsLower(c));
  return std::isxdigit(c) != 0;  // "xdigit"; other names were refused before
}

// The set starting at p[i] == '[' against the character c (lowered
// already under folding): whether it matches, and in `end` the index just
// past its closing "]". False with `end` == npos for a set that does not close
// or names an unknown class. Under folding only a range also takes the
// letter's capital; a single letter of the set is compared as written, so
// "[F]" then matches nothing.
bool MatchSet(std::string_view p, size_t i, unsigned char c, bool fold, size_t& end) {
  end = std::string_view::npos;
  size_t k = i + 1;
  if (k < p.size() && (p[k] == '!' || p[k] == '^')) ++k;
  const bool negated = k > i + 1;
  bool matched = false;
  unsigned char prev = 0;  // 0: no character a "-" could start a range from
  while (true) {
    if (k >= p.size()) return false;
    unsigned char pc = static_cast<unsigned char>(p[k]);
    if (pc == '\\') {
      if (++k >= p.size()) return false;
      pc = static_cast<unsigned char>(p[k]);
      matched = matched || c == pc;
    } else if (pc == '-' && prev != 0 && k + 1 < p.size() && p[k + 1] != ']') {
      pc = static_cast<unsigned char>(p[++k]);
      if (pc == '\\') {
        if (++k >= p.size()) return false;
        pc = static_cast<unsigned char>(p[k]);
      }
      matched = matched || (prev <= c && c <= pc) || (fold && IsLower(c) && prev <= Upper(c) && Upper(c) <= pc);
      pc = 0;
    } else if (pc == '[' && k + 1 < p.size() && p[k + 1] == ':') {
      // A class runs to the first "]"; unless that "]" follows a ":", the
      // "[" is one more character of the set and ":" the next.
      const size_t s = k + 2;
      size_t j = s;
      while (j < p.size() && p[j] != ']') ++j;
      if (j >= p.size()) return false;
      if (j == s || p[j - 1] != ':') {
        matched = matched || c == pc;
      } else {
        const std::string_view name = p.substr(s, j - s - 1);
        if (!KnownClass(name)) return false;
        matched = matched || InClass(name, c, fold);
        k = j;
        pc = 0;
      }
    } else {
      matched = matched || c == pc;
    }
    prev = pc;
    if (++k < p.size() && p[k] == ']') break;
  }
  end = k + 1;
  return matched != negated;
}

// Matches the tail of a pattern against the tail of a text. A "*" tries
// every position of the text for the pattern's rest, so a pattern of many
// stars would try as many combinations of positions; each tail pair's
// outcome is kept instead, so no pair is matched twice and the work stays
// within the pattern's length times the text's, for each star.
class Matcher {
 public:
  Matcher(std::string_view p, std::string_view t, bool pathname, bool fold)
      : p_(p), t_(t), pathname_(pathname), fold_(fold) {}

  Wild Tail(size_t pi, size_t ti) {
    const size_t key = pi * (t_.size() + 1) + ti;
    if (auto it = known_.find(key); it != known_.end()) return it->second;
    const Wild r = Match(pi, ti);
    known_.emplace(key, r);
    return r;
  }

  size_t steps() const { return steps_; }

  Wild Match(size_t pi, size_t ti);

 private:
  std::string_view p_, t_;
  bool pathname_, fold_;
  std::unordered_map<size_t, Wild> known_;
  size_t steps_ = 0;
};

Wild Matcher::Match(size_t pi, size_t ti) {
  ++steps_;
  const std::string_view p = p_;
  const std::string_view t = t_;
  const bool pathname = pathname_;
  const bool fold = fold_;
  auto text_at = [&](size_t at) {
    const auto c = static_cast<unsigned char>(t[at]);
    return fold ? Lower(c) : c;
  };
  for (; pi < p.size(); ++pi, ++ti) {
    auto pc = static_cast<unsigned char>(p[pi]);
    if (ti >= t.size() && pc != '*') return Wild::kAbortAll;
    if (fold) pc = Lower(pc);
    switch (pc) {
      case '\\':
        // The escaped character is taken as written: under folding an
        // escaped capital matches nothing.
        if (++pi >= p.size()) return Wild::kNoMatch;  // a pattern cannot end in a lone "\"
        if (static_cast<unsigned char>(p[pi]) != text_at(ti)) return Wild::kNoMatch;
        break;
      case '?':
        if (pathname && t[ti] == '/') return Wild::kNoMatch;
        break;
      case '[': {
        size_t end = 0;
        const bool in = MatchSet(p, pi, text_at(ti), fold, end);
        if (end == std::string_view::npos) return Wild::kAbortAll;
        if (!in || (pathname && t[ti] == '/')) return Wild::kNoMatch;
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
            if (next < p.size() && p[next] == '/' && Tail(next + 1, ti) == Wild::kMatch) {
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
        if (!any_char && p[pi] == '/') {
          // One "*" before a "/" is the rest of this folder's name.
          const size_t slash = t.find('/', ti);
          if (slash == std::string_view::npos) return Wild::kAbortAll;
          ti = slash;
          break;
        }
        for (; ti < t.size(); ++ti) {
          if (!IsGlobSpecial(static_cast<unsigned char>(p[pi]))) {
            // A literal next: skip to where the text holds it.
            const auto lit = static_cast<unsigned char>(p[pi]);
            const unsigned char want = fold ? Lower(lit) : lit;
            while (ti < t.size() && (any_char || t[ti] != '/') && text_at(ti) != want) ++ti;
            if (ti >= t.size() || text_at(ti) != want) return Wild::kNoMatch;
          }
          const Wild r = Tail(pi, ti);
          if (r != Wild::kNoMatch) {
            if (!any_char || r != Wild::kAbortToDoubleStar) return r;
          } else if (!any_char && t[ti] == '/') {
            return Wild::kAbortToDoubleStar;
          }
        }
        return Wild::kAbortAll;
      }
      default:
        if (pc != text_at(ti)) return Wild::kNoMatch;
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

bool WildMatch(std::string_view pattern, std::string_view text, bool pathname, bool fold, size_t* steps) {
  Matcher m(pattern, text, pathname, fold);
  const bool hit = m.Match(0, 0) == Wild::kMatch;
  if (steps) *steps = m.steps();
  return hit;
}

IgnoreList ParseIgnoreList(std::string_view content, std::string base) {
  IgnoreList out;
  out.base = std::move(base);
  if (content.starts_with("\xEF\xBB\xBF")) content.remove_prefix(3);
  while (!content.empty()) {
    const size_t nl = content.find('\n');
    std::string_view line = content.substr(0, nl);
    content.remove_prefix(nl == std::string_view::npos ? content.size() : nl + 1);
    if (line.empty() || line.front() == '#') continue;
    // Git ends the file with a line feed before it splits it, so a carriage
    // return at its very end goes as one before a line feed does; and a
    // line is text up to its first NUL.
    if (line.ends_with('\r')) line.remove_suffix(1);
    line = line.substr(0, line.find('\0'));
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
    pat.literal = 0;
    while (pat.literal < pat.glob.size() && !IsGlobSpecial(static_cast<unsigned char>(pat.glob[pat.literal]))) {
      ++pat.literal;
    }
    out.patterns.push_back(std::move(pat));
  }
  return out;
}

namespace {

bool SamePrefix(std::string_view a, std::string_view b, bool fold) {
  for (size_t i = 0; i < a.size(); ++i) {
    const auto x = static_cast<unsigned char>(a[i]), y = static_cast<unsigned char>(b[i]);
    if (x != y && !(fold && Lower(x) == Lower(y))) return false;
  }
  return true;
}

// A pattern with a "/" against the path below its list's folder. Git
// compares the literal start of the pattern first and matches only the
// rest as a glob, so a "**" just after that start counts as a whole
// element: "a**/b" also matches "ax/y/b".
bool MatchBelow(const IgnorePattern& pat, std::string_view below, bool fold) {
  const size_t n = pat.literal;
  if (n > below.size() || !SamePrefix(std::string_view(pat.glob).substr(0, n), below, fold)) return false;
  if (n == pat.glob.size() && n == below.size()) return true;
  return WildMatch(std::string_view(pat.glob).substr(n), below.substr(n), true, fold);
}

}  // namespace

IgnoreVerdict MatchIgnoreList(const IgnoreList& list, std::string_view path, bool is_dir, bool fold) {
  if (!path.starts_with(list.base)) return IgnoreVerdict::kNone;
  const std::string_view below = path.substr(list.base.size());
  const size_t slash = path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (auto it = list.patterns.rbegin(); it != list.patterns.rend(); ++it) {
    if (it->dir_only && !is_dir) continue;
    const bool hit = it->basename ? WildMatch(it->glob, name, false, fold) : MatchBelow(*it, below, fold);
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
