#include "util/git/index_view.h"

#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "libs/base/os/files.h"

namespace git {

namespace {

// The index's own offsets are 32 bits wide.
constexpr size_t kMaxIndexSize = size_t{4} << 30;
// The flags of an entry: more flags follow, its stage, its name's length
// (this much or more).
constexpr uint16_t kExtendedFlag = 0x4000;
constexpr uint16_t kNameMask = 0x0fff;
// Before the object name: the change and modification times, device,
// inode, mode, owner, group and size, four bytes each.
constexpr size_t kStatBytes = 40;
constexpr size_t kModeAt = 24;
constexpr size_t kSha1 = 20, kSha256 = 32;

uint32_t U32(std::string_view d, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | uint32_t{p[3]};
}
uint16_t U16(std::string_view d, size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at);
  return static_cast<uint16_t>(p[0] << 8 | p[1]);
}
uint64_t U64(std::string_view d, size_t at) { return uint64_t{U32(d, at)} << 32 | U32(d, at + 4); }

// A split index's link to its shared part: the shared file's object name,
// and which of the shared entries are deleted and which replaced (by the
// split file's nameless entries, in order).
struct Link {
  std::string shared;  // hexadecimal
  std::vector<bool> deleted, replaced;
};

// One bitmap of the link, in its compressed form: a count of bits and of
// 64-bit words, the words, where the last marker word is. Each marker word
// gives a run of words all of one bit, then how many words follow as they
// are, bit 0 first.
bool ReadBitmap(std::string_view d, size_t& pos, std::vector<bool>& bits) {
  if (d.size() - pos < 8) return false;
  const size_t count = U32(d, pos), words = U32(d, pos + 4);
  pos += 8;
  if ((d.size() - pos) / 8 < words || d.size() - pos - words * 8 < 4) return false;
  bits.assign(count, false);
  size_t bit = 0;
  for (size_t w = 0; w < words;) {
    const uint64_t marker = U64(d, pos + 8 * w++);
    const uint64_t run = (marker >> 1) & 0xffffffffu, literal = marker >> 33;
    for (uint64_t k = 0; (marker & 1) != 0 && k < run * 64 && bit + k < count; ++k) bits[bit + k] = true;
    bit += run * 64;
    for (uint64_t l = 0; l < literal; ++l, bit += 64) {
      if (w >= words) return false;
      const uint64_t word = U64(d, pos + 8 * w++);
      for (size_t k = 0; k < 64 && bit + k < count; ++k) bits[bit + k] = ((word >> k) & 1) != 0;
    }
  }
  pos += words * 8 + 4;
  return true;
}

struct Parsed {
  std::string names;
  std::vector<IndexView::Entry> entries;
  std::optional<Link> link;
};

// The entries of an index whose object names are `hash` bytes long; false
// when the data does not read as such an index to its end.
bool ParseWith(std::string_view d, size_t hash, Parsed& out) {
  out = Parsed{};
  if (d.size() < 12 + hash || d.substr(0, 4) != "DIRC") return false;
  const uint32_t version = U32(d, 4);
  if (version < 2 || version > 4) return false;
  const size_t count = U32(d, 8);
  const size_t end = d.size() - hash;  // the checksum of all before it
  const size_t fixed = kStatBytes + hash + 2;
  out.entries.reserve(std::min(count, end / (fixed + 1)));
  out.names.reserve(end / 2);
  // In the fourth version a name is what the previous one keeps (all but
  // so many of its last bytes) and what follows.
  std::string previous;
  size_t pos = 12;
  for (size_t i = 0; i < count; ++i) {
    if (end - pos < fixed) return false;
    const uint16_t flags = U16(d, pos + kStatBytes + hash);
    size_t name_at = pos + fixed;
    if ((flags & kExtendedFlag) != 0) {
      if (version < 3 || end - name_at < 2) return false;
      name_at += 2;
    }
    IndexView::Entry e;
    e.mode = U32(d, pos + kModeAt);
    e.stage = (flags >> 12) & 3;
    e.name_at = static_cast<uint32_t>(out.names.size());
    std::string_view name;
    if (version == 4) {
      size_t strip = 0;
      for (int n = 0;; ++n) {
        if (name_at >= end || n > 8) return false;
        const auto c = static_cast<unsigned char>(d[name_at++]);
        strip = (n == 0 ? 0 : (strip + 1) << 7) | (c & 0x7f);
        if ((c & 0x80) == 0) break;
      }
      const void* nul = std::memchr(d.data() + name_at, 0, end - name_at);
      if (nul == nullptr || strip > previous.size()) return false;
      const size_t nul_at = static_cast<const char*>(nul) - d.data();
      previous.resize(previous.size() - strip);
      previous.append(d.substr(name_at, nul_at - name_at));
      name = previous;
      pos = nul_at + 1;
    } else {
      const void* nul = std::memchr(d.data() + name_at, 0, end - name_at);
      if (nul == nullptr) return false;
      const size_t nul_at = static_cast<const char*>(nul) - d.data();
      name = d.substr(name_at, nul_at - name_at);
      // Padded with one to eight zero bytes to a multiple of eight.
      const size_t size = (name_at - pos + name.size() + 8) & ~size_t{7};
      if (end - pos < size) return false;
      pos += size;
    }
    if ((flags & kNameMask) != std::min<size_t>(name.size(), kNameMask)) return false;
    e.name_size = static_cast<uint32_t>(name.size());
    out.names.append(name);
    out.entries.push_back(e);
  }
  // Then the extensions, each a signature and a size; only the link of a
  // split index matters here.
  while (pos < end) {
    if (end - pos < 8) return false;
    const std::string_view sig = d.substr(pos, 4);
    const size_t size = U32(d, pos + 4);
    pos += 8;
    if (end - pos < size) return false;
    if (sig == "link") {
      const std::string_view ext = d.substr(pos, size);
      if (ext.size() < hash) return false;
      Link link;
      static constexpr char kHex[] = "0123456789abcdef";
      bool zero = true;
      for (size_t k = 0; k < hash; ++k) {
        const auto c = static_cast<unsigned char>(ext[k]);
        zero = zero && c == 0;
        link.shared.push_back(kHex[c >> 4]);
        link.shared.push_back(kHex[c & 15]);
      }
      size_t at = hash;
      if (ext.size() > at && (!ReadBitmap(ext, at, link.deleted) || !ReadBitmap(ext, at, link.replaced))) {
        return false;
      }
      if (!zero) out.link = std::move(link);
    }
    pos += size;
  }
  return true;
}

// The entries of the index in `d` with either length of object names.
std::optional<std::pair<Parsed, size_t>> ParseAny(std::string_view d) {
  Parsed p;
  for (const size_t hash : {kSha1, kSha256}) {
    if (ParseWith(d, hash, p)) return std::pair{std::move(p), hash};
  }
  return std::nullopt;
}

// The split file's entries laid over its shared part's.
std::optional<Parsed> Merge(Parsed split, const std::string& folder, size_t hash) {
  const Link& link = *split.link;
  auto [data, err] =
      base::files::ReadRegularFile(base::files::Join(folder, "sharedindex." + link.shared), kMaxIndexSize);
  if (err) return std::nullopt;
  Parsed shared;
  if (!ParseWith(data, hash, shared) || shared.link) return std::nullopt;
  Parsed out;
  out.names = std::move(shared.names);
  size_t replacing = 0;
  auto next_replacing = [&]() -> const IndexView::Entry* {
    while (replacing < split.entries.size() && split.entries[replacing].name_size != 0) ++replacing;
    return replacing < split.entries.size() ? &split.entries[replacing++] : nullptr;
  };
  for (size_t i = 0; i < shared.entries.size(); ++i) {
    IndexView::Entry e = shared.entries[i];
    if (i < link.replaced.size() && link.replaced[i]) {
      const IndexView::Entry* by = next_replacing();
      if (by == nullptr) return std::nullopt;
      e.mode = by->mode;
      e.stage = by->stage;
    }
    if (i < link.deleted.size() && link.deleted[i]) continue;
    out.entries.push_back(e);
  }
  for (IndexView::Entry e : split.entries) {
    if (e.name_size == 0) continue;
    const std::string_view name(split.names.data() + e.name_at, e.name_size);
    e.name_at = static_cast<uint32_t>(out.names.size());
    out.names.append(name);
    out.entries.push_back(e);
  }
  return out;
}

struct Stamp {
  dev_t dev;
  ino_t ino;
  off_t size;
  struct timespec mtime, ctime;
  auto Tied() const { return std::tuple(dev, ino, size, mtime.tv_sec, mtime.tv_nsec, ctime.tv_sec, ctime.tv_nsec); }
  bool operator==(const Stamp& o) const { return Tied() == o.Tied(); }
};

struct Views {
  std::mutex mu;
  // By the file's path with every link resolved.
  std::map<std::string, std::pair<Stamp, std::shared_ptr<const IndexView>>> by_file;
  size_t reads = 0;
};
Views& TheViews() {
  static auto* views = new Views;  // kept until the process ends
  return *views;
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return out;
}

}  // namespace

