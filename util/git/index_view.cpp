#include "util/git/index_view.h"

#include <errno.h>
#include <openssl/evp.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <tuple>
#include <utility>

#include "libs/base/core/format.h"
#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "util/git/first_reads.h"

namespace git {

const base::Error ErrIndexRefused = base::Error::New("the index file is refused");

namespace {

// A refusal: git's words for what is wrong, matched by ErrIndexRefused.
class IndexRefusal : public base::ErrorNode {
 public:
  explicit IndexRefusal(std::string message) : message_(std::move(message)) {}
  std::string Message() const override { return message_; }
  bool Matches(const base::ErrorNode& target) const override {
    return this == &target || &target == ErrIndexRefused.node();
  }

 private:
  std::string message_;
};

base::Error RefuseIndex(std::string message) { return base::Error(std::make_shared<IndexRefusal>(std::move(message))); }
// What git says when the structure does not hold, with what did not.
base::Error Corrupt(const std::string& what) { return RefuseIndex("index file corrupt: " + what); }

// The index's own offsets are 32 bits wide.
constexpr size_t kMaxIndexSize = size_t{4} << 30;
// The longest path a file of the work tree can have; a fourth-version
// name is built from the one before it, so the names' total is bounded by
// this much for each entry besides the bytes the file has.
constexpr size_t kMaxPath = 4096;
constexpr size_t kHeader = 12;
// The flags of an entry: more flags follow, its stage, its name's length
// (this much or more). Of the more flags, git knows two (intent to add,
// skip the work tree).
constexpr uint16_t kExtendedFlag = 0x4000;
constexpr uint16_t kKnownExtended = 0x6000;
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

std::string Hex(std::string_view bytes) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string out;
  for (const char b : bytes) {
    const auto c = static_cast<unsigned char>(b);
    out.push_back(kHex[c >> 4]);
    out.push_back(kHex[c & 15]);
  }
  return out;
}

bool IsNull(std::string_view bytes) {
  return std::all_of(bytes.begin(), bytes.end(), [](char c) { return c == 0; });
}

// Whether the file's last `hash` bytes are the checksum of all before them.
bool ChecksumHolds(std::string_view d, size_t hash) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  const EVP_MD* md = hash == kSha1 ? EVP_sha1() : EVP_sha256();
  if (EVP_Digest(d.data(), d.size() - hash, sum, &size, md, nullptr) != 1 || size != hash) return false;
  return std::memcmp(sum, d.data() + d.size() - hash, hash) == 0;
}

// A compressed bitmap of the link of a split index, as git lays it out: a
// count of bits (which git does not use), a count of 64-bit words, the
// words, where the last marker word is. Only the words are kept, still in
// the file.
struct Bitmap {
  std::string_view words;
};

base::Error ReadBitmap(std::string_view ext, size_t& pos, Bitmap& out, const char* which) {
  const auto corrupt = [which] { return Corrupt(std::string("corrupt ") + which + " bitmap in link extension"); };
  if (ext.size() - pos < 8) return corrupt();
  const size_t words = U32(ext, pos + 4);
  pos += 8;
  if ((ext.size() - pos) / 8 < words || ext.size() - pos - words * 8 < 4) return corrupt();
  out.words = ext.substr(pos, words * 8);
  pos += words * 8 + 4;
  return {};
}

