/*
 * Builds small directory trees on disk, packs them and reads the result back with a gzip and tar
 * reader of its own, so the format is checked apart from the code that writes it. The fixture
 * keeps the packed directory one level below the scratch directory, which leaves room beside it
 * for files and links that must stay out of the archive. Most link tests lay out a chain, pack
 * with dereference on or off, and compare entry names, link texts, warnings or the error message.
 */
#include "libs/slug/slug.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>
#include <fcntl.h>
#include <zlib.h>

#include <filesystem>
#include <fstream>

#include "libs/base/core/testing/string_writer.h"
#include "libs/base/core/warnings.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace slug {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;

struct Entry {
  std::string name;
  char type = 0;
  std::string link;
  unsigned mode = 0;
  int64_t size = 0;
  int64_t mtime = 0;
  std::string contents;
};

// Unpacks a whole gzip stream in memory. Cut-off input makes inflate return Z_BUF_ERROR, which
// ends the loop and fails the check for Z_STREAM_END instead of looping on.
std::string gunzip(const std::string& gz) {
  z_stream zs{};
  EXPECT_EQ(inflateInit2(&zs, 15 + 16), Z_OK);
  zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(gz.data()));
  zs.avail_in = static_cast<uInt>(gz.size());
  std::string out;
  char buf[4096];
  int rc;
  do {
    zs.next_out = reinterpret_cast<Bytef*>(buf);
    zs.avail_out = sizeof buf;
    rc = inflate(&zs, Z_NO_FLUSH);
    out.append(buf, sizeof buf - zs.avail_out);
  } while (rc == Z_OK);
  EXPECT_EQ(rc, Z_STREAM_END);
  inflateEnd(&zs);
  return out;
}

// Works on a copy of the field alone, so strtoll stops at the NUL or blank that closes it and
// cannot run into the next field.
int64_t octal(const std::string& b, size_t off, size_t len) {
  return std::strtoll(b.substr(off, len).c_str(), nullptr, 8);
}

// Text up to the first NUL. A field filled to its last byte has none and comes back whole.
std::string field(const std::string& b, size_t off, size_t len) {
  std::string s = b.substr(off, len);
  return s.substr(0, s.find('\0'));
}

// Reads the ustar and PAX entries back, checking each header's checksum.
std::vector<Entry> untar(const std::string& gz) {
  std::string tar = gunzip(gz);
  std::vector<Entry> out;
  std::string paxPath;
  size_t pos = 0;
  // Each turn reads one header block and the contents after it; the first block of zeros ends the
  // archive.
  while (pos + 512 <= tar.size()) {
    std::string b = tar.substr(pos, 512);
    pos += 512;
    if (b == std::string(512, '\0')) break;
    std::string ck = b;
    // The writer summed the header with blanks in the checksum field, so the same eight bytes are
    // blanked here before adding up.
    std::fill(ck.begin() + 148, ck.begin() + 156, ' ');
    unsigned sum = 0;
    for (unsigned char c : ck) sum += c;
    EXPECT_EQ(octal(b, 148, 8), sum);
    EXPECT_EQ(b.substr(257, 8), std::string("ustar\0" "00", 8));
    EXPECT_EQ(field(b, 265, 32), "");  // owner names stay empty
    Entry e;
    e.type = b[156];
    e.name = field(b, 0, 100);
    std::string prefix = field(b, 345, 155);
    // Joins the two name fields again with the slash that the writer dropped when it split them.
    if (!prefix.empty()) e.name = prefix + "/" + e.name;
    e.link = field(b, 157, 100);
    e.mode = static_cast<unsigned>(octal(b, 100, 8));
    e.size = octal(b, 124, 12);
    e.mtime = octal(b, 136, 12);
    e.contents = tar.substr(pos, static_cast<size_t>(e.size));
    // Contents fill whole blocks: a size of 7 moves on by 512, a size of 0 by nothing.
    pos += (static_cast<size_t>(e.size) + 511) / 512 * 512;
    if (e.type == 'x') {
      // The leading blank, which ends the record's length number, keeps "linkpath=" from matching.
      // Only the path record is applied; the others are passed over.
      size_t at = e.contents.find(" path=");
      if (at != std::string::npos) paxPath = e.contents.substr(at + 6, e.contents.find('\n', at) - at - 6);
      continue;
    }
    // An extended path holds for the next entry alone, so it is cleared after use.
    if (!paxPath.empty()) e.name = paxPath;
    paxPath.clear();
    out.push_back(e);
  }
  return out;
}

std::vector<std::string> names(const std::vector<Entry>& es) {
  std::vector<std::string> out;
  for (const auto& e : es) out.push_back(e.name);
  return out;
}

