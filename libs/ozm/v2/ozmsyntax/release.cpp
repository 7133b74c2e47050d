#include "libs/ozm/v2/ozmsyntax/release.h"

#include <vector>

namespace ozmsyntax::detail {

namespace {
// The list of the release that is draining on this thread, if any. A plain
// pointer: it stays readable while the thread's (or the process's) other
// storage is torn down, so the last node of a tree may be dropped from a
// thread-local or a static destructor at exit. The list itself lives on
// the stack of the outermost release, never in thread-local storage.
thread_local std::vector<std::shared_ptr<const void>>* pending = nullptr;
}  // namespace

void ReleaseLater(std::shared_ptr<const void> p) {
  if (!p) return;
  if (pending) {
    pending->push_back(std::move(p));
    return;
  }
  // Not the last owner (as far as can be told): dropping it destroys
  // nothing, and should another owner let go meanwhile, the node's own
  // destructor hands its children here again.
  if (p.use_count() > 1) return;
  // Allocates only when a node hands over children; a leaf is freed at once.
  std::vector<std::shared_ptr<const void>> list;
  pending = &list;
  p.reset();  // may push this node's children onto `list`
  while (!list.empty()) {
    std::shared_ptr<const void> q = std::move(list.back());
    list.pop_back();
    q.reset();
  }
  pending = nullptr;
}

}  // namespace ozmsyntax::detail
