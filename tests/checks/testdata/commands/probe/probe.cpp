// Every way the check must see: each line marked "probe: NAME" refers to
// NAME, and the check names that line. Compiled by raw_writes_test.py, never
// linked.
#include <dlfcn.h>
#include <fcntl.h>
#include <spawn.h>
#include <stdio.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "git2_decls.h"

#include <filesystem>
#include <fstream>

#include "commands/probe/own.h"
#include "libs/base/os/files.h"

#define OPEN_AT(dir, name) openat(dir, name, O_RDWR)

void Opens(const char* p, const char* mode) {
  int flags = O_WRONLY | O_CREAT;
  int fd = ::open(p, flags, 0644);  // probe: open
  FILE* f = fdopen(fd, "w");        // probe: fdopen
  OPEN_AT(AT_FDCWD, p);             // probe: openat
  open64(p, O_RDONLY);              // probe: open64
  creat(p, 0644);                   // probe: creat
  std::fopen(p, mode);              // probe: fopen
  freopen(p, "r", f);               // probe: freopen
  dlopen(p, RTLD_NOW);              // probe: dlopen
  dlsym(RTLD_DEFAULT, "unlink");    // probe: dlsym
}

void Changes(const char* p, const char* q) {
  unlink(p);                           // probe: unlink
  unlinkat(AT_FDCWD, p, 0);            // probe: unlinkat
  std::remove(p);                      // probe: remove
  std::rename(p, q);                   // probe: rename
  renameat(AT_FDCWD, p, AT_FDCWD, q);  // probe: renameat
  link(p, q);                          // probe: link
  symlink(p, q);                       // probe: symlink
  mkdir(p, 0755);                      // probe: mkdir
  rmdir(p);                            // probe: rmdir
  (void)truncate(p, 0);                // probe: truncate
  chmod(p, 0600);                      // probe: chmod
  syscall(SYS_unlink, p);              // probe: syscall
  auto* volatile remover = &::unlink;  // probe: unlink
  (void)remover;
  OwnRemove(p);
}

void Streams(const char* p) {
  std::ofstream out(p);  // probe: std::basic_ofstream
  std::fstream both(p);  // probe: std::basic_fstream
  std::filebuf buf;
  buf.open(p, std::ios::out);  // probe: std::basic_filebuf::open
}

using namespace std::filesystem;

void Filesystem(const path& a, const path& b) {
  copy(a, b);                                        // probe: std::filesystem::copy
  copy_file(a, b);                                   // probe: std::filesystem::copy_file
  remove(a);                                         // probe: std::filesystem::remove
  remove_all(a);                                     // probe: std::filesystem::remove_all
  rename(a, b);                                      // probe: std::filesystem::rename
  create_directory(a);                               // probe: std::filesystem::create_directory
  create_directories(a);                             // probe: std::filesystem::create_directories
  create_symlink(a, b);                              // probe: std::filesystem::create_symlink
  resize_file(a, 0);                                 // probe: std::filesystem::resize_file
  permissions(a, perms::owner_all);                  // probe: std::filesystem::permissions
  last_write_time(a, file_time_type::clock::now());  // probe: std::filesystem::last_write_time
}

void Children(char** argv) {
  pid_t pid;
  posix_spawn(&pid, "x", nullptr, nullptr, argv, nullptr);   // probe: posix_spawn
  posix_spawnp(&pid, "x", nullptr, nullptr, argv, nullptr);  // probe: posix_spawnp
  (void)system("x");                                         // probe: system
  popen("x", "r");                                           // probe: popen
  fork();                                                    // probe: fork
  vfork();                                                   // probe: vfork
  execv("x", argv);                                          // probe: execv
  execvp("x", argv);                                         // probe: execvp
  execl("x", "x", nullptr);                                  // probe: execl
  git_repository_open_ext(nullptr, ".", 0, nullptr);         // probe: git_repository_open_ext
  git_submodule_open(nullptr, nullptr);                      // probe: git_submodule_open
  git_config_open_default(nullptr);                          // probe: git_config_open_default
  git_config_open_ondisk(nullptr, ".git/config");            // probe: git_config_open_ondisk
  git_status_list_new(nullptr, nullptr, nullptr);            // probe: git_status_list_new (any use at all)
}

// A command's whole-file writes go through its file system, given entries
// of its table of outputs.
void WritesWhole(const char* p) {
  base::files::WriteFile(p, "x");  // probe: base::files::WriteFile
  base::files::WriteDirsWhole(p);  // probe: base::files::WriteDirsWhole
}
