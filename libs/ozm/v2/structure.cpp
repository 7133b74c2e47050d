/*
 * Filters and groups blocks by type; results hold copies of the shared pointers, so the blocks
 * themselves are not duplicated.
 */
#include "libs/ozm/v2/structure.h"

namespace ozm {

Blocks Blocks::OfType(std::string_view type) const {
  Blocks out;
  for (const auto& b : *this) {
    if (b->Type == type) out.push_back(b);
  }
  return out;
}

std::map<std::string, Blocks, std::less<>> Blocks::ByType() const {
  std::map<std::string, Blocks, std::less<>> out;
  for (const auto& b : *this) out[b->Type].push_back(b);
  return out;
}

}  // namespace ozm
