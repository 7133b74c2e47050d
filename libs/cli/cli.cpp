#include "libs/cli/cli.h"

#include <algorithm>
#include <cstdlib>
#include <iostream>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"

namespace cli {
namespace {

// A text shorter than the prefix compares unequal, and an empty prefix matches everything, which
// HelpCommands("") relies on.
bool StartsWith(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

size_t CountBlanks(std::string_view s) { return static_cast<size_t>(std::count(s.begin(), s.end(), ' ')); }

// The longest key of `tree` that is a prefix of `s`.
const std::string* LongestPrefix(const std::map<std::string, CommandFactory>& tree, std::string_view s) {
  // Matching goes by characters, not words: "stacks preparex" finds "stacks prepare". The caller
  // has to check that the match ends at a word boundary. The result points into the tree, or is
  // null when no key fits.
  const std::string* best = nullptr;
  for (const auto& [k, f] : tree) {
    if (StartsWith(s, k) && (!best || k.size() > best->size())) best = &k;
  }
  return best;
}

// Stands in for a parent of nested commands that has no command of its own:
// running it shows its help, which lists the subcommands.
class ParentCommand : public Command {
 public:
  std::string Help() override { return "This command is accessed by using one of the subcommands below."; }
  int Run(const std::vector<std::string>&) override { return kRunResultHelp; }
  std::string Synopsis() override { return ""; }
};

}  // namespace

// Each factory is called just to get the synopsis; one that fails is reported on standard error
// and left out of the list.
HelpFunc BasicHelpFunc(std::string app) {
  return [app](const CommandTable& commands) {
    std::string out = base::Sprintf("Usage: %s [--version] [--help] <command> [<args>]\n\n", app);
    out += "Available commands are:\n";
    size_t width = 0;
    for (const auto& [name, f] : commands) width = std::max(width, name.size());
    for (const auto& [name, factory] : commands) {
      auto [cmd, err] = factory();
      if (err) {
        std::cerr << base::Sprintf("[ERR] cli: Command '%s' failed to load: %s\n", name, err);
        continue;
      }
      std::string padded = name + std::string(width - name.size(), ' ');
      out += base::Sprintf("    %s    %s\n", padded, cmd->Synopsis());
    }
    return out;
  };
}

void CLI::Init() {
  // The flag sits behind a pointer because std::once_flag can be neither copied nor moved, and a
  // CLI is returned by value.
  std::call_once(*once_, [this] {
    if (!HelpFunction) HelpFunction = BasicHelpFunc(Name.empty() ? "app" : Name);
    if (!HelpWriter) HelpWriter = &std::cerr;
    // Must follow the HelpWriter default, so that an unset ErrorWriter never stays null.
    if (!ErrorWriter) ErrorWriter = HelpWriter;
    hidden_.insert(HiddenCommands.begin(), HiddenCommands.end());
    for (const auto& [name, factory] : Commands) {
      // Names that become equal by trimming share one entry, and the last one in map order wins.
      std::string key(base::TrimSpace(name));
      if (key.find(' ') != std::string::npos) nested_ = true;
      tree_[key] = factory;
    }
    if (nested_) {
      // "a b c" alone yields "a b" and then "a". The climb stops at an ancestor already in the
      // tree, because that name gets its own turn in this loop. A parent found twice is merely
      // assigned twice.
      std::vector<std::string> missing;
      for (const auto& [name, f] : tree_) {
        std::string parent = name;
        for (;;) {
          size_t blank = parent.rfind(' ');
          if (blank == std::string::npos) break;
          parent = parent.substr(0, blank);
          if (tree_.count(parent)) break;
          missing.push_back(parent);
        }
      }
      for (const auto& parent : missing) {
        tree_[parent] = [] { return base::Result<CommandPtr>{std::make_shared<ParentCommand>(), {}}; };
      }
    }
    // Has to come before ProcessArgs, which builds the install and uninstall flags from names that
    // are defaulted here; an empty name would turn the flag into a bare "-".
    if (Autocomplete) InitAutocomplete();
    ProcessArgs();
  });
}

// The scan goes on after the command word, so "prepare -h" still asks for help, but "--" ends it.
// Version flags and top_flags_ count only before the command word.
void CLI::ProcessArgs() {
  const std::string install = "-" + AutocompleteInstall, uninstall = "-" + AutocompleteUninstall;
  for (size_t i = 0; i < Args.size(); ++i) {
    const std::string& arg = Args[i];
    if (arg == "--") break;
    if (arg == "-h" || arg == "-help" || arg == "--help") {
      is_help_ = true;
      continue;
    }
    if (Autocomplete) {
      if (arg == install || arg == "-" + install) {
        is_install_ = true;
        continue;
      }
      if (arg == uninstall || arg == "-" + uninstall) {
        is_uninstall_ = true;
        continue;
      }
    }
    if (subcommand_.empty()) {
      if (arg == "-v" || arg == "-version" || arg == "--version") {
        is_version_ = true;
        continue;
      }
      if (!arg.empty() && arg[0] == '-') {
        top_flags_.push_back(arg);
      }
    }
    if (subcommand_.empty() && !arg.empty() && arg[0] != '-') {
      subcommand_ = arg;
      subcommand_args_.assign(Args.begin() + static_cast<long>(i) + 1, Args.end());
      if (nested_) {
        // A single argument with a blank inside, such as "stacks prepare", would equal a nested
        // key, so it is refused and no command is chosen.
        if (arg.find(' ') != std::string::npos) {
          subcommand_.clear();
          subcommand_args_.clear();
          break;
        }
        std::string search;
        for (size_t j = i; j < Args.size(); ++j) {
          const std::string& w = Args[j];
          if (w.empty() || w[0] == '-' || w.find(' ') != std::string::npos) break;
          if (!search.empty()) search += ' ';
          search += w;
        }
        if (const std::string* match = LongestPrefix(tree_, search)) {
          // The match must end where the search text ends or at a blank. Otherwise the first word
          // stays the command: "stacks preparex" runs "stacks" with the argument "preparex".
          if (search.size() == match->size() || search[match->size()] == ' ') {
            subcommand_ = *match;
            // A key with n blanks has n + 1 words: "stacks prepare" found at i = 0 gives 0 + 1 + 1
            // = 2, the index of its first argument.
            const size_t skip = i + CountBlanks(*match) + 1;
            subcommand_args_.assign(Args.begin() + static_cast<long>(std::min(skip, Args.size())), Args.end());
          }
        }
      }
    }
  }
  // A command registered under the empty name is the default one. It receives the leading flags as
  // arguments, and clearing top_flags_ keeps Run from rejecting them.
  if (subcommand_.empty() && tree_.count("")) {
    std::vector<std::string> args = top_flags_;
    args.insert(args.end(), subcommand_args_.begin(), subcommand_args_.end());
    subcommand_args_ = std::move(args);
    top_flags_.clear();
  }
}

bool CLI::IsHelp() {
  Init();
  return is_help_;
}
bool CLI::IsVersion() {
  Init();
  return is_version_;
}
std::string CLI::Subcommand() {
  Init();
  return subcommand_;
}
std::vector<std::string> CLI::SubcommandArgs() {
  Init();
  return subcommand_args_;
}

std::string CLI::SubcommandParent() {
  std::string sub = subcommand_;
  if (sub.empty()) return "";
  while (!sub.empty() && sub.back() == ' ') sub.pop_back();
  size_t blank = sub.rfind(' ');
  return blank == std::string::npos ? "" : sub.substr(0, blank);
}

// Gives the direct, visible children of a command. The added blank keeps "stacks" itself and a
// name like "stacksx" out, and a further blank in the remainder marks a grandchild.
CommandTable CLI::HelpCommands(std::string prefix) {
  if (!prefix.empty() && prefix.back() != ' ') prefix += ' ';
  CommandTable out;
  for (const auto& [name, factory] : tree_) {
    if (!StartsWith(name, prefix)) continue;
    if (name.substr(prefix.size()).find(' ') != std::string::npos) continue;
    if (hidden_.count(name)) continue;
    out[name] = factory;
  }
  return out;
}

void CLI::CommandHelp(std::ostream& out, Command& command) {
  std::string text = command.Help();
  if (nested_) {
    const CommandTable subs = HelpCommands(subcommand_);
    if (!subs.empty()) {
      size_t longest = 0;
      for (const auto& [name, f] : subs) longest = std::max(longest, name.size());
      text += "\n\nSubcommands:";
      for (const auto& [name, factory] : subs) {
        auto [cmd, err] = factory();
        if (err) {
          *ErrorWriter << base::Sprintf("Error instantiating %q: %s", name, err);
          continue;
        }
        size_t blank = name.rfind(' ');
        std::string last = blank == std::string::npos ? name : name.substr(blank + 1);
        // Full names share the same parent prefix, so their difference in length is that of the
        // last words: "stacks init" (11) next to "stacks prepare" (14) gets 3 blanks.
        text += "\n    " + last + std::string(longest - name.size(), ' ') + "    " + cmd->Synopsis();
      }
    }
  }
  // The help template never ends in a line feed, so one always follows the
  // rendering, even after a help text that ends in its own.
  out << text << '\n';
}

base::Result<int> CLI::Run() {
  Init();
  // Comes first because a completion request must be answered whatever the arguments say, without
  // running a command.
  if (Autocomplete && completion_pending_ && AnswerCompletion()) return 0;
  if (is_version_ && !Version.empty()) {
    *HelpWriter << Version << '\n';
    return 0;
  }
  if (is_help_ && subcommand_.empty()) {
    *HelpWriter << HelpFunction(HelpCommands("")) << '\n';
    return 0;
  }
  if (Autocomplete) {
    // Checked on each run that gets this far with Autocomplete on, not only when a hook is
    // installed.
    if (Name.empty()) {
      return {1, base::Error::New("internal error: CLI.Name must be specified for autocomplete to work")};
    }
    if (is_install_ && is_uninstall_) {
      return {1, base::Error::New("Either the autocomplete install or uninstall flag may be specified, but not both.")};
    }
    if (is_install_ || is_uninstall_) {
      if (!Installer) Installer = NewShellInstaller();
      base::Error err = is_install_ ? Installer->Install(Name) : Installer->Uninstall(Name);
      return {err ? 1 : 0, err};
    }
  }
  auto it = tree_.find(subcommand_);
  if (it == tree_.end()) {
    *ErrorWriter << HelpFunction(HelpCommands(SubcommandParent())) << '\n';
    return 127;
  }
  auto [command, err] = it->second();
  if (err) return {1, err};
  if (is_help_) {
    CommandHelp(*HelpWriter, *command);
    return 0;
  }
  // Tested after help, so "-x prepare -h" shows the help with status 0, while "-x prepare" fails
  // with status 1.
  if (!top_flags_.empty()) {
    *ErrorWriter << "Invalid flags before the subcommand. If these flags are for\n"
                    "the subcommand, please put them after the subcommand.\n\n";
    CommandHelp(*ErrorWriter, *command);
    return 1;
  }
  const int status = command->Run(subcommand_args_);
  if (status == kRunResultHelp) {
    CommandHelp(*ErrorWriter, *command);
    return 1;
  }
  return status;
}

}  // namespace cli