// Calls `bit` with each position the bitmap sets, in order, as git visits
// them; stops at the first error it returns. Each marker word gives a run
// of words all of one bit, then how many words follow as they are, bit 0
// first. A position past every entry is refused by `bit`, so a run of set
// bits costs no more than the entries there are, however long it claims to
// be; positions saturate rather than wrap.
template <class F>
base::Error EachBit(const Bitmap& map, F bit) {
  constexpr uint64_t kFar = uint64_t{1} << 62;
  const size_t words = map.words.size() / 8;
  uint64_t at = 0;
  for (size_t w = 0; w < words;) {
    const uint64_t marker = U64(map.words, 8 * w++);
    const uint64_t run = ((marker >> 1) & 0xffffffffu) * 64, literal = marker >> 33;
    if ((marker & 1) != 0) {
      for (uint64_t k = 0; k < run; ++k) {
        if (auto err = bit(at + k)) return err;
      }
    }
    at = std::min(at + run, kFar);
    if (literal > words - w) return Corrupt("a bitmap of the link extension runs past its words");
    for (uint64_t l = 0; l < literal; ++l, at = std::min(at + 64, kFar)) {
      for (uint64_t word = U64(map.words, 8 * w++); word != 0; word &= word - 1) {
        if (auto err = bit(at + static_cast<uint64_t>(__builtin_ctzll(word)))) return err;
      }
    }
  }
  return {};
}

// One file's entries, its names as they are stored (a name's bytes to
// its length, which a zero byte may end sooner), and its link to a shared
// part.
struct Parsed {
  std::string names;
  std::vector<IndexView::Entry> entries;
  std::vector<uint32_t> sizes;  // of the names as stored, for a split file's
  std::string_view trailer;     // the checksum
  bool linked = false;          // a link extension, whatever its name
  std::string_view shared;      // the shared part's object name
  bool bitmaps = false;
  Bitmap deleted, replaced;
};

// One entry as the file has it: where its name's own bytes are, how much
// of the name before it it keeps (the fourth version), its whole name's
// length, where the next entry starts.
struct Decoded {
  uint16_t flags = 0;
  size_t name_at = 0, keep = 0, size = 0, next = 0;
  uint64_t strip = 0;
  bool malformed = false;  // strips more than the name before it has
};

base::Result<Decoded> DecodeEntry(std::string_view d, size_t pos, size_t end, size_t i, uint32_t version, size_t hash,
                                  size_t previous_size) {
  Decoded e;
  const size_t fixed = kStatBytes + hash + 2;
  if (end - pos < fixed) return Corrupt(base::Sprintf("entry %d runs past the end", i));
  e.flags = U16(d, pos + kStatBytes + hash);
  e.name_at = pos + fixed;
  if ((e.flags & kExtendedFlag) != 0) {
    if (end - e.name_at < 2) return Corrupt(base::Sprintf("entry %d runs past the end", i));
    const uint16_t more = U16(d, e.name_at);
    if ((more & ~kKnownExtended) != 0)
      return RefuseIndex(base::Sprintf("unknown index entry format 0x%08x", uint32_t{more} << 16));
    e.name_at += 2;
  }
  e.size = e.flags & kNameMask;
  if (version == 4) {
    // Git's variable-length number: seven bits a byte, one more for every
    // byte after the first.
    for (int n = 0;; ++n) {
      if (e.name_at >= end) return Corrupt(base::Sprintf("entry %d runs past the end", i));
      const auto c = static_cast<unsigned char>(d[e.name_at++]);
      if (n > 0 && ++e.strip >> 57 != 0) return Corrupt(base::Sprintf("entry %d strips a name without end", i));
      e.strip = (e.strip << 7) | (c & 0x7f);
      if ((c & 0x80) == 0) break;
    }
    if (i > 0) {
      if (e.strip > previous_size) {
        e.malformed = true;
        return e;
      }
      e.keep = previous_size - static_cast<size_t>(e.strip);
    }
  }
  if (e.size == kNameMask) {
    const void* nul = std::memchr(d.data() + e.name_at, 0, end - e.name_at);
    if (nul == nullptr) return Corrupt(base::Sprintf("the name of entry %d has no end", i));
    e.size = static_cast<size_t>(static_cast<const char*>(nul) - (d.data() + e.name_at)) + e.keep;
  }
  // What follows in the file: the name's own bytes, then a zero byte (git
  // takes the name's length from its flags, and reads on to a zero byte
  // as the name's end).
  if (e.size < e.keep) return Corrupt(base::Sprintf("the name of entry %d is shorter than what it keeps", i));
  const size_t own = e.size - e.keep;
  if (end - e.name_at <= own || d[e.name_at + own] != '\0') {
    return Corrupt(base::Sprintf("the name of entry %d is not as long as its flags say", i));
  }
  if (version == 4) {
    e.next = e.name_at + own + 1;
  } else {
    // Padded with one to eight zero bytes to a multiple of eight.
    const size_t padded = (e.name_at - pos + e.size + 8) & ~size_t{7};
    if (end - pos < padded) return Corrupt(base::Sprintf("entry %d runs past the end", i));
    e.next = pos + padded;
  }
  return e;
}

