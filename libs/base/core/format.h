// printf-style formatting with the verbs the program's messages are written
// in: %s %d %q %v %+v %#v %T %w %t %x %X %o %b %c %e %f %g %%, with flags
// "-+# 0", width and precision. An Error whose text ends its sentence,
// formatted where the format ends it again ("err: %v. Next"), shows one
// full stop; two dots or more (a path's "../c..") stay.
//
// Values format by kind: texts, integers, floats, booleans, Errors, lists,
// maps, pointers; a type with `std::string String() const` formats through it
// for %s/%v/%q, and one with `std::string DebugString() const` for %#v. Other
// types specialise base::Formatter<T>. A constant format is checked when the
// program is compiled: as many arguments as verbs, each of a kind its verb
// prints (the form fmt_detail::FormOf gives it); %v and %T take any.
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
void FormatValue(std::string& out, const T& v, const FmtSpec& spec);

namespace fmt_detail {
// The verbs a form prints, as bits: a verb outside a value's set prints
// "%!d(string=abc)" at run time, which a constant format refuses instead.
// %v and %T fit every value.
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

// The forms a value is formatted in. Each says how it prints (Format) and
// which verbs print it (kVerbs) side by side; FormOf picks one per type, so
// the formatter and the format check cannot decide apart.
template <class U>
struct OwnForm {
  static constexpr uint16_t kVerbs = kFitsElements;
  static void Format(std::string& out, const U& v, const FmtSpec& spec) { Formatter<U>::Format(out, v, spec); }
};
struct ErrorForm {
  static constexpr uint16_t kVerbs = kFitsS | kFitsQ | kFitsHex | kFitsWrap;
  static void Format(std::string& out, const Error& e, const FmtSpec& spec) { FmtError(out, e, spec); }
};
struct BoolForm {
  static constexpr uint16_t kVerbs = kFitsBool;
  static void Format(std::string& out, bool v, const FmtSpec& spec) { FmtBool(out, v, spec); }
};
struct NilForm {
  static constexpr uint16_t kVerbs = kFitsPointer;
  static void Format(std::string& out, std::nullptr_t, const FmtSpec&) { FmtString(out, "<nil>", FmtSpec{}); }
};
template <class U>
struct TextForm {
  static constexpr uint16_t kVerbs = kFitsS | kFitsQ | kFitsHex;
  static void Format(std::string& out, const U& v, const FmtSpec& spec) { FmtString(out, std::string_view(v), spec); }
};
template <class U>
struct IntegerForm {
  static constexpr uint16_t kVerbs = kFitsInt | kFitsHex | kFitsRune | kFitsStar;
  static void Format(std::string& out, U v, const FmtSpec& spec) {
    if constexpr (std::is_signed_v<U>) {
      FmtInt(out, static_cast<int64_t>(v), spec);
    } else {
      FmtUint(out, static_cast<uint64_t>(v), spec);
    }
  }
  // The value as a '*' width or precision; one past int64's range reads as
  // its largest, which the formatter caps as it caps a written width.
  static int64_t Star(U v) {
    if constexpr (std::is_unsigned_v<U> && sizeof(U) >= sizeof(int64_t)) {
      return v > static_cast<U>(INT64_MAX) ? INT64_MAX : static_cast<int64_t>(v);
    } else {
      return static_cast<int64_t>(v);
    }
  }
};
// Prints as an integer does, but a character's code for %d is seldom what
// was meant: a constant format gives it %c, %U or %q.
template <class U>
struct CharacterForm {
  static constexpr uint16_t kVerbs = kFitsRune | kFitsQ;
  static void Format(std::string& out, U v, const FmtSpec& spec) { IntegerForm<U>::Format(out, v, spec); }
};
struct FloatForm {
  static constexpr uint16_t kVerbs = kFitsFloat;
  static void Format(std::string& out, double v, const FmtSpec& spec) { FmtFloat(out, v, spec); }
};
// A value with String() (for %s %q %x and %v) or DebugString() (for %#v).
template <class U>
struct DescribedForm {
  static constexpr uint16_t kVerbs = HasString<U>::value ? kFitsS | kFitsQ | kFitsHex : 0;
  static void Format(std::string& out, const U& v, const FmtSpec& spec) {
    if (spec.verb == 'T') {
      FmtString(out, TypeName<U>(), FmtSpec{});
    } else if (spec.sharp && spec.verb == 'v') {
      if constexpr (HasDebugString<U>::value) {
        out += v.DebugString();
      } else {
        FmtString(out, v.String(), FmtSpec{'q'});
      }
    } else if constexpr (HasString<U>::value) {
      FmtSpec s = spec;
      if (s.verb == 'v' || s.verb == 'd') s.verb = 's';
      FmtString(out, v.String(), s);
    } else {
      out += v.DebugString();
    }
  }
};
template <class U>
struct PointerForm {
  static constexpr uint16_t kVerbs = kFitsPointer;
  static void Format(std::string& out, U v, const FmtSpec& spec) { FmtPointer(out, static_cast<const void*>(v), spec); }
};
template <class U>
struct NoForm {
  static constexpr uint16_t kVerbs = 0;
  static void Format(std::string&, const U&, const FmtSpec&) {
    static_assert(sizeof(U) == 0, "no formatter for this type: give it String() or specialise base::Formatter");
  }
};
template <class U>
struct EnumForm;
template <class U>
struct ListForm;
template <class U>
struct MapForm;
template <class U>
struct OptionalForm;
template <class U>
struct SharedForm;

template <class T>
constexpr bool kIsCharacter = std::is_same_v<T, char> || std::is_same_v<T, wchar_t> || std::is_same_v<T, char8_t> ||
                              std::is_same_v<T, char16_t> || std::is_same_v<T, char32_t>;

// The one list of which form a type takes, in order: the first that fits.
template <class U>
auto FormFor() {
  if constexpr (requires {
                  Formatter<U>::Format(std::declval<std::string&>(), std::declval<const U&>(),
                                       std::declval<const FmtSpec&>());
                }) {
    return OwnForm<U>{};
  } else if constexpr (std::is_same_v<U, Error>) {
    return ErrorForm{};
  } else if constexpr (std::is_same_v<U, bool>) {
    return BoolForm{};
  } else if constexpr (std::is_same_v<U, std::nullptr_t>) {
    return NilForm{};  // before the texts: a string_view would take it for a C string
  } else if constexpr (std::is_convertible_v<const U&, std::string_view> && !HasString<U>::value) {
    return TextForm<U>{};
  } else if constexpr (std::is_enum_v<U> && !HasString<U>::value) {
    return EnumForm<U>{};
  } else if constexpr (kIsCharacter<U>) {
    return CharacterForm<U>{};
  } else if constexpr (std::is_integral_v<U>) {
    return IntegerForm<U>{};
  } else if constexpr (std::is_floating_point_v<U>) {
    return FloatForm{};
  } else if constexpr (HasString<U>::value || HasDebugString<U>::value) {
    return DescribedForm<U>{};
  } else if constexpr (IsVector<U>::value) {
    return ListForm<U>{};
  } else if constexpr (IsMap<U>::value) {
    return MapForm<U>{};
  } else if constexpr (IsOptional<U>::value) {
    return OptionalForm<U>{};
  } else if constexpr (IsSharedPtr<U>::value) {
    return SharedForm<U>{};
  } else if constexpr (std::is_pointer_v<U>) {
    return PointerForm<U>{};
  } else {
    return NoForm<U>{};
  }
}
template <class T>
using FormOf = decltype(FormFor<std::remove_cv_t<T>>());

// An enum without String() is its underlying integer.
template <class U>
struct EnumForm {
  using Under = std::underlying_type_t<U>;
  static constexpr uint16_t kVerbs = FormOf<Under>::kVerbs;
  static void Format(std::string& out, U v, const FmtSpec& spec) {
    FormOf<Under>::Format(out, static_cast<Under>(v), spec);
  }
  static int64_t Star(U v) { return FormOf<Under>::Star(static_cast<Under>(v)); }
};
template <class U>
struct ListForm {
  static constexpr uint16_t kVerbs = FormOf<typename U::value_type>::kVerbs & kFitsElements;
  static void Format(std::string& out, const U& v, const FmtSpec& spec) {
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
  }
};
template <class U>
struct MapForm {
  static constexpr uint16_t kVerbs =
      FormOf<typename U::key_type>::kVerbs & FormOf<typename U::mapped_type>::kVerbs & kFitsElements;
  static void Format(std::string& out, const U& v, const FmtSpec& spec) {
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
  }
};
// An optional or a shared pointer prints what it holds, or <nil>.
template <class U>
struct OptionalForm {
  static constexpr uint16_t kVerbs = FormOf<typename U::value_type>::kVerbs & kFitsElements;
  static void Format(std::string& out, const U& v, const FmtSpec& spec) {
    if (v) {
      FormatValue(out, *v, spec);
    } else {
      FmtString(out, "<nil>", FmtSpec{});
    }
  }
};
template <class U>
struct SharedForm : OptionalForm<U> {
  static constexpr uint16_t kVerbs = FormOf<typename U::element_type>::kVerbs & kFitsElements;
};

// The verbs an argument type fits.
template <class T>
inline constexpr uint16_t kArgKinds = FormOf<T>::kVerbs;
}  // namespace fmt_detail

