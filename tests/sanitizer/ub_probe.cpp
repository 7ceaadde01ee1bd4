// Overflows a signed integer. Built with the sanitizer options of the tree, it must end with a
// failure status: undefined behaviour that only printed a line would let a test pass over it.
#include <climits>
#include <cstdio>

int main(int argc, char**) {
  volatile int top = INT_MAX;
  const int sum = top + argc;
  std::printf("%d\n", sum);
  return 0;
}
