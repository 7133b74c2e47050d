// Which paths of a configuration directory stay out of an upload archive:
// three default rules, then the rules of the directory's `.zarnithignore`.
// Each rule is a glob turned into a regular expression; a rule starting
// with "!" re-includes what earlier rules left out, and the last matching
// rule decides.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"

namespace re2 {
class RE2;
}

namespace slug::ignorefiles {

// One normalised rule. Its expression is built when the rule is made, so
// matching never changes a rule and a rule set may be shared.
struct rule {
  std::string val;
  bool negated = false;
  bool negationsAfter = false;
  std::shared_ptr<const re2::RE2> regex;  // none when `val` does not compile
  base::Error compileErr;                 // why it does not

  // Builds `regex` from `val`; the error says why it could not.
  base::Error compile();
  // Whether the path matches; an error (and no match) for a rule that does
  // not compile.
  base::Result<bool> match(std::string_view path) const;
};

// The answer for one path. `Final`: left out by a rule that no negated rule
// follows, so nothing below the path can be re-included.
struct ExclusionVerdict {
  bool Excluded = false;
  bool Final = false;
};

class Ruleset {
 public:
  Ruleset() = default;
  explicit Ruleset(std::vector<rule> rules) : rules_(std::move(rules)) {}

  // The last matching rule decides. A rule that does not compile never
  // matches; the first such rule gives "invalid ignore rule %q" while the
  // others still apply.
  base::Result<ExclusionVerdict> Excludes(std::string_view path) const;
  const std::vector<rule>& rules() const { return rules_; }

 private:
  std::vector<rule> rules_;
};

// The shared default rules: everything under `.zarnith` except its
// `modules`, and every `.git` directory.
const Ruleset& DefaultRuleset();

// The rules of a file's bytes: the defaults, then the file's lines.
base::Result<std::vector<rule>> readRules(std::string_view content);
base::Result<Ruleset> ParseIgnoreFileContent(std::string_view content);

// The rules for a directory: its top `.zarnithignore` over the defaults.
// Never fails: an unreadable file (or one reached through a link that
// leaves the directory) is reported on standard error and the defaults
// apply; a missing file silently gives the defaults.
Ruleset parseIgnoreFile(const std::string& dir);

// The verdict of Excludes without its error: an invalid rule simply does
// not count.
ExclusionVerdict matchIgnoreRules(std::string_view path, const Ruleset* rules);

}  // namespace slug::ignorefiles
