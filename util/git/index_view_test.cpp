#include "util/git/index_view.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <functional>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "libs/base/core/text.h"
#include "libs/base/os/files.h"
#include "libs/base/os/process.h"
#include "libs/base/sync/context.h"
#include "util/git/testing/temp_repo.h"

namespace git {
namespace {

using testing::TempRepo;
using namespace std::string_view_literals;

// One entry as `git ls-files -s` gives it: mode, stage, path.
using Listed = std::tuple<uint32_t, uint32_t, std::string>;

std::vector<Listed> ParseListing(std::string_view text) {
  std::vector<Listed> out;
  for (const auto record : base::Split(text, '\0')) {
    if (record.empty()) continue;
    // "<mode> <object> <stage>\t<path>"
    const size_t tab = record.find('\t');
    const auto fields = base::Split(record.substr(0, tab), ' ');
    out.emplace_back(std::stoul(std::string(fields[0]), nullptr, 8), std::stoul(std::string(fields[2])),
                     std::string(record.substr(tab + 1)));
  }
  return out;
}

// Git's listing; `sparse`: a sparse index's folders as they are.
std::vector<Listed> GitsList(const std::string& work, bool sparse = false) {
  std::vector<std::string> args = {"ls-files", "-s", "-z"};
  if (sparse) args.emplace_back("--sparse");
  return ParseListing(TempRepo::Git(work, args));
}

std::vector<Listed> ViewsList(const IndexView& view) {
  std::vector<Listed> out;
  for (size_t i = 0; i < view.size(); ++i) out.emplace_back(view.Mode(i), view.Stage(i), std::string(view.Path(i)));
  return out;
}

// Every folder on the way to a path ("a/", "a/b/"), and names beside them
// that hold nothing.
std::set<std::string> Prefixes(const std::vector<Listed>& list) {
  std::set<std::string> out = {"", "nothing/", "A/", "a/c/"};
  for (const auto& [mode, stage, path] : list) {
    for (size_t slash = path.find('/'); slash != std::string::npos; slash = path.find('/', slash + 1)) {
      out.insert(path.substr(0, slash + 1));
      out.insert(path.substr(0, slash) + "-/");
      out.insert(path.substr(0, slash) + "x/");
    }
    out.insert(path + "/");
  }
  return out;
}

std::string Object(const std::string& work, const std::string& text) {
  const std::string file = work + "/../blob.txt";
  std::ofstream(file) << text;
  return std::string(base::TrimSpace(TempRepo::Git(work, {"hash-object", "-w", file})));
}

// The index git writes, in each of its forms, read for the same paths,
// modes and stages that git lists, and searched as git would be.
TEST(IndexViewTest, PathsModesAndStagesAsGitListsThem) {
  struct Case {
    const char* name;
    const char* init;                             // extra `git init` option; "" for none
    std::vector<std::vector<std::string>> steps;  // git runs; "{blob}", "{commit}" stand for objects
  } cases[] = {
      {"the second version", "", {}},
      {"the third version, an entry with more flags", "", {{"add", "-N", "later.txt"}}},
      {"the fourth version, names sharing their start", "", {{"update-index", "--index-version", "4"}}},
      {"submodules recorded",
       "",
       {{"update-index", "--add", "--cacheinfo", "160000,{commit},mods/one"},
        {"update-index", "--add", "--cacheinfo", "160000,{commit},two"}}},
      {"a name of 4095 bytes and more",
       "",
       {{"update-index", "--add", "--cacheinfo", "100644,{blob}," + std::string(4094, 'l') + "/x"},
        {"update-index", "--add", "--cacheinfo", "100644,{blob},long/" + std::string(5000, 'm')}}},
      {"the same, fourth version",
       "",
       {{"update-index", "--add", "--cacheinfo", "100644,{blob}," + std::string(4094, 'l') + "/x"},
        {"update-index", "--add", "--cacheinfo", "100644,{blob}," + std::string(4094, 'l') + "/y"},
        {"update-index", "--index-version", "4"}}},
      {"a merge's stages", "", {{"update-index", "--index-info"}}},
      {"a split index: added, deleted, replaced",
       "",
       {{"update-index", "--split-index"},
        {"update-index", "--add", "--cacheinfo", "100644,{blob},a/b/added.txt"},
        {"rm", "-q", "--cached", "a/b/f3.txt"},
        {"update-index", "--cacheinfo", "160000,{commit},a/b/f4.txt"},
        {"update-index", "--chmod=+x", "a/b/f5.txt"}}},
      {"a split index, fourth version",
       "",
       {{"update-index", "--split-index"},
        {"update-index", "--index-version", "4"},
        {"rm", "-q", "--cached", "a/f1.txt"},
        {"update-index", "--add", "--cacheinfo", "160000,{commit},a/sub"}}},
      {"objects named by SHA-256", "--object-format=sha256", {{"add", "-N", "later.txt"}}},
      {"a split index, SHA-256",
       "--object-format=sha256",
       {{"update-index", "--split-index"}, {"rm", "-q", "--cached", "a/f1.txt"}, {"add", "-N", "later.txt"}}},
      {"a sparse index: folders outside the cone as entries",
       "",
       {{"config", "index.sparse", "true"}, {"sparse-checkout", "set", "--cone", "a/b"}}},
  };
  for (const auto& c : cases) {
    TempRepo scratch;
    const std::string work = base::files::Join(scratch.work(), "..", "case");
    std::vector<std::string> init = {"init", "-q"};
    if (*c.init != '\0') init.emplace_back(c.init);
    init.push_back(work);
    TempRepo::Git(scratch.work(), init);
    for (int d = 0; d < 3; ++d) {
      for (int f = 0; f < 10; ++f) {
        const std::string rel = std::string(d == 0 ? "a/" : d == 1 ? "a/b/" : "c/") + "f" + std::to_string(f) + ".txt";
        std::filesystem::create_directories(std::filesystem::path(work + "/" + rel).parent_path());
        std::ofstream(work + "/" + rel) << rel;
      }
    }
    std::ofstream(work + "/later.txt") << "later";
    TempRepo::Git(work, {"add", "a", "c"});
    TempRepo::Git(work, {"commit", "-q", "-m", "tree"});
    const std::string blob = Object(work, "blob\n");
    const std::string commit = std::string(base::TrimSpace(TempRepo::Git(work, {"rev-parse", "HEAD"})));
    for (auto step : c.steps) {
      for (auto& arg : step) {
        for (const auto& [mark, object] : {std::pair<std::string, std::string>{"{blob}", blob}, {"{commit}", commit}}) {
          if (const size_t at = arg.find(mark); at != std::string::npos) arg.replace(at, mark.size(), object);
        }
      }
      if (step.back() == "--index-info") {
        base::Command cmd;
        cmd.path = "sh";
        cmd.args = {"-c", "printf '100644 " + blob + " 1\\tboth.txt\\n100755 " + blob + " 2\\tboth.txt\\n100644 " +
                              blob + " 3\\tboth.txt\\n100644 " + blob +
                              " 3\\ta/b/theirs.txt\\n' | git update-index --index-info"};
        cmd.dir = work;
        ASSERT_FALSE(base::RunCommand(base::Background(), cmd).err) << c.name;
        continue;
      }
      TempRepo::Git(work, step);
    }
    if (std::string_view(c.name).find("split") != std::string_view::npos) {
      bool shared = false;
      for (const auto& e : std::filesystem::directory_iterator(work + "/.git")) {
        shared = shared || e.path().filename().string().starts_with("sharedindex.");
      }
      ASSERT_TRUE(shared) << c.name;
    }
    const std::string index_file = work + "/.git/index";
    auto [data, err] = base::files::ReadRegularFile(index_file, size_t{1} << 30);
    ASSERT_FALSE(err) << c.name;
    auto [view, perr] = IndexView::Parse(data, work + "/.git");
    ASSERT_FALSE(perr) << c.name << ": " << perr.Message();
    const bool sparse = std::string_view(c.name).find("sparse") != std::string_view::npos;
    const std::vector<Listed> want = GitsList(work, sparse);
    if (sparse) {
      ASSERT_TRUE(std::count_if(want.begin(), want.end(), [](const Listed& l) { return std::get<0>(l) == 040000; }) >=
                  1)
          << c.name;
    } else {
      ASSERT_GT(want.size(), 20u) << c.name;
    }
    EXPECT_EQ(ViewsList(view), want) << c.name;

    std::vector<std::string> gitlinks;
    for (const auto& [mode, stage, path] : want) {
      if (mode == 0160000 && stage == 0) gitlinks.push_back(path);
    }
    EXPECT_EQ(view.Gitlinks(), gitlinks) << c.name;
    for (const auto& prefix : Prefixes(want)) {
      bool holds = false, folded = false;
      for (const auto& [mode, stage, path] : want) {
        holds = holds || path.starts_with(prefix);
        folded = folded || base::ToLowerASCII(path).starts_with(base::ToLowerASCII(prefix));
      }
      EXPECT_EQ(view.HoldsBelow(prefix), holds) << c.name << ": " << prefix;
      EXPECT_EQ(view.HoldsBelow(base::ToUpperASCII(prefix), true), folded) << c.name << ": " << prefix;
    }
  }
}

// The file's bytes, and its checksum made anew over them (the last `hash`
// bytes), as git would have written it.
std::string Summed(std::string data, size_t hash = 20) {
  unsigned char sum[EVP_MAX_MD_SIZE];
  unsigned int size = 0;
  EVP_Digest(data.data(), data.size() - hash, sum, &size, hash == 20 ? EVP_sha1() : EVP_sha256(), nullptr);
  data.replace(data.size() - hash, hash, reinterpret_cast<const char*>(sum), hash);
  return data;
}

void Put32(std::string& d, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) d[at + k] = static_cast<char>(v >> (24 - 8 * k));
}

void WriteFile(const std::string& path, const std::string& data) {
  std::ofstream(path, std::ios::binary | std::ios::trunc) << data;
}

std::string ReadFile(const std::string& path) {
  auto [data, err] = base::files::ReadRegularFile(path, size_t{1} << 30);
  EXPECT_FALSE(err) << path;
  return data;
}

struct GitsReading {
  bool refused = false;
  std::vector<Listed> list;
  std::string why;
};

// Git's reading of the repository's index: `ls-files`, then, where that
// reads it, the careful reading of `fsck`, which alone checks the checksum
// and the entries' order (and dies on what it refuses).
GitsReading GitReads(const std::string& work) {
  GitsReading out;
  for (const bool careful : {false, true}) {
    base::Command cmd;
    cmd.path = "git";
    cmd.args = careful ? std::vector<std::string>{"fsck", "--no-dangling", "--no-progress", "--connectivity-only"}
                       : std::vector<std::string>{"ls-files", "-s", "-z"};
    cmd.dir = work;
    cmd.stdout_to = base::Output::Capture();
    cmd.stderr_to = base::Output::Capture();
    auto r = base::RunCommand(base::Background(), cmd);
    if (!careful && r.err) {
      out.refused = true;
      out.why = r.stderr_text.empty() ? r.err.Message() : r.stderr_text;
      return out;
    }
    if (!careful) out.list = ParseListing(r.stdout_text);
    if (careful && r.stderr_text.find("fatal:") != std::string::npos) {
      out.refused = true;
      out.why = r.stderr_text;
    }
  }
  return out;
}

// A repository with a few files and its index in the given forms.
struct Fixture {
  TempRepo repo;
  std::string git_dir = repo.work() + "/.git";
  std::string index = git_dir + "/index";
  explicit Fixture(const std::vector<std::vector<std::string>>& steps = {}) {
    for (const char* f : {"a/b/one.txt", "a/two.txt", "c/three.txt", "four.txt"}) repo.Write(f, f);
    repo.Write("later.txt", "later");
    repo.Git({"add", "a", "c", "four.txt"});
    repo.Git({"commit", "-q", "-m", "files"});
    for (const auto& step : steps) repo.Git(step);
  }
};

const std::vector<std::vector<std::string>> kVersion4 = {{"add", "-N", "later.txt"},
                                                         {"update-index", "--index-version", "4"}};
// Kept split however much changes.
const std::vector<std::vector<std::string>> kSplit = {{"config", "splitIndex.maxPercentChange", "100"},
                                                      {"update-index", "--split-index"},
                                                      {"rm", "-q", "--cached", "a/two.txt"},
                                                      {"add", "-N", "later.txt"}};

// A fourth-version entry with no object: its flags, how much of the name
// before it it drops, what it adds.
std::string Entry4(uint16_t flags, unsigned strip, const std::string& add) {
  std::string e(62, '\0');
  Put32(e, 24, 0100644);
  e[60] = static_cast<char>(flags >> 8);
  e[61] = static_cast<char>(flags);
  std::string varint(1, static_cast<char>(strip & 0x7f));
  for (strip >>= 7; strip != 0; strip >>= 7) varint.insert(0, 1, static_cast<char>(0x80 | ((strip - 1) & 0x7f)));
  return e + varint + add + std::string(1, '\0');
}

std::string Index4(const std::vector<std::string>& entries) {
  std::string d = "DIRC";
  d.append("\0\0\0\4", 4);
  d.append(4, '\0');
  Put32(d, 8, static_cast<uint32_t>(entries.size()));
  for (const auto& e : entries) d += e;
  return Summed(d + std::string(20, '\0'));
}

// The split index's link: where its bitmaps start.
size_t LinkBitmaps(const std::string& data) {
  const size_t at = data.find("link", 12);
  EXPECT_NE(at, std::string::npos);
  return at + 8 + 20;
}

// Where the second bitmap of the link starts.
size_t ReplaceBitmap(const std::string& d) {
  const size_t at = LinkBitmaps(d);
  const auto* p = reinterpret_cast<const unsigned char*>(d.data() + at + 4);
  const size_t words = size_t{p[0]} << 24 | size_t{p[1]} << 16 | size_t{p[2]} << 8 | p[3];
  return at + 8 + 8 * words + 4;
}

// A crafted index git refuses, refused; one git reads, read alike. Each
// case starts from an index git wrote and changes it.
TEST(IndexViewTest, RefusesWhatGitRefusesAndReadsWhatGitReads) {
  enum Agreement {
    kAsGit,
    // Git reads a file that ends in zeros for a checksum (newer git writes
    // one so with index.skipHash); this git's careful reading does not.
    kNoChecksum,
    // Names longer than the entries could hold as paths: bounded here,
    // read by git.
    kBounded,
  };
  struct Case {
    const char* name;
    std::vector<std::vector<std::string>> steps;
    std::function<std::string(std::string)> change;
    const char* refusal;  // nullptr: read
    Agreement agreement = kAsGit;
  } cases[] = {
      {"garbage", {}, [](std::string) { return std::string(300, 'x'); }, "bad signature 0x78787878"},
      {"cut to less than a header",
       {},
       [](std::string d) { return d.substr(0, 20); },
       "index file smaller than expected"},
      {"cut short", {}, [](std::string d) { return d.substr(0, d.size() / 2); }, "bad index file sha1 signature"},
      {"a checksum changed",
       {},
       [](std::string d) {
         d.back() ^= 1;
         return d;
       },
       "bad index file sha1 signature"},
      {"a byte of an entry changed",
       {},
       [](std::string d) {
         d[40] ^= 1;
         return d;
       },
       "bad index file sha1 signature"},
      {"no checksum",
       {},
       [](std::string d) {
         std::fill(d.end() - 20, d.end(), '\0');
         return d;
       },
       nullptr,
       kNoChecksum},
      {"a fifth version",
       {},
       [](std::string d) {
         d[7] = 5;
         return Summed(d);
       },
       "bad index version 5"},
      {"more entries claimed than the file holds",
       {},
       [](std::string d) {
         Put32(d, 8, 0x7fffffff);
         return Summed(d);
       },
       "index file corrupt"},
      {"two entries out of order",
       {},
       [](std::string d) {
         d.replace(d.find("a/b/one.txt"), 3, "a/z");
         return Summed(d);
       },
       "unordered stage entries in index"},
      {"a name's length left to its end",
       {},
       [](std::string d) {
         const size_t at = d.find("a/two.txt");
         d[at - 2] = static_cast<char>((d[at - 2] & 0xf0) | 0x0f);
         d[at - 1] = static_cast<char>(0xff);
         return Summed(d);
       },
       nullptr},
      {"an extension git must understand and does not",
       {},
       [](std::string d) {
         return Summed(d.substr(0, d.size() - 20) + std::string("abcd\0\0\0\0", 8) + std::string(20, '\0'));
       },
       "index uses abcd extension, which we do not understand"},
      {"an extension git may ignore, claiming more than there is",
       {},
       [](std::string d) {
         return Summed(d.substr(0, d.size() - 20) + std::string("ABCD\xff\xff\xff\xff", 8) + std::string(20, '\0'));
       },
       nullptr},
      {"entry flags git does not know",
       {{"add", "-N", "later.txt"}},
       [](std::string d) {
         const size_t at = d.find("later.txt");
         d[at - 2] |= 0x10;
         return Summed(d);
       },
       "unknown index entry format 0x30000000"},
      {"a fourth-version name dropping more than the name before it", kVersion4,
       [](std::string d) {
         const size_t at = d.find("two.txt");
         d[at - 1] = 0x7f;
         return Summed(d);
       },
       "malformed name field in the index, near path 'a/b/one.txt'"},
      {"fourth-version names repeating a long one",
       {},
       [](std::string) {
         std::vector<std::string> entries = {Entry4(0x0fff, 0, std::string(100000, 'n') + "00")};
         for (int i = 1; i < 300; ++i) {
           entries.push_back(Entry4(0x0fff, 2, {static_cast<char>('0' + i / 64), static_cast<char>('0' + i % 64)}));
         }
         return Index4(entries);
       },
       "index file corrupt",
       kBounded},
      {"a split index whose shared part is missing", kSplit, [](std::string d) { return d; }, "index file open failed"},
      {"a split index whose bitmaps claim 2^32-1 bits", kSplit,
       [](std::string d) {
         const size_t at = LinkBitmaps(d);
         Put32(d, at, 0xffffffff);
         Put32(d, ReplaceBitmap(d), 0xffffffff);
         return Summed(d);
       },
       nullptr},
      {"a split index deleting a run of 2^32-1 words", kSplit,
       [](std::string d) {
         const size_t at = LinkBitmaps(d) + 8;  // the delete bitmap's first word
         Put32(d, at, 1);
         Put32(d, at + 4, 0xffffffff);
         return Summed(d);
       },
       "exceeds base index size"},
      {"a split index replacing what it has no entry for", kSplit,
       [](std::string d) {
         const size_t at = ReplaceBitmap(d) + 8;  // its first word
         Put32(d, at, 0);
         Put32(d, at + 4, 0x00000003);
         return Summed(d);
       },
       "should have zero length name"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fixture fx(c.steps);
    if (std::string_view(c.name).find("missing") != std::string_view::npos) {
      for (const auto& e : std::filesystem::directory_iterator(fx.git_dir)) {
        if (e.path().filename().string().starts_with("sharedindex.")) std::filesystem::remove(e.path());
      }
    }
    const std::string data = c.change(ReadFile(fx.index));
    WriteFile(fx.index, data);
    const GitsReading git = GitReads(fx.repo.work());
    const auto started = std::chrono::steady_clock::now();
    auto [view, err] = IndexView::Parse(data, fx.git_dir);
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(1));
    if (c.refusal != nullptr) {
      EXPECT_TRUE(base::Is(err, ErrIndexRefused)) << err.Message();
      EXPECT_NE(err.Message().find(c.refusal), std::string::npos) << err.Message();
      EXPECT_EQ(git.refused, c.agreement == kAsGit) << git.why;
    } else {
      ASSERT_FALSE(err) << err.Message();
      EXPECT_EQ(git.refused, c.agreement == kNoChecksum) << git.why;
      if (!git.refused) {
        EXPECT_EQ(ViewsList(view), git.list);
      }
    }
  }
}

// Cut anywhere, an index is refused, never read for some of its entries.
TEST(IndexViewTest, ACutIndexIsRefused) {
  for (const auto& steps : {std::vector<std::vector<std::string>>{}, kVersion4}) {
    Fixture fx(steps);
    const std::string data = ReadFile(fx.index);
    ASSERT_FALSE(IndexView::Parse(data, fx.git_dir).err);
    for (size_t cut = 0; cut < data.size(); ++cut) {
      auto [view, err] = IndexView::Parse(std::string_view(data).substr(0, cut), fx.git_dir);
      EXPECT_TRUE(base::Is(err, ErrIndexRefused)) << "cut at " << cut;
      EXPECT_EQ(view.size(), 0u);
    }
  }
}

// Every byte of an index changed in turn, its checksum made anew: where
// git reads the file, the view holds what git lists; where git refuses
// it, the view refuses it too. One difference: a name whose flags give a
// length that does not end at a zero byte git reads on past its own copy
// of the name, into memory it never wrote; the view refuses it.
TEST(IndexViewTest, MutatedIndexesReadAsGitReadsThem) {
  size_t read = 0, refused = 0, unended = 0;
  for (const auto& steps : {std::vector<std::vector<std::string>>{{"add", "-N", "later.txt"}}, kVersion4, kSplit}) {
    Fixture fx(steps);
    const std::string original = ReadFile(fx.index);
    for (size_t at = 0; at + 20 < original.size(); ++at) {
      // The lowest bit of one byte, the highest of the next.
      for (const int flip : {at % 2 == 0 ? 0x01 : 0x80}) {
        std::string data = original;
        data[at] = static_cast<char>(data[at] ^ flip);
        data = Summed(data);
        WriteFile(fx.index, data);
        const GitsReading git = GitReads(fx.repo.work());
        auto [view, err] = IndexView::Parse(data, fx.git_dir);
        const std::string where = "byte " + std::to_string(at) + " ^ " + std::to_string(flip);
        if (git.refused) {
          ++refused;
          EXPECT_TRUE(base::Is(err, ErrIndexRefused)) << where << ": git: " << git.why;
        } else if (err && err.Message().ends_with("is not as long as its flags say")) {
          ++unended;
        } else {
          ++read;
          EXPECT_FALSE(err) << where << ": " << err.Message();
          EXPECT_EQ(ViewsList(view), git.list) << where;
        }
      }
    }
  }
  // Each kind is met.
  EXPECT_GT(read, 100u);
  EXPECT_GT(refused, 100u);
  EXPECT_GT(unended, 0u);
  EXPECT_LT(unended, 50u);
}

struct Cost {
  double seconds = 0;
  long grown_kib = 0;  // the most memory the process held, beyond what it held before
  bool refused = false;
};

// The cost of parsing `data`, in a child of its own so that its memory
// is its own.
Cost CostOfParse(const std::string& data, const std::string& folder) {
  int fds[2];
  if (pipe(fds) != 0) std::abort();
  const pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    struct rusage before {
    }, after{};
    getrusage(RUSAGE_SELF, &before);
    const auto started = std::chrono::steady_clock::now();
    auto [view, err] = IndexView::Parse(data, folder);
    Cost c;
    c.seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    getrusage(RUSAGE_SELF, &after);
    c.grown_kib = after.ru_maxrss - before.ru_maxrss;
    c.refused = base::Is(err, ErrIndexRefused);
    (void)!write(fds[1], &c, sizeof c);
    _exit(0);
  }
  close(fds[1]);
  Cost c;
  const bool got = read(fds[0], &c, sizeof c) == static_cast<ssize_t>(sizeof c);
  close(fds[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(got && WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return c;
}

// What claims much in few bytes costs little to refuse.
TEST(IndexViewTest, ClaimsCostNoMoreThanTheFileHolds) {
  Fixture fx(kSplit);
  std::string split = ReadFile(fx.index);
  // The delete bitmap's count of words, and a run of set bits as long as
  // a marker word can say.
  const size_t at = LinkBitmaps(split);
  Put32(split, at, 0xffffffff);
  Put32(split, at + 8, 1);
  Put32(split, at + 12, 0xffffffff);
  split = Summed(split);
  std::vector<std::string> entries = {Entry4(0x0fff, 0, std::string(100000, 'n') + "00")};
  for (int i = 1; i < 20000; ++i) {
    entries.push_back(Entry4(0x0fff, 2, {static_cast<char>('0' + i / 150), static_cast<char>('0' + i % 150)}));
  }
  const std::string names = Index4(entries);
  for (const auto& [what, data] : {std::pair<const char*, std::string>{"bitmaps", split}, {"names", names}}) {
    const Cost c = CostOfParse(data, fx.git_dir);
    EXPECT_TRUE(c.refused) << what;
    EXPECT_LT(c.seconds, 0.5) << what;
    // The file's size four times over at most, and some change.
    EXPECT_LT(c.grown_kib, static_cast<long>(data.size() * 4 / 1024 + 16 * 1024)) << what;
  }
}

// A split index under another name (GIT_INDEX_FILE) has its shared part
// in the git folder, where git put it.
TEST(IndexViewTest, SplitIndexOfAnotherName) {
  Fixture fx;
  const std::string other = fx.repo.work() + "/../other-index";
  base::Command cmd;
  cmd.path = "sh";
  cmd.args = {"-c", "git read-tree HEAD && git update-index --split-index && git update-index --add later.txt"};
  cmd.dir = fx.repo.work();
  cmd.env = {"GIT_INDEX_FILE=" + other};
  ASSERT_FALSE(base::RunCommand(base::Background(), cmd).err);
  auto [view, err] = ReadIndexView(other, fx.git_dir);
  ASSERT_FALSE(err) << err.Message();
  EXPECT_TRUE(view->HoldsBelow("later.txt"));
  EXPECT_TRUE(view->HoldsBelow("a/b/"));
  // Without the git folder, the shared part is not where the file is.
  auto [none, nerr] = ReadIndexView(other, "");
  EXPECT_TRUE(base::Is(nerr, ErrIndexRefused));
  EXPECT_NE(nerr.Message().find("other-index"), std::string::npos) << nerr.Message();
}

// The file is read once for each state of it, whatever path names it; what
// git writes anew is read again.
TEST(IndexViewTest, ReadOnceForEachStateOfTheFile) {
  TempRepo repo;
  const std::string git_dir = repo.work() + "/.git";
  const std::string index_file = git_dir + "/index";
  const size_t before = IndexFileReads();
  const auto first = ReadIndexView(index_file, git_dir).value;
  ASSERT_TRUE(first);
  EXPECT_EQ(IndexFileReads(), before + 1);
  EXPECT_EQ(ReadIndexView(index_file, git_dir).value, first);
  EXPECT_EQ(ReadIndexView(repo.work() + "/./.git/../.git/index", git_dir).value, first);
  EXPECT_EQ(IndexFileReads(), before + 1);

  repo.Write("more.txt", "x");
  repo.Git({"add", "more.txt"});
  const auto second = ReadIndexView(index_file, git_dir).value;
  EXPECT_EQ(IndexFileReads(), before + 2);
  EXPECT_TRUE(second->HoldsBelow("more.txt"));
  EXPECT_FALSE(first->HoldsBelow("more.txt"));

  // A refusal is kept as a view is.
  std::string bad = ReadFile(index_file);
  bad.back() ^= 1;
  WriteFile(index_file, bad);
  for (int i = 0; i < 2; ++i) {
    auto [view, err] = ReadIndexView(index_file, git_dir);
    EXPECT_TRUE(base::Is(err, ErrIndexRefused));
    EXPECT_EQ(err.Message(), index_file + ": bad index file sha1 signature");
  }
  EXPECT_EQ(IndexFileReads(), before + 3);

  // Nothing there: an empty view; something that is no file: refused.
  auto [missing, merr] = ReadIndexView(git_dir + "/no-index", git_dir);
  EXPECT_FALSE(merr);
  EXPECT_EQ(missing->size(), 0u);
  EXPECT_TRUE(base::Is(ReadIndexView(repo.work(), git_dir).err, ErrIndexRefused));
  EXPECT_EQ(IndexFileReads(), before + 3);
}

}  // namespace
}  // namespace git
