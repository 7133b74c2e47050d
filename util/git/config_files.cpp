#include "util/git/config_files.h"

#include <git2.h>
#include <pwd.h>
#include <sys/stat.h>

#include <cctype>
#include <cstdlib>
#include <optional>
#include <set>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"

namespace git {

namespace {

namespace files = base::files;

// git itself stops there: an include deeper than this is an error.
constexpr int kMaxIncludeDepth = 10;
// A configuration file is small; one beyond this is not looked into.
constexpr size_t kMaxConfigSize = size_t{16} << 20;

bool IsNullDevice(const struct stat& st) {
  struct stat null {};
  return S_ISCHR(st.st_mode) && ::stat("/dev/null", &null) == 0 && S_ISCHR(null.st_mode) && null.st_rdev == st.st_rdev;
}

std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v == nullptr ? std::string() : std::string(v);
}

// git's reading of a true/false setting in the environment.
bool EnvTrue(const char* name) {
  const char* v = std::getenv(name);
  if (v == nullptr) return false;
  std::string s = base::ToLowerASCII(v);
  return !(s.empty() || s == "0" || s == "false" || s == "no" || s == "off");
}

// Reads one character at a time as git's configuration reader does: a
// carriage return before a line feed is dropped.
class ConfigReader {
 public:
  explicit ConfigReader(std::string_view text) : text_(text) {
    if (text_.starts_with("\xEF\xBB\xBF")) text_.remove_prefix(3);
  }
  bool Done() const { return pos_ >= text_.size(); }
  char Peek() const {
    if (Done()) return '\n';
    if (text_[pos_] == '\r' && pos_ + 1 < text_.size() && text_[pos_ + 1] == '\n') return '\n';
    return text_[pos_];
  }
  char Next() {
    const char c = Peek();
    if (!Done()) pos_ += text_[pos_] == '\r' && c == '\n' ? 2 : 1;
    return c;
  }
  void SkipLine() {
    while (!Done() && Next() != '\n') {
    }
  }
  void SkipBlanks() {
    while (!Done() && (Peek() == ' ' || Peek() == '\t')) Next();
  }

