/*
 * Walks a source directory and streams it as tar entries through a gzip compressor into the
 * caller's writer. TarWriter sits on GzipWriter; each entry goes out as a header, then exactly the
 * bytes it announced, then zeros up to a 512-byte edge. At the end the tar layer has to be closed
 * before the gzip layer, because its end blocks must still be compressed. Symbolic links are first
 * judged by their path text; one that leaves the root either fails the packing or, with
 * dereference on, is followed hop by hop and then stored as a direct link or skipped with a
 * warning.
 */
#include "libs/slug/slug.h"

#include <fcntl.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "libs/base/core/format.h"
#include "libs/base/core/warnings.h"
#include "libs/base/os/files.h"
#include "libs/slug/internal/ignorefiles/ignorefiles.h"

namespace slug {

namespace files = base::files;
using ignorefiles::Ruleset;

namespace {

// More links than this in one chain is taken as a loop (the system's own
// limit for resolving a path).
constexpr int kMaxLinkHops = 40;


// gzip at the fastest level around a writer; the header carries no name
// and no time, so equal trees give equal archives.
class GzipWriter {
 public:
  // Adding 16 to the 15 window bits asks zlib for a gzip wrapper instead of its own. A constructor
  // cannot return an error, so a failed init is only remembered in ok_ and reported by the first
  // run().
  explicit GzipWriter(base::Writer& out) : out_(out) {
    zs_.zalloc = Z_NULL;
    zs_.zfree = Z_NULL;
    zs_.opaque = Z_NULL;
    ok_ = deflateInit2(&zs_, 1, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) == Z_OK;
  }
  // Frees the compressor without finishing the stream: only Close writes the gzip trailer, so an
  // archive dropped before that stays incomplete.
  ~GzipWriter() {
    if (ok_) deflateEnd(&zs_);
  }
  // zlib's state points back at its z_stream, and two copies would both free that state, so the
  // object must stay where it was built.
  GzipWriter(const GzipWriter&) = delete;
  GzipWriter& operator=(const GzipWriter&) = delete;

  base::Error Write(std::string_view data) { return run(data, Z_NO_FLUSH); }
  base::Error Close() { return run({}, Z_FINISH); }

 private:
  // Feeds one piece of input to deflate and passes the output on in chunks of up to 16384 bytes. A
  // successful return means the input is used up, so the caller may reuse its buffer, though
  // compressed bytes may wait inside zlib until Close.
  base::Error run(std::string_view data, int flush) {
    if (!ok_) return base::Error::New("gzip: cannot initialise the compressor");
    zs_.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
    // The count field is a uInt, so a single call must not carry more than that type holds; file
    // contents arrive in pieces of at most 65536 bytes.
    zs_.avail_in = static_cast<uInt>(data.size());
    char buf[16384];
    while (true) {
      zs_.next_out = reinterpret_cast<Bytef*>(buf);
      zs_.avail_out = sizeof buf;
      int rc = deflate(&zs_, flush);
      // Z_BUF_ERROR is no failure during Write: if one pass fills buf just as the input runs out,
      // the next has nothing to do, yields no bytes and ends the loop.
      if (rc == Z_STREAM_ERROR) return base::Error::New("gzip: compression failed");
      size_t have = sizeof buf - zs_.avail_out;
      if (have > 0) {
        auto [n, err] = out_.Write(std::string_view(buf, have));
        if (err) return err;
        if (n != have) return base::Error::New("short write");
      }
      // Without a flush, space left in buf shows that deflate has no output waiting; when
      // finishing, only Z_STREAM_END proves that the trailer is out.
      if (flush == Z_FINISH ? rc == Z_STREAM_END : (zs_.avail_in == 0 && zs_.avail_out != 0)) break;
    }
    return {};
  }

  base::Writer& out_;
  z_stream zs_{};
  bool ok_ = false;
};

// One entry before encoding. Pack uses typeflag '0' for a regular file, '5' for a directory and
// '2' for a link; only '0' is followed by contents, and then size must be their exact length.
struct TarHeader {
  char typeflag = '0';
  std::string name;
  std::string linkname;
  uint32_t mode = 0;
  int64_t size = 0;
  int64_t mtime = 0;
};

// Eleven octal digits and a NUL: 8^11 - 1 = 8589934591. A file one byte larger already needs a PAX
// size record.
constexpr int64_t kMaxOctal11 = 077777777777;  // largest value of a 12-byte field

// A tar archive in the POSIX ustar form; an entry that ustar cannot hold
// gets PAX extended records first.
class TarWriter {
 public:
  explicit TarWriter(GzipWriter& out) : out_(out) {}

