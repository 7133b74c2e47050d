#include "util/git/first_reads.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <memory>
#include <optional>
#include <set>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "util/git/index_view.h"

namespace git {

namespace {

namespace files = base::files;

// git itself stops there: an include deeper than this is an error.
constexpr int kMaxIncludeDepth = 10;
// A configuration file is small; one beyond this is not looked into.
constexpr size_t kMaxConfigSize = size_t{16} << 20;

// A refused file: its text, the file, and the cause callers stop on.
class RefusedFileError : public base::ErrorNode {
 public:
  RefusedFileError(std::string message, RefusedFile file) : message_(std::move(message)), file_(std::move(file)) {}
  std::string Message() const override { return message_; }
  base::Error Cause() const override { return files::ErrNotRegular; }
  const RefusedFile& file() const { return file_; }

 private:
  std::string message_;
  RefusedFile file_;
};

base::Error RefuseFile(std::string message, std::string path, std::string shown, RefusedFile::Why why) {
  return base::Error(
      std::make_shared<RefusedFileError>(std::move(message), RefusedFile{std::move(path), std::move(shown), why}));
}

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

// `path` as the file system resolves it: a ".." after a link leads from
// where the link leads, as when git opens the path; the text itself when
// nothing is there (yet).
std::string Resolved(const std::string& path) {
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  return real ? std::string(real.get()) : path;
}

// `path` taken from the folder `from` when it is relative, put together as
// text and resolved by the file system, never cleaned as text.
std::string From(const std::string& from, const std::string& path) {
  return Resolved(files::IsAbs(path) ? path : from + "/" + path);
}

// The first line of a small regular file, trimmed; nullopt when it is none.
std::optional<std::string> FirstLine(const std::string& file) {
  auto [text, err] = files::ReadRegularFile(file, 4096);
  if (err) return std::nullopt;
  return std::string(base::TrimSpace(std::string_view(text).substr(0, text.find('\n'))));
}

// The folder a "commondir" file names, taken from the git folder `git_dir`;
// "" for none.
std::string NamedDir(const std::string& file, const std::string& from) {
  const std::optional<std::string> line = FirstLine(file);
  return line && !line->empty() ? From(from, *line) : "";
}

bool IsDir(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether git takes the HEAD file of a folder for one: a reference
// ("ref: refs/..."), a link into refs/, or a commit's name. One git would
// wait on (a FIFO) counts, so that the check names it.
bool ValidHead(const std::string& head) {
  struct stat st {};
  if (::lstat(head.c_str(), &st) != 0) return false;
  if (S_ISLNK(st.st_mode)) {
    char target[4096];
    const ssize_t n = ::readlink(head.c_str(), target, sizeof target - 1);
    if (n > 0 && std::string_view(target, static_cast<size_t>(n)).starts_with("refs/")) return true;
    if (::stat(head.c_str(), &st) != 0) return false;
  }
  if (!S_ISREG(st.st_mode)) return !S_ISDIR(st.st_mode);
  const std::optional<std::string> line = FirstLine(head);
  if (!line) return false;
  if (line->starts_with("ref:")) return base::TrimSpace(std::string_view(*line).substr(4)).starts_with("refs/");
  const bool hex =
      std::all_of(line->begin(), line->end(), [](char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; });
  return hex && (line->size() == 40 || line->size() == 64);
}

}  // namespace

bool IsGitDirectory(const std::string& dir) {
  if (!IsDir(dir) || !ValidHead(files::Join(dir, "HEAD"))) return false;
  // A linked work tree's folder keeps its objects and references in the
  // folder its "commondir" names.
  const std::string commondir = files::Join(dir, "commondir");
  struct stat st {};
  // One git would wait on counts, so that the check names it.
  if (::stat(commondir.c_str(), &st) == 0 && !S_ISREG(st.st_mode) && !S_ISDIR(st.st_mode)) return true;
  std::string common = NamedDir(commondir, dir);
  if (common.empty()) common = dir;
  const std::string objects = Env("GIT_OBJECT_DIRECTORY");
  return IsDir(objects.empty() ? files::Join(common, "objects") : objects) && IsDir(files::Join(common, "refs"));
}

std::string CommonDirOf(const std::string& git_dir) {
  const std::string common = NamedDir(files::Join(git_dir, "commondir"), git_dir);
  return common.empty() ? git_dir : common;
}

DotGit ReadDotGit(const std::string& dir) {
  const std::string dot_git = files::Join(dir, ".git");
  DotGit out;
  struct stat st {};
  // Git follows a link there.
  if (::stat(dot_git.c_str(), &st) != 0) return out;
  if (S_ISDIR(st.st_mode)) {
    if (IsGitDirectory(dot_git)) out.git_dir = Resolved(dot_git);
    return out;
  }
  // Git takes a ".git" that is neither a folder nor a file for no
  // repository; it reads a file that is one, and fails on it when it is no
  // "gitdir:" line naming a git folder.
  if (!S_ISREG(st.st_mode)) return out;
  out.broken = true;
  const std::optional<std::string> line = FirstLine(dot_git);
  if (!line || !line->starts_with("gitdir:")) return out;
  const std::string named(base::TrimSpace(std::string_view(*line).substr(7)));
  if (named.empty()) return out;
  const std::string git_dir = From(dir, named);
  if (!IsGitDirectory(git_dir)) return out;
  out.broken = false;
  out.git_dir = git_dir;
  return out;
}

bool HoldsRepository(const std::string& dir) { return !ReadDotGit(dir).git_dir.empty(); }

namespace {

// The pieces of the configuration the command line gives (`git -c`), as
// git hands them to its children: 'key=value' or 'key'='value', each
// quoted for the shell, one after another.
std::vector<std::pair<std::string, std::string>> ParametersOfCommandLine(std::string_view text) {
  std::vector<std::pair<std::string, std::string>> out;
  size_t i = 0;
  // One quoted word: '...' pieces joined by \' or \! outside the quotes.
  auto word = [&](std::string& w) {
    w.clear();
    while (i < text.size() && text[i] == '\'') {
      const size_t close = text.find('\'', i + 1);
      if (close == std::string_view::npos) return false;
      w.append(text.substr(i + 1, close - i - 1));
      i = close + 1;
      if (i + 2 < text.size() && text[i] == '\\' && (text[i + 1] == '\'' || text[i + 1] == '!') &&
          text[i + 2] == '\'') {
        w.push_back(text[i + 1]);
        i += 2;
        continue;
      }
      return true;
    }
    return false;
  };
  std::string key, value;
  while (true) {
    while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i])) != 0) ++i;
    if (i >= text.size() || !word(key)) break;
    if (i < text.size() && text[i] == '=') {
      ++i;
      if (i < text.size() && text[i] == '\'') {
        if (!word(value)) break;
        out.emplace_back(key, value);
      }
      continue;
    }
    const size_t eq = key.find('=');
    if (eq != std::string::npos) out.emplace_back(key.substr(0, eq), key.substr(eq + 1));
  }
  return out;
}

