/*
 * Renders each logging call into one finished line, as text or JSON, and hands it to an output in
 * a single call. A call passes the level test, takes the lock, may be dropped by the exclude
 * predicate, is built in the line writer's buffer and is flushed before the lock is released.
 * Sub-loggers are copies that share the lock, the line writer and, by default, the level cell; the
 * shared lock is what keeps their lines from mixing in the one buffer. An adapter turns written
 * bytes back into logging calls, while the plain line logger formats for itself and uses its own
 * mutex.
 */
#include "libs/qvlog/qvlog.h"

#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstring>
#include <map>
#include <optional>
#include <ostream>

#include "libs/base/core/lifetime.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"
#include "libs/base/core/text.h"
#include "libs/base/core/utf8.h"
#include "libs/base/json/json.h"
#include "libs/base/sync/stopping.h"

namespace qvlog {

// ---- Levels -----------------------------------------------------------------

std::string String(Level level) {
  switch (level) {
    case Level::kNoLevel: return "none";
    case Level::kTrace: return "trace";
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    case Level::kOff: return "off";
  }
  // Reached only by a number cast to Level that matches no enumerator, since each named level
  // returns above.
  return "unknown";
}

namespace {

using base::TrimSpace;

}  // namespace

Level LevelFromString(std::string_view s) {
  // Only ASCII letters are folded, whatever the locale: " Warn " becomes "warn" and gives kWarn,
  // while "warning" matches nothing and gives kNoLevel.
  std::string v(TrimSpace(s));
  for (auto& c : v) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (v == "trace") return Level::kTrace;
  if (v == "debug") return Level::kDebug;
  if (v == "info") return Level::kInfo;
  if (v == "warn") return Level::kWarn;
  if (v == "error") return Level::kError;
  if (v == "off") return Level::kOff;
  return Level::kNoLevel;
}

// ---- Outputs ----------------------------------------------------------------

FdWriter::~FdWriter() {
  // A descriptor that is not owned, such as the 2 used by Stderr(), stays open for the rest of the
  // process.
  if (owned_ && fd_ >= 0) ::close(fd_);
}

base::Result<size_t> FdWriter::Write(std::string_view data) {
  // The terminal is the interrupt watcher's once the program stops.
  std::optional<base::stopping::OutputGate> gate;
  if (fd_ == STDOUT_FILENO || fd_ == STDERR_FILENO) {
    // The optional keeps the gate alive until the function returns, so it spans all writes of the
    // loop. Other descriptors never create one.
    gate.emplace();
    if (!*gate) base::stopping::ParkIfPending();
  }
  size_t done = 0;
  // write() may accept fewer bytes than offered: if 60 of 100 are taken, the next turn offers the
  // 40 from offset 60. Empty data makes no system call.
  while (done < data.size()) {
    ssize_t n = ::write(fd_, data.data() + done, data.size() - done);
    if (n < 0) {
      // An interrupted call has written nothing, so the same range is offered again.
      if (errno == EINTR) continue;
      // The count of bytes already written goes back with the error, so a caller can tell a
      // partial line from none.
      return {done, base::Error::New(std::strerror(errno))};
    }
    done += static_cast<size_t>(n);
  }
  return done;
}

std::shared_ptr<Writer> Stderr() {
  // Never destroyed, as the defaults below: loggers may still write while
  // the process exits.
  static const auto* w = new std::shared_ptr<Writer>(std::make_shared<FdWriter>(2, false));
  return *w;
}

base::Result<size_t> StreamWriter::Write(std::string_view data) {
  out_.write(data.data(), static_cast<std::streamsize>(data.size()));
  // Flushing before the test brings out errors that buffering would hide. The stream keeps its
  // failed state, so later writes fail too until it is cleared.
  out_.flush();
  if (!out_) return {0, base::Error::New("write failed")};
  return data.size();
}

// ---- Values -----------------------------------------------------------------

namespace {

// The parameter `base` does not hide the namespace: a name before "::" is looked up only among
// namespaces, types and templates.
std::string Digits(uint64_t v, int base, std::string_view prefix) {
  return std::string(prefix) + base::FormatUint(v, base);
}

}  // namespace

std::string Value::DefaultText() const {
  switch (kind_) {
    case Kind::kString:
    case Kind::kQuote:
    case Kind::kFormat:
    case Kind::kStacktrace:
    case Kind::kOther: return text_;
    case Kind::kInt: return std::to_string(i_);
    case Kind::kUint: return std::to_string(u_);
    case Kind::kFloat: return base::FormatFloat(f_);
    case Kind::kBool: return b_ ? "true" : "false";
    case Kind::kError: return err_.Message();
    // Hex(255) gives "0xff", Octal(8) gives "010" and Binary(5) gives "0b101".
    case Kind::kHex: return Digits(u_, 16, "0x");
    case Kind::kOctal: return Digits(u_, 8, "0");
    case Kind::kBinary: return Digits(u_, 2, "0b");
    case Kind::kNull: return "<nil>";
    // Elements are joined by one blank and never quoted, so the texts "a b" and "c" give [a b c].
    // RenderSlice is the form that keeps elements apart.
    case Kind::kList: {
      std::string out = "[";
      for (size_t i = 0; i < list_.size(); ++i) {
        if (i) out += ' ';
        out += list_[i].DefaultText();
      }
      return out + "]";
    }
  }
  return text_;
}

// ---- Text helpers -----------------------------------------------------------

namespace {

constexpr std::string_view kEsc = "\x1b[";

// The closing "0m" resets all attributes, not just the ones set here, so coloured text placed
// inside other coloured text would end the outer colour early.
void AppendColored(std::string& out, std::string_view codes, std::string_view text) {
  out += kEsc;
  out += codes;
  out += 'm';
  out += text;
  out += kEsc;
  out += "0m";
}

// The four-letter names carry a trailing blank, which makes each label seven characters wide and
// lines up the messages.
std::string_view LevelLabel(Level level) {
  switch (level) {
    case Level::kTrace: return "[TRACE]";
    case Level::kDebug: return "[DEBUG]";
    case Level::kInfo: return "[INFO] ";
    case Level::kWarn: return "[WARN] ";
    case Level::kError: return "[ERROR]";
    default: return "[?????]";
  }
}

// An empty result means "do not colour"; callers must test for it, or they would emit a sequence
// with no code in it.
std::string_view LevelColor(Level level) {
  switch (level) {
    case Level::kTrace: return "92";
    case Level::kDebug: return "97";
    case Level::kInfo: return "94";
    case Level::kWarn: return "93";
    case Level::kError: return "91";
    default: return "";
  }
}

// Differs from String() outside trace to error: those levels read "all" here.
std::string_view JSONLevel(Level level) {
  switch (level) {
    case Level::kTrace: return "trace";
    case Level::kDebug: return "debug";
    case Level::kInfo: return "info";
    case Level::kWarn: return "warn";
    case Level::kError: return "error";
    default: return "all";
  }
}

// Anything outside "-" to "~" (blanks, "!" to ",", controls, non-ASCII).
bool NeedsQuoting(std::string_view s) {
  // The range keeps '/', ':' and '=', so "a/b=c" stays bare, while "a,b" and "50%" are quoted.
  // Empty text yields false, and LogPlain writes the two quotes for an empty string itself.
  for (unsigned char c : s) {
    if (c < '-' || c > '~') return true;
  }
  return false;
}

// Writes `s` unchanged when every code point is printable and none is a
// double quote; else an escaped copy, for display.
void WriteEscapedForOutput(std::string& out, std::string_view s, bool escape_quotes) {
  bool plain = true;
  for (size_t i = 0; i < s.size();) {
    // The scan advances by the decoded size, so it needs DecodeRune to report at least one byte
    // for non-empty input.
    auto d = base::utf8::DecodeRune(s.substr(i));
    if (d.rune == '"' || !base::IsPrint(d.rune)) {
      plain = false;
      break;
    }
    i += static_cast<size_t>(d.size);
  }
  if (plain) {
    out += s;
    return;
  }
  // Callers that put quotes around the result pass true, so an inner quote cannot end the text
  // early. Indented blocks have no surrounding quotes and pass false.
  base::AppendQuotedBody(out, s, base::QuoteStyle{.quote = escape_quotes ? '"' : '\0', .for_display = true});
}

void WriteIndent(std::string& out, std::string_view s, std::string_view prefix) {
  // Splitting comes before escaping, so line breaks shape the block instead of being escaped.
  // "a\n\nb" gives three prefixed rows, the middle one empty; a final line break adds no further
  // row.
  while (true) {
    size_t nl = s.find('\n');
    if (nl == std::string_view::npos) {
      if (!s.empty()) {
        out += prefix;
        WriteEscapedForOutput(out, s, false);
        out += '\n';
      }
      return;
    }
    out += prefix;
    WriteEscapedForOutput(out, s.substr(0, nl), false);
    out += '\n';
    s.remove_prefix(nl + 1);
  }
}

// Texts are always quoted and integers never; other kinds are quoted only when they contain white
// space. "a", 2, true gives ["a", 2, true], and a nested list of 1 and 2 appears as the quoted
// text "[1 2]".
std::string RenderSlice(const std::vector<Value>& list) {
  std::string out = "[";
  for (size_t i = 0; i < list.size(); ++i) {
    if (i) out += ", ";
    const Value& e = list[i];
    switch (e.kind()) {
      case Value::Kind::kString: out += base::Quote(e.text()); break;
      case Value::Kind::kInt:
      case Value::Kind::kUint: out += e.DefaultText(); break;
      default: {
        std::string s = e.DefaultText();
        if (s.find_first_of(" \t\n\r") != std::string::npos) s = base::Quote(s);
        out += s;
      }
    }
  }
  return out + "]";
}

// The last two components of a source path.
std::string_view TrimCallerPath(std::string_view path ZN_LIFETIMEBOUND) {
  size_t last = path.rfind('/');
  // The test for 0 also keeps `last - 1` from wrapping round to npos, which would search the whole
  // path again.
  if (last == std::string_view::npos || last == 0) return path;
  size_t prev = path.rfind('/', last - 1);
  if (prev == std::string_view::npos) return path;
  // For "src/net/http/server.cc" the slashes found are at 12 and 7, giving "http/server.cc". The
  // result is a view into `path` and must not outlive it.
  return path.substr(prev + 1);
}

// ---- JSON -----------------------------------------------------------------

void AppendJSONString(std::string& out, std::string_view s, bool escape_html) {
  base::json::AppendQuoted(out, s, escape_html);
}

// kType marks a value with no JSON form, such as a function; kValue marks a number JSON cannot
// express. They are kept apart because LogJSON writes its substitute line for kType only.
enum class JSONFail { kNone, kType, kValue };

// Encodes one value; reports values the encoder cannot take.
JSONFail AppendJSONValue(std::string& out, const Value& v, bool escape_html) {
  // On failure `out` may already hold part of a value, for instance an open list, so the caller
  // must not use it.
  switch (v.kind()) {
    case Value::Kind::kString:
    case Value::Kind::kQuote:
    case Value::Kind::kFormat:
    case Value::Kind::kStacktrace: AppendJSONString(out, v.text(), escape_html); return JSONFail::kNone;
    case Value::Kind::kOther:
      if (v.json_unsupported()) return JSONFail::kType;
      AppendJSONString(out, v.text(), escape_html);
      return JSONFail::kNone;
    case Value::Kind::kInt: out += std::to_string(v.int_value()); return JSONFail::kNone;
    case Value::Kind::kUint: out += std::to_string(v.uint_value()); return JSONFail::kNone;
    case Value::Kind::kHex:
    case Value::Kind::kOctal:
    // These become plain decimal numbers in JSON. The cast restores the sign of a negative input:
    // Hex(-1) holds all 64 bits set and is written as -1.
    case Value::Kind::kBinary: out += std::to_string(static_cast<int64_t>(v.uint_value())); return JSONFail::kNone;
    case Value::Kind::kBool: out += v.bool_value() ? "true" : "false"; return JSONFail::kNone;
    case Value::Kind::kNull: out += "null"; return JSONFail::kNone;
    case Value::Kind::kError:
      if (!v.error()) {
        out += "null";
      } else {
        AppendJSONString(out, v.error().Message(), escape_html);
      }
      return JSONFail::kNone;
    case Value::Kind::kFloat: {
      double f = v.float_value();
      // JSON numbers have no form for NaN or the infinities.
      if (std::isnan(f) || std::isinf(f)) return JSONFail::kValue;
      out += base::json::FormatNumber(f);
      return JSONFail::kNone;
    }
    case Value::Kind::kList: {
      out += '[';
      for (size_t i = 0; i < v.list().size(); ++i) {
        if (i) out += ',';
        // The first element that fails ends the whole list, at whatever depth it sits.
        if (auto f = AppendJSONValue(out, v.list()[i], escape_html); f != JSONFail::kNone) return f;
      }
      out += ']';
      return JSONFail::kNone;
    }
  }
  return JSONFail::kNone;
}

// Makes an odd list even: a trailing stack trace is taken out, any other
// lone value goes under EXTRA_VALUE_AT_END.
Args NormalizeArgs(Args args, std::string* stacktrace) {
  if (args.size() % 2 == 1) {
    if (args.back().kind() == Value::Kind::kStacktrace) {
      // The pointer may be null, in which case the trace is taken out and dropped.
      if (stacktrace) *stacktrace = args.back().text();
      args.pop_back();
    } else {
      // Copied out first, because its slot is reused for the key: "a", 1, "b" becomes "a", 1,
      // "EXTRA_VALUE_AT_END", "b".
      Value extra = args.back();
      args.back() = Value("EXTRA_VALUE_AT_END");
      args.push_back(std::move(extra));
    }
  }
  return args;
}

std::string KeyText(const Value& k) { return k.kind() == Value::Kind::kString ? k.text() : k.DefaultText(); }

// ---- The line writer --------------------------------------------------------

struct LineWriter {
  LineWriter(std::shared_ptr<Writer> out, ColorOption c) : w(std::move(out)), color(c) {}
  // The line under construction. Loggers that share this LineWriter also share the buffer, so it
  // may be touched only while their lock is held.
  std::string b;
  std::shared_ptr<Writer> w;
  ColorOption color;

