// The structure comparison of the copy tool: source classes, fields and global variables matched
// with the destination's by exact name, the field type compatibility, the class maps both ways,
// the layout of the destination's class records, and the lines listing what cannot be copied.
// Tools layer, free of Qt; the dialog showing the lines is tools/storecopy/ui/ucdlgw_dialog.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "tools/common/prjtypes.h"

namespace tools {

inline constexpr const char* kCaptionCannotCopy = "These items can't be copyed";
inline constexpr const char* kAskContinue = "Do you want to continue ?";

struct TClassMapEntry {
  std::uint8_t Index = 0;  // the class of the other base; 0 for none
  std::uint32_t Size = 0;  // the record size of that class
};

struct TDestFieldEntry {
  std::string Name;            // the field name
  std::uint8_t FieldType = 0;  // type code
  std::uint8_t ClassIndex = 0; // code 20: the destination class referenced
  std::uint16_t Offset = 0;    // 1-based
  std::uint16_t Width = 0;     // bytes
  std::uint8_t Filled = 0;     // 1 when some source field is copied into it
};

struct TDestLayoutEntry {
  std::string Name;                     // the class name
  std::uint16_t RecordSize = 0;
  std::vector<TDestFieldEntry> Fields;  // inherited fields first
};

// A global variable of the destination.
struct TDestGlobal {
  std::string ObjectName;   // its second text: the name of its global object
  std::uint8_t Kind = 0;    // type code
  std::uint8_t ClassIndex = 0;  // codes 20 and 21: the destination class
};

// The destination's structure: the layout of its class records, indexed from 1 in the order of
// its type list, and its global variables (global flag set), in list order.
struct TDestLayout {
  std::vector<TDestLayoutEntry> Classes;
  std::vector<TDestGlobal> Globals;
  std::int32_t ClassCount() const { return static_cast<std::int32_t>(Classes.size()); }
  TDestLayoutEntry& Class(int index) { return Classes.at(static_cast<std::size_t>(index - 1)); }
  const TDestLayoutEntry& Class(int index) const {
    return Classes.at(static_cast<std::size_t>(index - 1));
  }
};

// TRangeError for more than 8187 classes, more than 13100 fields in a class, or a record above
// 65535 bytes.
TDestLayout BuildDestLayout(core::TQXBase& base, core::TPRJ& project);

// The class maps: Src[i] for source class i, Dst[j] for destination class j (index 0 unused).
struct TClassMaps {
  std::vector<TClassMapEntry> Src;
  std::vector<TClassMapEntry> Dst;
};

// A source value of type `srcType` may go into the destination field `dest`; for code 20 the
// field's referenced class must bear exactly the name `srcClassName`.
bool TypesCompatible(std::uint8_t srcType, const std::string& srcClassName,
                     const TDestFieldEntry& dest, const TDestLayout& layout);

// Fills the class maps, the Dest fields of `source` and the Filled flags of `dest`; answers the
// lines of what cannot be copied (empty when everything matches).
std::vector<std::string> CompareStructures(TStructTable& source, TDestLayout& dest,
                                           TClassMaps& maps);

}  // namespace tools