// root_ is the directory that gets packed; top_ is its parent, where tests put whatever lies
// outside. Each test starts with an empty root_.
class PackDir : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = top_ / "root";
    fs::create_directory(root_);
  }
  void write(const fs::path& rel, const std::string& s, fs::path base = {}) {
    fs::path p = (base.empty() ? root_ : base) / rel;
    fs::create_directories(p.parent_path());
    std::ofstream(p) << s;
  }
  // Clears the sink first, so that a test can pack several times and still read a single archive.
  base::Result<Meta> pack(bool dereference = true) {
    sink_.Clear();
    return Pack(root_.string(), sink_, dereference);
  }
  // Packs, expects success and checks that Meta::Files names the same entries in the same order as
  // the archive. EXPECT is used because ASSERT needs a function that returns void.
  std::vector<Entry> packed(bool dereference = true) {
    auto [meta, err] = pack(dereference);
    EXPECT_FALSE(err) << err.Message();
    auto es = untar(sink_.Text());
    EXPECT_EQ(meta.Files, names(es));
    return es;
  }
  // Must stay above top_: members are initialised in order of declaration, and top_ is taken from
  // it.
  base::ScratchDir scratch_;
  fs::path top_ = scratch_.path(), root_;
  base::testing::StringWriter sink_;
};

// Files are created out of order on purpose; the entries must still come out sorted, with
// directories, even empty ones, named with a closing slash.
TEST_F(PackDir, SortedWalkWithDirectoryEntries) {
  write("b.zn", "b = 1\n");
  write("a.zn", "a = 22\n");
  write("mods/x.zn", "x\n");
  fs::create_directory(root_ / "empty");
  auto [meta, err] = pack();
  ASSERT_FALSE(err) << err.Message();
  auto es = untar(sink_.Text());
  EXPECT_THAT(names(es), ElementsAre("a.zn", "b.zn", "empty/", "mods/", "mods/x.zn"));
  EXPECT_EQ(meta.Files, names(es));
  // The lengths of "b = 1\n", "a = 22\n" and "x\n"; directories add nothing.
  EXPECT_EQ(meta.Size, 6 + 7 + 2);
  EXPECT_EQ(es[0].type, '0');
  EXPECT_EQ(es[0].contents, "a = 22\n");
  EXPECT_EQ(es[3].type, '5');
  EXPECT_EQ(es[3].size, 0);
  // gzip header: no name flag, no time.
  ASSERT_GE(sink_.Text().size(), 10u);
  EXPECT_EQ(sink_.Text()[3], 0);
  EXPECT_EQ(sink_.Text().substr(4, 4), std::string(4, '\0'));
}

TEST_F(PackDir, DefaultRulesAndIgnoreFile) {
  write("main.zn", "");
  write(".git/config", "");
  write("sub/.git/HEAD", "");
  write(".zarnith/providers/p", "");
  write(".zarnith/modules/m/main.zn", "");
  write("a/keep.log", "kept");
  write("a/x.log", "");
  write("a/(", "");
  write(".zarnithignore", "*.log\n(\n!keep.log\n");
  // "!keep.log" brings back what "*.log" removed, and the line "(" excludes nothing, so "a/("
  // stays. ".zarnith/" and ".zarnith/modules/" get no entry of their own, yet the module below
  // them is packed. "sub/" stays although all it held was left out.
  EXPECT_THAT(names(packed()), ElementsAre(".zarnith/modules/m/", ".zarnith/modules/m/main.zn", ".zarnithignore",
                                           "a/", "a/(", "a/keep.log", "main.zn", "sub/"));
}

TEST_F(PackDir, ModesAndTimes) {
  write("run.sh", "#!/bin/sh\n");
  ASSERT_EQ(chmod((root_ / "run.sh").c_str(), 04755), 0);
  // The second element is the modification time: 0.6 s past the second, so it must round up to
  // ...001.
  struct timespec times[2] = {{1700000000, 600000000}, {1700000000, 600000000}};
  ASSERT_EQ(utimensat(AT_FDCWD, (root_ / "run.sh").c_str(), times, 0), 0);
  auto es = packed();
  ASSERT_EQ(es.size(), 1u);
  EXPECT_EQ(es[0].mode, 0755u);
  EXPECT_EQ(es[0].mtime, 1700000001);
}

TEST_F(PackDir, LongNamesGoThroughExtendedRecords) {
  std::string deep(120, 'd');
  std::string longName = std::string(150, 'n') + ".zn";
  write(fs::path(deep) / "f.zn", "1");  // fits with the ustar prefix
  write(longName, "2");                 // fits nowhere but in PAX
  auto es = packed();
  // The directory entry has 121 bytes and its only slash is the last character, so it cannot be
  // split and also takes a PAX record. Only the file below it uses the prefix field.
  EXPECT_THAT(names(es), ElementsAre(deep + "/", deep + "/f.zn", longName));
  EXPECT_EQ(es[2].contents, "2");
}