// The entries and extensions of the index `d` whose object names are
// `hash` bytes long, its header and checksum checked already.
base::Result<Parsed> ReadEntries(std::string_view d, size_t hash) {
  Parsed out;
  const uint32_t version = U32(d, 4);
  const size_t count = U32(d, 8);
  const size_t end = d.size() - hash;
  out.trailer = d.substr(end);
  const size_t fixed = kStatBytes + hash + 2;
  // The smallest entry: no name, its end (and, before the fourth version,
  // the padding after it).
  if (count > (end - kHeader) / (fixed + 2)) {
    return Corrupt(base::Sprintf("%d entries claimed in %d bytes", count, d.size()));
  }
  out.entries.reserve(count);
  out.sizes.reserve(count);
  if (version != 4) {
    out.names.reserve(end - kHeader - count * fixed);
  } else {
    // A name is built from the one before it: their total is known, and
    // bounded, before any is made.
    const size_t most = std::min<size_t>(count * kMaxPath + d.size(), UINT32_MAX);
    size_t total = 0, previous = 0;
    for (size_t i = 0, pos = kHeader; i < count; ++i) {
      auto [e, err] = DecodeEntry(d, pos, end, i, version, hash, previous);
      if (err || e.malformed) break;  // told below, where the names are
      total += e.size;
      if (total > most) return Corrupt("its names are longer than its entries can hold");
      previous = e.size;
      pos = e.next;
    }
    out.names.reserve(total);
  }
  size_t previous_at = 0, previous_size = 0;
  size_t pos = kHeader;
  for (size_t i = 0; i < count; ++i) {
    auto [e, err] = DecodeEntry(d, pos, end, i, version, hash, previous_size);
    if (err) return err;
    if (e.malformed) {
      const std::string_view near(out.names.data() + previous_at, previous_size);
      return RefuseIndex("malformed name field in the index, near path '" +
                         std::string(near.substr(0, near.find('\0'))) + "'");
    }
    if (version != 4 && e.size > UINT32_MAX - out.names.size()) return Corrupt("its names are too long");
    IndexView::Entry entry;
    entry.mode = U32(d, pos + kModeAt);
    entry.stage = (e.flags >> 12) & 3;
    entry.name_at = static_cast<uint32_t>(out.names.size());
    out.names.append(out.names, previous_at, e.keep);
    out.names.append(d.substr(e.name_at, e.size - e.keep));
    const std::string_view name(out.names.data() + entry.name_at, e.size);
    // Git takes a name as text: a zero byte in it ends it.
    entry.name_size = static_cast<uint32_t>(std::min(name.find('\0'), e.size));
    previous_at = entry.name_at;
    previous_size = e.size;
    pos = e.next;
    out.entries.push_back(entry);
    out.sizes.push_back(static_cast<uint32_t>(e.size));
  }
  // Then the extensions, each a signature and a size, while one fits
  // before the checksum. One whose first letter is a capital may be
  // ignored; of the others git knows the link of a split index and the
  // mark of a sparse one.
  while (end - pos >= 8) {
    const std::string_view sig = d.substr(pos, 4);
    const size_t size = U32(d, pos + 4);
    pos += 8;
    if (sig == "link") {
      if (size > end - pos) return Corrupt("corrupt link extension (runs past the end)");
      const std::string_view ext = d.substr(pos, size);
      if (ext.size() < hash) return Corrupt("corrupt link extension (too short)");
      out.linked = true;
      out.shared = ext.substr(0, hash);
      out.bitmaps = ext.size() > hash;
      size_t at = hash;
      if (out.bitmaps) {
        if (auto err = ReadBitmap(ext, at, out.deleted, "delete")) return err;
        if (auto err = ReadBitmap(ext, at, out.replaced, "replace")) return err;
        if (at != ext.size()) return Corrupt("garbage at the end of link extension");
      }
    } else if (sig != "sdir" && (sig[0] < 'A' || sig[0] > 'Z')) {
      std::string shown(sig.substr(0, sig.find('\0')));
      return RefuseIndex("index uses " + shown + " extension, which we do not understand");
    }
    // One claiming more than the file has ends the extensions, as in git.
    if (size > end - pos) break;
    pos += size;
  }
  return out;
}

