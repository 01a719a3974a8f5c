// The object copy of the store tools: one source object (a value, a list, an expression tree, a
// type definition, an external reference or a model record) into the destination, model records
// field by field through the structure description with each value converted to the destination
// field's type; the remap table of what was copied; and the correction of the references the copy
// wrote with source ids. Tools layer, free of Qt.
//
// Invariants:
//   1. A source object is copied at most once: its entry goes into the remap table before
//      anything it refers to is copied, so cycles of references end.
//   2. The source base is only read.
//   3. Only ids that this copy wrote as source ids are translated, each exactly once.
#pragma once

#include <cstdint>
#include <functional>
#include <set>
#include <stdexcept>
#include <string>
#include <unordered_map>
#include <vector>

#include "tools/common/prjtypes.h"
#include "tools/common/tool_ui.h"
#include "tools/common/y_mbcopy.h"
#include "tools/common/ucdlgw.h"

namespace tools {

inline constexpr const char* kCaptionStringLengths = "Different string lengths";

// A reference of the source to an id that names no object: "No object at (p,c)". Both tools
// refuse such a source: a copy that passed over it would lose the records that lay there.
class TDamagedBase : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// What the copy follows.
//   Convert  the copy tool: a record's parts are copied; objects in their own right (model
//            objects in lists and reference fields) are copied by whoever reaches them as parts,
//            the references translated afterwards (nil for objects never copied, those of classes
//            the destination lacks).
//   Whole    the compression tool: every object reached from a copied one is copied too, through
//            lists and every reference field; a nil member stays nil.
// In both a reference to an id that names no object raises TDamagedBase.
enum class TCopyMode { Convert, Whole };

class TObjectCopier {
 public:
  // `pump` runs after each copied object and list item (the message loop and the cancel check,
  // which raises); the global-object gauge of `ui` follows the item or field position at depth 1.
  TObjectCopier(TToolBase& source, TToolBase& dest, TStructTable& description,
                TDestLayout& layout, TClassMaps& maps, TToolUi& ui, std::function<void()> pump,
                TCopyMode mode = TCopyMode::Convert);

  // Copies `srcId` into the destination: over the object `destId` when it is not nil and of the
  // same kind, else into a new object. The copy's id; nil when nothing was copied (a model
  // object whose class has no destination analogue, a record type that is not copied).
  TObjId CopyObjectFields(TObjId srcId, TObjId destId);
  // Copies the items of the list `srcList` into `destList` (a new list when nil); the list's id.
  TObjId CopyList(TObjId srcList, TObjId destList);

  // Translates every source id the copy wrote (list items, reference fields of model records,
  // variable and function ids of expression nodes) through the remap table; an id whose object
  // was not copied becomes nil (a list item is removed). `step` runs after each record.
  void CorrectReferences(const std::function<void(int done, int total)>& step);
  // Appends the external references made by the copy to the destination's list "__EXOL" (when
  // it has one) unless listed there already.
  void MergeExternalList();

  TIdxSpaceRef& Remap() { return remap_; }
  std::int32_t CopiedCount() const { return copiedCount_; }
  std::int32_t CorrectedCount() const { return correctedCount_; }
  // The copy depth; the global-object gauge follows depth 1.
  std::int32_t Depth() const { return depth_; }

 private:
  struct TDepth;
  // Whether a source id names no record: past the base's end, a continuation, free or deleted
  // cell, the system object, or a head of no record type.
  bool NamesNoRecord(TObjId id) const;
  // The copy of a source id the copy wrote (nil for an object not copied); TDamagedBase when it
  // names no record.
  TObjId Translate(TObjId srcId);
  // The failure's text for a reference to the record at `srcId` of record type `type`, which no
  // reference may name.
  static std::string NotARecordText(TObjId srcId, std::uint8_t type);
  TObjId CopyValue(TObjId srcId, TObjId destId, std::uint8_t type);
  TObjId CopyRecord(TObjId srcId, TObjId destId);
  TObjId CopyExpression(TObjId srcId);
  TObjId CopyTypeDef(TObjId srcId, TObjId destId);
  TObjId CopyExtObj(TObjId srcId);
  void ConvertField(TObjId srcId, const TClassDescr& c, const TFieldDescr& fd,
                    const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst,
                    TObjId destRecord);
  void WriteString(TObjId srcId, const TClassDescr& c, const TFieldDescr& fd, std::string text,
                   bool fromInteger, std::vector<std::uint8_t>& dst);
  void FillEmptyFields(int destClass, std::vector<std::uint8_t>& dst);
  TObjId CreateEmptyValue(std::uint8_t fieldType);
  TObjId CreateDefaultObject(int destClass);
  std::string SourceText(TObjId id);  // the text of a long- or short-string object
  std::uint8_t SourceType(TObjId id) const;
  std::uint8_t DestType(TObjId id) const;
  TObjId AppendItem(TObjId listId, TObjId itemId, bool translate);

  TToolBase& source_;
  TToolBase& dest_;
  TStructTable& description_;
  TDestLayout& layout_;
  TClassMaps& maps_;
  TToolUi& ui_;
  std::function<void()> pump_;
  TCopyMode mode_;
  TIdxSpaceRef remap_;
  std::int32_t depth_ = 0;
  std::int32_t copiedCount_ = 0;
  std::int32_t correctedCount_ = 0;
  std::set<int> defaultsInProgress_;  // destination classes whose default object is being made

  // Ids written as source ids: (record, byte offset from 0) of model records and expression
  // nodes; list nodes by list, with the last item appended as a source id.
  std::vector<std::pair<TObjId, std::uint32_t>> fieldFixups_;
  std::vector<std::pair<TObjId, std::uint32_t>> expressionFixups_;
  struct TListFixup {
    std::set<TObjId> nodes;      // nodes holding source ids
    TObjId lastSourceItem = 0;   // the last item appended as a source id
  };
  std::unordered_map<TObjId, TListFixup> listFixups_;
  std::vector<TObjId> extList_;  // external references made in the destination
};

}  // namespace tools
