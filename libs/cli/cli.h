// The command-line framework: finds the (possibly nested) command word in an
// argument list, separates the framework's own flags (help, version, shell
// completion) from the command's arguments, makes the command through its
// factory and runs it.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <set>
#include <string>
#include <vector>

#include "libs/base/core/error.h"

namespace cli {

class Command {
 public:
  virtual ~Command() = default;
  virtual std::string Help() = 0;
  // Runs with the arguments after the command word; kRunResultHelp asks the
  // framework to show the command's help and end with status 1.
  virtual int Run(const std::vector<std::string>& args) = 0;
  virtual std::string Synopsis() = 0;
};

inline constexpr int kRunResultHelp = -18511;

using CommandPtr = std::shared_ptr<Command>;
using CommandFactory = std::function<base::Result<CommandPtr>()>;
using CommandTable = std::map<std::string, CommandFactory>;
using HelpFunc = std::function<std::string(const CommandTable&)>;

// Installs and removes the shell hook that makes the shell ask the program
// for completions.
class AutocompleteInstaller {
 public:
  virtual ~AutocompleteInstaller() = default;
  virtual base::Error Install(const std::string& name) = 0;
  virtual base::Error Uninstall(const std::string& name) = 0;
};

// The hook installer for bash, zsh and fish in the user's home directory.
std::shared_ptr<AutocompleteInstaller> NewShellInstaller();

// The basic general help: "Usage: NAME [--version] [--help] <command> [<args>]".
HelpFunc BasicHelpFunc(std::string app);

class CLI {
 public:
  // Settings, filled before the first use.
  std::vector<std::string> Args;
  CommandTable Commands;
  std::vector<std::string> HiddenCommands;
  std::string Name;
  std::string Version;
  bool Autocomplete = false;
  std::string AutocompleteInstall;
  std::string AutocompleteUninstall;
  bool AutocompleteNoDefaultFlags = false;
  std::vector<std::string> AutocompleteGlobalFlags;
  std::shared_ptr<AutocompleteInstaller> Installer;
  HelpFunc HelpFunction;
  std::ostream* HelpWriter = nullptr;
  std::ostream* ErrorWriter = nullptr;
  // Where completion candidates go; standard output when unset.
  std::ostream* CompletionWriter = nullptr;
  // The pending completion line; read from COMP_LINE when unset.
  const std::string* CompLine = nullptr;

  // The exit status, and an error only for failures before a command ran.
  base::Result<int> Run();

  bool IsHelp();
  bool IsVersion();
  std::string Subcommand();
  std::vector<std::string> SubcommandArgs();

 private:
  void Init();
  void ProcessArgs();
  void InitAutocomplete();
  std::string SubcommandParent();
  CommandTable HelpCommands(std::string prefix);
  void CommandHelp(std::ostream& out, Command& command);
  // The candidates for the pending completion line, or false when none is pending.
  bool AnswerCompletion();

  std::shared_ptr<std::once_flag> once_ = std::make_shared<std::once_flag>();
  std::map<std::string, CommandFactory> tree_;
  bool nested_ = false;
  std::set<std::string> hidden_;
  std::string subcommand_;
  std::vector<std::string> subcommand_args_;
  std::vector<std::string> top_flags_;
  bool is_help_ = false, is_version_ = false;
  bool is_install_ = false, is_uninstall_ = false;
  bool completion_pending_ = false;
  std::string comp_line_;
};

}  // namespace cli
