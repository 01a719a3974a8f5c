// The registry the programs keep their options in ("SYS", "PRJ", window sizes, history), as one
// settings file per hive: values under key paths such as "\SOFTWARE\dranet\qx30" and its subkeys.
// Platform layer. Every read and write of either hive goes through TRegistry.
//
// File of the current user's hive: $QX_CONFIG_HOME/qx30.conf when QX_CONFIG_HOME is set (tests
// point it at a folder of their own), else $XDG_CONFIG_HOME/dranet/qx30.conf, else
// $HOME/.config/dranet/qx30.conf. File of the machine hive: $QX_MACHINE_CONFIG when set, else
// /etc/dranet/qx30.conf. A key is a section whose name is the key path without its leading and
// trailing "\" ("[SOFTWARE\dranet\qx30\SIZE]"); key paths compare without regard to letter case.
// Writes are serialised between processes by a lock on "<file>.lock" and each rewrites the file
// atomically.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace platform {

enum class THive { CurrentUser, LocalMachine };

// The key of the workbench's options in the current user's hive.
inline constexpr std::string_view kQxRegistryKey = "\\SOFTWARE\\dranet\\qx30";

// The settings file that holds `hive`.
std::string RegistryFile(THive hive);

class TRegistry {
 public:
  explicit TRegistry(THive hive = THive::CurrentUser);

  const std::string& FileName() const { return path_; }

  // Read: `fallback` when the key or value is missing or (for numbers) not a number.
  bool KeyExists(std::string_view key) const;
  bool ValueExists(std::string_view key, std::string_view name) const;
  std::string ReadString(std::string_view key, std::string_view name,
                         std::string_view fallback) const;
  std::int64_t ReadInteger(std::string_view key, std::string_view name,
                           std::int64_t fallback) const;
  bool ReadBool(std::string_view key, std::string_view name, bool fallback) const;
  // The value names of a key, in file order.
  std::vector<std::string> ValueNames(std::string_view key) const;

  // Write: 0 or the error code; the file's folder is made when missing.
  int WriteString(std::string_view key, std::string_view name, std::string_view value);
  int WriteInteger(std::string_view key, std::string_view name, std::int64_t value);
  int WriteBool(std::string_view key, std::string_view name, bool value);
  int DeleteValue(std::string_view key, std::string_view name);
  // Deletes the key with its values and every subkey.
  int DeleteKey(std::string_view key);

 private:
  std::string path_;
};

}  // namespace platform
