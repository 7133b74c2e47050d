// Keeps the tool's working files, local state and the migration directories
// out of git, except the state file that `execute` commits.
#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "commands/prepare/prepare.h"
#include "constants/dirs.h"
#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"

namespace prepare {

const std::vector<std::string> kGitIgnoreLines = {
    "**/.zarnith/*",
    ".zarnith.lock.*",
    "*.znstate",
    "*.znstate.*",
    // The directory's content, not the directory: git never looks into an
    // excluded directory again, so the last line could not re-include the
    // state file below it.
    std::string(constants::kMigrationConfigsDir) + "/*",
    std::string(constants::kMigrationConfigsDir) + "-*/",
    "!" + std::string(constants::kMigrationConfigsDir) + "*/" + constants::kStateFileName,
};

namespace {

const char* const kFile = kGitIgnoreFile;
// A line this long or longer is not a pattern anyone wrote; reading stops.
constexpr size_t kMaxLine = 65536;

base::Error Errno(const char* op) { return base::Errorf("%s %s: %s", op, kFile, std::strerror(errno)); }

// Whether a whole write failed before it wrote anything: the path was
// refused or a file could not be opened or made, rather than a write, sync
// or rename failing.
bool NotOpened(const base::Error& err) {
  const auto* pe = base::As<base::files::PathError>(err);
  return pe == nullptr || pe->op() == "open" || pe->op() == "lstat";
}

}  // namespace

std::vector<std::string> MissingGitIgnoreLines(const std::string& content) {
  std::vector<bool> present(kGitIgnoreLines.size(), false);
  size_t start = 0;
  while (start < content.size()) {
    size_t end = content.find('\n', start);
    if (end == std::string::npos) end = content.size();
    std::string_view line(content.data() + start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    const std::string_view trimmed = base::TrimSpace(line);
    for (size_t i = 0; i < kGitIgnoreLines.size(); ++i) present[i] = present[i] || trimmed == kGitIgnoreLines[i];
    start = end + 1;
  }
  std::vector<std::string> missing;
  for (size_t i = 0; i < kGitIgnoreLines.size(); ++i) {
    if (!present[i]) missing.push_back(kGitIgnoreLines[i]);
  }
  return missing;
}

void PrepCmdHelper::updateGitIgnore() {
  const sys::OutputPath target = Outputs().File(kFile);
  const std::string& path = target.Path();
  // A repository may hold a link here (to a file of the user's elsewhere,
  // to a device) or a FIFO: only a regular file of its own is opened, and
  // opening never waits. A missing file is made.
  auto [fd, open_err] = base::files::OpenNoFollow(path, O_RDONLY);
  const bool absent = base::Is(open_err, base::files::ErrNotExist);
  if (open_err && !absent) {
    logAndDisplayMsg(base::Sprintf("Error opening or creating the file: %s, err: %v", kFile, open_err), "",
                     qvlog::Level::kError);
    return;
  }
  // Read it whole, but stop at a line over the limit: that is a read
  // failure, found before the rest of the file is taken in.
  std::string content;
  bool read_ok = true;
  size_t line_start = 0;
  char buf[8192];
  while (!absent) {
    const ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      logAndDisplayMsg(base::Sprintf("Error reading the file: %s, err: %v", kFile, Errno("read")), "",
                       qvlog::Level::kError);
      read_ok = false;
      break;
    }
    if (n == 0) break;
    const size_t from = content.size();
    content.append(buf, static_cast<size_t>(n));
    bool too_long = false;
    for (size_t i = from; i <= content.size() && !too_long; ++i) {
      const bool ends = i == content.size() || content[i] == '\n';
      if (ends && i - line_start >= kMaxLine) too_long = true;
      if (i < content.size() && content[i] == '\n') line_start = i + 1;
    }
    if (too_long) {
      logAndDisplayMsg(base::Sprintf("Error reading the file: %s, err: %v", kFile,
                                     base::Errorf("a line of %d bytes or more", static_cast<int>(kMaxLine))),
                       "", qvlog::Level::kError);
      read_ok = false;
      break;
    }
  }
  if (!absent && ::close(fd) != 0) {
    logAndDisplayMsg(base::Sprintf("Error closing the file: %s, err: %v", kFile, Errno("close")), "",
                     qvlog::Level::kError);
  }
  const auto missing = read_ok ? MissingGitIgnoreLines(content) : std::vector<std::string>{};
  if (missing.empty()) return;
  // The lines go at the end of the file as it was read, and the file is
  // replaced whole: git (or the user) never reads a part of it.
  content += "\n" + std::string(kGitIgnoreMarker) + "\n";
  for (const auto& l : missing) content += l + "\n";
  if (auto err = fileUtil->WriteFile(target, content)) {
    // Nothing was written when the file (or its staging file beside it)
    // could not be opened or made: a read-only file, a folder the user may
    // not write.
    const std::string text = NotOpened(err)
                                 ? base::Sprintf("Error opening or creating the file: %s, err: %v", kFile, err)
                                 : base::Sprintf("Error flushing the writer for the file: %s, err: %v", kFile, err);
    logAndDisplayMsg(text, "", qvlog::Level::kError);
    return;
  }
  ui->Info(base::Sprintf("%s Successfully updated %s", helper::CheckMark(), kFile));
}

}  // namespace prepare
