// The password of a coded base, as the store tools ask for it: the typed password or the key
// file of a mounted volume, the coding of that file, and the keyword read from standard input.
// Tools layer, free of Qt; the dialog over it is tools/common/ui/qxb_kw_dialog.h.
#pragma once

#include <istream>
#include <optional>
#include <string>

namespace tools {

// Messages (code page 1251).
// "Неправильная ключевая дискета": the chosen volume holds no key file.
inline constexpr const char* kMsgBadKeyDisk =
    "\xCD\xE5\xEF\xF0\xE0\xE2\xE8\xEB\xFC\xED\xE0\xFF \xEA\xEB\xFE\xF7\xE5\xE2\xE0\xFF "
    "\xE4\xE8\xF1\xEA\xE5\xF2\xE0";
inline constexpr const char* kCaptionInputPassword = "Input password";

// The name of the key file in the root of a volume.
inline constexpr const char* kKeyFileName = "key";

// The key of the key-file coder: the decimal text of the sine of a fixed constant, at least 15
// characters wide with 13 decimals. The program that writes key files uses the same.
std::string KeyDiskKey();

// The password held by the key file of the volume mounted at `mountPoint`: its first line,
// decoded with KeyDiskKey (both cut to 255 characters). Empty when the file does not exist;
// std::runtime_error when it exists but cannot be read.
std::optional<std::string> ReadKeyFile(const std::string& mountPoint);

// The first line of a key file for `password` (the inverse of ReadKeyFile's decoding).
std::string EncodeKeyFileLine(const std::string& password);

// What the dialog's OK does with its state.
enum class TKeySource { Typed, KeyFile };
struct TKeyWordResult {
  bool accepted = false;  // false: the dialog shows `error` and stays open
  std::string password;   // on acceptance; an empty entry becomes one character of code 0
  std::string error;      // the message shown when not accepted
};
TKeyWordResult ConfirmKeyWord(TKeySource source, const std::string& typed,
                              const std::string& mountPoint);

// One line of `in` without its line end; empty when the stream has none.
std::optional<std::string> ReadKeyWordLine(std::istream& in);

}  // namespace tools
