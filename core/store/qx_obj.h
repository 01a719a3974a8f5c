// Small in-memory containers used across the system: a stack of pointers, an object list with bulk
// operations, a boxed double for such lists, and a word splitter over a #0-terminated text.
// Core library. Nothing here touches a database; the object list only reads the ids of the
// persistent objects it holds.
#pragma once

#include <algorithm>
#include <bitset>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "core/store/qxbase.h"

namespace core {

// ---- Stack ------------------------------------------------------------------------------------

// Last in, first out over pointers the stack does not own.
template <class T>
class TStack {
 public:
  void Push(T* p) { items_.push_back(p); }
  // The last item, removed; nullptr when empty.
  T* Pop() {
    if (items_.empty()) return nullptr;
    T* p = items_.back();
    items_.pop_back();
    return p;
  }
  // The last item, kept; nullptr when empty.
  T* Top() const { return items_.empty() ? nullptr : items_.back(); }
  // The items in reverse order: the former bottom is on top.
  void Reverse() { std::reverse(items_.begin(), items_.end()); }
  int Count() const { return static_cast<int>(items_.size()); }
  void Clear() { items_.clear(); }

 private:
  std::vector<T*> items_;  // bottom first; not owned
};

namespace qx_obj_impl {

// The object as a persistent object, or nullptr when it is none.
template <class T>
const TQXBObj* AsQXBObj(const T* p) {
  using U = std::remove_cv_t<T>;
  if (p == nullptr) return nullptr;
  if constexpr (std::is_base_of_v<TQXBObj, U>) {
    return p;
  } else if constexpr (std::is_polymorphic_v<U>) {
    return dynamic_cast<const TQXBObj*>(p);
  } else {
    return nullptr;
  }
}

}  // namespace qx_obj_impl

// ---- Object list ------------------------------------------------------------------------------

// A list of object handles with three additions to the standard list operations. Ptr decides
// what the list holds: a raw pointer (the list only refers to its items), std::unique_ptr (the
// list owns them) or the reference-holding pointer of persistent objects (the list holds one
// reference each). Indexes count from 0.
template <class Ptr>
class TqxList : public std::vector<Ptr> {
 public:
  using std::vector<Ptr>::vector;

  // Appends the items of Source in order (the handles are copied); nothing for a null Source.
  void AddList(const std::vector<Ptr>* source) {
    if (source == nullptr) return;
    if (source == this) {
      const std::vector<Ptr> copy(*source);
      this->insert(this->end(), copy.begin(), copy.end());
    } else {
      this->insert(this->end(), source->begin(), source->end());
    }
  }

  // Frees (or releases) every item in index order, then removes all slots.
  void FreeItems() {
    static_assert(!std::is_pointer_v<Ptr>, "a list of raw pointers does not own its items");
    for (Ptr& item : *this) item = Ptr();
    this->clear();
  }

  // Index of the first item that is a persistent object with this id (compared as 32 bits);
  // items of other classes are passed over. -1 when none.
  int IndexOfId(TObjId id) const {
    for (std::size_t i = 0; i < this->size(); ++i) {
      const Ptr& item = (*this)[i];
      if (!item) continue;
      const TQXBObj* obj = qx_obj_impl::AsQXBObj(std::to_address(item));
      if (obj != nullptr && ObjIdEqual32(obj->Id(), id)) return static_cast<int>(i);
    }
    return -1;
  }
};

// ---- Boxed double -----------------------------------------------------------------------------

// A double that object lists can hold.
struct TqxDouble {
  explicit TqxDouble(double value) : Value(value) {}
  double Value;  // the number held
};

// ---- Word splitter ----------------------------------------------------------------------------

// Splits a #0-terminated text into words. A word runs from the first character that is not
// tab, LF, CR or blank up to (not including) the next delimiter or the #0. The delimiter that
// ended a word is passed over by the next call, together with the tabs, line ends and blanks
// around it, so two delimiters in a row enclose one empty word and every call either moves on or
// ends the text: a loop until AtEnd always stops.
class TCharArrayParser {
 public:
  using TDelims = std::bitset<256>;

  explicit TCharArrayParser(const TDelims& delims);
  // Delimiters given as the characters of a text.
  explicit TCharArrayParser(std::string_view delims);

  // Starts on P (not owned; must stay alive while words are read). A null P is an empty text.
  void SetText(const char* p);
  // The next word; empty when AtEnd already holds (and possibly for an empty field).
  void NextWord(std::string& w);
  std::string NextWord();

  bool AtEnd() const { return atEnd_; }
  std::int32_t Position() const { return position_; }
  std::int32_t WordStart() const { return wordStart_; }
  const TDelims& Delims() const { return delims_; }

 private:
  unsigned char At(std::int32_t i) const { return static_cast<unsigned char>(text_[i]); }
  void SkipBlanks();

  std::int32_t wordStart_ = -1;  // index of the last word's first character; -1 before any text
  TDelims delims_;               // characters that end a word
  bool atEnd_ = true;            // the text is used up
  const char* text_ = nullptr;   // the text, not owned
  std::int32_t position_ = -1;   // index of the next character to look at
  bool onDelim_ = false;         // the last word ended on the delimiter at position_
};

}  // namespace core
