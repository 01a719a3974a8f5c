// Shared libraries loaded at run time, and the folder of the running program.
// Platform layer: the one place that calls dlopen, dlsym and dlclose.
#pragma once

#include <string>

namespace platform {

// One loaded shared library; closed by the destructor. Move-only.
class TDynamicLibrary {
 public:
  TDynamicLibrary() = default;
  ~TDynamicLibrary() { Close(); }
  TDynamicLibrary(TDynamicLibrary&& other) noexcept : handle_(other.handle_) {
    other.handle_ = nullptr;
  }
  TDynamicLibrary& operator=(TDynamicLibrary&& other) noexcept;
  TDynamicLibrary(const TDynamicLibrary&) = delete;
  TDynamicLibrary& operator=(const TDynamicLibrary&) = delete;

  // Loads the file at `path` with every symbol resolved now, kept local to this handle.
  // An open library is closed first. False when the file cannot be loaded.
  bool Open(const std::string& path);
  void Close();
  bool IsOpen() const { return handle_ != nullptr; }
  // The address of an exported symbol; null when it is missing or nothing is open.
  void* Symbol(const char* name) const;

 private:
  void* handle_ = nullptr;  // the dlopen handle
};

// The folder of the running program's file; empty when it cannot be read.
std::string ExecutableDir();

}  // namespace platform