  base::Error Flush(Level level) {
    std::string line;
    // An automatic setting still in place here counts as on, because SetColorization has already
    // switched it off for outputs it found unable to show colour.
    if (color != kColorOff && !LevelColor(level).empty()) {
      AppendColored(line, LevelColor(level), b);
    } else {
      line.swap(b);
    }
    // Emptied before the write, so a failing output cannot leave old text in front of the next
    // line.
    b.clear();
    // LevelWriter is unrelated to Writer, so this cast looks sideways in the object for the second
    // interface. An output that implements both receives only the LevelWrite call.
    if (auto* lw = dynamic_cast<LevelWriter*>(w.get())) return lw->LevelWrite(level, line);
    return w->Write(line).err;
  }
};

// Stands in for std::lock_guard, which needs lower-case lock() and unlock(). It releases the lock
// on each way out of a scope, early returns included, and holds only a reference, so the Locker
// must outlive it.
class LockGuard {
 public:
  explicit LockGuard(Locker& l) : l_(l) { l_.Lock(); }
  ~LockGuard() { l_.Unlock(); }
  LockGuard(const LockGuard&) = delete;
  LockGuard& operator=(const LockGuard&) = delete;

 private:
  Locker& l_;
};

class StdlogAdapter;

// ---- The logger -------------------------------------------------------------

class IntLoggerImpl final : public IntLogger, public std::enable_shared_from_this<IntLoggerImpl> {
 public:
  explicit IntLoggerImpl(const LoggerOptions& opts);
  IntLoggerImpl(const IntLoggerImpl& o);

