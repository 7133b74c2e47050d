// Every command's logger. File logging is off unless ZN_MIGRATE_ENABLE_LOG is
// exactly "true"; then each run writes to the day's log file of its command
// under the user's home directory, every line carrying the run's execution
// id, and the entry point adds a closing line for some commands.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/time/time.h"
#include "libs/qvlog/qvlog.h"

namespace logging {

inline constexpr std::string_view kEnableLogEnv = "ZN_MIGRATE_ENABLE_LOG";
inline constexpr std::string_view kLogLevelEnv = "ZN_MIGRATE_LOG_LEVEL";
inline constexpr std::string_view kZnLogEnv = "ZN_LOG";

// The context key under which each command puts its log name ("prepare",
// "execute", "modules-create" ...).
inline const base::ContextKey<std::string> kCommandNameKey{"command-name"};

// The cause of a refused log path: a link, something other than a regular
// file or directory, or one another user owns. A refused log file only gives
// a warning; the run goes on without it.
extern const base::Error ErrRefused;

// The log names that get a closing line.
bool IsFinalLogCommand(std::string_view name);
// The name a run is logged under, from the program's arguments: "help"
// without arguments, else the first of the hyphen-joined prefixes of the
// arguments ("modules", "modules-create" ...) that gets a closing line, else
// "".
std::string ExecutionLogName(const std::vector<std::string>& args);

// The command's logger: the file logger when file logging is on, else the
// context's (the process-wide default) logger set to off.
base::Result<qvlog::LoggerPtr> GetLogger(const base::Context& ctx);
// The level chosen by ZN_MIGRATE_LOG_LEVEL (trimmed, any case; info when
// empty or unrecognised).
qvlog::Level GetLogLevel();
// Appends the "stopping command" line for `log_name` when file logging is
// on and the name gets one. A failure is reported on standard error as a
// warning; it never ends the process.
void PrintFinalLog(std::string_view log_name);
// PrintFinalLog for the interrupt clean-up: nothing it does waits (its
// warnings are written only as far as standard error takes them at once).
void PrintFinalLogNow(std::string_view log_name);
// With file logging on, sets ZN_LOG to the chosen level's name. Returns the
// earlier value (empty when unset) for the caller to put back.
base::Result<std::string> SetZnLogForZarnithCommand();

// The id registered for `path` by the latest file logger there ("" if none).
std::string ExecutionId(const std::string& path);

// What the log files need of the outside world; tests replace it.
class System {
 public:
  virtual ~System() = default;
  virtual base::Result<std::string> Getwd() = 0;
  virtual base::Result<std::string> HomeDir() = 0;
  virtual bool Exists(const std::string& path) = 0;
  // Creates the log directory `path` and its missing parents. The
  // directories from .zn-migrate down to `path` must be the user's own
  // directories, not links (else an error with ErrRefused), and get `mode`.
  virtual base::Error MkdirAll(const std::string& path, int mode) = 0;
  // Opens `path` write-only for appending, creating it with `mode`, never
  // waiting; anything but a regular file of the user (a link included) is
  // refused with ErrRefused. An existing file gets `mode`.
  virtual base::Result<std::shared_ptr<qvlog::Writer>> OpenAppend(const std::string& path, int mode) = 0;
  virtual base::Clock& Clock() = 0;
  // A time-based (version 1) UUID in its 36-character lower-case form.
  virtual base::Result<std::string> NewUUID() = 0;
};
System& RealSystem();
// Replaces the system the package uses (null: the real one); returns the
// previous one.
System* SetSystem(System* sys);

}  // namespace logging