  // Starts an entry. Values that do not fit their ustar field are collected in pax and written
  // first as an entry of type 'x', which overrides the shortened or zeroed fields of the header
  // after it. The map keeps the records sorted by key, so the same input gives the same bytes.
  base::Error WriteHeader(const TarHeader& h) {
    if (remaining_ != 0) return base::Error::New("archive/tar: missed writing file contents");
    std::map<std::string, std::string> pax;
    std::string name = h.name, prefix;
    if (!splitUstar(h.name, prefix, name)) {
      pax["path"] = h.name;
      prefix.clear();
      name = h.name.substr(0, 100);
    }
    std::string link = h.linkname;
    if (link.size() > 100 || !isASCII(link)) {
      pax["linkpath"] = link;
      link = link.substr(0, 100);
    }
    int64_t size = h.size, mtime = h.mtime;
    if (size > kMaxOctal11) {
      pax["size"] = std::to_string(size);
      size = 0;
    }
    if (mtime < 0 || mtime > kMaxOctal11) {
      pax["mtime"] = std::to_string(mtime);
      mtime = 0;
    }
    if (!pax.empty()) {
      std::string records;
      for (const auto& [k, v] : pax) records += paxRecord(k, v);
      std::string dir = files::Dir(h.name), base = files::Base(h.name);
      std::string pname = (dir == "." ? std::string() : dir + "/") + "PaxHeaders.0/" + base;
      if (auto e = writeBlock(block('x', pname.substr(0, 100), "", "", 0, static_cast<int64_t>(records.size()), 0)))
        return e;
      if (auto e = out_.Write(records)) return e;
      if (auto e = pad(records.size())) return e;
    }
    if (auto e = writeBlock(block(h.typeflag, name, prefix, link, h.mode, size, mtime))) return e;
    // Takes the true h.size, not the local size, which is 0 once the value has moved to a PAX
    // record. An empty file leaves nothing owed and needs no Write call.
    remaining_ = h.typeflag == '0' ? h.size : 0;
    written_ = remaining_;
    return {};
  }

  // Accepts contents in pieces of any length up to the announced total. The piece that completes
  // the total also triggers the padding, so the next header starts on a block edge.
  base::Error Write(std::string_view data) {
    if (static_cast<int64_t>(data.size()) > remaining_) return base::Error::New("archive/tar: write too long");
    remaining_ -= static_cast<int64_t>(data.size());
    if (auto e = out_.Write(data)) return e;
    if (remaining_ == 0) return pad(static_cast<size_t>(written_ % 512));
    return {};
  }
  int64_t remaining() const { return remaining_; }

  base::Error Close() {
    if (remaining_ != 0) return base::Error::New("archive/tar: missed writing file contents");
    // Two zero blocks of 512 bytes mark the end of a tar archive.
    return out_.Write(std::string(1024, '\0'));
  }

