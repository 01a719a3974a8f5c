// A private copy of the numerical library, loaded beside the linked one: its statics are as at
// load, untouched by any call the test has made. Shared by the integrator tests.
#ifndef QX_TESTS_NUMERICS_FRESH_LIBRARY_H
#define QX_TESTS_NUMERICS_FRESH_LIBRARY_H

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace qx_test {

class TFreshLibrary {
 public:
  // path: the built library (the test's QX_MATHQXS_PATH).
  explicit TFreshLibrary(const char* path) {
    namespace fs = std::filesystem;
    path_ = fs::temp_directory_path() / ("mathqxs_fresh_" + std::to_string(::getpid()) + ".so");
    fs::copy_file(path, path_, fs::copy_options::overwrite_existing);
    handle_ = dlopen(path_.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  ~TFreshLibrary() {
    if (handle_) dlclose(handle_);
    std::error_code ec;
    std::filesystem::remove(path_, ec);
  }
  TFreshLibrary(const TFreshLibrary&) = delete;
  TFreshLibrary& operator=(const TFreshLibrary&) = delete;
  void* Symbol(const char* name) const { return handle_ ? dlsym(handle_, name) : nullptr; }

 private:
  std::filesystem::path path_;
  void* handle_ = nullptr;
};

}  // namespace qx_test

#endif