// Whether a key of the command line's configuration names an include:
// include.path or includeIf.<condition>.path.
bool IncludeKey(std::string_view key) {
  const size_t first = key.find('.');
  const size_t last = key.rfind('.');
  if (first == std::string_view::npos || base::ToLowerASCII(key.substr(last + 1)) != "path") return false;
  const std::string section = base::ToLowerASCII(key.substr(0, first));
  return (section == "include" && first == last) || (section == "includeif" && first != last);
}

// The includes the environment gives git's command line: GIT_CONFIG_COUNT
// with GIT_CONFIG_KEY_<n> and GIT_CONFIG_VALUE_<n>, and GIT_CONFIG_PARAMETERS.
// Git refuses a relative one (there is no file to take it from).
std::vector<std::string> CommandLineIncludes() {
  std::vector<std::pair<std::string, std::string>> pairs = ParametersOfCommandLine(Env("GIT_CONFIG_PARAMETERS"));
  const std::string count_text = Env("GIT_CONFIG_COUNT");
  char* end = nullptr;
  const long count = std::strtol(count_text.c_str(), &end, 10);
  if (!count_text.empty() && end != nullptr && *end == '\0') {
    for (long n = 0; n < count && n < 100000; ++n) {
      const std::string key = Env(("GIT_CONFIG_KEY_" + std::to_string(n)).c_str());
      if (key.empty()) break;
      pairs.emplace_back(key, Env(("GIT_CONFIG_VALUE_" + std::to_string(n)).c_str()));
    }
  }
  std::vector<std::string> out;
  for (const auto& [key, value] : pairs) {
    if (!IncludeKey(key) || value.empty()) continue;
    if (!value.starts_with('~') && !files::IsAbs(value)) continue;
    out.push_back(ResolveInclude(value, "/"));
  }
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
    // Passing over a file too large to look into would pass over the
    // includes it holds, which may be endless: it is refused instead, as
    // a file that is not a regular one is (callers stop on that cause).
    if (base::Is(err, files::ErrTooLarge)) {
      return RefuseFile(Shown(path) +
                            " is larger than 16 MiB: the program does not look into a configuration file that "
                            "large, which git still reads",
                        path, Shown(path), RefusedFile::Why::kTooLarge);
    }
    if (err) return {};
    for (const auto& include : ConfigIncludes(text)) {
      if (auto ierr = Check(ResolveInclude(include, path), depth + 1)) return ierr;
    }
    return {};
  }

  // The files of the repository that git reads on every command, besides
  // the configuration: those of the work tree's own folder and the shared
  // one, and then each submodule's, since git looks into every submodule
  // the index records and that is checked out.
  base::Error Repository(const RepositoryDirs& repo, bool top, int depth) {
    if (depth > kMaxSubmoduleDepth || !repos_.insert(repo.git_dir).second) return {};
    if (auto err = Endless(files::Join(repo.git_dir, "commondir"))) return err;
    for (const auto& path : {files::Join(repo.common_dir, "config"), files::Join(repo.git_dir, "config.worktree")}) {
      if (auto err = Check(path, 0)) return err;
    }
    // A child git that git starts in a submodule takes none of these
    // from the environment.
    auto env_or = [&](const char* name, std::string fallback) {
      const std::string v = top ? Env(name) : "";
      return v.empty() ? fallback : From(repo.work_root.empty() ? repo.git_dir : repo.work_root, v);
    };
    const std::string head = files::Join(repo.git_dir, "HEAD");
    const std::string index = IndexFile(repo, top);
    const std::string objects = env_or("GIT_OBJECT_DIRECTORY", files::Join(repo.common_dir, "objects"));
    for (const auto& path : {head, index, files::Join(repo.common_dir, "packed-refs"),
                             env_or("GIT_GRAFT_FILE", files::Join(repo.common_dir, "info", "grafts")),
                             env_or("GIT_SHALLOW_FILE", files::Join(repo.common_dir, "shallow"))}) {
      if (auto err = Endless(path)) return err;
    }
    if (auto err = SharedIndexes(repo.git_dir)) return err;
    if (auto err = HeadRef(repo, head)) return err;
    std::vector<std::string> stores = {objects};
    if (top) {
      const std::string more = Env("GIT_ALTERNATE_OBJECT_DIRECTORIES");
      for (const auto piece : base::Split(more, ':')) {
        if (!piece.empty()) stores.push_back(From(repo.work_root, std::string(piece)));
      }
    }
    for (const auto& store : stores) {
      if (auto err = Alternates(store, 0)) return err;
    }
    if (repo.work_root.empty()) return {};
    // Git reads it for what it says of the submodules, includes aside.
    if (auto err = Endless(files::Join(repo.work_root, ".gitmodules"))) return err;
    // The index is read once a run, for this and for the rule-file check.
    // One git refuses names no submodule git could reach through it: git
    // stops at the index, before any submodule's files.
    auto [view, ierr] = ReadIndexView(index, repo.git_dir);
    if (ierr) return {};
    for (const auto& path : view->Gitlinks()) {
      const std::string sub_root = files::Join(repo.work_root, path);
      struct stat st {};
      if (::lstat(files::Join(sub_root, ".git").c_str(), &st) != 0) continue;  // not checked out
      const std::optional<RepositoryDirs> sub = FindRepository(sub_root);
      if (!sub || sub->work_root != sub_root) continue;
      if (auto err = Repository(*sub, false, depth + 1)) return err;
    }
    return {};
  }

 private:
  // Git takes the alternates files of the repository's own store and of
  // six more stores, one below another; the seventh's it leaves unread.
  static constexpr int kMaxAlternatesDepth = 6;
  static constexpr int kMaxSubmoduleDepth = 16;
  // Git follows a reference that names another reference this many files
  // deep, HEAD the first of them.
  static constexpr int kMaxSymrefDepth = 5;

  base::Error Endless(const std::string& path) { return RefuseEndless(path, Shown(path)); }

  // The references HEAD leads to, each file up to the one that holds a
  // commit: git reads them to find it.
  base::Error HeadRef(const RepositoryDirs& repo, const std::string& head) {
    std::string file = head;
    for (int depth = 1; depth < kMaxSymrefDepth; ++depth) {
      auto [text, err] = files::ReadRegularFile(file, 4096);
      if (err) return {};
      std::string_view line = base::TrimSpace(std::string_view(text).substr(0, text.find('\n')));
      if (!line.starts_with("ref:")) return {};
      const std::string ref(base::TrimSpace(line.substr(4)));
      if (!ref.starts_with("refs/") || files::LeavesDir(ref)) return {};
      // A work tree's own references stay in its own folder.
      const bool own =
          ref.starts_with("refs/worktree/") || ref.starts_with("refs/bisect/") || ref.starts_with("refs/rewritten/");
      file = files::Join(own ? repo.git_dir : repo.common_dir, ref);
      if (auto rerr = Endless(file)) return rerr;
    }
    return {};
  }

  // A split index keeps most of its entries in a "sharedindex.<id>" file
  // beside it, which git reads with the index. The index names the one it
  // uses only past all its entries, so every such file is looked at: the
  // folder is small, the index may not be.
  base::Error SharedIndexes(const std::string& git_dir) {
    auto [entries, err] = files::ReadDir(git_dir);
    if (err) return {};
    for (const auto& e : entries) {
      if (!e.name.starts_with("sharedindex.") || e.is_regular) continue;
      if (auto serr = Endless(files::Join(git_dir, e.name))) return serr;
    }
    return {};
  }

  // What git reads of an object store to find a commit: the commit graph
  // (one file, or a chain of them), the index of several packs, and each
  // pack's index.
  base::Error StoreIndexes(const std::string& store) {
    const std::string info = files::Join(store, "info");
    const std::string chain = files::Join(info, "commit-graphs", "commit-graph-chain");
    for (const auto& path :
         {files::Join(info, "commit-graph"), chain, files::Join(store, "pack", "multi-pack-index")}) {
      if (auto err = Endless(path)) return err;
    }
    if (auto [text, err] = files::ReadRegularFile(chain, kMaxConfigSize); !err) {
      for (const auto raw : base::Split(text, '\n')) {
        const std::string_view id = base::TrimSpace(raw);
        if (id.empty() || id.find('/') != std::string_view::npos) continue;
        const std::string graph = "graph-" + std::string(id) + ".graph";
        if (auto gerr = Endless(files::Join(info, "commit-graphs", graph))) return gerr;
      }
    }
    auto [packs, perr] = files::ReadDir(files::Join(store, "pack"));
    if (perr) return {};
    for (const auto& e : packs) {
      // A pack itself that is no regular file git refuses on its own.
      if (e.is_regular || !e.name.ends_with(".idx")) continue;
      if (auto err = Endless(files::Join(store, "pack", e.name))) return err;
    }
    return {};
  }

  base::Error Alternates(const std::string& store, int depth) {
    if (depth > kMaxAlternatesDepth || !stores_.insert(store).second) return {};
    if (auto err = StoreIndexes(store)) return err;
    const std::string file = files::Join(store, "info", "alternates");
    if (auto err = Endless(file)) return err;
    auto [text, err] = files::ReadRegularFile(file, kMaxConfigSize);
    if (err) return {};
    for (const auto raw : base::Split(text, '\n')) {
      const std::string_view line = base::TrimSpace(raw);
      if (line.empty() || line.starts_with('#')) continue;
      if (auto aerr = Alternates(From(store, std::string(line)), depth + 1)) return aerr;
    }
    return {};
  }

  std::string Shown(const std::string& path) const {
    if (!work_root_.empty() && path.size() > work_root_.size() && path.starts_with(work_root_) &&
        path[work_root_.size()] == '/') {
      return path.substr(work_root_.size() + 1);
    }
    return path;
  }

  std::string work_root_;
  std::set<std::string> seen_;
  std::set<std::string> repos_;
  std::set<std::string> stores_;
};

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
  return RefuseFile(shown + " is not a regular file", path, shown, RefusedFile::Why::kEndless);
}