// The entries' names lowered, sorted, made at the first folded search.
struct IndexView::Folded {
  std::once_flag once;
  std::vector<std::string> names;
};

IndexView IndexView::Parse(std::string_view data, const std::string& folder) {
  IndexView view;
  view.folded_ = std::make_shared<Folded>();
  auto parsed = ParseAny(data);
  if (!parsed) return view;
  auto& [p, hash] = *parsed;
  if (p.link) {
    std::optional<Parsed> merged = Merge(std::move(p), folder, hash);
    if (!merged) return view;
    p = std::move(*merged);
  }
  view.names_ = std::move(p.names);
  view.entries_ = std::move(p.entries);
  const auto less = [&view](const Entry& a, const Entry& b) {
    const std::string_view x(view.names_.data() + a.name_at, a.name_size);
    const std::string_view y(view.names_.data() + b.name_at, b.name_size);
    return x != y ? x < y : a.stage < b.stage;
  };
  // Git writes them in this order; a split index's added ones come apart.
  if (!std::is_sorted(view.entries_.begin(), view.entries_.end(), less)) {
    std::sort(view.entries_.begin(), view.entries_.end(), less);
  }
  return view;
}

std::vector<std::string> IndexView::Gitlinks() const {
  std::vector<std::string> out;
  for (size_t i = 0; i < size(); ++i) {
    if (Mode(i) == 0160000 && Stage(i) == 0) out.emplace_back(Path(i));
  }
  return out;
}

