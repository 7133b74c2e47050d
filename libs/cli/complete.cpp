// Shell completion: answering a pending completion request from the command
// tree, and installing or removing the shell hook that makes the shell ask.
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <iostream>
#include <sstream>

#include "libs/base/core/format.h"
#include "libs/base/core/lifetime.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/cli/cli.h"
#include "libs/multierror/multierror.h"

namespace cli {

struct CompletionNode {
  std::map<std::string, CompletionNode> subs;
  std::vector<std::string> flags;
};

namespace {

CompletionNode BuildNode(const std::map<std::string, CommandFactory>& tree, const std::set<std::string>& hidden,
                         const std::string& prefix) {
  CompletionNode node;
  const std::string lead = prefix.empty() ? "" : prefix + " ";
  for (const auto& [name, factory] : tree) {
    if (name.empty() || name.compare(0, lead.size(), lead) != 0 || name.size() == lead.size()) continue;
    std::string rest = name.substr(lead.size());
    std::string word = rest.substr(0, rest.find(' '));
    if (node.subs.count(word) || hidden.count(name)) continue;
    node.subs[word] = BuildNode(tree, hidden, lead + word);
  }
  return node;
}

}  // namespace


void CLI::InitAutocomplete() {
  if (AutocompleteInstall.empty()) AutocompleteInstall = "autocomplete-install";
  if (AutocompleteUninstall.empty()) AutocompleteUninstall = "autocomplete-uninstall";
  if (!Installer) Installer = NewShellInstaller();
  if (CompLine) {
    comp_line_ = *CompLine;
  } else if (const char* env = std::getenv("COMP_LINE")) {
    comp_line_ = env;
  }
  // Without a pending request the command tree is not walked at all.
  completion_pending_ = !comp_line_.empty();
}

bool CLI::AnswerCompletion() {
  CompletionNode root = BuildNode(tree_, hidden_, "");
  if (!AutocompleteNoDefaultFlags) {
    root.flags = {"-" + AutocompleteInstall, "-" + AutocompleteUninstall, "-help", "-version"};
  }
  std::vector<std::string> words;
  for (auto w : base::Fields(comp_line_)) words.emplace_back(w);
  const bool open_word = !comp_line_.empty() && comp_line_.back() != ' ';
  std::string last;
  if (!words.empty()) words.erase(words.begin());  // the program's name
  if (open_word && !words.empty()) {
    last = words.back();
    words.pop_back();
  }
  const CompletionNode* node = &root;
  for (const auto& w : words) {
    auto it = node->subs.find(w);
    if (it != node->subs.end()) node = &it->second;
  }
  std::vector<std::string> out;
  for (const auto& [word, child] : node->subs) {
    if (word.compare(0, last.size(), last) == 0) out.push_back(word);
  }
  if (!last.empty() && last[0] == '-') {
    std::vector<std::string> flags = node->flags;
    flags.insert(flags.end(), AutocompleteGlobalFlags.begin(), AutocompleteGlobalFlags.end());
    for (const auto& f : flags) {
      if (f.compare(0, last.size(), last) == 0) out.push_back(f);
    }
  }
  std::sort(out.begin(), out.end());
  std::ostream& w = CompletionWriter ? *CompletionWriter : std::cout;
  for (const auto& c : out) w << c << '\n';
  w.flush();
  return true;
}

namespace {

// A word the shell reads back as exactly `s`.
std::string ShellQuote(const std::string& s) {
  bool plain = !s.empty();
  for (char c : s) {
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '/' || c == '.' || c == '_' || c == '-' || c == '+' ||
          c == ':' || c == '@' || c == ',')) {
      plain = false;
    }
  }
  if (plain) return s;
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += "'\\''";
    else out += c;
  }
  return out + "'";
}