// Size, signature, version and checksum, in git's order: the length of the
// object names, that of the first checksum the file's end holds (a file
// that git wrote without one ends in zeros: both lengths are tried).
base::Result<std::vector<size_t>> ReadHeader(std::string_view d) {
  if (d.size() < kHeader + kSha1) return RefuseIndex("index file smaller than expected");
  if (d.substr(0, 4) != "DIRC") {
    // As git shows it: the four bytes as the machine's own number.
    uint32_t sig = 0;
    std::memcpy(&sig, d.data(), 4);
    return RefuseIndex(base::Sprintf("bad signature 0x%08x", sig));
  }
  const uint32_t version = U32(d, 4);
  if (version < 2 || version > 4)
    return RefuseIndex(base::Sprintf("bad index version %d", static_cast<int32_t>(version)));
  if (ChecksumHolds(d, kSha1)) return std::vector<size_t>{kSha1};
  const bool fits256 = d.size() >= kHeader + kSha256;
  if (fits256 && ChecksumHolds(d, kSha256)) return std::vector<size_t>{kSha256};
  std::vector<size_t> unchecked;
  if (IsNull(d.substr(d.size() - kSha1))) unchecked.push_back(kSha1);
  if (fits256 && IsNull(d.substr(d.size() - kSha256))) unchecked.push_back(kSha256);
  if (unchecked.empty()) return RefuseIndex("bad index file sha1 signature");
  return unchecked;
}

int Compare(const std::string& names, const IndexView::Entry& a, const IndexView::Entry& b) {
  const std::string_view x(names.data() + a.name_at, a.name_size), y(names.data() + b.name_at, b.name_size);
  if (const int c = x.compare(y); c != 0) return c;
  return static_cast<int>(a.stage) - static_cast<int>(b.stage);
}

// Git refuses an index whose entries are not in path order, each path's
// stages in order, a merged path alone.
base::Error CheckOrder(const Parsed& p) {
  for (size_t i = 1; i < p.entries.size(); ++i) {
    const IndexView::Entry &a = p.entries[i - 1], &b = p.entries[i];
    const std::string_view x(p.names.data() + a.name_at, a.name_size), y(p.names.data() + b.name_at, b.name_size);
    if (x > y) return RefuseIndex("unordered stage entries in index");
    if (x == y && a.stage == 0) return RefuseIndex("multiple stage entries for merged file '" + std::string(x) + "'");
    if (x == y && a.stage > b.stage) return RefuseIndex("unordered stage entries for '" + std::string(x) + "'");
  }
  return {};
}