 private:
  std::string_view text_;
  size_t pos_ = 0;
};

bool NameChar(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '-'; }

// White space as git's configuration reader knows it: a lone carriage
// return is one, a vertical tab or a form feed is not.
bool IsConfigSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// "[section]", '[section "sub"]' or the old "[section.sub]"; the reader
// stands just past "[". False for a header git refuses.
bool ReadHeader(ConfigReader& in, std::string& section, std::optional<std::string>& sub) {
  section.clear();
  sub.reset();
  while (!in.Done() && (NameChar(in.Peek()) || in.Peek() == '.')) section.push_back(in.Next());
  if (section.empty() && !IsConfigSpace(in.Peek())) return false;
  if (IsConfigSpace(in.Peek())) {
    // Any white space but a line's end leads to the quoted subsection.
    char c = in.Next();
    while (true) {
      if (c == '\n') return false;
      c = in.Next();
      if (!IsConfigSpace(c)) break;
    }
    if (c != '"') return false;
    std::string s;
    while (true) {
      if (in.Done() || in.Peek() == '\n') return false;
      char c = in.Next();
      if (c == '"') break;
      if (c == '\\') {
        if (in.Done() || in.Peek() == '\n') return false;
        c = in.Next();
      }
      s.push_back(c);
    }
    sub = s;
  } else if (const size_t dot = section.find('.'); dot != std::string::npos) {
    sub = base::ToLowerASCII(section.substr(dot + 1));
    section.resize(dot);
  }
  if (in.Next() != ']') return false;
  section = base::ToLowerASCII(section);
  return true;
}

// The value after "="; false for one git refuses.
bool ReadValue(ConfigReader& in, std::string& value) {
  value.clear();
  in.SkipBlanks();
  bool quoted = false;
  size_t spaces = 0;
  while (true) {
    if (in.Done()) return !quoted;
    char c = in.Next();
    if (c == '\n') return !quoted;
    if (!quoted && IsConfigSpace(c)) {
      if (!value.empty()) ++spaces;
      continue;
    }
    if (!quoted && (c == ';' || c == '#')) {
      in.SkipLine();
      return true;
    }
    value.append(spaces, ' ');
    spaces = 0;
    if (c == '\\') {
      c = in.Next();
      switch (c) {
        case '\n':
          continue;  // the value goes on on the next line
        case 't':
          value.push_back('\t');
          break;
        case 'b':
          value.push_back('\b');
          break;
        case 'n':
          value.push_back('\n');
          break;
        case '"':
        case '\\':
          value.push_back(c);
          break;
        default:
          return false;
      }
      continue;
    }
    if (c == '"') {
      quoted = !quoted;
      continue;
    }
    value.push_back(c);
  }
}

// The folder git is installed under: the parent of the folder of the
// program found on PATH ("/usr" for /usr/bin/git).
std::string InstallPrefix() {
  std::string prefix = "/usr";
  if (auto [git, err] = base::LookPath("git"); !err) {
    char* real = ::realpath(git.c_str(), nullptr);
    if (real != nullptr) {
      prefix = files::Dir(files::Dir(real));
      std::free(real);
    }
  }
  return prefix;
}

// The home folder of the user so named; "" for none.
std::string HomeOf(const std::string& user) {
  const struct passwd* pw = ::getpwnam(user.c_str());
  return pw == nullptr || pw->pw_dir == nullptr ? std::string() : std::string(pw->pw_dir);
}

// The folders of the repository that holds `dir`, found as git finds
// them: the nearest ".git" folder, or ".git" file naming one, going up.
struct RepoDirs {
  std::string work_root;
  std::string git_dir;
  std::string common_dir;
};

// The folder a ".git" file or a "commondir" file names, taken from `from`.
std::string NamedDir(const std::string& file, std::string_view prefix, const std::string& from) {
  auto [text, err] = files::ReadRegularFile(file, 4096);
  if (err) return "";
  std::string_view line = base::TrimSpace(text.substr(0, text.find('\n')));
  if (!line.starts_with(prefix)) return "";
  line = base::TrimSpace(line.substr(prefix.size()));
  if (line.empty()) return "";
  return files::IsAbs(line) ? files::Clean(line) : files::Join(from, line);
}

std::optional<RepoDirs> FindRepository(const std::string& dir) {
  auto [abs, aerr] = files::Abs(dir);
  if (aerr) return std::nullopt;
  RepoDirs out;
  if (const std::string env_dir = Env("GIT_DIR"); !env_dir.empty()) {
    auto [g, gerr] = files::Abs(env_dir);
    if (gerr) return std::nullopt;
    out.git_dir = g;
    out.work_root = abs;
  } else {
    for (std::string d = abs;; d = files::Dir(d)) {
      const std::string dot_git = files::Join(d, ".git");
      struct stat st {};
      if (::lstat(dot_git.c_str(), &st) == 0) {
        if (S_ISDIR(st.st_mode)) out.git_dir = dot_git;
        if (S_ISREG(st.st_mode)) out.git_dir = NamedDir(dot_git, "gitdir:", d);
        if (!out.git_dir.empty()) {
          out.work_root = d;
          break;
        }
      }
      if (d == "/") return std::nullopt;
    }
  }
  out.common_dir = NamedDir(files::Join(out.git_dir, "commondir"), "", out.git_dir);
  if (out.common_dir.empty()) out.common_dir = out.git_dir;
  return out;
}

class ConfigCheck {
 public:
  explicit ConfigCheck(std::string work_root) : work_root_(std::move(work_root)) {}

  base::Error Check(const std::string& path, int depth) {
    if (path.empty() || depth > kMaxIncludeDepth || !seen_.insert(path).second) return {};
    if (auto err = RefuseEndless(path, Shown(path))) return err;
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return {};
    auto [text, err] = files::ReadRegularFile(path, kMaxConfigSize);
    if (err) return {};
    for (const auto& include : ConfigIncludes(text)) {
      if (auto ierr = Check(ResolveInclude(include, path), depth + 1)) return ierr;
    }
    return {};
  }

 private:
  std::string Shown(const std::string& path) const {
    if (!work_root_.empty() && path.size() > work_root_.size() && path.starts_with(work_root_) &&
        path[work_root_.size()] == '/') {
      return path.substr(work_root_.size() + 1);
    }
    return path;
  }

  std::string work_root_;
  std::set<std::string> seen_;
};

// Where the git library looks for a configuration of that level, when
// it finds one there.
std::string LibraryConfig(int (*find)(git_buf*)) {
  static const int once = git_libgit2_init();
  (void)once;
  git_buf buf = GIT_BUF_INIT;
  std::string out;
  if (find(&buf) == 0 && buf.ptr != nullptr) out = buf.ptr;
  git_buf_dispose(&buf);
  return out;
}

}  // namespace

base::Error RefuseEndless(const std::string& path, const std::string& shown, LinkReading links) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return {};
  const bool link = S_ISLNK(st.st_mode);
  if (link && ::stat(path.c_str(), &st) != 0) return {};
  const bool device = (S_ISCHR(st.st_mode) || S_ISBLK(st.st_mode)) && !IsNullDevice(st);
  const bool endless =
      S_ISFIFO(st.st_mode) || S_ISSOCK(st.st_mode) || (device && (!link || links == LinkReading::kFollowed));
  if (!endless) return {};
  return base::Error::Wrap(shown + " is not a regular file", files::ErrNotRegular);
}

