// An inline function of a header outside libs/base/os: its reference is
// named in the header, whichever object it is compiled into.
#pragma once
#include <unistd.h>

inline void OwnRemove(const char* p) {
  unlink(p);  // probe: unlink
}
