#include "libs/zarnith-config-inspect/znconfig/module.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include "libs/base/core/format.h"
#include "libs/zarnith-config-inspect/znconfig/loaders.h"

namespace znconfig {
namespace {

class DiagnosticsError : public base::ErrorNode {
 public:
  explicit DiagnosticsError(Diagnostics d) : diags_(std::move(d)) {}
  std::string Message() const override { return diags_.Error(); }

 private:
  Diagnostics diags_;
};

class OsFile : public File {
 public:
  OsFile(int fd, std::string name) : fd_(fd), name_(std::move(name)) {}
  ~OsFile() override {
    if (fd_ >= 0) ::close(fd_);
  }
  base::Error Close() override {
    if (fd_ < 0) return base::files::MakePathError("close", name_, EBADF);
    int rc = ::close(fd_);
    fd_ = -1;
    if (rc != 0) return base::files::MakePathError("close", name_, errno);
    return {};
  }
  base::Result<size_t> Read(std::span<char> buf) override {
    for (;;) {
      ssize_t n = ::read(fd_, buf.data(), buf.size());
      if (n >= 0) return {static_cast<size_t>(n), {}};
      if (errno != EINTR) return {0, base::files::MakePathError("read", name_, errno)};
    }
  }
  base::Result<base::files::DirEntry> Stat() override {
    struct stat st {};
    if (::fstat(fd_, &st) != 0) return {{}, base::files::MakePathError("stat", name_, errno)};
    base::files::DirEntry e;
    e.name = base::files::Base(name_);
    e.is_dir = S_ISDIR(st.st_mode);
    e.is_regular = S_ISREG(st.st_mode);
    return {std::move(e), {}};
  }

 private:
  int fd_;
  std::string name_;
};

class OsFileSystem : public FS {
 public:
  base::Result<std::unique_ptr<File>> Open(const std::string& name) override {
    int fd;
    do {
      fd = ::open(name.c_str(), O_RDONLY | O_CLOEXEC);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return {nullptr, base::files::MakePathError("open", name, errno)};
    return {std::make_unique<OsFile>(fd, name), {}};
  }
  base::Result<std::vector<base::files::DirEntry>> ReadDir(const std::string& dir) override {
    return base::files::ReadDir(dir);
  }
  base::Result<std::string> ReadFile(const std::string& name) override { return base::files::ReadFile(name); }
};

}  // namespace

std::string ResourceModeString(ResourceMode m) {
  switch (m) {
    case kManagedResource:
      return "managed";
    case kDataResource:
      return "data";
  }
  return "";
}

std::string Resource::MapKey() const {
  switch (Mode) {
    case kManagedResource:
      return base::Sprintf("%s.%s", Type, Name);
    case kDataResource:
      return base::Sprintf("data.%s.%s", Type, Name);
  }
  return base::Sprintf("[invalid_mode!].%s.%s", Type, Name);
}

bool Diagnostics::HasErrors() const {
  for (const auto& d : *this) {
    if (d.Severity == kDiagError) return true;
  }
  return false;
}

std::string Diagnostics::Error() const {
  if (empty()) return "no problems";
  const Diagnostic& first = front();
  if (size() == 1) return base::Sprintf("%s: %s", first.Summary, first.Detail);
  return base::Sprintf("%s: %s (and %d other messages)", first.Summary, first.Detail, size() - 1);
}

base::Error Diagnostics::Err() const {
  if (!HasErrors()) return {};
  return base::Error(std::make_shared<DiagnosticsError>(*this));
}

Module NewModule(std::string path) {
  Module m;
  m.Path = std::move(path);
  return m;
}

std::string ResourceTypeDefaultProviderName(const std::string& type) { return type.substr(0, type.find('_')); }

FS& OsFS() {
  static OsFileSystem fs;
  return fs;
}

namespace internal {

std::string FileExt(const std::string& name) {
  for (const char* ext : {".zn", ".zn.json", ".zncomponent.ozm", ".znstack.ozm"}) {
    if (name.ends_with(ext)) return ext;
  }
  return "";
}

bool IsIgnoredFile(const std::string& name) {
  return name.starts_with(".") || name.ends_with("~") || (name.starts_with("#") && name.ends_with("#"));
}

std::pair<std::vector<std::string>, ozm::Diagnostics> DirFiles(FS& fs, const std::string& dir) {
  auto [entries, err] = fs.ReadDir(dir);
  if (err) {
    ozm::Diagnostic d;
    d.Severity = ozm::DiagError;
    d.Summary = "Failed to read directory";
    d.Detail = base::Sprintf("Directory %s does not exist or cannot be read.", dir);
    return {{}, ozm::Diagnostics{std::move(d)}};
  }
  std::vector<std::string> primary, overrides;
  for (const auto& e : entries) {
    if (e.is_dir) continue;
    std::string ext = FileExt(e.name);
    if (ext.empty() || IsIgnoredFile(e.name)) continue;
    std::string base = e.name.substr(0, e.name.size() - ext.size());
    bool is_override = base == "override" || base.ends_with("_override");
    (is_override ? overrides : primary).push_back(base::files::Join(dir, e.name));
  }
  primary.insert(primary.end(), overrides.begin(), overrides.end());
  return {std::move(primary), {}};
}

Diagnostics ConvertDiagnostics(const ozm::Diagnostics& diags) {
  Diagnostics out;
  for (const auto& d : diags) {
    Diagnostic c;
    switch (d.Severity) {
      case ozm::DiagError:
        c.Severity = kDiagError;
        break;
      case ozm::DiagWarning:
        c.Severity = kDiagWarning;
        break;
      default:
        c.Severity = static_cast<DiagSeverity>(0);
        break;
    }
    c.Summary = d.Summary;
    c.Detail = d.Detail;
    if (d.Subject) c.Pos = SourcePos{d.Subject->Filename.str(), d.Subject->Start.Line};
    out.push_back(std::move(c));
  }
  return out;
}

}  // namespace internal
}  // namespace znconfig