  void Log(Level level, Message msg, Args args) override { DoLog(name_, level, msg, std::move(args)); }
  void Accept(std::string_view name, Level level, Message msg, Args args) override {
    DoLog(name, level, msg, std::move(args));
  }
  Level GetLevel() const override;
  void SetLevel(Level level) override;
  Args ImpliedArgs() const override { return implied_; }
  std::string Name() const override { return name_; }
  LoggerPtr Named(std::string_view name) override;
  LoggerPtr ResetNamed(std::string_view name) override;
  LoggerPtr With(Args args) override;
  std::shared_ptr<LineLogger> StandardLogger(const StandardLoggerOptions* opts) override;
  std::shared_ptr<Writer> StandardWriter(const StandardLoggerOptions& opts) override;
  base::Error ResetOutput(const LoggerOptions& opts) override;
  base::Error ResetOutputWithFlush(const LoggerOptions& opts, Flushable* flushable) override;

 private:
  void DoLog(std::string_view name, Level level, const Message& msg, Args args);
  void LogPlain(const base::Time& t, std::string_view name, Level level, const Message& msg, const Args& args);
  void LogJSON(const base::Time& t, std::string_view name, Level level, const Message& msg, const Args& args);
  void SetColorization(const LoggerOptions& opts);
  std::shared_ptr<IntLoggerImpl> SubLogger();
  std::shared_ptr<IntLoggerImpl> Copy();

