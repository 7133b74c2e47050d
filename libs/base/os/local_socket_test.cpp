/*
 * Exercises the listener and client calls against the real kernel: a name is opened, connected to
 * from this process or a forked child, and the accepted descriptor is asked who its peer is. A
 * single thread can connect first and accept afterwards, because the kernel completes a stream
 * connection as soon as it is queued in the listener's backlog. Forked children leave through
 * _exit or a kill, so they never return into the test runner.
 */
#include "libs/base/os/local_socket.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <string>

#include "libs/base/os/testing/scoped_env.h"
#include "libs/base/os/testing/scratch_dir.h"

namespace base {
namespace {

// The one waiting connection, within ten seconds.
int AcceptOne(const LocalListener& l) {
  pollfd p{l.Fd(), POLLIN, 0};
  // The listening descriptor does not block, so Accept alone would give -1 if the client had not
  // connected yet. A timeout and a failed accept both come back as -1, which callers must test
  // before using the descriptor.
  if (::poll(&p, 1, 10000) != 1) return -1;
  return l.Accept().value;
}

TEST(LocalListenerTest, NoNameInTheFileSystemWhateverTmpdirIs) {
  ScratchDir scratch;
  const std::string open_to_all = scratch / "open";
  std::filesystem::create_directory(open_to_all);
  ::chmod(open_to_all.c_str(), 0777);  // another user could rename entries here
  const std::string theirs = scratch / "link";
  std::filesystem::create_directory_symlink(open_to_all, theirs);
  const std::string unwritable = scratch / "locked";
  std::filesystem::create_directory(unwritable);
  ::chmod(unwritable.c_str(), 0500);
  struct Case {
    std::string name;
    const char* tmpdir;
  };
  const Case cases[] = {
      {"unset", nullptr},
      {"missing", "/nonexistent/zn-migrate-test"},
      {"unwritable", unwritable.c_str()},
      {"a link", theirs.c_str()},
      {"world-writable, no sticky bit", open_to_all.c_str()},
      {"too long for a socket's path",
       "/tmp/ddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddddd"
       "dddddddddddddddddddddddddddddddddddddddddddddddddd"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    ScopedEnv env("TMPDIR", c.tmpdir);
    auto [l, err] = LocalListener::Open();
    ASSERT_FALSE(err) << err.Message();
    EXPECT_EQ(l->Name().find('/'), std::string::npos) << l->Name();
    auto [fd, cerr] = ConnectLocal(l->Name());
    ASSERT_FALSE(cerr) << cerr.Message();
    const int s = AcceptOne(*l);
    EXPECT_GE(s, 0);
    if (s >= 0) ::close(s);
    ::close(fd);
    // Checked while the listener is still open, so a socket file would show here. It covers the
    // link case too, since the link leads to this folder.
    EXPECT_TRUE(std::filesystem::is_empty(open_to_all));
  }
  ::chmod(unwritable.c_str(), 0700);
}

TEST(LocalListenerTest, ConnectionsAndTheirPeer) {
  auto [l, err] = LocalListener::Open();
  ASSERT_FALSE(err) << err.Message();

  // Nothing waits: no connection, no error.
  auto [none, nerr] = l->Accept();
  EXPECT_FALSE(nerr);
  EXPECT_EQ(none, -1);

  auto [c, cerr] = ConnectLocal(l->Name());
  ASSERT_FALSE(cerr) << cerr.Message();
  const int s = AcceptOne(*l);
  ASSERT_GE(s, 0);
  // Each end sees who is at the other: the listener's user too, so a
  // client knows it did not reach somebody else's listener.
  for (int fd : {s, c}) {
    // For the client's end the kernel reports the credentials recorded at listen, for the accepted
    // end those recorded at connect.
    auto [uid, uerr] = PeerUid(fd);
    EXPECT_FALSE(uerr);
    EXPECT_EQ(uid, ::getuid());
    EXPECT_TRUE(::fcntl(fd, F_GETFD) & FD_CLOEXEC) << "a child would hold the connection";
  }
  ::close(s);
  ::close(c);

  // The two names fail at different points: the empty one is refused before a socket is made, the
  // other by connect, as no listener holds it.
  for (const std::string name : {"", "zn-migrate-0-nobody-listens-here"}) {
    auto [gone, gerr] = ConnectLocal(name);
    EXPECT_TRUE(gerr) << name;
    EXPECT_EQ(gone, -1);
  }
}

TEST(LocalListenerTest, TheNameEndsWithItsProcessHoweverItEnds) {
  // A listener in a child that is killed outright: nothing of it stays for
  // the next run to clean up or for another process to reach.
  int names[2];
  ASSERT_EQ(::pipe(names), 0);
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    auto [l, err] = LocalListener::Open();
    const std::string name = err ? "" : l->Name() + "\n";
    (void)!::write(names[1], name.data(), name.size());
    ::pause();
    ::_exit(0);
  }
  ::close(names[1]);
  std::string name;
  char ch;
  while (::read(names[0], &ch, 1) == 1 && ch != '\n') name += ch;
  ::close(names[0]);
  ASSERT_FALSE(name.empty());
  // Reaching the listener while the child lives shows that the later failure comes from its death,
  // not from a wrong name.
  auto [fd, err] = ConnectLocal(name);
  ASSERT_FALSE(err) << err.Message();
  ::close(fd);
  ::kill(pid, SIGKILL);
  int status = 0;
  // SIGKILL takes effect asynchronously; once the child is reaped, its descriptors are closed and
  // the name is free.
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  auto [gone, gerr] = ConnectLocal(name);
  EXPECT_TRUE(gerr);
  if (gone >= 0) ::close(gone);
}

TEST(LocalListenerTest, AnotherUserIsSeenAsSuch) {
  if (::geteuid() != 0) GTEST_SKIP() << "skipped: needs root to connect as a second user";
  auto [l, err] = LocalListener::Open();
  ASSERT_FALSE(err) << err.Message();
  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The group goes first: after setuid gives up root, setgid would be denied. The distinct exit
    // codes tell which step failed when the final check prints the status.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(3);
    auto [fd, cerr] = ConnectLocal(l->Name());
    if (cerr) ::_exit(4);
    auto [uid, uerr] = PeerUid(fd);  // the listener's user, not theirs
    ::_exit(!uerr && uid == 0 ? 0 : 5);
  }
  const int s = AcceptOne(*l);
  ASSERT_GE(s, 0);
  // This holds even if the child has already exited, because the user id was recorded when it
  // connected.
  auto [uid, uerr] = PeerUid(s);
  EXPECT_FALSE(uerr);
  EXPECT_EQ(uid, 65534u);
  ::close(s);
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
}

}  // namespace
}  // namespace base
