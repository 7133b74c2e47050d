/*
 * Declares command-line flags and parses arguments into them. The declaring methods wrap a target
 * variable in a FlagValue and pass it to Declare, which registers it by name. Parse then copies
 * the arguments and calls ParseOne until it stops, and what is left in args_ are the operands that
 * Arg reads. Values are written straight into the targets, so a caller reads its own variable
 * afterwards. A flag has to be declared before Parse runs, or it is reported as not defined.
 */
#include "libs/base/flag/flag.h"

#include <cstdlib>
#include <iostream>

#include "libs/base/core/format.h"
#include "libs/base/core/stop.h"
#include "libs/base/core/strconv.h"

namespace base {

// Comes back from Parse when -h or -help is given and the set declares no flag of that name.
const Error ErrHelp = Error::New("flag: help requested");

namespace {

// The causes a built-in flag kind reports, whatever the reader said.
const Error kErrParse = Error::New("parse error");
const Error kErrRange = Error::New("value out of range");

// Reduces a number reader's error to one of two short causes, which ParseOne puts at the end of
// its own message.
Error NumCause(const Error& err) {
  if (Is(err, ErrRange)) return kErrRange;
  return kErrParse;
}

class StringValue : public FlagValue {
 public:
  // The default is written to the target at construction, as in the other kinds with a target.
  // Declare relies on this order when it calls String() to record the default text.
  StringValue(std::string* p, std::string_view def) : p_(p) { *p_ = std::string(def); }
  std::string String() const override { return *p_; }
  Error Set(std::string_view text) override {
    *p_ = std::string(text);
    return {};
  }
  std::string_view TypeWord() const override { return "string"; }
  bool QuotedDefault() const override { return true; }

 private:
  std::string* p_;
};

class BoolValue : public FlagValue {
 public:
  BoolValue(bool* p, bool def) : p_(p) { *p_ = def; }
  std::string String() const override { return *p_ ? "true" : "false"; }
  Error Set(std::string_view text) override {
    auto [v, err] = ParseBool(text);
    if (err) return kErrParse;
    *p_ = v;
    return {};
  }
  bool IsBoolFlag() const override { return true; }
  std::string ZeroText() const override { return "false"; }

 private:
  bool* p_;
};

template <class T>
class IntValue : public FlagValue {
 public:
  IntValue(T* p, T def) : p_(p) { *p_ = def; }
  std::string String() const override { return FormatInt(static_cast<int64_t>(*p_)); }
  Error Set(std::string_view text) override {
    // The width follows T, so a 4-byte int asks for 32 bits and an int64_t for 64, and a number
    // too large for the target is reported instead of being cut by the cast.
    auto [v, err] = ParseInt(text, 0, sizeof(T) * 8);
    if (err) return NumCause(err);
    *p_ = static_cast<T>(v);
    return {};
  }
  std::string_view TypeWord() const override { return "int"; }
  std::string ZeroText() const override { return "0"; }

 private:
  T* p_;
};

class UintValue : public FlagValue {
 public:
  UintValue(uint64_t* p, uint64_t def) : p_(p) { *p_ = def; }
  std::string String() const override { return FormatUint(*p_); }
  Error Set(std::string_view text) override {
    auto [v, err] = ParseUint(text, 0, 64);
    if (err) return NumCause(err);
    *p_ = v;
    return {};
  }
  std::string_view TypeWord() const override { return "uint"; }
  std::string ZeroText() const override { return "0"; }

 private:
  uint64_t* p_;
};

class FloatValue : public FlagValue {
 public:
  FloatValue(double* p, double def) : p_(p) { *p_ = def; }
  std::string String() const override { return FormatFloat(*p_); }
  Error Set(std::string_view text) override {
    auto [v, err] = ParseFloat(text);
    if (err) return NumCause(err);
    *p_ = v;
    return {};
  }
  std::string_view TypeWord() const override { return "float"; }
  std::string ZeroText() const override { return "0"; }

 private:
  double* p_;
};

class DurationValue : public FlagValue {
 public:
  DurationValue(Duration* p, Duration def) : p_(p) { *p_ = def; }
  std::string String() const override { return p_->String(); }
  Error Set(std::string_view text) override {
    auto [v, err] = ParseDuration(text);
    // Every failure becomes a parse error here; durations have no separate range cause.
    if (err) return kErrParse;
    *p_ = v;
    return {};
  }
  std::string_view TypeWord() const override { return "duration"; }
  std::string ZeroText() const override { return "0s"; }