  bool json_ = false;
  bool jsonEscapeEnabled_ = true;
  // Only being above zero matters to the code that writes lines; 0 leaves the source location out.
  int callerOffset_ = 0;
  std::string name_;
  std::string timeFormat_;
  base::Clock* clock_ = nullptr;
  bool disableTime_ = false;
  // Shared with all copies and never replaced after construction, so the pointer itself can be
  // read without a lock.
  std::shared_ptr<Locker> mutex_;
  std::shared_ptr<LineWriter> writer_;  // read and replaced under mutex_

  // With synchronised levels a logger adopts other cells as it reads its
  // level; levelMu_ guards level_, setEpoch_ and ownEpoch_ then.
  mutable std::mutex levelMu_;
  // The level sits behind a pointer so that loggers sharing the cell all see a change made through
  // one of them.
  mutable std::shared_ptr<std::atomic<int32_t>> level_;
  // The family counter's value at this logger's latest SetLevel with synchronised levels, or the
  // value copied from the logger it was made from; 0 when neither ever set one.
  uint64_t setEpoch_ = 0;
  // The counter value for which level_ was last worked out. While it equals *curEpoch_, level_ is
  // up to date.
  mutable uint64_t ownEpoch_ = 0;
  std::shared_ptr<std::atomic<uint64_t>> curEpoch_;
  // Set only for synchronised levels. The owning pointer keeps ancestors alive for GetLevel's
  // walk, and links run only upwards, so no cycle forms.
  std::shared_ptr<IntLoggerImpl> parent_;

