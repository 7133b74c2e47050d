// An inline function of the facility's own header: compiled into its
// readers' objects, its references are still the facility's.
#pragma once
#include <fcntl.h>
#include <unistd.h>

inline int FacilityOpen(const char* p) { return ::open(p, O_WRONLY | O_CREAT, 0600); }
inline void FacilityRemove(const char* p) { ::unlink(p); }
