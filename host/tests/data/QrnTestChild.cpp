// A program for the process tests, placed in the program folder.
//   QrnTestChild OUT CODE ARGS...  writes ARGS one a line to the file OUT, exits with CODE.
//   QrnTestChild --wait FILE CODE   waits until FILE exists, then exits with CODE (gives up
//                                   with 99 after a minute, so that no test leaves it behind).
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

int main(int argc, char** argv) {
  if (argc >= 4 && std::strcmp(argv[1], "--wait") == 0) {
    for (int i = 0; access(argv[2], F_OK) != 0; ++i) {
      if (i == 60000) return 99;
      usleep(1000);
    }
    return std::atoi(argv[3]);
  }
  if (argc < 3) return 101;
  FILE* out = std::fopen(argv[1], "w");
  if (out == nullptr) return 102;
  for (int i = 3; i < argc; ++i) std::fprintf(out, "%s\n", argv[i]);
  std::fclose(out);
  return std::atoi(argv[2]);
}