bool IndexView::HoldsBelow(std::string_view prefix, bool fold) const {
  if (fold && folded_) {
    std::call_once(folded_->once, [this] {
      folded_->names.reserve(size());
      for (size_t i = 0; i < size(); ++i) folded_->names.push_back(Lower(Path(i)));
      std::sort(folded_->names.begin(), folded_->names.end());
    });
    const std::string want = Lower(prefix);
    const auto at = std::lower_bound(folded_->names.begin(), folded_->names.end(), want);
    return at != folded_->names.end() && at->starts_with(want);
  }
  const auto at =
      std::lower_bound(entries_.begin(), entries_.end(), prefix, [this](const Entry& e, std::string_view p) {
        return std::string_view(names_.data() + e.name_at, e.name_size) < p;
      });
  return at != entries_.end() && std::string_view(names_.data() + at->name_at, at->name_size).starts_with(prefix);
}

std::shared_ptr<const IndexView> ReadIndexView(const std::string& path) {
  static const auto* empty = new std::shared_ptr<const IndexView>(std::make_shared<IndexView>());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return *empty;
  const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  Views& views = TheViews();
  // Held while the file is read: a second caller waits for the view rather
  // than reading it again.
  std::lock_guard<std::mutex> lock(views.mu);
  std::unique_ptr<char, decltype(&std::free)> real(::realpath(path.c_str(), nullptr), &std::free);
  auto& slot = views.by_file[real ? std::string(real.get()) : path];
  if (slot.second && slot.first == stamp) return slot.second;
  ++views.reads;
  auto [data, err] = base::files::ReadRegularFile(path, kMaxIndexSize);
  auto view = err ? *empty : std::make_shared<const IndexView>(IndexView::Parse(data, base::files::Dir(path)));
  slot = {stamp, view};
  return view;
}

size_t IndexFileReads() {
  std::lock_guard<std::mutex> lock(TheViews().mu);
  return TheViews().reads;
}

}  // namespace git
