// A structured, levelled logger. A call names a level, a message and
// key/value pairs; the logger builds one line (text or JSON) and hands it to
// its output in a single write. Loggers form families: a named sub-logger
// shares its parent's output, lock and (by default) level.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <source_location>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "libs/base/sync/context.h"
#include "libs/base/core/error.h"
#include "libs/base/core/format.h"
#include "libs/base/core/io.h"
#include "libs/base/time/time.h"

namespace qvlog {

// ---- Levels ---------------------------------------------------------------

enum class Level : int32_t {
  kNoLevel = 0,
  kTrace = 1,
  kDebug = 2,
  kInfo = 3,
  kWarn = 4,
  kError = 5,
  kOff = 6,
};
inline constexpr Level kDefaultLevel = Level::kInfo;

// "none", "trace", ..., "off"; "unknown" for any other value.
std::string String(Level level);
// Trimmed and lower-cased; "trace" to "error" and "off" give their level,
// anything else (also "none") gives kNoLevel.
Level LevelFromString(std::string_view s);

// 0 no colour; 1 automatic; any other value (2 is usual) always.
using ColorOption = uint8_t;
inline constexpr ColorOption kColorOff = 0;
inline constexpr ColorOption kAutoColor = 1;
inline constexpr ColorOption kForceColor = 2;

// ---- Time -----------------------------------------------------------------

// Default layouts (see base::Time::Format): milliseconds and "Z" or "-0700"; the JSON
// form microseconds and "Z" or "-07:00".
inline constexpr std::string_view kTimeFormat = "2006-01-02T15:04:05.000Z0700";
inline constexpr std::string_view kTimeFormatJSON = "2006-01-02T15:04:05.000000Z07:00";

// ---- Outputs --------------------------------------------------------------

// Where lines go. Each line arrives in one call.
using Writer = base::Writer;
// An output that wants each line together with its level.
class LevelWriter {
 public:
  virtual ~LevelWriter() = default;
  virtual base::Error LevelWrite(Level level, std::string_view data) = 0;
};
// An output that can say whether it shows colour.
class ColorCapable {
 public:
  virtual ~ColorCapable() = default;
  virtual bool SupportsColor() const = 0;
};
// An output backed by a file descriptor.
class HasFD {
 public:
  virtual ~HasFD() = default;
  virtual int Fd() const = 0;
};
class Flushable {
 public:
  virtual ~Flushable() = default;
  virtual base::Error Flush() = 0;
};
class Locker {
 public:
  virtual ~Locker() = default;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
};

// A Locker over a std::mutex.
class MutexLocker : public Locker {
 public:
  void Lock() override { mu_.lock(); }
  void Unlock() override { mu_.unlock(); }

 private:
  std::mutex mu_;
};

// Writes to a file descriptor, retrying short writes; closes it on
// destruction when it owns it.
class FdWriter : public Writer, public HasFD {
 public:
  FdWriter(int fd, bool owned) : fd_(fd), owned_(owned) {}
  ~FdWriter() override;
  FdWriter(const FdWriter&) = delete;
  FdWriter& operator=(const FdWriter&) = delete;
  base::Result<size_t> Write(std::string_view data) override;
  int Fd() const override { return fd_; }

 private:
  int fd_;
  bool owned_;
};

// Standard error, shared.
std::shared_ptr<Writer> Stderr();

// Writes to a std::ostream (tests, in-memory buffers).
class StreamWriter : public Writer {
 public:
  explicit StreamWriter(std::ostream& out) : out_(out) {}
  base::Result<size_t> Write(std::string_view data) override;

 private:
  std::ostream& out_;
};

// ---- Values ---------------------------------------------------------------

// Integers shown as "0x..", "0..", "0b.."; a negative value shows its 64-bit
// two's complement.
struct Hex {
  uint64_t bits;
  template <class T>
  requires std::is_integral_v<T>
  explicit Hex(T v) : bits(static_cast<uint64_t>(v)) {}
};
struct Octal {
  uint64_t bits;
  template <class T>
  requires std::is_integral_v<T>
  explicit Octal(T v) : bits(static_cast<uint64_t>(v)) {}
};
struct Binary {
  uint64_t bits;
  template <class T>
  requires std::is_integral_v<T>
  explicit Binary(T v) : bits(static_cast<uint64_t>(v)) {}
};
// A text always written as a double-quoted literal.
struct Quote {
  std::string text;
};
// A format text and its arguments, written as the formatted text.
struct Format {
  std::string text;
  template <class... A>
  explicit Format(base::FormatString<A...> format, const A&... args) : text(base::Sprintf(format, args...)) {}
};
// A stack trace: printed after the line, never as a pair.
struct CapturedStacktrace {
  std::string text;
};

// One key or value of a call's pairs.
class Value {
 public:
  enum class Kind {
    kString,
    kInt,
    kUint,
    kFloat,
    kBool,
    kError,
    kHex,
    kOctal,
    kBinary,
    kQuote,
    kFormat,
    kStacktrace,
    kList,
    kNull,
    kOther,
  };

