// The migration's own configuration files (the preparation configuration,
// the stack migration configuration) are read one way: native syntax
// whatever the file is called, one body decoded by the decoder's
// description of its attributes into one value. Each reader words the
// failures of the two stages itself.
#pragma once

#include <string>

#include "libs/base/core/error.h"
#include "libs/dynval/value.h"
#include "libs/ozm/v2/ozmdec/ozmdec.h"

namespace helper {

// Formats with one %v, the text of the diagnostics of a stage that failed.
struct ConfigFileTexts {
  const char* parse = "%v";
  const char* decode = "%v";
};

// Reads the file at `path` and decodes its body against `spec`. A file
// that is not there (a dangling link included) gives "config file does not
// exist: <path>"; one that cannot be examined otherwise fails when it is
// read, as a parse error.
base::Result<dynval::Value> DecodeConfigFile(const std::string& path, const ozmdec::ObjectSpec& spec,
                                             const ConfigFileTexts& texts = {});

}  // namespace helper