// The executable as it goes into a `complete -C` line. The shell reads that
// line once when it starts, keeps the command as text, and at every
// completion reads the text again as a command line (bash runs it as one;
// zsh's bashcompinit evals it). So the path is quoted twice: the outer
// quoting is taken off by the first reading, the inner one by the second.
std::string CompleteCommand(const std::string& exe) {
  const std::string inner = ShellQuote(exe);
  if (inner == exe) return exe;
  if (inner.find_first_of("\"\\$`") == std::string::npos) return "\"" + inner + "\"";
  return ShellQuote(inner);
}

// The hook line of bash or zsh; install and removal build it the same way,
// so removal finds exactly the line that was installed.
std::string HookLine(const std::string& kind, const std::string& exe, const std::string& name) {
  const std::string cmd = CompleteCommand(exe);
  return kind == "zsh" ? base::Sprintf("complete -o nospace -C %s %s", cmd, ShellQuote(name))
                       : base::Sprintf("complete -C %s %s", cmd, ShellQuote(name));
}

bool HasLine(const std::string& text, const std::string& line) {
  std::istringstream in(text);
  for (std::string l; std::getline(in, l);) {
    if (l == line) return true;
  }
  return false;
}

// The lines of `text`, each with its line end (the last one may have none).
std::vector<std::string_view> LinesWithEnds(std::string_view text ZN_LIFETIMEBOUND) {
  std::vector<std::string_view> out;
  while (!text.empty()) {
    size_t end = text.find('\n');
    end = end == std::string_view::npos ? text.size() : end + 1;
    out.push_back(text.substr(0, end));
    text.remove_prefix(end);
  }
  return out;
}

std::string_view WithoutEnd(std::string_view l ZN_LIFETIMEBOUND) {
  return l.ends_with('\n') ? l.substr(0, l.size() - 1) : l;
}

// `text` without the lines equal to `line`, and without a line `before`
// that stands right in front of one (the line installed with it); every
// other line keeps its bytes, its line end or the lack of one included.
std::string RemoveLine(const std::string& text, const std::string& line, const std::string& before = "") {
  std::vector<std::string_view> lines = LinesWithEnds(text);
  std::vector<bool> drop(lines.size(), false);
  for (size_t i = 0; i < lines.size(); ++i) {
    if (WithoutEnd(lines[i]) != line) continue;
    drop[i] = true;
    if (!before.empty() && i > 0 && WithoutEnd(lines[i - 1]) == before) drop[i - 1] = true;
  }
  // Lines appended to a file whose last line had no line end were written
  // without a final one too (AppendLines): taking them off the end gives
  // that last line back as it was.
  if (!lines.empty() && drop.back() && !lines.back().ends_with('\n')) {
    size_t k = lines.size();
    while (k > 0 && drop[k - 1]) --k;
    if (k > 0 && lines[k - 1].ends_with('\n')) lines[k - 1].remove_suffix(1);
  }
  std::string out;
  for (size_t i = 0; i < lines.size(); ++i) {
    if (!drop[i]) out += lines[i];
  }
  return out;
}

// Start-up files are replaced atomically so that a failed write never leaves
// the user's shell configuration half-written; only a regular file is read
// or replaced (a link to a device or a FIFO is refused, not written through).
// A file whose last line has no line end gets the lines without a final one
// either, so that removing them (RemoveLine) leaves it as it was.
base::Error AppendLines(const std::string& path, std::string text, const std::vector<std::string>& lines) {
  const bool open_end = !text.empty() && text.back() != '\n';
  if (open_end) text += '\n';
  for (size_t i = 0; i < lines.size(); ++i) {
    text += lines[i];
    if (!open_end || i + 1 < lines.size()) text += '\n';
  }
  return base::files::WriteFile(path, base::files::Write::kWhole, base::files::Links::kFollow, text);
}

constexpr const char* kBashCompInit = "autoload -U +X bashcompinit && bashcompinit";

class ShellInstaller : public AutocompleteInstaller {
 public:
  base::Error Install(const std::string& name) override { return Each(name, true); }
  base::Error Uninstall(const std::string& name) override { return Each(name, false); }

 private:
  struct Shell {
    std::string kind, where;
  };