  ColorOption headerColor_ = kColorOff;
  ColorOption fieldColor_ = kColorOff;
  // Always an even number of entries, since With stores a lone last value under a key of its own.
  Args implied_;
  ExcludeFunc exclude_;
  bool independentLevels_ = false;
  bool syncParentLevel_ = false;
  SubloggerHook subloggerHook_;
};

IntLoggerImpl::IntLoggerImpl(const LoggerOptions& opts) {
  std::shared_ptr<Writer> output = opts.Output ? opts.Output : Stderr();
  // kNoLevel serves as "not given" here, so options cannot ask for it as a real level.
  Level level = opts.Level != Level::kNoLevel ? opts.Level : kDefaultLevel;
  mutex_ = opts.Mutex ? opts.Mutex : std::make_shared<MutexLocker>();

  ColorOption line_color = kColorOff;
  // Exactly one place receives the colour choice: header, header and fields, or the whole line
  // through the writer. ColorHeaderOnly wins when both flags are set.
  if (opts.ColorHeaderOnly) {
    headerColor_ = opts.Color;
  } else if (opts.ColorHeaderAndFields) {
    headerColor_ = opts.Color;
    fieldColor_ = opts.Color;
  } else {
    line_color = opts.Color;
  }
  writer_ = std::make_shared<LineWriter>(output, line_color);
  level_ = std::make_shared<std::atomic<int32_t>>(0);
  curEpoch_ = std::make_shared<std::atomic<uint64_t>>(0);

  json_ = opts.JSONFormat;
  jsonEscapeEnabled_ = !opts.JSONEscapeDisabled;
  name_ = opts.Name;
  timeFormat_ = std::string(kTimeFormat);
  if (opts.IncludeLocation) callerOffset_ = 1 + opts.AdditionalLocationOffset;
  if (opts.JSONFormat) timeFormat_ = std::string(kTimeFormatJSON);
  clock_ = opts.Clock ? opts.Clock : &base::SystemClock();
  // Comes after the text and JSON defaults so that a given layout overrides either.
  if (!opts.TimeFormat.empty()) timeFormat_ = opts.TimeFormat;
  disableTime_ = opts.DisableTime;
  exclude_ = opts.Exclude;
  independentLevels_ = opts.IndependentLevels;
  syncParentLevel_ = opts.SyncParentLevel;
  // The identity stands in for an empty hook, because calling an empty std::function throws.
  subloggerHook_ = opts.SubloggerHook ? opts.SubloggerHook : SubloggerHook([](LoggerPtr l) { return l; });

  // Needs writer_ and headerColor_ in place, as it may switch both off.
  SetColorization(opts);
  level_->store(static_cast<int32_t>(level));
}

// Written by hand because levelMu_ cannot be copied and because some fields of the source must be
// read under its locks. The bases are built afresh, so the copy gets its own shared-ownership
// record.
IntLoggerImpl::IntLoggerImpl(const IntLoggerImpl& o)
    : IntLogger(),
      std::enable_shared_from_this<IntLoggerImpl>(),
      json_(o.json_),
      jsonEscapeEnabled_(o.jsonEscapeEnabled_),
      callerOffset_(o.callerOffset_),
      name_(o.name_),
      timeFormat_(o.timeFormat_),
      clock_(o.clock_),
      disableTime_(o.disableTime_),
      mutex_(o.mutex_),
      curEpoch_(o.curEpoch_),
      parent_(o.parent_),
      headerColor_(o.headerColor_),
      fieldColor_(o.fieldColor_),
      implied_(o.implied_),
      exclude_(o.exclude_),
      independentLevels_(o.independentLevels_),
      syncParentLevel_(o.syncParentLevel_),
      subloggerHook_(o.subloggerHook_) {
  {
    // ResetOutput may replace the source's writer at any time under this lock. The block ends
    // before levelMu_ is taken, so the two locks are never held together here.
    LockGuard g(*o.mutex_);
    writer_ = o.writer_;
  }
  std::lock_guard<std::mutex> g(o.levelMu_);
  level_ = o.level_;
  setEpoch_ = o.setEpoch_;
  ownEpoch_ = o.ownEpoch_;
}

void IntLoggerImpl::SetColorization(const LoggerOptions& opts) {
  // Off and forced colour stand as given; only the automatic setting asks the output.
  if (opts.Color != kAutoColor) return;
  std::shared_ptr<Writer> out = opts.Output ? opts.Output : Stderr();
  // The output's own answer comes first and the terminal test second. An output offering neither
  // interface keeps its colour.
  if (auto* cc = dynamic_cast<ColorCapable*>(out.get())) {
    if (!cc->SupportsColor()) {
      headerColor_ = kColorOff;
      writer_->color = kColorOff;
    }
  } else if (auto* fd = dynamic_cast<HasFD*>(out.get())) {
    if (!::isatty(fd->Fd())) {
      headerColor_ = kColorOff;
      writer_->color = kColorOff;
    }
  }
}

Level IntLoggerImpl::GetLevel() const {
  // Here the pointer stays fixed once the logger is set up, so an atomic load is enough.
  if (!syncParentLevel_) return static_cast<Level>(level_->load());
  std::lock_guard<std::mutex> g(levelMu_);
  const uint64_t cur = curEpoch_->load();
  // No SetLevel has happened in the family since the last look, so the walk up the ancestors can
  // be skipped.
  if (cur == ownEpoch_) return static_cast<Level>(level_->load());
  auto cell = level_;
  uint64_t best = setEpoch_;
  // The latest SetLevel among this logger and its ancestors wins. If the parent sets its level at
  // epoch 1, a child with setEpoch_ 0 adopts the parent's cell; if the child then sets its own at
  // 2, it keeps that until the parent sets again at 3.
  for (const IntLoggerImpl* p = parent_.get(); p != nullptr; p = p->parent_.get()) {
    // Locks are taken from child to ancestor only, so two loggers of a family cannot wait for each
    // other.
    std::lock_guard<std::mutex> pg(p->levelMu_);
    if (p->setEpoch_ > best) {
      best = p->setEpoch_;
      cell = p->level_;
    }
  }
  level_ = cell;
  // Stores the value read before the walk, so a SetLevel that arrives meanwhile forces another
  // look. setEpoch_ stays as it was, since adopting a level is not setting one.
  ownEpoch_ = cur;
  return static_cast<Level>(cell->load());
}

void IntLoggerImpl::SetLevel(Level level) {
  if (!syncParentLevel_) {
    // Writes through the cell, so each logger that shares it changes too, parents as well as
    // children.
    level_->store(static_cast<int32_t>(level));
    return;
  }
  std::lock_guard<std::mutex> g(levelMu_);
  // A new cell, not a store into the old one, because the old cell may still be in use by a parent
  // or sibling that must keep its level.
  level_ = std::make_shared<std::atomic<int32_t>>(static_cast<int32_t>(level));
  // The counter moves while levelMu_ is held. A descendant that already sees the new count must
  // wait for this lock in its walk and then finds the new cell and epoch.
  const uint64_t e = curEpoch_->fetch_add(1) + 1;
  setEpoch_ = e;
  ownEpoch_ = e;
}

std::shared_ptr<IntLoggerImpl> IntLoggerImpl::Copy() { return std::make_shared<IntLoggerImpl>(*this); }

std::shared_ptr<IntLoggerImpl> IntLoggerImpl::SubLogger() {
  auto sl = Copy();
  if (independentLevels_) {
    // A cell of its own, starting at the current level; later changes on either side stay there.
    // This option is tested first, so it wins over SyncParentLevel.
    sl->level_ = std::make_shared<std::atomic<int32_t>>(static_cast<int32_t>(GetLevel()));
  } else if (syncParentLevel_) {
    // Needs this logger to be owned by a shared_ptr, which New and Copy ensure through
    // make_shared.
    sl->parent_ = shared_from_this();
  }
  return sl;
}

LoggerPtr IntLoggerImpl::Named(std::string_view name) {
  auto sl = SubLogger();
  sl->name_ = name_.empty() ? std::string(name) : name_ + "." + std::string(name);
  // The hook receives the finished sub-logger, and whatever it returns is what the caller gets.
  return subloggerHook_(sl);
}

LoggerPtr IntLoggerImpl::ResetNamed(std::string_view name) {
  auto sl = SubLogger();
  sl->name_ = std::string(name);
  return subloggerHook_(sl);
}

LoggerPtr IntLoggerImpl::With(Args args) {
  std::optional<Value> extra;
  // A lone last value is set aside, as the merge below handles whole pairs only.
  if (args.size() % 2 == 1) {
    extra = args.back();
    args.pop_back();
  }
  auto sl = SubLogger();
  // The map sorts the pairs by key and keeps one value per key: b=1, a=2 extended with b=3 becomes
  // a=2, b=3.
  std::map<std::string, Value> merged;
  auto add = [&](const Args& a) {
    for (size_t i = 0; i + 1 < a.size(); i += 2) {
      // Keys must be of kind kString; even a Quote or Format is refused, and the refusal goes
      // through base::Stop instead of an error result.
      if (a[i].kind() != Value::Kind::kString) base::Stop("qvlog: With needs text keys");
      merged[a[i].text()] = a[i + 1];
    }
  };
  // The order matters: the new pairs go in second so that they replace inherited ones.
  add(implied_);
  add(args);
  sl->implied_.clear();
  for (auto& [k, v] : merged) {
    sl->implied_.emplace_back(k);
    sl->implied_.push_back(v);
  }
  // Added after the sorted pairs. If an earlier With left such a pair, the text form shows the key
  // twice, while JSON keeps the later value.
  if (extra) {
    sl->implied_.emplace_back("EXTRA_VALUE_AT_END");
    sl->implied_.push_back(*extra);
  }
  return subloggerHook_(sl);
}

base::Error IntLoggerImpl::ResetOutput(const LoggerOptions& opts) {
  if (!opts.Output) return base::Error::New("given output is nil");
  LockGuard g(*mutex_);
  // Only this logger's pointer changes. Existing sub-loggers hold the former LineWriter and go on
  // writing to the old output under the same lock.
  writer_ = std::make_shared<LineWriter>(opts.Output, opts.Color);
  SetColorization(opts);
  return {};
}

base::Error IntLoggerImpl::ResetOutputWithFlush(const LoggerOptions& opts, Flushable* flushable) {
  if (!opts.Output) return base::Error::New("given output is nil");
  if (flushable == nullptr) return base::Error::New("flushable is nil");
  LockGuard g(*mutex_);
  // Flushing and switching happen under one lock, so no line can slip in between. If the flush
  // fails, the old output stays in place.
  if (auto err = flushable->Flush()) return err;
  writer_ = std::make_shared<LineWriter>(opts.Output, opts.Color);
  SetColorization(opts);
  return {};
}

void IntLoggerImpl::DoLog(std::string_view name, Level level, const Message& msg, Args args) {
  // Levels compare as numbers: a logger at kInfo (3) drops kDebug (2) and passes kWarn (4).
  // Testing before the lock keeps dropped calls from waiting on others.
  if (static_cast<int32_t>(level) < static_cast<int32_t>(GetLevel())) return;
  // Read before waiting for the lock, so the stamp tells when the call was made. Under contention,
  // lines can therefore appear slightly out of time order.
  const base::Time t = clock_->Now();
  LockGuard g(*mutex_);
  // Runs with the lock held, so the predicate must not log through this family of loggers or
  // derive a sub-logger from it.
  if (exclude_ && exclude_(level, std::string(msg.text), args)) return;
  if (json_) {
    LogJSON(t, name, level, msg, args);
  } else {
    LogPlain(t, name, level, msg, args);
  }
  (void)writer_->Flush(level);  // a logger never reports its output's failures
}

void IntLoggerImpl::LogPlain(const base::Time& t, std::string_view name, Level level, const Message& msg,
                             const Args& call_args) {
  std::string& b = writer_->b;
  if (!disableTime_) {
    b += t.Format(timeFormat_);
    b += ' ';
  }
  if (headerColor_ != kColorOff && !LevelColor(level).empty()) {
    AppendColored(b, LevelColor(level), LevelLabel(level));
  } else {
    b += LevelLabel(level);
  }
  if (callerOffset_ > 0 && msg.location.file_name() != nullptr && *msg.location.file_name() != '\0') {
    b += ' ';
    b += TrimCallerPath(msg.location.file_name());
    b += ':';
    b += std::to_string(msg.location.line());
    b += ':';
  }
  b += ' ';
  if (!name.empty()) {
    b += name;
    if (!msg.text.empty()) {
      b += ": ";
      b += msg.text;
    }
  } else if (!msg.text.empty()) {
    b += msg.text;
  }

  Args args = implied_;
  args.insert(args.end(), call_args.begin(), call_args.end());
  std::string stacktrace;
  bool has_trace = false;
  if (!args.empty()) {
    // Noted before NormalizeArgs takes the trace out, because an empty trace could not be told
    // from none afterwards.
    if (args.size() % 2 == 1 && args.back().kind() == Value::Kind::kStacktrace) has_trace = true;
    args = NormalizeArgs(std::move(args), &stacktrace);
    // Without time and colour, "started" with port 80 and path "a b" gives: [INFO]  started:
    // port=80 path="a b".
    b += ':';
    const bool fc = fieldColor_ != kColorOff;
    for (size_t i = 0; i + 1 < args.size(); i += 2) {
      const Value& v = args[i + 1];
      std::string val;
      // Marks text already in its final form; without it, the quotes it contains would cause a
      // second round of quoting.
      bool raw = false;
      switch (v.kind()) {
        case Value::Kind::kString:
          val = v.text();
          if (val.empty()) val = "\"\"", raw = true;
          break;
        case Value::Kind::kQuote: val = base::Quote(v.text()), raw = true; break;
        // A trace given under a key is held back as well: the key is not printed, and the trace
        // replaces any found earlier. The `continue` moves the loop on to the next pair.
        case Value::Kind::kStacktrace:
          stacktrace = v.text();
          has_trace = true;
          continue;
        case Value::Kind::kList: val = RenderSlice(v.list()), raw = true; break;
        default: val = v.DefaultText();
      }
      std::string key = KeyText(args[i]);
      if (fc) {
        std::string k;
        AppendColored(k, "2;1", key);
        key = std::move(k);
      }
      // Text with line breaks leaves the line: key "out" with "a\nb" gives a new row "  out=",
      // then "  | a" and "  | b". The two blanks added at the end indent whatever follows.
      if (val.find('\n') != std::string::npos) {
        b += "\n  ";
        b += key;
        if (fc) {
          AppendColored(b, "2", "=\n");
          std::string prefix;
          AppendColored(prefix, "2", "  | ");
          WriteIndent(b, val, prefix);
        } else {
          b += "=\n";
          WriteIndent(b, val, "  | ");
        }
        b += "  ";
      } else {
        b += ' ';
        b += key;
        if (fc)
          AppendColored(b, "2", "=");
        else
          b += '=';
        if (!raw && NeedsQuoting(val)) {
          b += '"';
          WriteEscapedForOutput(b, val, true);
          b += '"';
        } else {
          b += val;
        }
      }
    }
  }
  b += '\n';
  // Written after the line break, so the trace keeps its own line layout and is not escaped.
  if (has_trace) {
    b += stacktrace;
    b += '\n';
  }
}

void IntLoggerImpl::LogJSON(const base::Time& t, std::string_view name, Level level, const Message& msg,
                            const Args& call_args) {
  // Members are written in byte order of their names, as a JSON encoder of
  // a map does.
  std::map<std::string, std::string> std_members;
  // Map values hold finished JSON text, which lets emit copy them as they are; only keys are
  // encoded there.
  auto str = [&](std::string_view s) {
    std::string out;
    AppendJSONString(out, s, jsonEscapeEnabled_);
    return out;
  };
  std_members["@message"] = str(msg.text);
  if (!disableTime_) std_members["@timestamp"] = str(t.Format(timeFormat_));
  std_members["@level"] = str(JSONLevel(level));
  if (!name.empty()) std_members["@module"] = str(name);
  if (callerOffset_ > 0 && msg.location.file_name() != nullptr) {
    std_members["@caller"] = str(base::Sprintf("%s:%d", msg.location.file_name(), msg.location.line()));
  }

  // Pairs go into a copy, which leaves std_members free of them for the fallback line. A pair
  // whose key is, say, "@level" replaces the standard member in the copy.
  std::map<std::string, std::string> members = std_members;
  Args args = implied_;
  args.insert(args.end(), call_args.begin(), call_args.end());
  std::string stacktrace;
  bool has_trace = args.size() % 2 == 1 && !args.empty() && args.back().kind() == Value::Kind::kStacktrace;
  args = NormalizeArgs(std::move(args), &stacktrace);
  JSONFail fail = JSONFail::kNone;
  for (size_t i = 0; i + 1 < args.size() && fail == JSONFail::kNone; i += 2) {
    const Value& v = args[i + 1];
    if (v.kind() == Value::Kind::kStacktrace) {
      stacktrace = v.text();
      has_trace = true;
      continue;
    }
    std::string enc;
    fail = AppendJSONValue(enc, v, jsonEscapeEnabled_);
    members[KeyText(args[i])] = std::move(enc);
  }
  // Set after the loop, so a captured trace replaces a pair that happens to use the key
  // "stacktrace".
  if (has_trace) members["stacktrace"] = str(stacktrace);

  auto emit = [&](const std::map<std::string, std::string>& m) {
    std::string& b = writer_->b;
    b += '{';
    bool first = true;
    for (const auto& [k, v] : m) {
      if (!first) b += ',';
      first = false;
      AppendJSONString(b, k, jsonEscapeEnabled_);
      b += ':';
      b += v;
    }
    b += "}\n";
  };
  if (fail == JSONFail::kNone) {
    emit(members);
  } else if (fail == JSONFail::kType) {
    // One value without a JSON form costs the line all its pairs, but message, level and the other
    // standard members still appear, with this warning beside them.
    std_members["@warn"] = str("logging contained values that don't serialize to json");
    emit(std_members);
  }
}

// ---- The standard-log adapter -----------------------------------------------

class StdlogAdapter final : public Writer {
 public:
  StdlogAdapter(LoggerPtr log, const StandardLoggerOptions& o)
      : log_(std::move(log)),
        inferLevels_(o.InferLevels),
        inferLevelsWithTimestamp_(o.InferLevelsWithTimestamp),
        forceLevel_(o.ForceLevel) {}