// The split file's entries laid over its shared part's, as git lays them:
// the replaced shared entries take the split file's first nameless ones in
// order, the deleted ones go, and the split file's named ones are put in
// their places.
base::Result<Parsed> Merge(Parsed split, const std::vector<std::string>& folders, size_t hash) {
  if (!split.bitmaps) return Corrupt("corrupt link extension (no bitmaps)");
  const std::string name = "sharedindex." + Hex(split.shared);
  // Git looks in each folder where the file is, in the last one whatever.
  std::string path;
  for (const auto& folder : folders) {
    path = base::files::Join(folder, name);
    struct stat st {};
    if (::lstat(path.c_str(), &st) == 0) break;
  }
  auto [data, rerr] = base::files::ReadRegularFile(path, kMaxIndexSize);
  if (rerr) return RefuseIndex(path + ": index file open failed: " + rerr.Message());
  auto [hashes, herr] = ReadHeader(data);
  if (herr) return RefuseIndex(path + ": " + herr.Message());
  if (std::find(hashes.begin(), hashes.end(), hash) == hashes.end()) {
    return RefuseIndex(path + ": bad index file sha1 signature");
  }
  auto [shared, serr] = ReadEntries(data, hash);
  if (serr) return RefuseIndex(path + ": " + serr.Message());
  if (shared.trailer != split.shared) {
    return RefuseIndex("broken index, expect " + Hex(split.shared) + " in " + path + ", got " + Hex(shared.trailer));
  }
  Parsed out;
  out.names = std::move(shared.names);
  out.entries = std::move(shared.entries);
  const size_t base = out.entries.size();
  size_t replacements = 0;
  base::Error err = EachBit(split.replaced, [&](uint64_t at) -> base::Error {
    if (at >= base) {
      return RefuseIndex(
          base::Sprintf("position for replacement %d exceeds base index size %d", static_cast<size_t>(at), base));
    }
    if (replacements >= split.entries.size()) {
      return RefuseIndex(base::Sprintf("too many replacements (%d vs %d)", replacements, split.entries.size()));
    }
    const IndexView::Entry& by = split.entries[replacements];
    if (split.sizes[replacements] != 0) {
      return RefuseIndex(
          base::Sprintf("corrupt link extension, entry %d should have zero length name", static_cast<size_t>(at)));
    }
    out.entries[at].mode = by.mode;
    out.entries[at].stage = by.stage;
    ++replacements;
    return {};
  });
  if (err) return err;
  std::vector<char> gone(base, 0);
  err = EachBit(split.deleted, [&](uint64_t at) -> base::Error {
    if (at >= base) {
      return RefuseIndex(
          base::Sprintf("position for delete %d exceeds base index size %d", static_cast<size_t>(at), base));
    }
    gone[at] = 1;
    return {};
  });
  if (err) return err;
  size_t kept = 0;
  for (size_t i = 0; i < base; ++i) {
    if (!gone[i]) out.entries[kept++] = out.entries[i];
  }
  out.entries.resize(kept);
  // Each added entry in its place, replacing one of the same path and
  // stage; a merged one replaces every stage of its path.
  for (size_t i = replacements; i < split.entries.size(); ++i) {
    IndexView::Entry e = split.entries[i];
    if (split.sizes[i] == 0) {
      return RefuseIndex(base::Sprintf("corrupt link extension, entry %d should have zero length name", i));
    }
    const std::string_view path_of(split.names.data() + e.name_at, e.name_size);
    e.name_at = static_cast<uint32_t>(out.names.size());
    out.names.append(path_of);
    auto at = std::lower_bound(out.entries.begin(), out.entries.end(), e,
                               [&](const auto& a, const auto& b) { return Compare(out.names, a, b) < 0; });
    if (at != out.entries.end() && Compare(out.names, *at, e) == 0) {
      *at = e;
      continue;
    }
    auto same = at;
    while (e.stage == 0 && same != out.entries.end() &&
           std::string_view(out.names.data() + same->name_at, same->name_size) == path_of) {
      ++same;
    }
    at = out.entries.erase(at, same);
    out.entries.insert(at, e);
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
  // By the file's path and the git folder, every link resolved.
  std::map<std::pair<std::string, std::string>, std::pair<Stamp, base::Result<std::shared_ptr<const IndexView>>>>
      by_file;
  size_t reads = 0;
};
Views& TheViews() {
  static auto* views = new Views;  // kept until the process ends
  return *views;
}

}  // namespace

