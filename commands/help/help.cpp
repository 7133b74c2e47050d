/*
 * Builds the general help text. Func takes the column width from the command table, has
 * ListCommands create each listed command to read its synopsis, and sets the usage, global options
 * and beta notice around that list.
 */
#include "commands/help/help.h"

#include "constants/constants.h"
#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/text.h"
#include "version/app_version.h"

namespace help {

std::string ListCommands(const cli::CommandTable& commands, size_t width, const qvlog::LoggerPtr& logger) {
  std::string out;
  for (const char* name : {"prepare", "execute", "version", "stacks", "modules"}) {
    auto it = commands.find(name);
    if (it == commands.end()) base::Stop(std::string("command not found: ") + name);
    // The table holds factories, so the command has to be made before its synopsis can be read.
    auto [cmd, err] = it->second();
    if (err) {
      logger->Error(base::Sprintf("[ERR] cli: Command '%s' failed to load: %s", name, err));
      continue;
    }
    std::string padded = name;
    // The check keeps the unsigned subtraction from wrapping when a name is longer than the width.
    if (padded.size() < width) padded.append(width - padded.size(), ' ');
    out += base::Sprintf("  %s  %s\n", padded, cmd->Synopsis());
  }
  return out;
}

std::string Func(const cli::CommandTable& commands) {
  size_t width = 0;
  // Measured over the whole table, so a long name that is not listed still widens the column.
  for (const auto& [name, f] : commands) width = std::max(width, name.size());
  std::string separator;
  // The line character takes three bytes in UTF-8, so it is appended as a string, 68 times, and
  // cannot be used as a single char fill.
  for (int i = 0; i < 68; ++i) separator += "\u2500";
  std::string text = "\nWelcome to Zarnith Migrate\n\n";
  text += base::Sprintf("Version: %s\n\n", appversion::GetHumanVersion());
  text +=
      "Usage: zn-migrate [global options] <subcommand> [args]\n\n"
      "The available commands for execution are listed below.\n"
      "The primary workflow commands are given first,\n"
      "followed by global options.\n\n"
      "Commands:\n";
  text += ListCommands(commands, width, qvlog::L());
  text +=
      "\n"
      "Global options (use these before the subcommand, if any):\n"
      "  -help         Show this help output or the help for a specified subcommand.\n"
      "  -version      An alias for the \"version\" command.\n\n";
  text += separator + "\n";
  text += "\u26A0\uFE0F  Beta Notice\n";
  text +=
      "The 'stacks' and 'modules' subcommands are currently in public beta.\n"
      "Features and behavior may change before general availability.\n\n"
      "We welcome feedback and issue reports at:\n";
  text += std::string(constants::kFeedbackLink) + "\n";
  text += separator + "\n";
  // Drops the newlines at both ends, including the one before the welcome line.
  return std::string(base::TrimSpace(text));
}

}  // namespace help
