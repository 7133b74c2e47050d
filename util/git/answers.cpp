#include "util/git/answers.h"

#include <cctype>
#include <cstdlib>
#include <vector>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "util/git/first_reads.h"

namespace git {

namespace files = base::files;

namespace {

// Takes off the mark git puts before a message of its own ("fatal: ",
// "error: ", "warning: "): whether `line` began with one.
bool StripMark(std::string& line) {
  for (std::string_view mark : {"fatal: ", "error: ", "warning: "}) {
    if (line.starts_with(mark)) {
      line.erase(0, mark.size());
      return true;
    }
  }
  return false;
}

}  // namespace

std::string GitsWords(std::string_view text) {
  std::vector<std::string> messages;
  for (auto raw : base::Split(text, '\n')) {
    std::string line(base::TrimSpace(raw));
    // Advice on git's own options, which the program's user does not type.
    if (line.empty() || line.starts_with("hint:")) continue;
    const bool starts = StripMark(line);
    if (starts || messages.empty()) {
      // Git tells a failure again, shorter, as it goes up ("external
      // filter 'x' failed 1", then "external filter 'x' failed"): a
      // message that begins another is that message.
      bool seen = false;
      for (auto& m : messages) {
        if (m == line || m.starts_with(line + " ")) {
          seen = true;
        } else if (line.starts_with(m + " ")) {
          m = line;
          seen = true;
        }
      }
      if (!seen) messages.push_back(line);
      continue;
    }
    // A line of its own that begins a sentence ends the one before it,
    // which git leaves without a stop ("... from <file>" "This might be
    // ..."); an indented line (a file name) only continues it.
    std::string& last = messages.back();
    const bool indented = !raw.empty() && (raw.front() == ' ' || raw.front() == '\t');
    const bool sentence = !indented && std::isupper(static_cast<unsigned char>(line.front())) != 0;
    if (sentence && !last.empty() && std::string_view(".:!?").find(last.back()) == std::string_view::npos) {
      last += ".";
    }
    last += " " + line;
  }
  std::string out;
  for (const auto& m : messages) out += (out.empty() ? "" : "; ") + m;
  return out;
}

std::string AsSentence(std::string_view words) {
  std::string out(base::TrimSpace(words));
  if (!out.empty() && std::string_view(".!?").find(out.back()) == std::string_view::npos) out += ".";
  return out;
}

Statement GitsStatement(std::string_view text) {
  Statement out;
  for (auto raw : base::Split(text, '\n')) {
    std::string line(base::TrimSpace(raw));
    if (line.empty()) continue;
    bool stating = out.words.empty();
    constexpr std::string_view kHint = "hint: ";
    if (StripMark(line)) {
      stating = true;
    } else if (line.starts_with(kHint)) {
      stating = false;
      line.erase(0, kHint.size());
    }
    // An indented line of git's remedy is a command to type: quoted, so
    // that the sentence after it is not taken for part of it.
    if (!stating && !raw.empty() && (raw.front() == '\t' || raw.front() == ' ')) line = "'" + line + "'";
    std::string& to = stating ? out.words : out.remedy;
    to += (to.empty() ? "" : stating ? "; " : " ") + line;
  }
  return out;
}

bool OutsideAnyRepository(std::string_view words) { return words.starts_with("not a git repository (or any"); }

namespace {

// A key as git compares it: section and name in any case, a subsection
// in its own.
std::string NormalKey(std::string_view key) {
  std::string k(key);
  const size_t first = k.find('.'), last = k.rfind('.');
  for (size_t i = 0; i < k.size(); ++i) {
    if (i <= first || i > last) k[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(k[i])));
  }
  return k;
}

// Expands what git expands in a path setting; "" when it cannot.
std::string ExpandPath(const std::string& value, const std::string& from) {
  if (value.starts_with("%(prefix)/") || value.starts_with('~') || value.starts_with('/')) {
    return ResolveInclude(value, "/");
  }
  return files::Join(from, value);
}

}  // namespace

GitSettings GitSettings::Parse(std::string_view listed) {
  GitSettings out;
  for (auto entry : base::Split(listed, '\0')) {
    if (entry.empty()) continue;
    const size_t nl = entry.find('\n');
    const std::string key = NormalKey(entry.substr(0, nl));
    out.values_[key] = nl == std::string_view::npos ? "" : std::string(entry.substr(nl + 1));
    if (nl == std::string_view::npos) {
      out.valueless_.insert(key);
    } else {
      out.valueless_.erase(key);
    }
  }
  return out;
}

std::optional<std::string> GitSettings::Get(std::string_view key) const {
  auto it = values_.find(NormalKey(key));
  if (it == values_.end()) return std::nullopt;
  return it->second;
}

bool GitSettings::Bool(std::string_view key, bool otherwise) const {
  const std::optional<std::string> v = Get(key);
  if (!v) return otherwise;
  const std::string s = base::ToLowerASCII(*v);
  // "key" alone is true; "key =" is false.
  if (s.empty()) return valueless_.count(NormalKey(key)) != 0;
  if (s == "true" || s == "yes" || s == "on") return true;
  if (s == "false" || s == "no" || s == "off") return false;
  char* end = nullptr;
  const long n = std::strtol(s.c_str(), &end, 10);
  if (end == s.c_str()) return otherwise;
  return n != 0;
}

std::string GitSettings::Path(std::string_view key, const std::string& from) const {
  const std::optional<std::string> v = Get(key);
  if (!v || v->empty()) return "";
  return ExpandPath(*v, from);
}

}  // namespace git
