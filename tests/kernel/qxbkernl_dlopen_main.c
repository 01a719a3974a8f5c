/* A program that does not link the kernel library: it loads the library named by its first
   argument with dlopen, as a binding or a plugin host would, and runs the C checks of
   qxbkernl_abi_test.c through its exports (a base created, opened, written, saved and read back in
   the folder named by its second argument). Exit code 0 when every check passed; the loader's
   message or the failed checks go to stderr. */
#include <stddef.h>
#include <stdio.h>

int QxbKernlAbiCheck(const char* libraryPath, const char* folder, char* out, size_t outSize);

int main(int argc, char** argv) {
  if (argc != 3) {
    fprintf(stderr, "usage: qxbkernl_dlopen_probe <library> <folder>\n");
    return 2;
  }
  char report[2048];
  const int failures = QxbKernlAbiCheck(argv[1], argv[2], report, sizeof report);
  if (failures != 0) fprintf(stderr, "%s\n", report);
  return failures == 0 ? 0 : 1;
}
