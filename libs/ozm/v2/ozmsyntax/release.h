// Dropping a very deep tree must not recurse once per level: node
// destructors hand their children here, and the outermost release drains
// them one at a time.
#pragma once

#include <memory>

namespace ozmsyntax::detail {

void ReleaseLater(std::shared_ptr<const void> p);

template <class T>
void ReleaseAll(T& list) {
  for (auto& p : list) ReleaseLater(std::move(p));
  list.clear();
}

}  // namespace ozmsyntax::detail
