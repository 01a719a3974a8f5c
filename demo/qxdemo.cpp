// Placeholder demo, replaced by the database demo once the storage engine lands.
#include <cstdio>

int main(int, char**) {
  std::puts("qxdemo: nothing to show yet");
  return 0;
}
