// Compiled by the format checks: each CASE_ is a call the compiler must
// refuse, naming the mismatch; without a CASE_ every call here compiles.
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "libs/base/core/format.h"

// The text must be constexpr because its verbs are matched with the arguments while compiling.
// Accepted passes it as a char array, with "a" for %s and 1 for %d.
constexpr char kTable[] = "%s: %d";
// The same check through a string_view constant in place of an array.
constexpr std::string_view kView = "%q";

// Its String method is enough for %s and %q, yet CASE_d_string_method shows that %d refuses it.
struct Named {
  std::string String() const { return "named"; }
};
// DebugString serves %v and %+v but not %s, as CASE_s_debug_only shows.
struct Dumped {
  std::string DebugString() const { return "dumped"; }
};
// A scoped enum does not convert to int implicitly, yet %d takes it in AcceptedKinds.
enum class Mode { kRead, kWrite };
// A type with its own formatter decides its verbs itself.
struct Custom {};
// The specialisation has to stand before the first call that formats a Custom, or the primary
// template would be instantiated there.
template <>
struct base::Formatter<Custom> {
  // The spec is ignored, so AcceptedKinds can pass a Custom to %d and still get "custom".
  static void Format(std::string& out, const Custom&, const base::FmtSpec&) { out += "custom"; }
};

std::string Accepted(bool b, const std::string& runtime) {
  // Each * takes an argument of its own ahead of the value: in "%*d|%-5.*f", 3 is the width for 4,
  // and 2 is the precision for 1.5. RuntimeFormat marks text that is known only at run time.
  return base::Sprintf("plain 100%%") + base::Sprintf("%*d|%-5.*f", 3, 4, 2, 1.5) + base::Sprintf(kTable, "a", 1) +
         base::Sprintf(kView, "q") + base::Sprintf(base::RuntimeFormat(runtime), b) +
         base::Errorf("e: %w", base::Error()).Message();
}

// Each verb beside the kinds of argument it takes.
std::string AcceptedKinds(const std::string& s, std::string_view sv, const char* cs, const base::Error& e, int64_t i,
                          size_t z, uint8_t byte, char c, char32_t r, double d, float f, bool b, Mode m,
                          const std::vector<std::string>& list, const std::vector<int>& ints,
                          const std::map<std::string, int>& counts, const std::optional<std::string>& opt,
                          const std::shared_ptr<Named>& shared, const int* p) {
  // Arguments pair with verbs from left to right, so a verb that moves must take its argument
  // along. Integers of other types than int serve as * here: z is a width and byte a precision.
  return base::Sprintf("%s %s %s %s %s %s %s %s", s, sv, cs, "lit", e, Named{}, list, opt) +
         base::Sprintf("%q %q %q %q %q %q %q", s, sv, cs, e, Named{}, c, r) +
         base::Sprintf("%d %5d %o %b %x %X %d %d %x", i, z, byte, byte, i, z, m, ints, s) +
         base::Sprintf("%c %c %U %c", c, r, r, i) + base::Sprintf("%e %E %f %.2F %g %G", d, d, f, d, d, f) +
         base::Sprintf("%t %v %p %v", b, b, p, nullptr) +
         base::Sprintf("%v %v %v %v %v %v %v %v %v %v", s, e, i, c, d, b, Dumped{}, counts, shared, p) +
         base::Sprintf("%+v %#v %T %T %T", Dumped{}, list, Dumped{}, e, m) + base::Sprintf("%-*s|%.*s", z, s, byte, s) +
         base::Sprintf("%w %s %d", e, std::map<std::string, std::string>{}, Custom{}) +
         base::Errorf("%w: %w", e, e).Message();
}

#ifdef CASE_more_verbs
// %s takes "a", which leaves %d without an argument.
std::string Refused() { return base::Sprintf("dir %s has %d files", "a"); }
#endif
#ifdef CASE_more_arguments
base::Error Refused() { return base::Errorf("dir %s", "a", 2); }
#endif
#ifdef CASE_lone_percent
// The final % has no verb after it; a literal percent sign is written %%.
std::string Refused() { return base::Sprintf("100%", 2); }
#endif
#ifdef CASE_runtime_text
// A function parameter is no constant expression, so such a text needs RuntimeFormat, as in
// Accepted.
std::string Refused(const std::string& f) { return base::Sprintf(f, 2); }
#endif
#ifdef CASE_unknown_verb
std::string Refused() { return base::Sprintf("50%y", 2); }
#endif
#ifdef CASE_s_int
std::string Refused() { return base::Sprintf("dir %s", 5); }
#endif
#ifdef CASE_s_bool
std::string Refused() { return base::Sprintf("dir %s", true); }
#endif
#ifdef CASE_s_char
std::string Refused() { return base::Sprintf("dir %s", 'a'); }
#endif
#ifdef CASE_s_int_list
// A list follows its elements: strings pass with %s, while ints need %d.
std::string Refused(const std::vector<int>& v) { return base::Sprintf("dirs %s", v); }
#endif
#ifdef CASE_s_debug_only
std::string Refused() { return base::Sprintf("dir %s", Dumped{}); }
#endif
#ifdef CASE_q_int
std::string Refused() { return base::Sprintf("dir %q", 5); }
#endif
#ifdef CASE_d_text
std::string Refused() { return base::Sprintf("%d files", "str"); }
#endif
#ifdef CASE_d_bool
std::string Refused() { return base::Sprintf("%d files", false); }
#endif
#ifdef CASE_d_char
std::string Refused() { return base::Sprintf("%d files", 'a'); }
#endif
#ifdef CASE_d_float
std::string Refused() { return base::Sprintf("%d files", 1.5); }
#endif
#ifdef CASE_d_string_method
std::string Refused() { return base::Sprintf("%d files", Named{}); }
#endif
#ifdef CASE_d_error
std::string Refused(const base::Error& e) { return base::Sprintf("%d files", e); }
#endif
#ifdef CASE_o_text
std::string Refused() { return base::Sprintf("mode %o", "644"); }
#endif
#ifdef CASE_x_float
std::string Refused() { return base::Sprintf("%x", 1.5); }
#endif
#ifdef CASE_c_text
std::string Refused() { return base::Sprintf("%c", "a"); }
#endif
#ifdef CASE_f_int
std::string Refused() { return base::Sprintf("%.1f MiB", 3); }
#endif
#ifdef CASE_g_text
std::string Refused() { return base::Sprintf("%g", "1.5"); }
#endif
#ifdef CASE_t_int
std::string Refused() { return base::Sprintf("%t", 1); }
#endif
#ifdef CASE_w_text
base::Error Refused() { return base::Errorf("reading: %w", "denied"); }
#endif
#ifdef CASE_w_error_list
base::Error Refused(const std::vector<base::Error>& errs) { return base::Errorf("reading: %w", errs); }
#endif
#ifdef CASE_p_int
std::string Refused() { return base::Sprintf("%p", 1); }
#endif
#ifdef CASE_star_text
std::string Refused() { return base::Sprintf("%*d", "3", 4); }
#endif
#ifdef CASE_star_float
std::string Refused() { return base::Sprintf("%.*f", 2.0, 1.5); }
#endif
#ifdef CASE_star_char
// char is an integral type in C++, but it is not accepted as a width.
std::string Refused() { return base::Sprintf("%*d", 'a', 4); }
#endif
#ifdef CASE_s_nullptr
std::string Refused() { return base::Sprintf("dir %s", nullptr); }
#endif