 private:
  // NUL counts as unfit too, since it would end a header field early.
  static bool isASCII(std::string_view s) {
    return std::all_of(s.begin(), s.end(), [](char c) { return c != 0 && static_cast<unsigned char>(c) < 0x80; });
  }
  // Splits a long name at a slash into the ustar prefix and name fields.
  static bool splitUstar(const std::string& full, std::string& prefix, std::string& name) {
    if (!isASCII(full)) return false;
    if (full.size() <= 100) {
      prefix.clear();
      name = full;
      return true;
    }
    size_t limit = std::min<size_t>(full.size() - 1, 156);
    // Looks for the rightmost slash that leaves a prefix of at most 155 bytes; the last character
    // is left out so that a directory's closing slash cannot produce an empty name. A slash
    // further left would only make the name part longer, so one candidate decides. With 120 bytes,
    // a slash and "f.zn", the slash at index 120 gives a prefix of 120 and a name of 4.
    for (size_t i = limit; i-- > 0;) {
      if (full[i] != '/') continue;
      if (i <= 155 && full.size() - i - 1 <= 100 && full.size() - i - 1 > 0) {
        prefix = full.substr(0, i);
        name = full.substr(i + 1);
        return true;
      }
      break;
    }
    return false;
  }
  // A PAX record begins with its own total length in decimal, and those digits count as well. For
  // "path" and a value of 153 bytes, body is 4 + 153 + 3 = 160 and the record is 163 bytes long.
  static std::string paxRecord(const std::string& k, const std::string& v) {
    size_t body = k.size() + v.size() + 3;  // blank, '=', line feed
    size_t n = body + std::to_string(body).size();
    // The digits may push the total over a power of ten: a body of 98 gives 98 + 2 = 100, which
    // needs three digits, so the length becomes 101.
    if (std::to_string(n).size() + body != n) n = body + std::to_string(n).size();
    return std::to_string(n) + " " + k + "=" + v + "\n";
  }
  // Fills the field with zero-padded digits and a closing NUL: 0755 in a field of 8 becomes
  // "0000755" and NUL. Only width - 1 digits are copied, so callers must bring the value into
  // range first.
  static void octal(char* field, size_t width, int64_t v) {
    std::string digits = base::Sprintf("%o", v);
    if (digits.size() < width - 1) digits.insert(0, width - 1 - digits.size(), '0');
    std::memcpy(field, digits.data(), width - 1);
    field[width - 1] = '\0';
  }
  static std::string block(char type, const std::string& name, const std::string& prefix, const std::string& link,
                           uint32_t mode, int64_t size, int64_t mtime) {
    std::string b(512, '\0');
    std::memcpy(&b[0], name.data(), std::min<size_t>(name.size(), 100));
    octal(&b[100], 8, mode);
    octal(&b[108], 8, 0);  // owner numbers stay zero
    octal(&b[116], 8, 0);
    octal(&b[124], 12, size);
    octal(&b[136], 12, mtime);
    b[156] = type;
    std::memcpy(&b[157], link.data(), std::min<size_t>(link.size(), 100));
    // The literal is split because "\000" would be read as one octal escape, not as a NUL followed
    // by two zeros.
    std::memcpy(&b[257], "ustar\0" "00", 8);
    octal(&b[329], 8, 0);
    octal(&b[337], 8, 0);
    std::memcpy(&b[345], prefix.data(), std::min<size_t>(prefix.size(), 155));
    // The checksum is the sum of all header bytes with its own field counted as eight blanks, so
    // it must come after every other field. The largest possible sum, 512 * 255 = 130560, is
    // 377000 in octal and fits the six digits.
    std::memset(&b[148], ' ', 8);
    unsigned sum = 0;
    for (unsigned char c : b) sum += c;
    std::string ck = base::Sprintf("%06o", static_cast<int64_t>(sum));
    std::memcpy(&b[148], ck.data(), 6);
    b[154] = '\0';
    b[155] = ' ';
    return b;
  }
  base::Error writeBlock(const std::string& b) { return out_.Write(b); }
  base::Error pad(size_t used) {
    if (used % 512 == 0) return {};
    return out_.Write(std::string(512 - used % 512, '\0'));
  }

  GzipWriter& out_;
  // Content bytes still owed to the current entry; a new header or Close is refused until it
  // reaches 0.
  int64_t remaining_ = 0;
  // Full announced size of the current entry, set by WriteHeader and not counted up by Write; it
  // determines the padding.
  int64_t written_ = 0;
};

// Rounds to the nearest second, half a second going up, as the header stores whole seconds.
int64_t roundedMtime(const struct stat& st) {
  int64_t s = st.st_mtim.tv_sec;
  if (st.st_mtim.tv_nsec >= 500000000) ++s;
  return s;
}

base::Result<std::string> readLink(const std::string& path) {
  std::string buf(256, '\0');
  while (true) {
    ssize_t n = readlink(path.c_str(), buf.data(), buf.size());
    if (n < 0) return files::MakePathError("readlink", path, errno);
    // readlink cuts a long target short without saying so, so a completely filled buffer may be
    // incomplete; the call is repeated with twice the room, 256 bytes becoming 512.
    if (static_cast<size_t>(n) < buf.size()) {
      buf.resize(static_cast<size_t>(n));
      return buf;
    }
    buf.resize(buf.size() * 2);
  }
}

// Copies exactly the size that the header announced.
base::Error copyContents(const std::string& path, TarWriter& tw, int64_t& copied) {
  // O_NOFOLLOW makes the open fail if the file was replaced by a link after Pack looked at it,
  // instead of reading what that link points to.
  int fd = open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return base::Errorf("failed opening file %q for archiving: %w", path,
                                  files::MakePathError("open", path, errno));
  char buf[65536];
  base::Error err;
  while (true) {
    ssize_t n = read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = files::MakePathError("read", path, errno);
      break;
    }
    if (n == 0) {
      // The file shrank after its size went into the header. One that grew fails in tw.Write with
      // "write too long".
      if (tw.remaining() != 0) err = base::Error::New("unexpected EOF");
      break;
    }
    if ((err = tw.Write(std::string_view(buf, static_cast<size_t>(n))))) break;
    copied += n;
  }
  close(fd);
  if (err) return base::Errorf("failed copying file %q to archive: %w", path, err);
  return {};
}

}  // namespace

