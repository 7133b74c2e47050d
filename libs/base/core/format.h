// printf-style formatting with the verbs the program's messages are written
// in: %s %d %q %v %+v %#v %T %w %t %x %X %o %b %c %e %f %g %%, with flags
// "-+# 0", width and precision. An Error whose text ends its sentence,
// formatted where the format ends it again ("err: %v. Next"), shows one
// full stop; two dots or more (a path's "../c..") stay. Values format by
// kind: texts, integers, floats, booleans, Errors, lists, maps, pointers; a
// type with `std::string String() const` formats through it for %s/%v/%q,
// and one with `std::string DebugString() const` for %#v. Other types
// specialise base::Formatter<T>. A constant format is checked when compiled:
// as many arguments as verbs, each of a kind its verb prints (fmt_detail::ArgKinds); %v and %T take any.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "libs/base/core/error.h"

namespace base {

struct FmtSpec {
  char verb = 'v';
  bool minus = false, plus = false, sharp = false, zero = false, space = false;
  int width = -1, prec = -1;
};

// Appends `text` padded to the spec's width (blanks, or zeros when asked).
void FmtPad(std::string& out, std::string_view text, const FmtSpec& spec, bool numeric = false);
void FmtString(std::string& out, std::string_view s, const FmtSpec& spec);
void FmtInt(std::string& out, int64_t v, const FmtSpec& spec);
void FmtUint(std::string& out, uint64_t v, const FmtSpec& spec);
void FmtFloat(std::string& out, double v, const FmtSpec& spec);
void FmtBool(std::string& out, bool v, const FmtSpec& spec);
void FmtError(std::string& out, const Error& e, const FmtSpec& spec);
void FmtPointer(std::string& out, const void* p, const FmtSpec& spec);
// "%!d(string=abc)" for a verb that does not fit the value.
void FmtBadVerb(std::string& out, const FmtSpec& spec, std::string_view type, std::string_view value);

template <class T, class = void>
struct Formatter;

namespace fmt_detail {
template <class T, class = void>
struct HasString : std::false_type {};
template <class T>
struct HasString<T, std::void_t<decltype(std::declval<const T&>().String())>> : std::true_type {};
template <class T, class = void>
struct HasDebugString : std::false_type {};
template <class T>
struct HasDebugString<T, std::void_t<decltype(std::declval<const T&>().DebugString())>> : std::true_type {};
template <class T>
struct IsVector : std::false_type {};
template <class T, class A>
struct IsVector<std::vector<T, A>> : std::true_type {};
template <class T>
struct IsMap : std::false_type {};
template <class K, class V, class C, class A>
struct IsMap<std::map<K, V, C, A>> : std::true_type {};
template <class T>
struct IsOptional : std::false_type {};
template <class T>
struct IsOptional<std::optional<T>> : std::true_type {};
template <class T>
struct IsSharedPtr : std::false_type {};
template <class T>
struct IsSharedPtr<std::shared_ptr<T>> : std::true_type {};
std::string Demangle(const char* name);
}  // namespace fmt_detail

// The type name that %T prints.
template <class T>
std::string TypeName() {
  using U = std::remove_cv_t<std::remove_reference_t<T>>;
  if constexpr (requires { Formatter<U>::TypeName(); }) {
    return Formatter<U>::TypeName();
  } else if constexpr (requires { U::TypeName(); }) {
    return U::TypeName();
  } else if constexpr (std::is_same_v<U, bool>) {
    return "bool";
  } else if constexpr (std::is_same_v<U, std::string> || std::is_same_v<U, std::string_view> ||
                       std::is_same_v<U, const char*> || std::is_same_v<U, char*>) {
    return "string";
  } else if constexpr (std::is_same_v<U, Error>) {
    return "error";
  } else if constexpr (std::is_same_v<U, int>) {
    return "int";
  } else if constexpr (std::is_same_v<U, unsigned>) {
    return "uint";
  } else if constexpr (std::is_integral_v<U>) {
    return std::string(std::is_signed_v<U> ? "int" : "uint") + std::to_string(sizeof(U) * 8);
  } else if constexpr (std::is_floating_point_v<U>) {
    return "float" + std::to_string(sizeof(U) * 8);
  } else if constexpr (fmt_detail::IsVector<U>::value) {
    return "[]" + TypeName<typename U::value_type>();
  } else if constexpr (fmt_detail::IsMap<U>::value) {
    return "map[" + TypeName<typename U::key_type>() + "]" + TypeName<typename U::mapped_type>();
  } else if constexpr (std::is_pointer_v<U>) {
    return "*" + TypeName<std::remove_pointer_t<U>>();
  } else if constexpr (std::is_array_v<U>) {
    return "string";
  } else {
    return fmt_detail::Demangle(typeid(U).name());
  }
}

// Formats one value under `spec`.
template <class T>
void FormatValue(std::string& out, const T& v, const FmtSpec& spec) {
  using U = std::remove_cv_t<T>;
  if constexpr (requires { Formatter<U>::Format(out, v, spec); }) {
    Formatter<U>::Format(out, v, spec);
  } else if constexpr (std::is_same_v<U, Error>) {
    FmtError(out, v, spec);
  } else if constexpr (std::is_same_v<U, bool>) {
    FmtBool(out, v, spec);
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    // Before the texts: a string_view would take it for a C string.
    FmtString(out, "<nil>", FmtSpec{});
  } else if constexpr (std::is_convertible_v<const U&, std::string_view> && !fmt_detail::HasString<U>::value) {
    FmtString(out, std::string_view(v), spec);
  } else if constexpr (std::is_enum_v<U> && !fmt_detail::HasString<U>::value) {
    FormatValue(out, static_cast<std::underlying_type_t<U>>(v), spec);
  } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
    FmtInt(out, static_cast<int64_t>(v), spec);
  } else if constexpr (std::is_integral_v<U>) {
    FmtUint(out, static_cast<uint64_t>(v), spec);
  } else if constexpr (std::is_floating_point_v<U>) {
    FmtFloat(out, static_cast<double>(v), spec);
  } else if constexpr (fmt_detail::HasString<U>::value || fmt_detail::HasDebugString<U>::value) {
    if (spec.verb == 'T') {
      FmtString(out, TypeName<U>(), FmtSpec{});
    } else if (spec.sharp && spec.verb == 'v') {
      if constexpr (fmt_detail::HasDebugString<U>::value) {
        out += v.DebugString();
      } else {
        FmtString(out, v.String(), FmtSpec{'q'});
      }
    } else if constexpr (fmt_detail::HasString<U>::value) {
      FmtSpec s = spec;
      if (s.verb == 'v' || s.verb == 'd') s.verb = 's';
      FmtString(out, v.String(), s);
    } else {
      out += v.DebugString();
    }
  } else if constexpr (fmt_detail::IsVector<U>::value) {
    if (spec.sharp && spec.verb == 'v') {
      out += TypeName<U>() + "{";
      for (size_t i = 0; i < v.size(); ++i) {
        if (i) out += ", ";
        FormatValue(out, v[i], spec);
      }
      out += "}";
      return;
    }
    out += '[';
    for (size_t i = 0; i < v.size(); ++i) {
      if (i) out += ' ';
      FormatValue(out, v[i], spec);
    }
    out += ']';
  } else if constexpr (fmt_detail::IsMap<U>::value) {
    out += "map[";
    bool first = true;
    for (const auto& [k, val] : v) {
      if (!first) out += ' ';
      first = false;
      FormatValue(out, k, spec);
      out += ':';
      FormatValue(out, val, spec);
    }
    out += ']';
  } else if constexpr (fmt_detail::IsOptional<U>::value) {
    if (v) FormatValue(out, *v, spec);
    else FmtString(out, "<nil>", FmtSpec{});
  } else if constexpr (fmt_detail::IsSharedPtr<U>::value) {
    if (v) FormatValue(out, *v, spec);
    else FmtString(out, "<nil>", FmtSpec{});
  } else if constexpr (std::is_pointer_v<U>) {
    FmtPointer(out, static_cast<const void*>(v), spec);
  } else {
    static_assert(sizeof(U) == 0, "no formatter for this type: give it String() or specialise base::Formatter");
  }
}

