#include "libs/base/os/staging.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <ctime>

#include "libs/base/os/files.h"
#include "libs/base/os/files_at.h"
#include "libs/base/sync/stopping.h"

namespace base::staging {

namespace {

constexpr std::string_view kMark = ".tmp-";
constexpr size_t kRandom = 6;

// The temporaries of every whole write under way. Lives as long as the
// process: the stop empties it from the signal watcher's thread.
struct List {
  struct Entry {
    Id id;
    int parent;  // open while listed: its writer closes it only after
    std::string name;
    std::string shown;
  };
  // Held while temporaries are made, placed or removed, and by the stop's
  // removal, so that the two never interleave.
  std::mutex mu;
  std::vector<Entry> entries;
  Id next_id = 1;
};

List& TheList() {
  static auto* list = new List;
  return *list;
}

}  // namespace

Result<std::string> MakeBeside(int dfd, const std::string& name, const char* what, const std::string& shown,
                               const char* op, const std::function<int(int dfd, const char* tmp)>& make) {
  static const char kChars[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  static std::atomic<unsigned> counter{0};
  unsigned seed = static_cast<unsigned>(getpid()) * 2654435761u ^ static_cast<unsigned>(time(nullptr));
  for (int attempt = 0;; ++attempt) {
    unsigned x = seed + 40503u * counter.fetch_add(1);
    std::string tmp = "." + name + "." + what + "-";
    for (size_t i = 0; i < kRandom; ++i) {
      tmp += kChars[x % 36];
      x = x / 36 + 7919u * static_cast<unsigned>(i + attempt);
    }
    const int en = make(dfd, tmp.c_str());
    if (en == 0) return tmp;
    if (en != EEXIST || attempt == 100) return {"", files::MakePathError(op, shown, en)};
  }
}

bool Parse(std::string_view entry, std::string_view* name) {
  if (entry.size() < 1 + 1 + kMark.size() + kRandom || entry.front() != '.') return false;
  const std::string_view random = entry.substr(entry.size() - kRandom);
  for (char c : random) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
  }
  const std::string_view rest = entry.substr(1, entry.size() - 1 - kRandom);
  if (!rest.ends_with(kMark)) return false;
  *name = rest.substr(0, rest.size() - kMark.size());
  return !name->empty();
}

Id Listing::Add(int dfd, std::string tmp, std::string shown) {
  List& list = TheList();
  const Id id = list.next_id++;
  list.entries.push_back({id, dfd, std::move(tmp), std::move(shown)});
  return id;
}

void Listing::Drop(Id id) {
  std::erase_if(TheList().entries, [&](const List::Entry& e) { return e.id == id; });
}

Listing ToMake() {
  stopping::ParkIfPending();
  std::unique_lock lock(TheList().mu);
  if (stopping::Pending()) {
    lock.unlock();
    stopping::ParkIfPending();  // returns on the watcher's own thread only
    lock.lock();
  }
  return Listing(std::move(lock));
}

Listing ToRemove() { return Listing(std::unique_lock(TheList().mu)); }

void RemoveAll() {
  List& list = TheList();
  std::lock_guard lock(list.mu);
  for (const auto& e : list.entries) {
    // A thread still writing into a folder may add an entry while it is
    // being emptied; it parks at its next write.
    for (int attempt = 0; attempt < 3; ++attempt) {
      if (!files::at::Remove(e.parent, e.name, e.shown)) break;
    }
  }
  list.entries.clear();
}

Result<std::vector<std::string>> RemoveLeftovers(std::string_view dir,
                                                 const std::function<bool(std::string_view name)>& is_output,
                                                 Leftover kind) {
  files::at::BeforeWriting(O_CREAT);
  const std::string d = files::Clean(dir);
  auto [dfd, err] = files::at::OpenDirNoFollow(d);
  if (err) return {{}, err};
  DIR* listing = fdopendir(dfd);
  if (listing == nullptr) {
    const int en = errno;
    close(dfd);
    return {{}, files::MakePathError("open", d, en)};
  }
  std::vector<std::string> candidates;
  while (struct dirent* ent = readdir(listing)) {
    std::string_view name;
    if (Parse(ent->d_name, &name) && is_output(name)) candidates.emplace_back(ent->d_name);
  }
  std::sort(candidates.begin(), candidates.end());
  std::vector<std::string> removed;
  Error first;
  for (const auto& n : candidates) {
    struct stat st {};
    // A link, an entry of the other kind or someone else's of that name is
    // not ours.
    if (fstatat(dirfd(listing), n.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    const bool wanted = kind == Leftover::kFolder ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode);
    if (!wanted || st.st_uid != geteuid()) continue;
    if (Error e = files::at::Remove(dirfd(listing), n, files::Join(d, n))) {
      if (!first) first = e;
      continue;
    }
    removed.push_back(n);
  }
  closedir(listing);
  return {removed, first};
}

}  // namespace base::staging