std::string UserGitFile(const std::string& name) {
  if (const std::string xdg = Env("XDG_CONFIG_HOME"); !xdg.empty()) return files::Join(xdg, "git", name);
  if (const std::string home = Env("HOME"); !home.empty()) return files::Join(home, ".config", "git", name);
  return "";
}

std::string SystemGitFile(const std::string& name) {
  const std::string prefix = InstallPrefix();
  return prefix == "/usr" ? files::Join("/etc", name) : files::Join(prefix, "etc", name);
}

std::vector<std::string> ConfigIncludes(std::string_view content) {
  std::vector<std::string> out;
  ConfigReader in(content);
  std::string section;
  std::optional<std::string> sub;
  while (true) {
    while (!in.Done() && IsConfigSpace(in.Peek())) in.Next();
    if (in.Done()) break;
    const char c = in.Peek();
    if (c == '#' || c == ';') {
      in.SkipLine();
      continue;
    }
    if (c == '[') {
      in.Next();
      if (!ReadHeader(in, section, sub)) break;
      continue;
    }
    if (std::isalpha(static_cast<unsigned char>(c)) == 0) break;
    std::string key;
    while (!in.Done() && NameChar(in.Peek())) key.push_back(in.Next());
    in.SkipBlanks();
    std::string value;
    bool has_value = false;
    if (in.Peek() == '=') {
      in.Next();
      if (!ReadValue(in, value)) break;
      has_value = true;
    } else if (in.Peek() == '\n') {
      // A key with no value (a comment right after the key is refused). Git
      // refuses an include without one and stops there; under a condition
      // only when the condition holds, which is not known here, so the
      // reading goes on past that one.
      in.Next();
      if (section == "include" && !sub && base::ToLowerASCII(key) == "path") break;
    } else {
      break;
    }
    const bool include = (section == "include" && !sub) || (section == "includeif" && sub);
    if (has_value && include && base::ToLowerASCII(key) == "path" && !value.empty()) out.push_back(value);
  }
  return out;
}

std::string ResolveInclude(const std::string& value, const std::string& including_file) {
  // The path is put together as text and never cleaned: a ".." after a
  // link is the kernel's to resolve, as it is when git opens the file.
  std::string path = value;
  if (value.starts_with("%(prefix)/")) {
    const std::string rest = value.substr(10);
    return rest.starts_with('/') ? rest : InstallPrefix() + "/" + rest;
  }
  if (value.starts_with('~')) {
    const size_t slash = value.find('/');
    const std::string user = value.substr(1, slash == std::string::npos ? std::string::npos : slash - 1);
    const char* home_env = std::getenv("HOME");
    if (user.empty() && home_env == nullptr) return "";
    const std::string home = user.empty() ? std::string(home_env) : HomeOf(user);
    if (!user.empty() && home.empty()) return "";
    path = home + (slash == std::string::npos ? std::string() : value.substr(slash));
  }
  if (path.starts_with('/')) return path;
  const size_t dir_end = including_file.rfind('/');
  return (dir_end == std::string::npos ? std::string() : including_file.substr(0, dir_end + 1)) + path;
}

base::Error CheckConfigFiles(const std::string& dir) {
  const std::optional<RepoDirs> repo = FindRepository(dir);
  std::vector<std::string> top;
  if (!EnvTrue("GIT_CONFIG_NOSYSTEM")) {
    const char* system = std::getenv("GIT_CONFIG_SYSTEM");
    top.push_back(system != nullptr ? std::string(system) : SystemGitFile("gitconfig"));
  }
  if (const char* global = std::getenv("GIT_CONFIG_GLOBAL"); global != nullptr) {
    top.emplace_back(global);
  } else {
    const std::string home = Env("HOME");
    if (!home.empty()) top.push_back(files::Join(home, ".gitconfig"));
    top.push_back(UserGitFile("config"));
  }
  // The library chooses its own, whatever the environment says to git.
  for (auto find : {git_config_find_system, git_config_find_global, git_config_find_xdg}) {
    top.push_back(LibraryConfig(find));
  }
  if (repo) {
    top.push_back(files::Join(repo->common_dir, "config"));
    top.push_back(files::Join(repo->git_dir, "config.worktree"));
  }
  ConfigCheck check(repo ? repo->work_root : "");
  for (const auto& path : top) {
    if (auto err = check.Check(path, 0)) return err;
  }
  return {};
}

}  // namespace git