// One argument of Sprintf, erased to a pointer and a formatting function.
class FmtArg {
 public:
  template <class T>
  FmtArg(const T& v)  // NOLINT: implicit on purpose
      : ptr_(&v), fn_(&Thunk<T>), type_(&TypeThunk<T>) {
    if constexpr (std::is_same_v<T, Error>) err_ = &v;
  }
  void Format(std::string& out, const FmtSpec& spec) const { fn_(out, ptr_, spec); }
  std::string Type() const { return type_(); }
  // The error for %w, or nullptr when the argument is not an Error.
  const Error* AsError() const { return err_; }

 private:
  template <class T>
  static void Thunk(std::string& out, const void* p, const FmtSpec& spec) {
    if (spec.verb == 'T') {
      FmtPad(out, TypeName<T>(), spec);
      return;
    }
    FormatValue(out, *static_cast<const T*>(p), spec);
  }
  template <class T>
  static std::string TypeThunk() {
    return TypeName<T>();
  }
  const void* ptr_;
  void (*fn_)(std::string&, const void*, const FmtSpec&);
  std::string (*type_)();
  const Error* err_ = nullptr;
};

// A format text decided at run time (read from a table, built by code): its
// verbs cannot be counted when the program is compiled, so a mismatch shows
// in the text as "%!v(MISSING)" or "%!(EXTRA ...)". Say so where it is meant.
struct RuntimeFormat {
  explicit constexpr RuntimeFormat(std::string_view text) : text(text) {}
  std::string_view text;
};

