// Compiled by the field checks: each CASE_ describes a field that holds a
// record only declared here, which the compiler must refuse; without a
// CASE_ the same fields, with the record defined, compile.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/json/fields.h"

#define ZN_FIELDS_IN_fields_check 1

namespace check {

struct Later;

struct Holder {
#if defined(CASE_shared)
  std::shared_ptr<Later> Value;
#elif defined(CASE_unique)
  std::unique_ptr<Later> Value;
#elif defined(CASE_list)
  std::vector<std::shared_ptr<Later>> Value;
#elif defined(CASE_map)
  std::map<std::string, std::shared_ptr<Later>> Value;
#elif defined(CASE_optional_list)
  std::optional<std::vector<std::shared_ptr<Later>>> Value;
#else
  std::optional<std::vector<std::shared_ptr<Later>>> Value;
  std::map<std::string, std::unique_ptr<Later>> Others;
#endif
  ZN_DECLARE_FIELDS();
};
#ifdef CASE_none
ZN_DEFINE_FIELDS(fields_check, Holder, ZN_FIELD(Value, ""), ZN_FIELD(Others, ""))
#else
ZN_DEFINE_FIELDS(fields_check, Holder, ZN_FIELD(Value, ""))
#endif

// Defined after the description, as a record's own header would be when
// the describing source includes it: the check looks at the whole source.
#ifdef CASE_none
struct Later {
  std::string Name;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(fields_check, Later, ZN_FIELD(Name, ""))
#endif

}  // namespace check