  base::Result<size_t> Write(std::string_view data) override {
    // Each Write counts as one message. Trailing blanks and line breaks go, because the logger
    // ends the line itself.
    std::string_view line = data;
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\n')) line.remove_suffix(1);
    if (forceLevel_ != Level::kNoLevel) {
      // The tag is cut off even though its level is ignored: "[WARN] disk" forced to kError logs
      // "disk" as an error.
      auto [_, rest] = PickLevel(line);
      Dispatch(rest, forceLevel_);
    } else if (inferLevels_) {
      // Must come before PickLevel, which recognises a tag only at the very start of the line.
      if (inferLevelsWithTimestamp_) line = TrimTimestamp(line);
      auto [level, rest] = PickLevel(line);
      Dispatch(rest, level);
    } else {
      log_->Info(line);
    }
    // Reports the full input size, trimmed bytes included, so that the caller does not take the
    // call for a short write.
    return data.size();
  }

 private:
  static std::pair<Level, std::string_view> PickLevel(std::string_view line ZN_LIFETIMEBOUND) {
    static const std::pair<std::string_view, Level> kTags[] = {
        {"[DEBUG]", Level::kDebug}, {"[TRACE]", Level::kTrace}, {"[INFO]", Level::kInfo},
        {"[WARN]", Level::kWarn},   {"[ERROR]", Level::kError}, {"[ERR]", Level::kError},
    };
    // Matching is case-sensitive. "[ERR] x" gives kError and "x"; the closing bracket keeps
    // "[ERR]" from matching "[ERROR]", so the table's order does not matter. An untagged line
    // stays whole, at info.
    for (const auto& [tag, level] : kTags) {
      if (line.starts_with(tag)) return {level, TrimSpace(line.substr(tag.size()))};
    }
    return {Level::kInfo, line};
  }

