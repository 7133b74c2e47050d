// Resource families whose operations come later: their interfaces, the
// records that hold the site-administration services, and the variable
// record that runs and test runs carry.
#pragma once

#include <memory>
#include <string>

#include "libs/base/json/fields.h"
#include "libs/zne/families.h"

namespace zne {

// The interfaces of the families whose operations come later.
#define ZNE_PENDING_INTERFACE(Field, Interface) \
  class Interface {                              \
   public:                                       \
    virtual ~Interface() = default;              \
  };
ZNE_CLIENT_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_INTERFACE)
ZNE_ADMIN_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_INTERFACE)
ZNE_ADMIN_SETTINGS_FAMILIES(ZNE_IGNORE_FAMILY, ZNE_PENDING_INTERFACE)
#undef ZNE_PENDING_INTERFACE

// The interfaces of the site-administration families with operations,
// declared in their own header.
#define ZNE_FORWARD_INTERFACE(Field, Interface) class Interface;
ZNE_ADMIN_FAMILIES(ZNE_FORWARD_INTERFACE, ZNE_IGNORE_FAMILY)
ZNE_ADMIN_SETTINGS_FAMILIES(ZNE_FORWARD_INTERFACE, ZNE_IGNORE_FAMILY)
#undef ZNE_FORWARD_INTERFACE

struct AdminSettings {
  ZNE_ALL_FAMILIES(ZNE_ADMIN_SETTINGS_FAMILIES, ZNE_FAMILY_MEMBER)
};

struct Admin {
  ZNE_ALL_FAMILIES(ZNE_ADMIN_FAMILIES, ZNE_FAMILY_MEMBER)
  std::unique_ptr<AdminSettings> Settings;
};

// A variable of a run or a test run: key and value, as plain JSON.
struct RunVariable {
  std::string Key, Value;
  ZN_DECLARE_FIELDS();
};
ZN_DEFINE_FIELDS(zne_resources, RunVariable, ZN_FIELD(Key, R"(json:"key")"), ZN_FIELD(Value, R"(json:"value")"))

}  // namespace zne