// The entries' names lowered, sorted, made at the first folded search.
struct IndexView::Folded {
  std::once_flag once;
  std::vector<std::string> names;
};

base::Result<IndexView> IndexView::Parse(std::string_view data, const std::string& folder) {
  return ParseIn(data, {folder});
}

base::Result<IndexView> IndexView::ParseIn(std::string_view data, const std::vector<std::string>& folders) {
  auto [hashes, herr] = ReadHeader(data);
  if (herr) return herr;
  // Without a checksum, the first length of object names that reads.
  base::Error first;
  for (const size_t hash : hashes) {
    auto [p, err] = ReadEntries(data, hash);
    if (!err && p.linked && !IsNull(p.shared)) {
      auto merged = Merge(std::move(p), folders, hash);
      p = std::move(merged.value);
      err = merged.err;
    }
    if (!err) err = CheckOrder(p);
    if (err) {
      if (!first) first = err;
      continue;
    }
    IndexView view;
    view.folded_ = std::make_shared<Folded>();
    view.names_ = std::move(p.names);
    view.entries_ = std::move(p.entries);
    return view;
  }
  return first;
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
      for (size_t i = 0; i < size(); ++i) folded_->names.push_back(base::ToLowerASCII(Path(i)));
      std::sort(folded_->names.begin(), folded_->names.end());
    });
    const std::string want = base::ToLowerASCII(prefix);
    const auto at = std::lower_bound(folded_->names.begin(), folded_->names.end(), want);
    return at != folded_->names.end() && at->starts_with(want);
  }
  const auto at =
      std::lower_bound(entries_.begin(), entries_.end(), prefix, [this](const Entry& e, std::string_view p) {
        return std::string_view(names_.data() + e.name_at, e.name_size) < p;
      });
  return at != entries_.end() && std::string_view(names_.data() + at->name_at, at->name_size).starts_with(prefix);
}

base::Result<std::shared_ptr<const IndexView>> ReadIndexView(const std::string& path, const std::string& git_dir) {
  static const auto* empty = new std::shared_ptr<const IndexView>(std::make_shared<IndexView>());
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    if (errno == ENOENT) return *empty;
    return RefuseIndex(path + ": index file open failed: " + std::strerror(errno));
  }
  if (!S_ISREG(st.st_mode)) return RefuseIndex(path + ": index file open failed: not a regular file");
  const Stamp stamp{st.st_dev, st.st_ino, st.st_size, st.st_mtim, st.st_ctim};
  Views& views = TheViews();
  // Held while the file is read: a second caller waits for the view rather
  // than reading it again.
  std::lock_guard<std::mutex> lock(views.mu);
  auto& slot = views.by_file[{RealPath(path), git_dir.empty() ? git_dir : RealPath(git_dir)}];
  if ((slot.second.value || slot.second.err) && slot.first == stamp) return slot.second;
  ++views.reads;
  base::Result<std::shared_ptr<const IndexView>> got;
  auto [data, err] = base::files::ReadRegularFile(path, kMaxIndexSize);
  if (err) {
    got = RefuseIndex(path + ": index file open failed: " + err.Message());
  } else {
    // Git looks for the shared part of a split index in its git folder,
    // then next to the index file.
    std::vector<std::string> folders;
    if (!git_dir.empty()) folders.push_back(git_dir);
    folders.push_back(base::files::Dir(path));
    auto [view, perr] = IndexView::ParseIn(data, folders);
    if (perr) {
      got = RefuseIndex(path + ": " + perr.Message());
    } else {
      got = std::shared_ptr<const IndexView>(std::make_shared<const IndexView>(std::move(view)));
    }
  }
  slot = {stamp, got};
  return got;
}

size_t IndexFileReads() {
  std::lock_guard<std::mutex> lock(TheViews().mu);
  return TheViews().reads;
}

}  // namespace git