std::optional<RefusedFile> RefusedFileOf(const base::Error& err) {
  const auto* refused = base::As<RefusedFileError>(err);
  if (refused == nullptr) return std::nullopt;
  return refused->file();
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

std::optional<RepositoryDirs> FindRepository(const std::string& dir) {
  // Git starts from the folder itself, whatever link the shell came by.
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(dir.empty() ? "." : dir.c_str(), nullptr), &std::free);
  if (!real) return std::nullopt;
  const std::string here = real.get();
  RepositoryDirs out;
  if (const std::string env_dir = Env("GIT_DIR"); !env_dir.empty()) {
    out.git_dir = From(here, env_dir);
    out.work_root = here;
  } else {
    for (std::string d = here;; d = files::Dir(d)) {
      const DotGit dot_git = ReadDotGit(d);
      // A ".git" file git cannot take stops git there with its own words.
      if (dot_git.broken) return std::nullopt;
      if (!dot_git.git_dir.empty()) {
        out.git_dir = dot_git.git_dir;
        out.work_root = d;
        break;
      }
      if (d == "/") return std::nullopt;
    }
  }
  if (const std::string env_tree = Env("GIT_WORK_TREE"); !env_tree.empty()) out.work_root = From(here, env_tree);
  if (const std::string env_common = Env("GIT_COMMON_DIR"); !env_common.empty()) {
    out.common_dir = From(here, env_common);
  } else {
    out.common_dir = NamedDir(files::Join(out.git_dir, "commondir"), out.git_dir);
  }
  if (out.common_dir.empty()) out.common_dir = out.git_dir;
  return out;
}

std::string RealPath(const std::string& path) { return Resolved(path); }

std::string IndexFile(const RepositoryDirs& repo, bool top) {
  const std::string named = top ? Env("GIT_INDEX_FILE") : "";
  if (named.empty()) return files::Join(repo.git_dir, "index");
  return From(repo.work_root.empty() ? repo.git_dir : repo.work_root, named);
}

base::Error CheckFirstReads(const std::string& dir) { return CheckFirstReads(FindRepository(dir)); }

base::Error CheckFirstReads(const std::optional<RepositoryDirs>& repo) {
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
  ConfigCheck check(repo ? repo->work_root : "");
  for (const auto& path : top) {
    if (auto err = check.Check(path, 0)) return err;
  }
  for (const auto& path : CommandLineIncludes()) {
    if (auto err = check.Check(path, 1)) return err;
  }
  if (repo) return check.Repository(*repo, true, 0);
  return {};
}

}  // namespace git