namespace fmt_detail {
// Called only when a constant format's verbs and arguments differ in number
// or an argument's type does not fit its verb, so that the compiler reports
// the call by this name.
void FormatHasMoreVerbsThanArguments();
void FormatHasMoreArgumentsThanVerbs();
void FormatEndsInALonePercent();
void FormatHasAnUnknownVerb();
void FormatPercentSTakesTextAnErrorOrAValueWithString();
void FormatPercentQTakesTextAnErrorAValueWithStringOrACharacter();
void FormatPercentDTakesAnInteger();              // %d %o %b
void FormatPercentXTakesAnIntegerOrText();        // %x %X
void FormatPercentCTakesACharacterOrAnInteger();  // %c %U
void FormatPercentFTakesAFloatingPointNumber();   // %e %E %f %F %g %G
void FormatPercentTTakesABool();                  // %t; %T takes any value
void FormatPercentWTakesAnError();
void FormatPercentPTakesAPointer();
void FormatStarWidthTakesAnInteger();

// The verbs an argument type fits, as FormatValue formats it: a verb outside
// its set prints "%!d(string=abc)" at run time, which a constant format
// refuses instead. %v and %T fit every type.
enum ArgKind : uint16_t {
  kFitsS = 1 << 0,
  kFitsQ = 1 << 1,
  kFitsInt = 1 << 2,    // %d %o %b
  kFitsHex = 1 << 3,    // %x %X
  kFitsRune = 1 << 4,   // %c %U
  kFitsFloat = 1 << 5,  // %e %E %f %F %g %G
  kFitsBool = 1 << 6,   // %t
  kFitsWrap = 1 << 7,   // %w
  kFitsPointer = 1 << 8,
  kFitsStar = 1 << 9,  // a '*' width or precision
  // What a list, a map or an optional passes on from its elements: a width
  // and %w take the value itself.
  kFitsElements = 0xFFFF & ~(kFitsWrap | kFitsStar),
};

template <class T>
constexpr bool kIsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
                              std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// Follows FormatValue's order of cases, so both decide alike.
template <class T>
consteval uint16_t ArgKinds() {
  using U = std::remove_cv_t<T>;
  if constexpr (requires {
                  Formatter<U>::Format(std::declval<std::string&>(), std::declval<const U&>(),
                                       std::declval<const FmtSpec&>());
                }) {
    return kFitsElements;
  } else if constexpr (std::is_same_v<U, Error>) {
    return kFitsS | kFitsQ | kFitsHex | kFitsWrap;
  } else if constexpr (std::is_same_v<U, bool>) {
    return kFitsBool;
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return kFitsPointer;
  } else if constexpr (std::is_convertible_v<const U&, std::string_view> && !HasString<U>::value) {
    return kFitsS | kFitsQ | kFitsHex;
  } else if constexpr (std::is_enum_v<U> && !HasString<U>::value) {
    return ArgKinds<std::underlying_type_t<U>>();
  } else if constexpr (kIsCharacter<U>) {
    // A character prints as its code for %d, which is seldom what was meant.
    return kFitsRune | kFitsQ;
  } else if constexpr (std::is_integral_v<U>) {
    return kFitsInt | kFitsHex | kFitsRune | kFitsStar;
  } else if constexpr (std::is_floating_point_v<U>) {
    return kFitsFloat;
  } else if constexpr (HasString<U>::value) {
    return kFitsS | kFitsQ | kFitsHex;
  } else if constexpr (HasDebugString<U>::value) {
    return 0;
  } else if constexpr (IsVector<U>::value || IsOptional<U>::value) {
    return ArgKinds<typename U::value_type>() & kFitsElements;
  } else if constexpr (IsSharedPtr<U>::value) {
    return ArgKinds<typename U::element_type>() & kFitsElements;
  } else if constexpr (IsMap<U>::value) {
    return ArgKinds<typename U::key_type>() & ArgKinds<typename U::mapped_type>() & kFitsElements;
  } else if constexpr (std::is_pointer_v<U>) {
    return kFitsPointer;
  } else {
    return 0;  // FormatValue says why it cannot format the type
  }
}
template <class T>
inline constexpr uint16_t kArgKinds = ArgKinds<T>();

// Reaches the named function when `kinds` lacks `need`.
consteval void Require(uint16_t kinds, uint16_t need, void (*refuse)()) {
  if (!(kinds & need)) refuse();
}

// Walks `f` as the formatter reads it, checks each argument's kinds against
// its verb (or its '*' width or precision), and returns how many arguments
// the text takes; "%%" takes none. Arguments past `n` are left to the count.
consteval size_t CheckFormatArgs(std::string_view f, const uint16_t* kinds, size_t n) {
  size_t argi = 0;
  auto next = [&]() -> uint16_t { return argi < n ? kinds[argi++] : (++argi, 0xFFFF); };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    ++i;
    if (i < f.size() && f[i] == '%') continue;
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == '#' || f[i] == '0' || f[i] == ' ')) ++i;
    for (int part = 0; part < 2; ++part) {
      if (i < f.size() && f[i] == '*') {
        Require(next(), kFitsStar, FormatStarWidthTakesAnInteger);
        ++i;
      } else {
        while (i < f.size() && f[i] >= '0' && f[i] <= '9') ++i;
      }
      if (part == 0 && i < f.size() && f[i] == '.') {
        ++i;
      } else {
        break;
      }
    }
    if (i >= f.size()) FormatEndsInALonePercent();
    const uint16_t k = next();
    switch (f[i]) {
      case 'v':
      case 'T':
        break;
      case 's':
        Require(k, kFitsS, FormatPercentSTakesTextAnErrorOrAValueWithString);
        break;
      case 'q':
        Require(k, kFitsQ, FormatPercentQTakesTextAnErrorAValueWithStringOrACharacter);
        break;
      case 'd':
      case 'o':
      case 'b':
        Require(k, kFitsInt, FormatPercentDTakesAnInteger);
        break;
      case 'x':
      case 'X':
        Require(k, kFitsHex, FormatPercentXTakesAnIntegerOrText);
        break;
      case 'c':
      case 'U':
        Require(k, kFitsRune, FormatPercentCTakesACharacterOrAnInteger);
        break;
      case 'e':
      case 'E':
      case 'f':
      case 'F':
      case 'g':
      case 'G':
        Require(k, kFitsFloat, FormatPercentFTakesAFloatingPointNumber);
        break;
      case 't':
        Require(k, kFitsBool, FormatPercentTTakesABool);
        break;
      case 'w':
        Require(k, kFitsWrap, FormatPercentWTakesAnError);
        break;
      case 'p':
        Require(k, kFitsPointer, FormatPercentPTakesAPointer);
        break;
      default:
        FormatHasAnUnknownVerb();
    }
  }
  return argi;
}
}  // namespace fmt_detail

