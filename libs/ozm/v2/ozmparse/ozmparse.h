// A parser of configuration files in either syntax that keeps every file it
// has parsed under the name it was asked for.
//
// Note for callers: a name parsed before is answered from the cache. The
// first parse of a name wins, whatever source a later call passes and
// whichever syntax it asks for, and its diagnostics are returned by that
// first call only: later calls get the same (possibly incomplete) file and
// no diagnostics. A Parser serves one thread at a time.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "libs/base/core/error.h"
#include "libs/ozm/v2/diagnostic.h"
#include "libs/ozm/v2/structure.h"

namespace ozmparse {

using FileDiags = std::pair<std::shared_ptr<ozm::File>, ozm::Diagnostics>;

class Parser {
 public:
  // Native syntax.
  FileDiags ParseOZM(std::string_view src, const std::string& filename);
  // Reads the file `filename` and parses it as native syntax. A file that
  // cannot be read gives no file and "Failed to read file"; nothing is
  // cached then, so a later call reads again.
  FileDiags ParseOZMFile(const std::string& filename);
  // JSON syntax.
  FileDiags ParseJSON(std::string_view src, const std::string& filename);

  // The parsed files by name, exactly as the callers gave the names.
  const std::map<std::string, std::shared_ptr<ozm::File>>& Files() const { return files_; }

 private:
  std::map<std::string, std::shared_ptr<ozm::File>> files_;
};

// A parser with an empty cache.
Parser NewParser();

// The detail of "Failed to read file" for `filename`, which `err` kept from
// being read: a file refused for what it is (not a regular file, too large)
// says so, since nothing else would tell the user why a file that is there
// was not read.
std::string UnreadableFileDetail(const std::string& filename, const base::Error& err);

}  // namespace ozmparse