  Value() : kind_(Kind::kNull) {}
  template <class T>
  requires(!std::is_same_v<std::remove_cvref_t<T>, Value>) Value(const T& v) {  // NOLINT: any value may be logged
    Set(v);
  }

  Kind kind() const { return kind_; }
  const std::string& text() const { return text_; }
  int64_t int_value() const { return i_; }
  uint64_t uint_value() const { return u_; }
  double float_value() const { return f_; }
  bool bool_value() const { return b_; }
  const base::Error& error() const { return err_; }
  const std::vector<Value>& list() const { return list_; }
  // An "other" value that the JSON form cannot encode (a function).
  bool json_unsupported() const { return json_unsupported_; }

  // The value's natural text form (what "%v" gives).
  std::string DefaultText() const;

 private:
  static std::string LevelName(Level l) { return String(l); }
  template <class T>
  void Set(const T& v) {
    using U = std::remove_cvref_t<T>;
    if constexpr (std::is_same_v<U, bool>) {
      kind_ = Kind::kBool, b_ = v;
    } else if constexpr (std::is_convertible_v<const U&, std::string_view>) {
      kind_ = Kind::kString, text_ = std::string(std::string_view(v));
    } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
      kind_ = Kind::kNull;
    } else if constexpr (std::is_same_v<U, Level>) {
      kind_ = Kind::kOther, text_ = LevelName(v);
    } else if constexpr (std::is_enum_v<U> && !requires { v.String(); }) {
      Set(static_cast<std::underlying_type_t<U>>(v));
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
      kind_ = Kind::kInt, i_ = v;
    } else if constexpr (std::is_integral_v<U>) {
      kind_ = Kind::kUint, u_ = v;
    } else if constexpr (std::is_floating_point_v<U>) {
      kind_ = Kind::kFloat, f_ = static_cast<double>(v);
    } else if constexpr (std::is_same_v<U, base::Error>) {
      kind_ = Kind::kError, err_ = v;
    } else if constexpr (std::is_same_v<U, Hex>) {
      kind_ = Kind::kHex, u_ = v.bits;
    } else if constexpr (std::is_same_v<U, Octal>) {
      kind_ = Kind::kOctal, u_ = v.bits;
    } else if constexpr (std::is_same_v<U, Binary>) {
      kind_ = Kind::kBinary, u_ = v.bits;
    } else if constexpr (std::is_same_v<U, Quote>) {
      kind_ = Kind::kQuote, text_ = v.text;
    } else if constexpr (std::is_same_v<U, Format>) {
      kind_ = Kind::kFormat, text_ = v.text;
    } else if constexpr (std::is_same_v<U, CapturedStacktrace>) {
      kind_ = Kind::kStacktrace, text_ = v.text;
    } else if constexpr (
        requires {
          v.begin();
          v.end();
          typename U::value_type;
        } &&
        !requires { v.String(); } && !requires { typename U::mapped_type; }) {
      kind_ = Kind::kList;
      for (const auto& e : v) list_.emplace_back(e);
    } else if constexpr (std::is_function_v<std::remove_pointer_t<U>> || requires {
                           typename U::result_type;
                           &U::operator();
                         }) {
      kind_ = Kind::kOther, json_unsupported_ = true, text_ = "func";
    } else {
      kind_ = Kind::kOther, text_ = base::ToString(v);
    }
  }

  Kind kind_ = Kind::kNull;
  std::string text_;
  int64_t i_ = 0;
  uint64_t u_ = 0;
  double f_ = 0;
  bool b_ = false;
  bool json_unsupported_ = false;
  base::Error err_;
  std::vector<Value> list_;
};

// Alternating keys and values.
using Args = std::vector<Value>;

// A call's message together with the place in the code it came from.
struct Message {
  std::string_view text;
  std::source_location location;
  template <class T>
  requires std::is_convertible_v<const T&, std::string_view> Message(
      const T& s, std::source_location loc = std::source_location::current())  // NOLINT
      : text(s), location(loc) {}
};

// ---- Logger ---------------------------------------------------------------

class Logger;
using LoggerPtr = std::shared_ptr<Logger>;
class LineLogger;

struct StandardLoggerOptions {
  bool InferLevels = false;               // read the level from a tag at the line's start
  bool InferLevelsWithTimestamp = false;  // with InferLevels, drop a leading time stamp first
  Level ForceLevel = Level::kNoLevel;     // when set, every line is logged at this level
};

class Logger {
 public:
  virtual ~Logger() = default;

  // Writes at `level` unless the logger's level is above it.
  virtual void Log(Level level, Message msg, Args args) = 0;

  template <class... A>
  void Trace(Message msg, const A&... args) {
    Log(Level::kTrace, msg, Args{Value(args)...});
  }
  template <class... A>
  void Debug(Message msg, const A&... args) {
    Log(Level::kDebug, msg, Args{Value(args)...});
  }
  template <class... A>
  void Info(Message msg, const A&... args) {
    Log(Level::kInfo, msg, Args{Value(args)...});
  }
  template <class... A>
  void Warn(Message msg, const A&... args) {
    Log(Level::kWarn, msg, Args{Value(args)...});
  }
  template <class... A>
  void Error(Message msg, const A&... args) {
    Log(Level::kError, msg, Args{Value(args)...});
  }