// The format of Sprintf and Errorf. A constant text has its verbs counted
// against the arguments, and each argument's type checked against its verb,
// when the program is compiled; a text known only at run time goes through
// RuntimeFormat.
template <class... A>
class BasicFormatString {
 public:
  template <class S>
    requires std::is_convertible_v<const S&, std::string_view>
  consteval BasicFormatString(const S& text)  // NOLINT: implicit on purpose
      : text_(text) {
    const uint16_t kinds[] = {fmt_detail::kArgKinds<A>..., 0};
    const size_t n = fmt_detail::CheckFormatArgs(text_, kinds, sizeof...(A));
    if (n > sizeof...(A)) fmt_detail::FormatHasMoreVerbsThanArguments();
    if (n < sizeof...(A)) fmt_detail::FormatHasMoreArgumentsThanVerbs();
  }
  constexpr BasicFormatString(RuntimeFormat text)  // NOLINT: implicit on purpose
      : text_(text.text) {}
  constexpr std::string_view get() const { return text_; }

 private:
  std::string_view text_;
};
// The arguments' types come from the arguments alone.
template <class... A>
using FormatString = BasicFormatString<std::type_identity_t<A>...>;

// Formats `format` with the arguments; missing ones show as "%!v(MISSING)",
// extra ones as "%!(EXTRA type=value)".
std::string VSprintf(std::string_view format, const FmtArg* args, size_t n);

template <class... A>
std::string Sprintf(FormatString<A...> format, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg(0)};
  return VSprintf(format.get(), list, sizeof...(A));
}

// The text form %v gives.
template <class T>
std::string ToString(const T& v) {
  std::string out;
  FormatValue(out, v, FmtSpec{});
  return out;
}

// An error with the formatted message. Each %w argument is wrapped (its
// message shows as for %v): one %w makes it the cause, several a joined list.
Error VErrorf(std::string_view format, const FmtArg* args, size_t n);

template <class... A>
Error Errorf(FormatString<A...> format, const A&... args) {
  const FmtArg list[] = {FmtArg(args)..., FmtArg(0)};
  return VErrorf(format.get(), list, sizeof...(A));
}

}  // namespace base
