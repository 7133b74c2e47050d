#include "libs/ozm/v2/ozmsyntax/release.h"

#include <vector>

namespace ozmsyntax::detail {

namespace {
thread_local std::vector<std::shared_ptr<const void>>* pending = nullptr;
// The drain list, kept between releases so that a release does not
// allocate; trimmed after a large tree so that it does not hold much.
thread_local std::vector<std::shared_ptr<const void>> drain;
constexpr size_t kKeptCapacity = 1024;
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
  std::vector<std::shared_ptr<const void>>& list = drain;
  list.push_back(std::move(p));
  pending = &list;
  while (!list.empty()) {
    std::shared_ptr<const void> q = std::move(list.back());
    list.pop_back();
    q.reset();  // may push this node's children onto `list`
  }
  pending = nullptr;
  if (list.capacity() > kKeptCapacity) std::vector<std::shared_ptr<const void>>().swap(list);
}

}  // namespace ozmsyntax::detail