  virtual Level GetLevel() const = 0;
  virtual void SetLevel(Level level) = 0;
  bool IsTrace() const { return GetLevel() == Level::kTrace; }
  bool IsDebug() const { return GetLevel() <= Level::kDebug; }
  bool IsInfo() const { return GetLevel() <= Level::kInfo; }
  bool IsWarn() const { return GetLevel() <= Level::kWarn; }
  bool IsError() const { return GetLevel() <= Level::kError; }

  virtual Args ImpliedArgs() const = 0;
  virtual std::string Name() const = 0;
  // The parent's name, ".", and `name` (just `name` for an unnamed parent).
  virtual LoggerPtr Named(std::string_view name) = 0;
  // A sub-logger with exactly `name`.
  virtual LoggerPtr ResetNamed(std::string_view name) = 0;
  // A sub-logger with added implied pairs (keys must be texts).
  virtual LoggerPtr With(Args args) = 0;
  template <class... A>
  LoggerPtr WithArgs(const A&... args) {
    return With(Args{Value(args)...});
  }

  // A plain line logger / byte writer whose lines become calls of this
  // logger (null options count as all off).
  virtual std::shared_ptr<LineLogger> StandardLogger(const StandardLoggerOptions* opts) = 0;
  virtual std::shared_ptr<Writer> StandardWriter(const StandardLoggerOptions& opts) = 0;
};

// Predicate that drops a line when true.
using ExcludeFunc = std::function<bool(Level, const std::string& msg, const Args& args)>;
using SubloggerHook = std::function<LoggerPtr(LoggerPtr)>;

struct LoggerOptions {
  std::string Name{};
  ::qvlog::Level Level = ::qvlog::Level::kNoLevel;  // none: kDefaultLevel
  std::shared_ptr<Writer> Output{};                 // null: standard error
  std::shared_ptr<Locker> Mutex{};                  // null: a new lock
  bool JSONFormat = false;
  bool JSONEscapeDisabled = false;
  bool IncludeLocation = false;
  // Accepted for compatibility: the reported location is always the code
  // that made the logging call.
  int AdditionalLocationOffset = 0;
  std::string TimeFormat{};      // Time::Format layout; empty: kTimeFormat (kTimeFormatJSON for JSON)
  base::Clock* Clock = nullptr;  // null: base::SystemClock() (local time); must outlive the logger
  bool DisableTime = false;
  ColorOption Color = kColorOff;
  bool ColorHeaderOnly = false;
  bool ColorHeaderAndFields = false;
  ExcludeFunc Exclude{};
  bool IndependentLevels = false;
  bool SyncParentLevel = false;
  ::qvlog::SubloggerHook SubloggerHook{};  // empty: identity
};

// The logger record's extra operations.
class IntLogger : public Logger {
 public:
  // Writes a line as if the logger bore `name`.
  virtual void Accept(std::string_view name, Level level, Message msg, Args args) = 0;
  // Replaces the output of this logger (sub-loggers keep theirs).
  virtual base::Error ResetOutput(const LoggerOptions& opts) = 0;
  virtual base::Error ResetOutputWithFlush(const LoggerOptions& opts, Flushable* flushable) = 0;
};

// A new root logger; null options count as all defaults.
std::shared_ptr<IntLogger> New(const LoggerOptions* opts);
inline std::shared_ptr<IntLogger> New(const LoggerOptions& opts) { return New(&opts); }
// The process-wide default logger (standard error, info), made once.
LoggerPtr L();
// The key under which a context may carry a logger.
inline const base::ContextKey<LoggerPtr> kContextKey{"qvlog-logger"};
// The logger stored in `ctx`, else L().
LoggerPtr FromContext(const base::Context& ctx);
// A child of `ctx` carrying `logger`.
base::Context WithContext(const base::Context& ctx, LoggerPtr logger);
// Replaces the default logger (tests); returns the previous one.
LoggerPtr SetDefault(LoggerPtr logger);

// ---- Plain line logger ----------------------------------------------------

// Writes each message as one line, with an optional prefix and date/time
// in front ("2009/01/23 01:23:23 ").
class LineLogger {
 public:
  static constexpr int kDate = 1;
  static constexpr int kTime = 2;
  LineLogger(std::shared_ptr<Writer> out, std::string prefix, int flags, base::Clock& clock = base::SystemClock());

  // The message, a line feed when it lacks one, in one write.
  void Print(std::string_view msg);
  template <class... A>
  void Printf(base::FormatString<A...> format, const A&... args) {
    Print(base::Sprintf(format, args...));
  }
  // Print, then end the process with status 1.
  [[noreturn]] void Fatal(std::string_view msg);

 private:
  std::shared_ptr<Writer> out_;
  std::string prefix_;
  int flags_;
  base::Clock& clock_;
  std::mutex mu_;
};

}  // namespace qvlog
