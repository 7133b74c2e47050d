#include "libs/ozm/v2/ozmsyntax/release.h"

#include <vector>

namespace ozmsyntax::detail {

namespace {
thread_local std::vector<std::shared_ptr<const void>>* pending = nullptr;
}

void ReleaseLater(std::shared_ptr<const void> p) {
  if (!p) return;
  if (pending) {
    pending->push_back(std::move(p));
    return;
  }
  std::vector<std::shared_ptr<const void>> list;
  list.push_back(std::move(p));
  pending = &list;
  while (!list.empty()) {
    std::shared_ptr<const void> q = std::move(list.back());
    list.pop_back();
    q.reset();  // may push this node's children onto `list`
  }
  pending = nullptr;
}

}  // namespace ozmsyntax::detail
