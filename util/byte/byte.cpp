#include "util/byte/byte.h"

#include "libs/base/json/json.h"

namespace byteutil {

namespace {

bool IsJSONSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

void NewLine(std::string& out, int depth) {
  out.push_back('\n');
  out.append(static_cast<size_t>(depth) * 2, ' ');
}

}  // namespace

base::Result<std::string> PrettyPrintJSON(std::string_view data) {
  // Validate first so that the error is the parser's; then re-indent the
  // text itself, so keys keep their order and numbers their spelling.
  auto [parsed, err] = base::json::Parse(data);
  if (err) return err;
  (void)parsed;  // only its validity matters here
  std::string out;
  int depth = 0;
  bool in_string = false;
  bool escaped = false;
  for (size_t i = 0; i < data.size(); ++i) {
    char c = data[i];
    if (in_string) {
      out.push_back(c);
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (IsJSONSpace(c)) continue;
    switch (c) {
      case '"':
        in_string = true;
        out.push_back(c);
        break;
      case '{':
      case '[': {
        out.push_back(c);
        // An empty object or list stays on one line.
        size_t j = i + 1;
        while (j < data.size() && IsJSONSpace(data[j])) ++j;
        if (j < data.size() && (data[j] == '}' || data[j] == ']')) {
          out.push_back(data[j]);
          i = j;
        } else {
          NewLine(out, ++depth);
        }
        break;
      }
      case '}':
      case ']':
        NewLine(out, --depth);
        out.push_back(c);
        break;
      case ',':
        out.push_back(c);
        NewLine(out, depth);
        break;
      case ':':
        out.append(": ");
        break;
      default:
        out.push_back(c);
    }
  }
  return out;
}

}  // namespace byteutil