template <class T>
void FormatValue(std::string& out, const T& v, const FmtSpec& spec) {
  fmt_detail::FormOf<T>::Format(out, v, spec);
}

// One argument of Sprintf, erased to a pointer and a formatting function.
class FmtArg {
 public:
  template <class T>
  FmtArg(const T& v)  // NOLINT: implicit on purpose
      : ptr_(&v), fn_(&Thunk<T>), type_(&TypeThunk<T>) {
    if constexpr (std::is_same_v<T, Error>) err_ = &v;
    if constexpr ((fmt_detail::FormOf<T>::kVerbs & fmt_detail::kFitsStar) != 0) star_ = fmt_detail::FormOf<T>::Star(v);
  }
  void Format(std::string& out, const FmtSpec& spec) const { fn_(out, ptr_, spec); }
  std::string Type() const { return type_(); }
  // The error for %w, or nullptr when the argument is not an Error.
  const Error* AsError() const { return err_; }
  // The argument as a '*' width or precision: an integer's value, else 0.
  int64_t Star() const { return star_; }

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
  int64_t star_ = 0;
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

// The kinds a verb takes and the function that refuses an argument of none
// of them: %v and %T take any, a letter that is no verb none.
inline constexpr uint16_t kTakesAny = 0xFFFF;
struct VerbNeed {
  uint16_t kinds;
  void (*refuse)();
};
constexpr VerbNeed NeedOf(char verb) {
  switch (verb) {
    case 'v':
    case 'T':
      return {kTakesAny, nullptr};
    case 's':
      return {kFitsS, FormatPercentSTakesTextAnErrorOrAValueWithString};
    case 'q':
      return {kFitsQ, FormatPercentQTakesTextAnErrorAValueWithStringOrACharacter};
    case 'd':
    case 'o':
    case 'b':
      return {kFitsInt, FormatPercentDTakesAnInteger};
    case 'x':
    case 'X':
      return {kFitsHex, FormatPercentXTakesAnIntegerOrText};
    case 'c':
    case 'U':
      return {kFitsRune, FormatPercentCTakesACharacterOrAnInteger};
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
      return {kFitsFloat, FormatPercentFTakesAFloatingPointNumber};
    case 't':
      return {kFitsBool, FormatPercentTTakesABool};
    case 'w':
      return {kFitsWrap, FormatPercentWTakesAnError};
    case 'p':
      return {kFitsPointer, FormatPercentPTakesAPointer};
    default:
      return {0, FormatHasAnUnknownVerb};
  }
}

// Reaches the refusing function when `kinds` has none of those needed.
//
// These helpers are constexpr, not consteval: they run inside the consteval
// constructor below, whose evaluation reaches a refusing function and so
// fails to compile. clang 14 evaluates a consteval call made in a variable's
// initializer inside a template on its own, where the constructor's text is
// unknown, and so refused every format.
constexpr void Require(uint16_t kinds, VerbNeed need) {
  if (need.kinds != kTakesAny && !(kinds & need.kinds)) need.refuse();
}

// Walks `f` as the formatter reads it, checks each argument's kinds against
// its verb (or its '*' width or precision), and returns how many arguments
// the text takes; "%%" takes none. Arguments past `n` are left to the count.
constexpr size_t CheckFormatArgs(std::string_view f, const uint16_t* kinds, size_t n) {
  size_t argi = 0;
  auto next = [&]() -> uint16_t { return argi < n ? kinds[argi++] : (++argi, 0xFFFF); };
  for (size_t i = 0; i < f.size(); ++i) {
    if (f[i] != '%') continue;
    ++i;
    if (i < f.size() && f[i] == '%') continue;
    while (i < f.size() && (f[i] == '-' || f[i] == '+' || f[i] == '#' || f[i] == '0' || f[i] == ' ')) ++i;
    for (int part = 0; part < 2; ++part) {
      if (i < f.size() && f[i] == '*') {
        Require(next(), {kFitsStar, FormatStarWidthTakesAnInteger});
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
    Require(next(), NeedOf(f[i]));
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