std::string IllegalSlugError::Message() const { return "illegal slug error: " + err_.Message(); }

// Compares path text only: nothing needs to exist and no link is resolved. An empty root or target
// gives false without an error.
base::Result<bool> TargetWithinRoot(const std::string& root, const std::string& target) {
  if (root.empty() || target.empty()) return false;
  auto [rel, err] = files::Rel(files::Clean(root), files::Clean(target));
  if (err) return {false, base::Errorf("couldn't find relative path: %w", err)};
  std::string_view r = rel;
  while (!r.empty()) {
    size_t slash = r.find('/');
    std::string_view part = r.substr(0, slash);
    // Compares whole components, so "/r/..x" is inside "/r", while "/rx" becomes "../rx" and is
    // outside.
    if (part == "..") return false;
    if (slash == std::string_view::npos) break;
    r.remove_prefix(slash + 1);
  }
  return true;
}

base::Result<bool> Packer::validSymlink(const std::string& root, const std::string& path,
                                        const std::string& target) const {
  auto [absRoot, aerr] = files::Abs(root);
  if (aerr) return {false, base::Errorf("failed making path %q absolute: %w", root, aerr)};
  std::string link = files::IsAbs(path) ? path : files::Join(absRoot, path);
  // A relative target counts from the link's own directory: "../../secret" stored in "/r/sub/up"
  // means "/secret".
  std::string tgt = files::IsAbs(target) ? files::Clean(target) : files::Join(files::Dir(link), target);
  auto [inside, err] = TargetWithinRoot(absRoot, tgt);
  if (err) return {false, err};
  if (inside) return true;
  for (const std::string& allowed : allowSymlinkTargets) {
    std::string a = files::IsAbs(allowed) ? files::Clean(allowed) : files::Join(absRoot, allowed);
    if (tgt == a) return true;
    auto [in, e] = TargetWithinRoot(a, tgt);
    if (e) return {false, e};
    if (in) return true;
  }
  return {false, base::Error(std::make_shared<IllegalSlugError>(
                     base::Errorf("invalid symlink (%q -> %q) has external target", path, target)))};
}

base::Result<externalSymlink> Packer::resolveExternalLink(const std::string& root, const std::string& path) const {
  std::string current = path;
  for (int hop = 0; hop < kMaxLinkHops; ++hop) {
    auto [target, rerr] = readLink(current);
    if (rerr) return base::Errorf("failed to read symlink %q: %w", current, rerr);
    std::string next = target;
    if (!files::IsAbs(next)) {
      next = files::Join(files::Dir(current), next);
      if (!files::IsAbs(next)) next = files::Join(root, next);
    }
    externalSymlink out;
    // lstat shows the next hop itself, so the loop stops at the first thing that is not a link. A
    // chain of 40 links still resolves; a 41st is the error below.
    if (lstat(next.c_str(), &out.info) != 0) {
      return {{}, base::Errorf("failed to get file info from file %q: %w", target,
                               files::MakePathError("lstat", next, errno))};
    }
    if (!S_ISLNK(out.info.st_mode)) {
      out.absTarget = files::Clean(next);
      out.target = target;
      return out;
    }
    current = next;
  }
  return {{}, base::Errorf("failed to resolve symlink %q: more than %d links in a row (a loop?)", path,
                           static_cast<int64_t>(kMaxLinkHops))};
}

