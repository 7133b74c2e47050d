// The handle of an open repository, apart from the wrapper over the git
// library (git_util.h) so that the door, which opens one, and the wrapper,
// which runs git through the door, each include it alone.
#pragma once

#include <memory>

struct git_repository;

namespace git {

class Door;

// An open repository; copies share it. Only the door to git (door.h) opens
// one, once it has checked what the library reads first.
class Repository {
 public:
  Repository() = default;
  git_repository* handle() const { return handle_.get(); }
  explicit operator bool() const { return handle_ != nullptr; }

 private:
  friend class Door;
  explicit Repository(std::shared_ptr<git_repository> handle) : handle_(std::move(handle)) {}
  std::shared_ptr<git_repository> handle_;
};

}  // namespace git
