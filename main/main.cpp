// Until the command frame lands, the program only tells how it is called.
#include <cstdio>

int main(int argc, char** argv) {
  (void)argv;
  std::fputs("Usage: zn-migrate [--version] [--help] <command> [<args>]\n", argc > 1 ? stdout : stderr);
  return argc > 1 ? 0 : 127;
}
