#include "libs/base/os/local_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace base {
namespace {

TEST(LocalListenerTest, AFolderOnlyTheUserEntersRemovedOnClose) {
  ScratchDir scratch;
  struct Case {
    std::string name;
    std::string tmpdir;          // the TMPDIR the run has
    std::string under;           // where the folder is made
    bool removed_first = false;  // removed before it closes (a process that ends)
  };
  const std::string too_long = scratch.path() + "/" + std::string(120, 'd');
  const Case cases[] = {
      {"under TMPDIR", scratch.path(), scratch.path() + "/"},
      // A socket's address cannot hold a path that long.
      {"TMPDIR too long", too_long, "/tmp/"},
      {"TMPDIR relative", "relative", "/tmp/"},
      {"removed before it closes", scratch.path(), scratch.path() + "/", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("TMPDIR", c.tmpdir.c_str());
    std::string path, dir;
    {
      auto [l, err] = LocalListener::Open();
      ASSERT_FALSE(err) << err.Message();
      path = l->Path();
      dir = path.substr(0, path.rfind('/'));
      EXPECT_EQ(path.rfind(c.under, 0), 0u) << path;
      struct stat st {};
      ASSERT_EQ(::lstat(dir.c_str(), &st), 0);
      EXPECT_TRUE(S_ISDIR(st.st_mode));
      EXPECT_EQ(st.st_mode & 0777, 0700u);
      EXPECT_EQ(st.st_uid, ::getuid());
      ASSERT_EQ(::lstat(path.c_str(), &st), 0);
      EXPECT_TRUE(S_ISSOCK(st.st_mode));
      if (c.removed_first) {
        l->Remove();
        EXPECT_NE(::lstat(dir.c_str(), &st), 0) << "folder left: " << dir;
      }
    }
    struct stat st {};
    EXPECT_NE(::lstat(path.c_str(), &st), 0) << "socket left: " << path;
    EXPECT_NE(::lstat(dir.c_str(), &st), 0) << "folder left: " << dir;
  }
}

TEST(LocalListenerTest, ConnectionsAndTheirPeer) {
  ScratchDir scratch;
  ScopedEnv env("TMPDIR", scratch.path().c_str());
  auto [l, err] = LocalListener::Open();
  ASSERT_FALSE(err) << err.Message();

  // Nothing waits: no connection, no error.
  auto [none, nerr] = l->Accept();
  EXPECT_FALSE(nerr);
  EXPECT_EQ(none, -1);

  auto [c, cerr] = ConnectLocal(l->Path());
  ASSERT_FALSE(cerr) << cerr.Message();
  pollfd p{l->Fd(), POLLIN, 0};
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  auto [s, aerr] = l->Accept();
  ASSERT_FALSE(aerr);
  ASSERT_GE(s, 0);
  for (int fd : {s, c}) {
    auto [uid, uerr] = PeerUid(fd);
    EXPECT_FALSE(uerr);
    EXPECT_EQ(uid, ::getuid());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a child would hold the connection";
  }
  ::close(s);
  ::close(c);

  auto [gone, gerr] = ConnectLocal(scratch / "nothing-here");
  EXPECT_TRUE(gerr);
  EXPECT_EQ(gone, -1);
}

}  // namespace
}  // namespace base