  // Drops a leading time stamp: digits, white space, ":", "/", ".", "+",
  // "-", "T" and "Z".
  static std::string_view TrimTimestamp(std::string_view line ZN_LIFETIMEBOUND) {
    size_t i = 0;
    // "03:04:05 [WARN] x" becomes "[WARN] x", since '[' is the first character outside the set.
    while (i < line.size()) {
      char c = line[i];
      bool in = (c >= '0' && c <= '9') || c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ':' ||
                c == '/' || c == '.' || c == '+' || c == '-' || c == 'T' || c == 'Z';
      if (!in) break;
      ++i;
    }
    return line.substr(i);
  }

  // The Message is built at these calls, so a logger that shows locations names this function, not
  // the code that wrote the line.
  void Dispatch(std::string_view msg, Level level) {
    switch (level) {
      case Level::kTrace: log_->Trace(msg); break;
      case Level::kDebug: log_->Debug(msg); break;
      case Level::kWarn: log_->Warn(msg); break;
      case Level::kError: log_->Error(msg); break;
      default: log_->Info(msg);
    }
  }

  LoggerPtr log_;
  bool inferLevels_;
  bool inferLevelsWithTimestamp_;
  Level forceLevel_;
};

std::shared_ptr<Writer> IntLoggerImpl::StandardWriter(const StandardLoggerOptions& opts) {
  // A copy, so that the adapter keeps logging the same way whatever later
  // happens to this logger's output.
  return std::make_shared<StdlogAdapter>(Copy(), opts);
}

std::shared_ptr<LineLogger> IntLoggerImpl::StandardLogger(const StandardLoggerOptions* opts) {
  StandardLoggerOptions o = opts ? *opts : StandardLoggerOptions{};
  // No prefix and no date or time here, since the logger underneath adds its own stamp.
  return std::make_shared<LineLogger>(StandardWriter(o), "", 0);
}

}  // namespace

// ---- Package operations ------------------------------------------------------

std::shared_ptr<IntLogger> New(const LoggerOptions* opts) {
  static const auto* kDefaults = new LoggerOptions;
  return std::make_shared<IntLoggerImpl>(opts ? *opts : *kDefaults);
}

namespace {
std::mutex g_default_mu;
// Callers must hold g_default_mu while they use the returned reference. The slot is never freed,
// so code that runs during process exit can still log.
LoggerPtr& DefaultSlot() {
  static LoggerPtr* slot = new LoggerPtr;
  return *slot;
}
}  // namespace

LoggerPtr L() {
  std::lock_guard<std::mutex> g(g_default_mu);
  LoggerPtr& slot = DefaultSlot();
  // Made under the lock, so threads racing for the first call get the same logger. After
  // SetDefault with null, the next call makes a new one.
  if (!slot) slot = New(nullptr);
  return slot;
}

LoggerPtr FromContext(const base::Context& ctx) {
  // Covers both a context without the key and one that carries a null logger.
  if (const LoggerPtr* l = ctx.Value(kContextKey); l != nullptr && *l) return *l;
  return L();
}

base::Context WithContext(const base::Context& ctx, LoggerPtr logger) {
  return base::WithValue(ctx, kContextKey, std::move(logger));
}

LoggerPtr SetDefault(LoggerPtr logger) {
  std::lock_guard<std::mutex> g(g_default_mu);
  LoggerPtr& slot = DefaultSlot();
  // May be null, when neither L() nor an earlier SetDefault has filled the slot.
  LoggerPtr old = std::move(slot);
  slot = std::move(logger);
  return old;
}

// ---- Plain line logger --------------------------------------------------------

LineLogger::LineLogger(std::shared_ptr<Writer> out, std::string prefix, int flags, base::Clock& clock)
    : out_(std::move(out)), prefix_(std::move(prefix)), flags_(flags), clock_(clock) {}

void LineLogger::Print(std::string_view msg) {
  std::string line = prefix_;
  if (flags_ & (kDate | kTime)) {
    // One clock reading serves both parts, so date and time agree even across midnight. The flags
    // are bits, and 3 asks for both.
    const base::Time t = clock_.Now();
    if (flags_ & kDate) line += t.Format("2006/01/02 ");
    if (flags_ & kTime) line += t.Format("15:04:05 ");
  }
  line += msg;
  // The empty test guards back(), which needs at least one character. An empty message without a
  // prefix still prints a bare line break.
  if (line.empty() || line.back() != '\n') line += '\n';
  // Only the write needs the lock, as the line is local. It orders the lines of this LineLogger,
  // not those of others that share the output.
  std::lock_guard<std::mutex> g(mu_);
  (void)out_->Write(line);
}

void LineLogger::Fatal(std::string_view msg) {
  Print(msg);
  // Runs exit handlers and destroys static objects, but not the local objects of the calling
  // functions.
  std::exit(1);
}

}  // namespace qvlog