  static std::vector<Shell> Shells() {
    std::vector<Shell> out;
    auto [home, err] = base::files::HomeDir();
    if (err) return out;
    for (const char* rc : {".bashrc", ".bash_profile", ".bash_login", ".profile"}) {
      if (base::files::Exists(home + "/" + rc)) {
        out.push_back({"bash", home + "/" + rc});
        break;
      }
    }
    if (base::files::Exists(home + "/.zshrc")) out.push_back({"zsh", home + "/.zshrc"});
    auto [config, cerr] = base::files::UserConfigDir();
    if (!cerr && base::files::IsDir(config + "/fish")) out.push_back({"fish", config + "/fish"});
    return out;
  }

  base::Error Each(const std::string& name, bool install) {
    std::vector<Shell> shells = Shells();
    if (shells.empty()) {
      return base::Error::New(install ? "Did not find any shells to install" : "Did not find any shells to uninstall");
    }
    auto [exe, exe_err] = base::files::Executable();
    if (exe_err) return exe_err;
    multierror::ErrorPtr errs;
    for (const auto& sh : shells) {
      base::Error err = install ? InstallOne(sh, name, exe) : UninstallOne(sh, name, exe);
      if (err) errs = multierror::Append(errs, {err});
    }
    return multierror::ErrorOrNil(errs);
  }

  static std::string FishFile(const Shell& sh, const std::string& name) {
    return sh.where + "/completions/" + name + ".fish";
  }

  // Fish reads its function once, so the path is quoted once.
  static std::string FishScript(const std::string& name, const std::string& exe) {
    return base::Sprintf(
        "function __complete_%s\n"
        "    set -lx COMP_LINE (commandline -cp)\n"
        "    test -z (commandline -ct)\n"
        "    and set COMP_LINE \"$COMP_LINE \"\n"
        "    %s\n"
        "end\n"
        "complete -f -c %s -a \"(__complete_%s)\"\n",
        name, ShellQuote(exe), ShellQuote(name), name);
  }

  static base::Error InstallOne(const Shell& sh, const std::string& name, const std::string& exe) {
    if (sh.kind == "fish") {
      const std::string file = FishFile(sh, name);
      if (base::files::Exists(file)) return base::Errorf("already installed at %s", file);
      if (auto err = base::files::MkdirAll(sh.where + "/completions", 0755)) return err;
      return base::files::WriteFile(file, base::files::Write::kWhole, base::files::Links::kFollow,
                                    FishScript(name, exe));
    }
    const std::string line = HookLine(sh.kind, exe, name);
    auto [text, err] = base::files::ReadRegularFile(sh.where);
    if (err) return err;
    if (HasLine(text, line)) return base::Errorf("already installed in %s", sh.where);
    std::vector<std::string> lines;
    if (sh.kind == "zsh" && !HasLine(text, kBashCompInit)) lines.push_back(kBashCompInit);
    lines.push_back(line);
    return AppendLines(sh.where, std::move(text), lines);
  }

  static base::Error UninstallOne(const Shell& sh, const std::string& name, const std::string& exe) {
    if (sh.kind == "fish") {
      const std::string file = FishFile(sh, name);
      if (!base::files::Exists(file)) return base::Errorf("does not installed in %s", sh.where);
      if (base::files::RemoveFile(file)) return base::Errorf("remove %s: failed", file);
      return {};
    }
    const std::string line = HookLine(sh.kind, exe, name);
    auto [text, err] = base::files::ReadRegularFile(sh.where);
    if (err) return err;
    if (!HasLine(text, line)) return base::Errorf("does not installed in %s", sh.where);
    return base::files::WriteFile(sh.where, base::files::Write::kWhole, base::files::Links::kFollow,
                                  RemoveLine(text, line, sh.kind == "zsh" ? kBashCompInit : ""));
  }
};

}  // namespace

std::shared_ptr<AutocompleteInstaller> NewShellInstaller() { return std::make_shared<ShellInstaller>(); }

}  // namespace cli
