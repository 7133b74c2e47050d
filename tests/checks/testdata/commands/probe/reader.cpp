// A file the test's table lets call open (to read), and nothing else.
#include <fcntl.h>
#include <unistd.h>

int Read(const char* p) {
  int fd = ::open(p, O_RDONLY);
  unlink(p);  // probe: unlink
  return fd;
}
