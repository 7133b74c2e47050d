// Compiled by the format checks: each CASE_ is a call the compiler must
// refuse, naming the mismatch; without a CASE_ every call here compiles.
#include "libs/base/core/format.h"

constexpr char kTable[] = "%s: %d";
constexpr std::string_view kView = "%q";

std::string Accepted(bool b, const std::string& runtime) {
  return base::Sprintf("plain 100%%") + base::Sprintf("%*d|%-5.*f", 3, 4, 2, 1.5) + base::Sprintf(kTable, "a", 1) +
         base::Sprintf(kView, "q") + base::Sprintf(base::RuntimeFormat(runtime), b) +
         base::Errorf("e: %w", base::Error()).Message();
}

#ifdef CASE_more_verbs
std::string Refused() { return base::Sprintf("dir %s has %d files", "a"); }
#endif
#ifdef CASE_more_arguments
base::Error Refused() { return base::Errorf("dir %s", "a", 2); }
#endif
#ifdef CASE_lone_percent
std::string Refused() { return base::Sprintf("100%", 2); }
#endif
#ifdef CASE_runtime_text
std::string Refused(const std::string& f) { return base::Sprintf(f, 2); }
#endif