 private:
  Duration* p_;
};

// Keeps no value of its own: each Set goes to the callback, whose error becomes the parse error.
// With is_bool set, a bare -name calls it with the text "true".
class FuncValue : public FlagValue {
 public:
  FuncValue(std::function<Error(std::string_view)> fn, bool is_bool)
      : fn_(std::move(fn)), is_bool_(is_bool) {}
  std::string String() const override { return ""; }
  Error Set(std::string_view text) override { return fn_(text); }
  bool IsBoolFlag() const override { return is_bool_; }

 private:
  std::function<Error(std::string_view)> fn_;
  bool is_bool_;
};

}  // namespace

// Takes the placeholder name from the first pair of backquotes: "write to `file` now" gives the
// name "file" and the usage "write to file now". With no pair, or a lone backquote, the usage
// stays as it is and the kind's type word serves as the name.
UnquotedUsage UnquoteUsage(const Flag& flag) {
  const std::string& usage = flag.usage;
  const size_t i = usage.find('`');
  if (i != std::string::npos) {
    const size_t j = usage.find('`', i + 1);
    if (j != std::string::npos) {
      std::string name = usage.substr(i + 1, j - i - 1);
      return {name, usage.substr(0, i) + name + usage.substr(j + 1)};
    }
  }
  return {std::string(flag.value->TypeWord()), usage};
}

FlagSet::FlagSet(std::string name, ErrorHandling handling)
    : name_(std::move(name)), handling_(handling) {}

FlagSet::~FlagSet() = default;

// The caller keeps ownership of the stream, which has to outlive its use here. Each overload
// clears the other's target, so the last call decides, and a null stream means standard error.
void FlagSet::SetOutput(std::ostream* out) {
  out_ = out;
  writer_ = nullptr;
}

void FlagSet::SetOutput(Writer w) {
  writer_ = std::move(w);
  out_ = nullptr;
}

void FlagSet::Write(std::string_view text) const {
  if (writer_) {
    writer_(text);
    return;
  }
  std::ostream& os = out_ != nullptr ? *out_ : std::cerr;
  os.write(text.data(), static_cast<std::streamsize>(text.size()));
  os.flush();
}

void FlagSet::SetUsage(std::function<void()> usage) { usage_ = std::move(usage); }

void FlagSet::Usage() const {
  if (usage_) {
    usage_();
  } else {
    DefaultUsage();
  }
}

void FlagSet::DefaultUsage() const {
  if (name_.empty()) {
    Write("Usage:\n");
  } else {
    Write("Usage of " + name_ + ":\n");
  }
  PrintDefaults();
}

// Builds the whole listing first and hands it over in a single Write, so a writer callback
// receives it as one text.
void FlagSet::PrintDefaults() const {
  std::string out;
  for (const auto& [name, flag] : formal_) {
    std::string b = "  -" + name;
    const UnquotedUsage u = UnquoteUsage(flag);
    if (!u.name.empty()) {
      b += ' ';
      b += u.name;
    }
    // A short flag name fits before the first tab stop.
    if (b.size() <= 4) {
      b += '\t';
    } else {
      b += "\n    \t";
    }
    for (char c : u.usage) {
      b += c;
      if (c == '\n') b += "    \t";
    }
    // A default equal to the kind's zero text is left out: an int flag declared with 0 shows none,
    // one declared with 8 shows (default 8).
    if (flag.def_value != flag.value->ZeroText()) {
      if (flag.value->QuotedDefault()) {
        b += " (default " + Quote(flag.def_value) + ")";
      } else {
        b += " (default " + flag.def_value + ")";
      }
    }
    b += '\n';
    out += b;
  }
  Write(out);
}

// Every declaring method ends here. A leading '-' or any '=' in a name is refused because ParseOne
// uses both to split an argument, so such a flag could not be matched.
void FlagSet::Declare(std::unique_ptr<FlagValue> value, std::string_view name,
                      std::string_view usage) {
  if (!name.empty() && name[0] == '-') {
    Stop(Sprintf("flag %q begins with -", name));
  }
  if (name.find('=') != std::string_view::npos) {
    Stop(Sprintf("flag %q contains =", name));
  }
  if (formal_.find(name) != formal_.end()) {
    const std::string msg = name_.empty() ? Sprintf("flag redefined: %s", name)
                                          : Sprintf("%s flag redefined: %s", name_, name);
    Write(msg + "\n");
    Stop(msg);
  }
  Flag f;
  f.name = std::string(name);
  f.usage = std::string(usage);
  f.value = value.get();
  // Recorded now, before any Set can change the target, so the usage text still shows the declared
  // default after parsing.
  f.def_value = value->String();
  // values_ owns the object while the Flag holds a plain pointer to it; moving the unique_ptr
  // leaves the object where it is.
  values_.push_back(std::move(value));
  formal_.emplace(f.name, std::move(f));
}

std::string* FlagSet::String(std::string_view name, std::string_view def, std::string_view usage) {
  // Each value has its own heap allocation, so the returned pointer stays good when strings_
  // grows. It belongs to the FlagSet and must not be used after the set is gone.
  strings_.push_back(std::make_unique<std::string>());
  StringVar(strings_.back().get(), name, def, usage);
  return strings_.back().get();
}

bool* FlagSet::Bool(std::string_view name, bool def, std::string_view usage) {
  bools_.push_back(std::make_unique<bool>());
  BoolVar(bools_.back().get(), name, def, usage);
  return bools_.back().get();
}

int64_t* FlagSet::Int(std::string_view name, int64_t def, std::string_view usage) {
  ints_.push_back(std::make_unique<int64_t>());
  IntVar(ints_.back().get(), name, def, usage);
  return ints_.back().get();
}

int64_t* FlagSet::Int64(std::string_view name, int64_t def, std::string_view usage) {
  return Int(name, def, usage);
}

uint64_t* FlagSet::Uint(std::string_view name, uint64_t def, std::string_view usage) {
  uints_.push_back(std::make_unique<uint64_t>());
  UintVar(uints_.back().get(), name, def, usage);
  return uints_.back().get();
}

double* FlagSet::Float(std::string_view name, double def, std::string_view usage) {
  floats_.push_back(std::make_unique<double>());
  FloatVar(floats_.back().get(), name, def, usage);
  return floats_.back().get();
}

Duration* FlagSet::DurationFlag(std::string_view name, Duration def, std::string_view usage) {
  durations_.push_back(std::make_unique<Duration>());
  DurationVar(durations_.back().get(), name, def, usage);
  return durations_.back().get();
}

void FlagSet::StringVar(std::string* p, std::string_view name, std::string_view def,
                        std::string_view usage) {
  Declare(std::make_unique<StringValue>(p, def), name, usage);
}

void FlagSet::BoolVar(bool* p, std::string_view name, bool def, std::string_view usage) {
  Declare(std::make_unique<BoolValue>(p, def), name, usage);
}

void FlagSet::IntVar(int64_t* p, std::string_view name, int64_t def, std::string_view usage) {
  Declare(std::make_unique<IntValue<int64_t>>(p, def), name, usage);
}

void FlagSet::IntVar(int* p, std::string_view name, int def, std::string_view usage) {
  Declare(std::make_unique<IntValue<int>>(p, def), name, usage);
}

void FlagSet::Int64Var(int64_t* p, std::string_view name, int64_t def, std::string_view usage) {
  IntVar(p, name, def, usage);
}

void FlagSet::UintVar(uint64_t* p, std::string_view name, uint64_t def, std::string_view usage) {
  Declare(std::make_unique<UintValue>(p, def), name, usage);
}

void FlagSet::FloatVar(double* p, std::string_view name, double def, std::string_view usage) {
  Declare(std::make_unique<FloatValue>(p, def), name, usage);
}

void FlagSet::DurationVar(Duration* p, std::string_view name, Duration def,
                          std::string_view usage) {
  Declare(std::make_unique<DurationValue>(p, def), name, usage);
}

void FlagSet::Var(std::unique_ptr<FlagValue> value, std::string_view name,
                  std::string_view usage) {
  // Checked here because Declare calls String() on the value without a test of its own.
  if (value == nullptr) Stop("flag: Var given no value for " + std::string(name));
  Declare(std::move(value), name, usage);
}

void FlagSet::Func(std::string_view name, std::string_view usage,
                   std::function<Error(std::string_view)> fn) {
  Declare(std::make_unique<FuncValue>(std::move(fn), false), name, usage);
}

void FlagSet::BoolFunc(std::string_view name, std::string_view usage,
                       std::function<Error(std::string_view)> fn) {
  Declare(std::make_unique<FuncValue>(std::move(fn), true), name, usage);
}

// Shows the message and then the usage before returning the error, so the user has seen both by
// the time Parse exits or stops.
Error FlagSet::Fail(std::string message) {
  Write(message + "\n");
  Usage();
  return Error::New(std::move(message));
}

// Handles one flag from the front of args_. True means a flag was set and there may be more; false
// with err empty means the flags are over; false with err set means parsing failed or help was
// asked for.
bool FlagSet::ParseOne(Error& err) {
  if (args_.empty()) return false;
  const std::string s = args_.front();
  // A plain word or a lone "-" ends the flags and stays in args_ as the first operand, so flags
  // after it are not parsed.
  if (s.size() < 2 || s[0] != '-') return false;
  size_t minuses = 1;
  if (s[1] == '-') {
    ++minuses;
    if (s.size() == 2) {  // "--" ends the flags
      args_.erase(args_.begin());
      return false;
    }
  }
  std::string name = s.substr(minuses);
  // Catches forms such as "---x" and "-=x". This comes before the erase below, so the bad argument
  // is still at the front of args_.
  if (name.empty() || name[0] == '-' || name[0] == '=') {
    err = Fail("bad flag syntax: " + s);
    return false;
  }
  // Removed before the value is looked for, so that args_.front() is then the argument after the
  // flag.
  args_.erase(args_.begin());
  bool has_value = false;
  std::string value;
  // Splits at the first '=': "-o=a=b" gives the name "o" and the value "a=b", and "-o=" gives an
  // empty value that still counts as given.
  if (const size_t eq = name.find('=', 1); eq != std::string::npos) {
    value = name.substr(eq + 1);
    has_value = true;
    name.resize(eq);
  }
  auto it = formal_.find(name);
  if (it == formal_.end()) {
    // Reached only when the name is not declared, so a set may define its own -h or -help.
    if (name == "help" || name == "h") {
      Usage();
      err = ErrHelp;
      return false;
    }
    err = Fail("flag provided but not defined: -" + name);
    return false;
  }
  Flag& flag = it->second;
  // A boolean flag does not take the next argument: "-v false" sets v to true and leaves "false"
  // as an operand, so turning it off needs "-v=false".
  if (flag.value->IsBoolFlag()) {
    if (has_value) {
      if (Error e = flag.value->Set(value)) {
        err = Fail(Sprintf("invalid boolean value %q for -%s: %v", value, name, e));
        return false;
      }
    } else if (Error e = flag.value->Set("true")) {
      err = Fail(Sprintf("invalid boolean flag %s: %v", name, e));
      return false;
    }
  } else {
    // The next argument is taken whatever it looks like, so "-n -5" gives n the value -5.
    if (!has_value && !args_.empty()) {
      has_value = true;
      value = args_.front();
      args_.erase(args_.begin());
    }
    if (!has_value) {
      err = Fail("flag needs an argument: -" + name);
      return false;
    }
    if (Error e = flag.value->Set(value)) {
      err = Fail(Sprintf("invalid value %q for flag -%s: %v", value, name, e));
      return false;
    }
  }
  // Recorded only after Set succeeded. A repeated flag keeps a single entry here, though its Set
  // runs each time.
  actual_[name] = &flag;
  return true;
}

// Replaces the arguments of an earlier call, but flag values and the record of which flags were
// set carry over.
Error FlagSet::Parse(const std::vector<std::string>& args) {
  parsed_ = true;
  args_ = args;
  while (true) {
    Error err;
    if (ParseOne(err)) continue;
    if (!err) break;
    switch (handling_) {
      case ErrorHandling::kContinueOnError:
        return err;
      case ErrorHandling::kExitOnError:
        // Asking for help counts as success with status 0; any other parse error exits with 2.
        std::exit(err == ErrHelp ? 0 : 2);
      case ErrorHandling::kPanicOnError:
        Stop(err.Message());
    }
  }
  return {};
}

// An index past the last operand gives an empty string, which looks the same as an empty operand.
std::string FlagSet::Arg(size_t i) const { return i < args_.size() ? args_[i] : std::string(); }

Flag* FlagSet::Lookup(std::string_view name) const {
  auto it = formal_.find(name);
  if (it == formal_.end()) return nullptr;
  // The cast lets a const set hand out a Flag that can be changed; a change through the pointer
  // alters this set.
  return const_cast<Flag*>(&it->second);
}

// Sets a flag from code and marks it as set, just as parsing does. Errors are only returned:
// nothing is written and the error handling mode plays no part.
Error FlagSet::Set(std::string_view name, std::string_view value) {
  auto it = formal_.find(name);
  if (it == formal_.end()) return Error::New("no such flag -" + std::string(name));
  if (Error e = it->second.value->Set(value)) return e;
  actual_[it->first] = &it->second;
  return {};
}

// Covers the flags that Parse or Set gave a value, even one equal to the default; VisitAll covers
// the declared ones.
void FlagSet::Visit(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [name, flag] : actual_) fn(*flag);
}

void FlagSet::VisitAll(const std::function<void(const Flag&)>& fn) const {
  for (const auto& [name, flag] : formal_) fn(flag);
}

}  // namespace base