// Writes as it walks, so after an error w may already hold part of an archive, which the caller
// has to discard.
base::Result<Meta> Packer::Pack(const std::string& src, base::Writer& w) const {
  GzipWriter gz(w);
  TarWriter tw(gz);
  Meta meta;

  struct stat sst {};
  if (lstat(src.c_str(), &sst) != 0) return files::MakePathError("lstat", src, errno);
  auto [root, aerr] = files::Abs(src);
  if (aerr) return base::Errorf("failed to read absolute path for source: %w", aerr);
  // The walk does not follow links, so a source that is one (or names one
  // with a trailing slash) is replaced by where its whole chain ends: each
  // relative target counts from its own link's directory, and a chain that
  // dangles or loops (more links than the system follows) is an error.
  if (lstat(root.c_str(), &sst) == 0 && S_ISLNK(sst.st_mode)) {
    // Given no buffer, realpath allocates the result with malloc, hence the copy into root and the
    // free.
    char* end = realpath(root.c_str(), nullptr);
    if (!end) return files::MakePathError("realpath", src, errno);
    root = end;
    free(end);
  }

  Ruleset rules;
  const Ruleset* ruleset = nullptr;
  if (applyZarnithIgnore) {
    rules = ignorefiles::parseIgnoreFile(root);
    ruleset = &rules;
  }

  // Called for each path of the walk: an empty error goes on, SkipDir leaves a directory out with
  // all it holds, and any other error ends the packing.
  auto entry = [&](const std::string& path, const files::DirEntry* d, base::Error werr) -> base::Error {
    if (werr) return werr;
    auto [rel, rerr] = files::Rel(root, path);
    if (rerr) return base::Errorf("failed to get relative path for file %q: %w", path, rerr);
    if (rel == ".") return {};
    if (ignorefiles::matchIgnoreRules(rel, ruleset).Excluded) return {};
    if (d->is_dir) {
      auto v = ignorefiles::matchIgnoreRules(rel + "/", ruleset);
      // An excluded directory is pruned only if the verdict is final. Otherwise just its own entry
      // is dropped and the walk goes in, because something below may still be kept; an archive can
      // therefore hold "a/b/" without "a/".
      if (v.Excluded) return v.Final ? files::SkipDir : base::Error();
    }

    struct stat st {};
    if (lstat(path.c_str(), &st) != 0) return files::MakePathError("lstat", path, errno);
    TarHeader h;
    h.name = rel;
    // Keeps the permission bits only; set-user-ID, set-group-ID and sticky bits are dropped, so
    // 04755 is stored as 0755.
    h.mode = st.st_mode & 0777;
    h.mtime = roundedMtime(st);
    bool contents = false;
    if (S_ISDIR(st.st_mode)) {
      h.typeflag = '5';
      h.name += "/";
    } else if (S_ISREG(st.st_mode)) {
      h.typeflag = '0';
      h.size = st.st_size;
      contents = true;
    } else if (S_ISLNK(st.st_mode)) {
      auto [target, lerr] = readLink(path);
      if (lerr) return base::Errorf("failed to read symlink %q: %w", path, lerr);
      auto [valid, verr] = validSymlink(root, path, target);
      // A valid link keeps its stored text, even if nothing exists at its target.
      if (valid) {
        h.typeflag = '2';
        h.linkname = target;
      } else if (!dereference) {
        return verr;
      } else {
        // Follow the chain only to learn where it ends; what lies outside
        // the directory is never read into the archive.
        auto [ext, xerr] = resolveExternalLink(root, path);
        if (xerr) return xerr;
        auto [inside, ierr] = TargetWithinRoot(root, ext.absTarget);
        if (ierr) return ierr;
        if (!inside) {
          std::string warning = base::Sprintf("skipping symlink %q: its target %q lies outside the directory", rel,
                                              ext.absTarget);
          // Warn has to run before the text is moved into meta.
          base::Warn(warning);
          meta.Warnings.push_back(std::move(warning));
          return {};
        }
        // The chain leaves and comes back: keep it as a link straight to
        // its end, which the archive's reader can resolve inside.
        auto [direct, derr] = files::Rel(files::Dir(path), ext.absTarget);
        if (derr) return base::Errorf("failed to get relative path for file %q: %w", ext.absTarget, derr);
        h.typeflag = '2';
        h.linkname = direct;
      }
    } else {
      return {};  // devices, pipes and sockets have no place in an upload
    }

    if (auto e = tw.WriteHeader(h)) return base::Errorf("failed writing archive header for file %q: %w", path, e);
    // Recorded once the header is out, so Files follows the order of the archive; directory names
    // carry their closing slash.
    meta.Files.push_back(h.name);
    if (contents) {
      if (auto e = copyContents(path, tw, meta.Size)) return e;
    }
    return {};
  };
  if (auto e = files::WalkDir(root, entry)) return e;
  if (auto e = tw.Close()) return base::Errorf("failed to close the tar archive: %w", e);
  if (auto e = gz.Close()) return base::Errorf("failed to close the gzip writer: %w", e);
  return meta;
}

base::Result<Meta> Pack(const std::string& src, base::Writer& w, bool dereference) {
  Packer p;
  p.dereference = dereference;
  p.applyZarnithIgnore = true;
  return p.Pack(src, w);
}

}  // namespace slug
