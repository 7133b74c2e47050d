// Command-line flag sets: "-f", "--f", "-f=v", "-f v"; boolean flags take no
// separate argument ("-b=false" works); parsing stops at the first argument
// that is not a flag (a lone "-" is not one) or after "--". Failures read
// "flag provided but not defined: -x", "flag needs an argument: -x",
// "invalid value \"v\" for flag -x: parse error", "bad flag syntax: ---x";
// an undeclared -h or -help gives ErrHelp.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "libs/base/core/error.h"
#include "libs/base/time/time.h"

namespace base {

// "flag: help requested": Parse's error for an undeclared -h or -help.
extern const Error ErrHelp;

// What a flag holds. Implement it for a custom flag kind.
class FlagValue {
 public:
  virtual ~FlagValue() = default;
  // The current value as text; the default listing shows it.
  virtual std::string String() const = 0;
  // Reads a value given on the command line.
  virtual Error Set(std::string_view text) = 0;
  // True for a flag that takes no argument ("-b" sets it to "true").
  virtual bool IsBoolFlag() const { return false; }
  // The word that names the argument in the listing when the usage text has
  // no back-quoted word: "string", "int", "uint", "float", "duration"; ""
  // for boolean flags; "value" for others.
  virtual std::string_view TypeWord() const { return IsBoolFlag() ? "" : "value"; }
  // The text String() gives for the zero value of this kind; a default
  // equal to it is not shown in the listing.
  virtual std::string ZeroText() const { return ""; }
  // True when the listing shows the default quoted, as for text flags.
  virtual bool QuotedDefault() const { return false; }
};

// One declared flag.
struct Flag {
  std::string name;
  std::string usage;
  FlagValue* value = nullptr;  // owned by the set
  std::string def_value;       // value->String() when declared
};

enum class ErrorHandling {
  kContinueOnError,  // Parse returns the error
  kExitOnError,      // the process exits with status 2 (0 for ErrHelp)
  kPanicOnError,     // the program stops through base::Stop
};

class FlagSet {
 public:
  using Writer = std::function<void(std::string_view)>;

  explicit FlagSet(std::string name = "",
                   ErrorHandling handling = ErrorHandling::kContinueOnError);
  FlagSet(const FlagSet&) = delete;
  FlagSet& operator=(const FlagSet&) = delete;
  ~FlagSet();

  const std::string& Name() const { return name_; }
  ErrorHandling Handling() const { return handling_; }

  // Where complaints and the listing go: standard error by default (and
  // when given nullptr); a Writer receives every piece of text.
  void SetOutput(std::ostream* out);
  void SetOutput(Writer w);
  // Writes `text` to the output.
  void Write(std::string_view text) const;

  // The action run on a parse error and for -h; by default DefaultUsage.
  void SetUsage(std::function<void()> usage);
  void Usage() const;
  // "Usage of NAME:\n" ("Usage:\n" without a name), then PrintDefaults.
  void DefaultUsage() const;
  // The listing of every flag in name order, one entry each: "  -name" and
  // its value name (see UnquoteUsage), then the usage, after a tab on the
  // same line when "  -name value" is at most four bytes, else on the next
  // line after four blanks and a tab (its own line breaks indented alike),
  // then " (default v)" unless the default is the kind's zero value (text
  // defaults quoted); each entry ends with a line feed.
  void PrintDefaults() const;

  // Declarations. The forms returning a pointer keep the value in the set;
  // the *Var forms write to the caller's variable, which must outlive the
  // set. A name used twice, or one that begins with "-" or holds "=", is a
  // programming error.
  std::string* String(std::string_view name, std::string_view def, std::string_view usage);
  bool* Bool(std::string_view name, bool def, std::string_view usage);
  int64_t* Int(std::string_view name, int64_t def, std::string_view usage);
  int64_t* Int64(std::string_view name, int64_t def, std::string_view usage);
  uint64_t* Uint(std::string_view name, uint64_t def, std::string_view usage);
  double* Float(std::string_view name, double def, std::string_view usage);
  Duration* DurationFlag(std::string_view name, Duration def, std::string_view usage);
  void StringVar(std::string* p, std::string_view name, std::string_view def,
                 std::string_view usage);
  void BoolVar(bool* p, std::string_view name, bool def, std::string_view usage);
  void IntVar(int64_t* p, std::string_view name, int64_t def, std::string_view usage);
  void IntVar(int* p, std::string_view name, int def, std::string_view usage);
  void Int64Var(int64_t* p, std::string_view name, int64_t def, std::string_view usage);
  void UintVar(uint64_t* p, std::string_view name, uint64_t def, std::string_view usage);
  void FloatVar(double* p, std::string_view name, double def, std::string_view usage);
  void DurationVar(Duration* p, std::string_view name, Duration def, std::string_view usage);
  // A flag of a custom kind; the set takes ownership.
  void Var(std::unique_ptr<FlagValue> value, std::string_view name, std::string_view usage);
  // A flag that calls `fn` with each value given (BoolFunc: with "true" or
  // the text after "=", taking no argument).
  void Func(std::string_view name, std::string_view usage,
            std::function<Error(std::string_view)> fn);
  void BoolFunc(std::string_view name, std::string_view usage,
                std::function<Error(std::string_view)> fn);

  // Parses `args` (without the program or command name). Stops at the first
  // non-flag argument or after "--"; the rest is Args(). A failure is
  // written with a line feed to the output, the usage action runs, and the
  // error handling decides what follows.
  Error Parse(const std::vector<std::string>& args);
  bool Parsed() const { return parsed_; }

  // The arguments left after the flags.
  const std::vector<std::string>& Args() const { return args_; }
  size_t NArg() const { return args_.size(); }
  // The i-th remaining argument, "" when there is none.
  std::string Arg(size_t i) const;
  // The number of flags that have been set.
  size_t NFlag() const { return actual_.size(); }

  // The declared flag, or nullptr.
  Flag* Lookup(std::string_view name) const;
  // Sets a declared flag as if given on the command line; an unknown name
  // gives "no such flag -NAME".
  Error Set(std::string_view name, std::string_view value);

  // Every flag that has been set / every declared flag, in name order.
  void Visit(const std::function<void(const Flag&)>& fn) const;
  void VisitAll(const std::function<void(const Flag&)>& fn) const;

 private:
  void Declare(std::unique_ptr<FlagValue> value, std::string_view name, std::string_view usage);
  Error Fail(std::string message);
  // One step of Parse: true when a flag was read.
  bool ParseOne(Error& err);

  std::string name_;
  ErrorHandling handling_;
  std::ostream* out_ = nullptr;
  Writer writer_;
  std::function<void()> usage_;
  bool parsed_ = false;
  std::map<std::string, Flag, std::less<>> formal_;
  std::map<std::string, Flag*, std::less<>> actual_;
  std::vector<std::unique_ptr<FlagValue>> values_;
  std::vector<std::unique_ptr<std::string>> strings_;
  std::vector<std::unique_ptr<bool>> bools_;
  std::vector<std::unique_ptr<int64_t>> ints_;
  std::vector<std::unique_ptr<uint64_t>> uints_;
  std::vector<std::unique_ptr<double>> floats_;
  std::vector<std::unique_ptr<Duration>> durations_;
  std::vector<std::string> args_;
};

// The type word and usage text of a flag for the listing: the first word in
// back quotes in the usage text names the argument (the quotes are dropped);
// without one, the value's TypeWord.
struct UnquotedUsage {
  std::string name;
  std::string usage;
};
UnquotedUsage UnquoteUsage(const Flag& flag);

}  // namespace base
