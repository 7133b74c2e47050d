// What changes no file and starts no child: nothing here is named. The
// #include <fstream> line itself, reads, a descriptor's own calls, the
// algorithm std::remove, a function of the program's own named as a system
// call, the time of a file read, the facility's inline functions.
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <vector>

#include "libs/base/os/inline.h"

struct Own {
  static void unlink(const char*) {}
  void open(const char*) {}
};

int Reads(const char* p, std::vector<int>& v, int fd) {
  std::ifstream in(p);
  v.erase(std::remove(v.begin(), v.end(), 1), v.end());
  Own::unlink(p);
  Own own;
  own.open(p);
  (void)::write(fd, p, 1);
  (void)std::filesystem::last_write_time(p);
  (void)std::filesystem::exists(p);
  FacilityRemove(p);
  return FacilityOpen(p) + in.get();
}
