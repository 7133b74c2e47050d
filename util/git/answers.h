// Git's answers as the program reads them: the settings git lists, and
// git's messages on standard error turned into the words a user reads.
#pragma once

#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>

namespace git {

// The settings git applies in a repository, as git lists them (its
// configuration files, their includes whatever the condition that took
// them in, and the command line's from the environment); the last value of
// a key stands, as in git.
class GitSettings {
 public:
  GitSettings() = default;
  // From `git config --list -z`.
  static GitSettings Parse(std::string_view listed);
  // The value of `key` (section and name in any case); nullopt when unset.
  // A key given without a value is the empty text.
  std::optional<std::string> Get(std::string_view key) const;
  // A true/false setting read as git reads one; `otherwise` when unset or
  // unreadable.
  bool Bool(std::string_view key, bool otherwise) const;
  // A path setting: "~/", "~user/" and "%(prefix)/" expanded, a relative
  // one taken from `from`; "" when unset.
  std::string Path(std::string_view key, const std::string& from) const;

 private:
  std::map<std::string, std::string> values_;  // keys lower-cased, but for a subsection
  std::set<std::string> valueless_;            // given without "="
};

// Git's messages on standard error as one line: each message without its
// "fatal: ", "error: " or "warning: " mark, a message's continued lines
// joined to it, messages told twice given once, git's hints left out.
std::string GitsWords(std::string_view stderr_text);

// Git's words ending in a stop, as a sentence of the program's own text
// does; words that end one already are left as they are.
std::string AsSentence(std::string_view words);

// Git's statement on standard error, and the lines git gives after it as
// its remedy (such as the command that marks a repository as safe).
struct Statement {
  std::string words;
  std::string remedy;
};
Statement GitsStatement(std::string_view text);

// Git's words that say the folder lies in no repository at all (or none
// git may look for from there): the one failure that is no refusal.
bool OutsideAnyRepository(std::string_view words);

}  // namespace git
