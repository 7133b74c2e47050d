// The shorthands that the records of every family are written with, and
// the text types that records of more than one family carry.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "libs/base/json/json.h"

namespace zne {

template <class T>
using Ptr = std::shared_ptr<T>;
template <class T>
using PtrList = std::vector<std::shared_ptr<T>>;
using OptText = std::optional<std::string>;
using OptBool = std::optional<bool>;
using OptInt = std::optional<int>;
using JSONMap = std::map<std::string, base::json::Value>;

// Text types whose values are the service's; passed through unchanged.
using CategoryType = std::string;
using RunStatus = std::string;

}  // namespace zne
