// A shared library for the module tests: placed in the program folder as libQrnTestModule.so.
extern "C" {

__attribute__((visibility("default"))) int QrnTestAdd(int a, int b) { return a + b; }

// Counts calls, so that two loads can be seen to share one copy of the library.
__attribute__((visibility("default"))) int QrnTestCount() {
  static int count = 0;
  return ++count;
}

}