TEST_F(PackDir, LinksInsideStayLinks) {
  write("release-2/main.zn", "");
  fs::create_directory_symlink("release-2", root_ / "current");
  fs::create_symlink("missing.zn", root_ / "dangling");
  // With dereference off an outside link would fail the packing, so success shows that both count
  // as inside. The dangling one passes because the check looks at path text, not at the disk.
  auto es = packed(false);
  ASSERT_THAT(names(es), ElementsAre("current", "dangling", "release-2/", "release-2/main.zn"));
  EXPECT_EQ(es[0].type, '2');
  EXPECT_EQ(es[0].link, "release-2");
  EXPECT_EQ(es[0].size, 0);
  EXPECT_EQ(es[1].link, "missing.zn");
}

TEST_F(PackDir, LinksOutsideAreNeverPacked) {
  write("secret", "credentials", top_);
  write("outdir/inner.zn", "also secret", top_);
  write("main.zn", "");
  fs::create_symlink(top_ / "secret", root_ / "shared.zn");
  fs::create_symlink("../outdir", root_ / "mods");
  fs::create_directory(root_ / "sub");
  fs::create_symlink("../../secret", root_ / "sub" / "up");  // a link in a subdirectory
  // A chain that leaves the root.
  fs::create_symlink(top_ / "hop", root_ / "chain");
  fs::create_symlink("secret", top_ / "hop");

  // Off: the first outside link fails the packing.
  auto [m0, err] = pack(false);
  ASSERT_TRUE(err);
  ASSERT_NE(base::As<IllegalSlugError>(err), nullptr);
  // "chain" sorts before the other links, so it is the one reported, with the target stored in the
  // link itself and not the end of its chain.
  EXPECT_EQ(err.Message(), "illegal slug error: invalid symlink (\"" + (root_ / "chain").string() + "\" -> \"" +
                               (top_ / "hop").string() + "\") has external target");

  // On: every outside link is left out, with a warning each, handed to
  // the one sink the command drains, never to standard error.
  std::vector<std::string> warned;
  base::WarningSink was = base::SetWarningSink([&](const std::string& text) { warned.push_back(text); });
  ::testing::internal::CaptureStderr();
  auto [meta, perr] = pack(true);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  (void)base::SetWarningSink(was);
  ASSERT_FALSE(perr) << perr.Message();
  auto es = untar(sink_.Text());
  // The directory "sub/" is kept although the link inside it is not.
  EXPECT_THAT(names(es), ElementsAre("main.zn", "sub/"));
  // One each for "chain", "mods", "shared.zn" and "sub/up".
  EXPECT_EQ(meta.Warnings.size(), 4u);
  EXPECT_EQ(warned, meta.Warnings);
  // main.zn is empty, so any byte counted here would have come from outside.
  EXPECT_EQ(meta.Size, 0);
  // Searches headers as well as contents, so a stored link target such as "../../secret" would be
  // found too.
  EXPECT_EQ(gunzip(sink_.Text()).find("secret"), std::string::npos);
}

// "via" points to "hop" outside, which points back to real.zn. The first hop alone looks external;
// only following the chain shows that it ends inside.
TEST_F(PackDir, ChainBackInsideBecomesADirectLink) {
  write("real.zn", "x");
  fs::create_symlink(root_ / "real.zn", top_ / "hop");
  fs::create_symlink(top_ / "hop", root_ / "via");
  auto es = packed(true);
  ASSERT_THAT(names(es), ElementsAre("real.zn", "via"));
  EXPECT_EQ(es[1].type, '2');
  EXPECT_EQ(es[1].link, "real.zn");
}

// A source given as a link packs where its chain ends, each relative
// target taken from beside its own link: never a directory of the same
// name where the process happens to be, never an empty archive.
TEST_F(PackDir, SourceLinkChainsResolveWhole) {
  write("cfg/v2/main.zn", "x", top_);
  // The decoys have the names that the relative targets use. Resolving "v2" or "current" from the
  // working directory would pack decoy.zn, which the check on names would catch, as its size of 1
  // is the same.
  write("other/v2/decoy.zn", "y", top_);
  write("other/current/decoy.zn", "y", top_);
  fs::create_directory_symlink("v2", top_ / "cfg" / "current");
  fs::create_directories(top_ / "cfg" / "deep");
  // Two hops: "../current" seen from cfg/deep is cfg/current, and "v2" seen from cfg is cfg/v2.
  fs::create_directory_symlink("../current", top_ / "cfg" / "deep" / "cur2");
  fs::create_directory_symlink(top_ / "cfg" / "current", top_ / "cfg" / "abs1");
  fs::create_directory_symlink(top_ / "cfg" / "deep" / "cur2", top_ / "cfg" / "abs2");
  // Restores the working directory even when an ASSERT leaves the test early, so later tests and
  // the removal of the scratch directory are not affected.
  struct InDir {
    fs::path before = fs::current_path();
    explicit InDir(const fs::path& d) { fs::current_path(d); }
    ~InDir() { fs::current_path(before); }
  } in(top_ / "other");
  for (std::string source : {
           (top_ / "cfg" / "current").string(), std::string("../cfg/current"),
           (top_ / "cfg" / "deep" / "cur2").string(),  // relative link to a relative link
           std::string("../cfg/deep/cur2"), std::string("../cfg/deep/cur2/"),
           (top_ / "cfg" / "abs1").string(),  // absolute link to a relative link
           (top_ / "cfg" / "abs2").string(),  // absolute, relative, relative
       }) {
    sink_.Clear();
    auto [meta, err] = Pack(source, sink_, true);
    ASSERT_FALSE(err) << source << ": " << err.Message();
    EXPECT_THAT(names(untar(sink_.Text())), ElementsAre("main.zn")) << source;
    EXPECT_EQ(meta.Size, 1) << source;
  }

  // A chain that loops or dangles is refused.
  fs::create_symlink("loop2", top_ / "loop1");
  fs::create_symlink("loop1", top_ / "loop2");
  fs::create_symlink("gone", top_ / "cfg" / "dangling");
  fs::create_symlink("dangling", top_ / "cfg" / "to-dangling");
  for (std::string source : {(top_ / "loop1").string(), (top_ / "cfg" / "to-dangling").string()}) {
    sink_.Clear();
    auto [meta, err] = Pack(source, sink_, true);
    ASSERT_TRUE(err) << source;
    // The message must name the source as the caller gave it.
    EXPECT_NE(err.Message().find("realpath " + source + ": "), std::string::npos) << err.Message();
  }
}

// Each case puts a link "l" into the root whose chain outside never reaches a file. Dereference
// has to be on, since with it off the first outside hop is refused before the chain is followed.
TEST_F(PackDir, BrokenChainsEndWithAnError) {
  struct Case {
    const char* name;
    std::function<void(const fs::path& top, const fs::path& root)> make;
    const char* want;
  } cases[] = {
      {"loop",
       [](const fs::path& top, const fs::path& root) {
         fs::create_symlink(top / "a", root / "l");
         fs::create_symlink("b", top / "a");
         fs::create_symlink("a", top / "b");
       },
       "more than 40 links in a row"},
      {"self",
       [](const fs::path& top, const fs::path& root) {
         fs::create_symlink(top / "self", root / "l");
         fs::create_symlink(top / "self", top / "self");
       },
       "more than 40 links in a row"},
      {"missing outside",
       [](const fs::path& top, const fs::path& root) { fs::create_symlink(top / "gone", root / "l"); },
       "failed to get file info from file"},
  };
  for (const auto& c : cases) {
    fs::remove_all(root_);
    fs::create_directory(root_);
    // root_ is built anew for each case but top_ is not, and creating a link under a name already
    // in use fails. Removing a name that does not exist is no error.
    for (const char* n : {"a", "b", "self"}) fs::remove(top_ / n);
    c.make(top_, root_);
    auto [meta, err] = pack(true);
    ASSERT_TRUE(err) << c.name;
    EXPECT_NE(err.Message().find(c.want), std::string::npos) << c.name << ": " << err.Message();
  }
}

// None of these paths needs to exist. The pairs cover the root itself, ".." that stays in and that
// leaves, a sibling sharing the root's text as prefix, a name that merely starts with two dots,
// and empty arguments.
TEST(TargetWithinRoot, IsLexical) {
  struct Case {
    const char* root;
    const char* target;
    bool inside;
  } cases[] = {
      {"/r", "/r", true},         {"/r", "/r/a/../b", true}, {"/r", "/r/../x", false},
      {"/r", "/rx", false},       {"/r", "/r/..x", true},    {"", "/r", false},
      {"/r", "", false},
  };
  for (const auto& c : cases) {
    auto [in, err] = TargetWithinRoot(c.root, c.target);
    EXPECT_FALSE(err);
    EXPECT_EQ(in, c.inside) << c.root << " " << c.target;
  }
}

}  // namespace
}  // namespace slug
