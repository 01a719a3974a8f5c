// The object copy of the store tools and the correction of the ids it wrote.
#include "tools/common/copyw_copy.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "core/lang/qx_exp.h"
#include "core/store/qxbmisc.h"

namespace tools {

using core::IsNilObjId;
using core::IsObjId;
using core::MakeQXBObj;
using core::NilObjId;
using core::TQXBPtr;

namespace {

// Reads a little-endian word from any alignment: bytes 10 02 00 00 (hex) give 528. The top byte is
// widened to unsigned first, because shifting a value of 128 or more by 24 as an int would reach
// the sign bit.
std::uint32_t GetU32(const std::uint8_t* p) {
  return p[0] | (p[1] << 8) | (p[2] << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
void PutU32(std::uint8_t* p, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// Field type codes held as whole numbers. Code 5 is left out because ConvertField treats it apart:
// it reads as 0 or 1 and has fewer permitted destinations.
bool IsIntegerCode(std::uint8_t t) { return t == 1 || t == 2 || t == 3 || t == 4 || t == 23 || t == 28; }
bool IsFloatCode(std::uint8_t t) { return t == 6 || t == 7 || t == 8 || t == 22 || t == 24; }

// Widens a field to 64 bits so that WriteInteger can compare it with the limits of any destination
// width. memcpy is used because fields lie at arbitrary offsets in a record. Codes 4 and 28 take
// the default, a signed 32-bit value.
std::int64_t ReadInteger(std::uint8_t t, const std::uint8_t* p) {
  switch (t) {
    case 1: {
      std::int16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 2:
      return p[0];
    case 3: {
      std::uint16_t v;
      std::memcpy(&v, p, 2);
      return v;
    }
    case 23:
      return static_cast<std::int8_t>(p[0]);
    case 5:
      return p[0] != 0 ? 1 : 0;
    default: {
      std::int32_t v;
      std::memcpy(&v, p, 4);
      return v;
    }
  }
}

// Code 8 is a ten-byte extended value, so this relies on a long double with the x87 layout.
// Starting from zero leaves the bytes beyond the tenth defined. Code 24 is a four-byte float, and
// the remaining codes are read as eight-byte doubles.
long double ReadFloat(std::uint8_t t, const std::uint8_t* p) {
  if (t == 8) {
    long double v = 0;
    std::memcpy(&v, p, 10);
    return v;
  }
  if (t == 24) {
    float v;
    std::memcpy(&v, p, 4);
    return v;
  }
  double v;
  std::memcpy(&v, p, 8);
  return v;
}

void WriteFloat(std::uint8_t t, long double v, std::uint8_t* p) {
  if (t == 8) {
    // A long double is usually larger in memory than the ten bytes stored. Going through `raw`
    // keeps its padding from running over the field that follows in the record.
    std::uint8_t raw[sizeof(long double)] = {};
    std::memcpy(raw, &v, sizeof v);
    std::memcpy(p, raw, 10);
  } else if (t == 24) {
    const float f = static_cast<float>(v);
    std::memcpy(p, &f, 4);
  } else {
    const double d = static_cast<double>(v);
    std::memcpy(p, &d, 8);
  }
}

void Check(bool ok) {
  if (!ok) throw TRangeError("Range check error");
}

// Stores the value in the width of the destination code, raising TRangeError when it does not fit
// instead of cutting bits off. A 16-bit unsigned 40000 going to code 1 raises, since the limit
// there is 32767; 200 going to code 2 is stored.
void WriteInteger(std::uint8_t t, std::int64_t v, std::uint8_t* p) {
  switch (t) {
    case 1: {
      Check(v >= -32768 && v <= 32767);
      const std::int16_t x = static_cast<std::int16_t>(v);
      std::memcpy(p, &x, 2);
      return;
    }
    case 2:
      Check(v >= 0 && v <= 255);
      p[0] = static_cast<std::uint8_t>(v);
      return;
    case 3: {
      Check(v >= 0 && v <= 65535);
      const std::uint16_t x = static_cast<std::uint16_t>(v);
      std::memcpy(p, &x, 2);
      return;
    }
    case 23:
      Check(v >= -128 && v <= 127);
      p[0] = static_cast<std::uint8_t>(static_cast<std::int8_t>(v));
      return;
    default: {
      Check(v >= INT32_MIN && v <= INT32_MAX);
      const std::int32_t x = static_cast<std::int32_t>(v);
      std::memcpy(p, &x, 4);
      return;
    }
  }
}

}  // namespace

// Counts nested copies for as long as it lives, and its destructor restores the count even when a
// copy throws. CopyList and CopyRecord compare depth_ with 1 so that the outermost object alone
// moves the gauge, and not the parts copied inside it.
struct TObjectCopier::TDepth {
  explicit TDepth(TObjectCopier& c) : c_(c) { ++c_.depth_; }
  ~TDepth() { --c_.depth_; }
  TObjectCopier& c_;
};

// The bases, tables and UI are kept by reference, so they must outlive the copier. The remap_
// table is keyed by source ids and is shared by all copies this object makes.
TObjectCopier::TObjectCopier(TToolBase& source, TToolBase& dest, TStructTable& description,
                             TDestLayout& layout, TClassMaps& maps, TToolUi& ui,
                             std::function<void()> pump, TCopyMode mode)
    : source_(source),
      dest_(dest),
      description_(description),
      layout_(layout),
      maps_(maps),
      ui_(ui),
      pump_(std::move(pump)),
      mode_(mode),
      remap_(source) {}

// The low five bits of the stored type are the record type; the higher bits are masked off before
// any comparison with the ot constants.
std::uint8_t TObjectCopier::SourceType(TObjId id) const {
  return static_cast<std::uint8_t>(source_.GetObjType(id) & 0x1F);
}
std::uint8_t TObjectCopier::DestType(TObjId id) const {
  return static_cast<std::uint8_t>(dest_.GetObjType(id) & 0x1F);
}

bool TObjectCopier::NamesNoRecord(TObjId id) const {
  // The kernel's own cells (free, deleted, system, placeholder, invalid), a continuation (0) and
  // the numbers no record type has are none.
  return (kStoredRecordTypes & TypeBit(SourceType(id))) == 0;
}

// Copies whatever record a source id names and returns the id of its copy. `destId` may name a
// destination record to overwrite; the copy routines use it when its type fits and create a new
// record otherwise. Nil is returned for a nil source and for an object whose class the destination
// lacks.
TObjId TObjectCopier::CopyObjectFields(TObjId srcId, TObjId destId) {
  if (IsNilObjId(srcId)) return NilObjId;
  // A reference to nothing (a cell past the base's end, a continuation, free or deleted cell):
  // the base is damaged, and the copy would silently lose what lay there.
  if (NamesNoRecord(srcId)) throw TDamagedBase("No object at " + ObjIdText(srcId));
  // A record already copied gives the same copy again. This keeps shared records shared and ends
  // the recursion when references form a cycle.
  if (TObjId done = remap_.GetRef(srcId); IsObjId(done)) return done;
  const std::uint8_t type = SourceType(srcId);
  // Lists leave before TDepth is made, because CopyList counts its own depth and registers its own
  // copy; counting here too would keep a top-level list from showing on the gauge.
  if (type == core::otList) return CopyList(srcId, destId);
  if (type == core::otUserObject) {
    const std::uint8_t d = source_.GetObjUserDescr(srcId);
    // Class numbers start at 1, so 0 is as wrong as a number above ClassCount. The test must come
    // before maps_.Src and description_ are indexed with it.
    if (d < 1 || d > description_.ClassCount()) {
      throw TDamagedBase("The record at " + ObjIdText(srcId) + " is of class " + std::to_string(d) +
                         ", which the dictionary of the base does not have; the base is damaged");
    }
    if (maps_.Src[d].Index == 0) return NilObjId;  // a class the destination lacks
  }
  TObjId result = NilObjId;
  {
    TDepth depth(*this);
    switch (type) {
      case core::otChStr:
      case core::otDate:
      case core::otSMemo:
      case core::otString:
        result = CopyValue(srcId, destId, type);
        break;
      case core::otAMemo:
        result = CopyTypeDef(srcId, destId);
        break;
      case core::otExpression:
        result = CopyExpression(srcId);
        break;
      case core::otExtObj:
        result = CopyExtObj(srcId);
        break;
      case core::otUserObject:
        result = CopyRecord(srcId, destId);
        break;
      case core::otListNode:
      case core::otPRJ:
      case core::otTDF:
      case core::otFDF:
      case core::otVDF:
      case core::otGO:
      case core::otCDF:
        // Parts of a list or of the dictionary, which no reference of a record names: a head
        // changed to their type is a record lost to damage.
        throw TDamagedBase(NotARecordText(srcId, type));
      default:
        break;
    }
    // Needed for CopyValue, which does not register its copy. The routines that recurse have done
    // so earlier, before following their references, and for them this repeats the same pair.
    if (IsObjId(result)) remap_.PutRef(srcId, result);
  }
  pump_();
  return result;
}

// Copies a text, date or memo record. Whole mode moves the stored bytes; the other modes load the
// value through the source base and save it through the destination, so each base applies its own
// coding. A destination record of the same type is overwritten, except for otString, which gets a
// new record.
TObjId TObjectCopier::CopyValue(TObjId srcId, TObjId destId, std::uint8_t type) {
  const bool over = IsObjId(destId) && DestType(destId) == type && type != core::otString;
  if (mode_ == TCopyMode::Whole) {
    // Both bases have the same keyword: the record's coded bytes are copied as they are, so that
    // nothing depends on decoding them (a memo read with a wrong keyword would lose its text).
    const std::uint8_t descr = source_.GetObjUserDescr(srcId);
    const std::int32_t len = std::max(source_.GetObjLength(srcId), 0);
    // The extra byte gives the buffer storage even for an empty record, so data() points at
    // something when len is 0.
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(len) + 1, 0);
    if (!source_.ReadObj(srcId, type, descr, bytes.data(), len)) {
      throw TDamagedBase("Cannot read the value at " + ObjIdText(srcId));
    }
    TObjId id = destId;
    const bool written = over ? dest_.WriteObj(destId, type, descr, len, bytes.data())
                              : dest_.CreateObj(bytes.data(), type, descr, len, id);
    if (!written) throw std::runtime_error("Cannot copy the value at " + ObjIdText(srcId));
    return id;
  }
  // Finishes a loaded copy: it either takes over the id of the existing record and stores there,
  // or is inserted as a new one. The id returned is the one to put into references.
  auto place = [&](core::TQXBObj& obj) {
    if (over) {
      obj.SetId(destId);
      obj.Store();
    } else {
      obj.Insert();
    }
    return obj.Id();
  };
  switch (type) {
    case core::otChStr:
    case core::otDate: {
      // A date is handled through its base class TqxbChStr, but it has to be created as TqxbDate
      // on both sides so that the copy keeps the type otDate.
      TQXBPtr<core::TqxbChStr> s = type == core::otDate
                                       ? TQXBPtr<core::TqxbChStr>(MakeQXBObj<core::TqxbDate>(&source_))
                                       : MakeQXBObj<core::TqxbChStr>(&source_);
      s->SetId(srcId);
      s->Load();
      TQXBPtr<core::TqxbChStr> d = type == core::otDate
                                       ? TQXBPtr<core::TqxbChStr>(MakeQXBObj<core::TqxbDate>(&dest_))
                                       : MakeQXBObj<core::TqxbChStr>(&dest_);
      d->SetValue(s->Value());
      return place(*d);
    }
    case core::otSMemo: {
      TQXBPtr<core::TqxbSMemo> s = MakeQXBObj<core::TqxbSMemo>(&source_);
      s->SetId(srcId);
      s->Load();
      TQXBPtr<core::TqxbSMemo> d = MakeQXBObj<core::TqxbSMemo>(&dest_);
      // A memo line holds at most 255 characters here: one of 300 loses its last 45, without a
      // warning.
      for (const std::string& line : s->Lines) d->Lines.push_back(line.substr(0, 255));
      return place(*d);
    }
    default: {
      TQXBPtr<core::TqxbString> s = MakeQXBObj<core::TqxbString>(&source_);
      s->SetId(srcId);
      s->Load();
      TQXBPtr<core::TqxbString> d = MakeQXBObj<core::TqxbString>(&dest_);
      d->Value = s->Value;
      d->Insert();
      return d->Id();
    }
  }
}

// Writes the memo first and, for a type definition, goes on to copy what its words refer to and
// stores it a second time. The first write supplies the id that is registered, so a part that
// leads back to this definition finds the copy instead of starting another.
TObjId TObjectCopier::CopyTypeDef(TObjId srcId, TObjId destId) {
  TQXBPtr<core::TqxbAMemo> s = MakeQXBObj<core::TqxbAMemo>(&source_);
  s->SetId(srcId);
  s->Load();
  TQXBPtr<core::TqxbAMemo> d = MakeQXBObj<core::TqxbAMemo>(&dest_);
  d->SetData(s->Data());
  d->SetKind(s->Kind());
  const bool over = IsObjId(destId) && DestType(destId) == core::otAMemo;
  if (over) {
    d->SetId(destId);
    d->Store();
  } else {
    d->Insert();
  }
  if (s->Kind() != core::kMemoTypeDef) return d->Id();
  // A type definition: the name record and the parts its words name are copied, and the words
  // rewritten with the copies' ids (a size word holds minus the id of its expression).
  remap_.PutRef(srcId, d->Id());
  std::vector<std::uint8_t> words(s->Data().begin(), s->Data().end());
  const std::size_t count = words.size() / 4;
  // Word 0 is the type code and stays as it is; word 1 names the name record; the words from 2 on
  // are parts. With fewer than two words there is nothing to translate.
  if (count >= 2) {
    const auto vt = static_cast<core::TExpType>(GetU32(&words[0]));
    PutU32(&words[4], CopyObjectFields(GetU32(&words[4]), NilObjId));
    const bool sized = vt == core::TExpType::vectorET || vt == core::TExpType::matrixET;
    for (std::size_t w = 2; w < count; ++w) {
      std::uint8_t* p = &words[4 * w];
      if (sized) {
        // In a vector or matrix a word of zero or more is a plain size and is kept. A negative one
        // names an expression: -528 means the one at 528, and if its copy lies at 1040 the word
        // becomes -1040. Negating in 64 bits avoids overflow for the lowest 32-bit value.
        const std::int32_t n = static_cast<std::int32_t>(GetU32(p));
        if (n < 0) {
          const TObjId e = CopyObjectFields(static_cast<TObjId>(-static_cast<std::int64_t>(n)), NilObjId);
          PutU32(p, static_cast<std::uint32_t>(-static_cast<std::int64_t>(e)));
        }
      } else {
        PutU32(p, CopyObjectFields(GetU32(p), NilObjId));
      }
    }
  }
  d->SetData(words);
  d->Store();
  return d->Id();
}

// Copies an expression node and the nodes below it. The body is first written unchanged to obtain
// an id, which is registered before the children are followed; then the references in `body` are
// replaced and the record is written again at the same length. A kind that is no node kind gives
// nil.
TObjId TObjectCopier::CopyExpression(TObjId srcId) {
  const std::uint8_t kind = source_.GetObjUserDescr(srcId);
  if (!core::IsExpNodeKind(kind)) return NilObjId;
  const std::int32_t len = std::max(source_.GetObjLength(srcId), 0);
  std::vector<std::uint8_t> body(static_cast<std::size_t>(len), 0);
  source_.ReadObj(srcId, core::otExpression, kind, body.data(), len);
  TObjId id = NilObjId;
  dest_.CreateObj(body.data(), core::otExpression, kind, len, id);
  remap_.PutRef(srcId, id);
  // Reads a word of the body, or 0 when the body is too short, so that a missing reference looks
  // like nil.
  auto word = [&](std::size_t at) { return at + 4 <= body.size() ? GetU32(&body[at]) : 0u; };
  // For operands, which belong to this node: they are copied at once and the word gets the id of
  // the copy. A word beyond the end of the body is skipped.
  auto copyAt = [&](std::size_t at) {
    if (at + 4 <= body.size()) PutU32(&body[at], CopyObjectFields(GetU32(&body[at]), NilObjId));
  };
  // For references to objects outside the expression, which may not be copied yet. The source id
  // stays in the word, and its place is noted for CorrectReferences to translate.
  auto fixup = [&](std::size_t at) {
    if (at + 4 <= body.size() && IsObjId(word(at))) expressionFixups_.push_back({id, static_cast<std::uint32_t>(at)});
  };
  switch (static_cast<core::TExpNodeKind>(kind)) {
    case core::TExpNodeKind::nkOpResult:
      // The two operands start at offset 1, behind a single byte that is copied unchanged, so
      // these words are not aligned.
      copyAt(1);
      copyAt(5);
      break;
    case core::TExpNodeKind::nkVarRef:
      fixup(0);
      break;
    case core::TExpNodeKind::nkFunCall: {
      fixup(4);
      // The argument list is the call's own: a new list of copied nodes.
      const TObjId args = word(8);
      // The list is rebuilt by hand and not through CopyList, and it is not entered in remap_. Its
      // nodes are copied immediately and listed by destination id, so the list needs no later
      // translation.
      if (IsObjId(args) && SourceType(args) == core::otList) {
        TQXBPtr<core::TqxbList> src = MakeQXBObj<core::TqxbList>(&source_);
        src->SetId(args);
        src->Load();
        TQXBPtr<core::TqxbList> dst = MakeQXBObj<core::TqxbList>(&dest_);
        dst->Insert();
        for (std::int32_t i = 1; i <= src->Count(); ++i) {
          src->Seek(i);
          const TObjId copy = CopyObjectFields(src->CurrentItemId(), NilObjId);
          if (IsObjId(copy)) AppendItem(dst->Id(), copy, false);
        }
        // Writing at offset 8 is within bounds: word(8) gave a non-nil id, which it does only when
        // the body has at least 12 bytes.
        PutU32(&body[8], dst->Id());
      } else if (body.size() >= 12) {
        PutU32(&body[8], NilObjId);
      }
      break;
    }
    case core::TExpNodeKind::nkMatrix:
      // The whole body is a row of node references, so its length decides how many are followed:
      // 24 bytes give six.
      for (std::size_t at = 0; at + 4 <= body.size(); at += 4) copyAt(at);
      break;
    case core::TExpNodeKind::nkVarIndexed:
      fixup(0);
      copyAt(4);
      copyAt(8);
      break;
    case core::TExpNodeKind::nkIteration:
      // Seven words at offsets 0 to 24 are references; anything after byte 28 is copied as it
      // stands.
      for (std::size_t at = 0; at < 28; at += 4) copyAt(at);
      break;
    case core::TExpNodeKind::nkIfExpression:
      copyAt(0);
      copyAt(4);
      copyAt(8);
      break;
    case core::TExpNodeKind::nkLiteral:
      break;
  }
  dest_.WriteObj(id, core::otExpression, kind, len, body.data());
  return id;
}

// Copies an external object and then its context, which may be another external object. The copy
// is inserted and registered before the context is followed, so a chain that returns to its start
// ends. Its id also goes to extList_, which MergeExternalList uses later.
TObjId TObjectCopier::CopyExtObj(TObjId srcId) {
  TQXBPtr<core::TqxbExtObj> s = MakeQXBObj<core::TqxbExtObj>(&source_);
  s->SetId(srcId);
  s->Load();
  TQXBPtr<core::TqxbExtObj> d = MakeQXBObj<core::TqxbExtObj>(&dest_);
  d->ExtBase = s->ExtBase;
  d->Query = s->Query;
  d->RefCount = s->RefCount;
  d->Insert();
  remap_.PutRef(srcId, d->Id());
  extList_.push_back(d->Id());
  if (IsObjId(s->ContextId)) {
    const TObjId context = CopyObjectFields(s->ContextId, NilObjId);
    // The context is linked when its copy really is an external object; otherwise ContextId keeps
    // the value a new object has.
    if (IsObjId(context) && DestType(context) == core::otExtObj) {
      d->ContextId = context;
      d->Store();
    }
  }
  return d->Id();
}

// Adds an item at the end of a destination list and returns the new node's id. With `translate`
// the item is still a source id: the node is remembered so that CorrectReferences can tell it from
// nodes that already hold destination ids. The list is loaded anew on each call, so it continues
// from what is stored.
TObjId TObjectCopier::AppendItem(TObjId listId, TObjId itemId, bool translate) {
  TQXBPtr<core::TqxbList> list = MakeQXBObj<core::TqxbList>(&dest_);
  list->SetId(listId);
  list->Load();
  TQXBPtr<core::TQXBObj> item = MakeQXBObj<core::TQXBObj>(&dest_);
  item->SetId(itemId);
  list->AddLastItem(*item);
  if (translate) {
    TListFixup& f = listFixups_[listId];
    f.nodes.insert(list->CurrentNode());
    // Overwritten by each translated item, so in the end it holds the last one, which the list's
    // header may still name as a source id.
    f.lastSourceItem = itemId;
  }
  return list->CurrentNode();
}

// Copies a list node by node into `destList`, or into a new list when that is nil or no list.
// Items already in a reused list stay, and the copied ones follow them. Nil and finished lists are
// tested here as well because ConvertField calls this directly, without CopyObjectFields.
TObjId TObjectCopier::CopyList(TObjId srcList, TObjId destList) {
  if (IsNilObjId(srcList)) return NilObjId;
  if (TObjId done = remap_.GetRef(srcList); IsObjId(done)) return done;
  TDepth depth(*this);
  if (IsNilObjId(destList) || DestType(destList) != core::otList) {
    TQXBPtr<core::TqxbList> d = MakeQXBObj<core::TqxbList>(&dest_);
    d->Insert();
    destList = d->Id();
  }
  // Registered before the items are read, since an item may refer back to the list that holds it.
  remap_.PutRef(srcList, destList);
  TQXBPtr<core::TqxbList> src = MakeQXBObj<core::TqxbList>(&source_);
  src->SetId(srcList);
  src->Load();
  const std::int32_t count = src->Count();
  const bool top = depth_ == 1;
  if (top) ui_.SetGauge(TGauge::GlobalObject, 0, count);
  for (std::int32_t i = 1; i <= count; ++i) {
    src->Seek(i);
    const TObjId item = src->CurrentItemId();
    if (top) ui_.SetGauge(TGauge::GlobalObject, i, count);
    const std::uint8_t type = SourceType(item);
    if (type < 32 && (kMemberRecordTypes & TypeBit(type)) != 0) {
      // Parts of the list: copied now, the copy listed.
      const TObjId copy = CopyObjectFields(item, NilObjId);
      // An item without a copy, such as an object of a class the destination lacks, is left out,
      // so the copy can be shorter than the source.
      if (IsObjId(copy)) AppendItem(destList, copy, false);
    } else if (IsObjId(item) && mode_ == TCopyMode::Whole) {
      const TObjId copy = CopyObjectFields(item, NilObjId);
      if (IsObjId(copy)) AppendItem(destList, copy, false);
    } else if (IsObjId(item)) {
      // Objects in their own right: listed by their source id, translated once all are copied.
      AppendItem(destList, item, true);
    }
    pump_();
  }
  return destList;
}

// Returns the text behind a reference for fields that change their string type. Short strings,
// dates and long strings have text; nil or a record of another type gives an empty string.
std::string TObjectCopier::SourceText(TObjId id) {
  if (IsNilObjId(id)) return {};
  const std::uint8_t t = SourceType(id);
  if (t == core::otString) {
    TQXBPtr<core::TqxbString> s = MakeQXBObj<core::TqxbString>(&source_);
    s->SetId(id);
    s->Load();
    return s->Value;
  }
  if (t == core::otChStr || t == core::otDate) {
    TQXBPtr<core::TqxbChStr> s = t == core::otDate
                                     ? TQXBPtr<core::TqxbChStr>(MakeQXBObj<core::TqxbDate>(&source_))
                                     : MakeQXBObj<core::TqxbChStr>(&source_);
    s->SetId(id);
    s->Load();
    return s->Value();
  }
  return {};
}

// Copies a model object from the source class layout to that of destination class `j`. The new
// record is assembled in `dst`: each mapped field is converted, missing values are filled in, and
// the result is written once at the end.
TObjId TObjectCopier::CopyRecord(TObjId srcId, TObjId destId) {
  const std::uint8_t d = source_.GetObjUserDescr(srcId);
  const TClassDescr& c = description_.Class(d);
  const int j = maps_.Src[d].Index;
  const std::size_t size = maps_.Src[d].Size;
  const std::int32_t len = std::max(source_.GetObjLength(srcId), 0);
  // A record shorter than its class reads as zero beyond its end.
  std::vector<std::uint8_t> src(std::max<std::size_t>(static_cast<std::size_t>(len), c.RecordSize), 0);
  source_.ReadObj(srcId, core::otUserObject, d, src.data(), len);
  std::vector<std::uint8_t> dst(size, 0);
  TObjId id = NilObjId;
  // An existing record is reused when it is of the same destination class. Its present bytes are
  // loaded into `dst`, so fields without a source keep their values; reading at most `size` bytes
  // keeps a longer record from overrunning the buffer.
  if (IsObjId(destId) && DestType(destId) == core::otUserObject &&
      dest_.GetObjUserDescr(destId) == j) {
    id = destId;
    const std::int32_t have = std::min<std::int32_t>(dest_.GetObjLength(destId), static_cast<std::int32_t>(size));
    dest_.ReadObj(destId, core::otUserObject, static_cast<std::uint8_t>(j), dst.data(), have);
  } else {
    // A zero-filled record is created first for its id alone. The id must be known before the
    // fields are converted, both for remap_ and for the places noted in fieldFixups_.
    dest_.CreateObj(dst.data(), core::otUserObject, static_cast<std::uint8_t>(j),
                    static_cast<std::int32_t>(size), id);
  }
  remap_.PutRef(srcId, id);
  const bool top = depth_ == 1;
  if (top) ui_.SetGauge(TGauge::GlobalObject, 0, c.FieldCount());
  for (std::size_t k = 0; k < c.Fields.size(); ++k) {
    const TFieldDescr& fd = c.Fields[k];
    // DestOffset counts from 1, so 0 marks a field that has no place in the destination and is
    // dropped.
    if (fd.DestOffset > 0) ConvertField(srcId, c, fd, src, dst, id);
    if (top) ui_.SetGauge(TGauge::GlobalObject, static_cast<int>(k + 1), c.FieldCount());
  }
  // Runs after the conversions, so that it fills what they left nil, and before the write, so that
  // the ids it adds are stored with the record.
  FillEmptyFields(j, dst);
  dest_.WriteObj(id, core::otUserObject, static_cast<std::uint8_t>(j),
                 static_cast<std::int32_t>(size), dst.data());
  return id;
}

// Stores text as an inline string: a length byte followed by the characters. Width includes the
// length byte, so a width of 21 leaves room for 20 characters; a text of 25 is cut to 20 and a
// warning shows what was lost.
void TObjectCopier::WriteString(TObjId srcId, const TClassDescr& c, const TFieldDescr& fd,
                                std::string text, bool fromInteger,
                                std::vector<std::uint8_t>& dst) {
  const TDestFieldEntry* df = nullptr;
  // The class number is recovered from the position of `c` in description_.Classes, plus 1. So `c`
  // must be a reference into that vector; a copy of the description would give a meaningless
  // index.
  for (const TDestFieldEntry& e : layout_.Class(maps_.Src[&c - description_.Classes.data() + 1].Index).Fields) {
    if (e.Offset == fd.DestOffset) df = &e;
  }
  // With no matching destination entry the room is 0: a text that is not empty is then cut to
  // nothing, with the warning.
  const std::size_t room = df && df->Width > 0 ? df->Width - 1u : 0u;
  if (text.size() > room) {
    const std::string kept = text.substr(0, room);
    std::string msg = "Object at " + ObjIdText(srcId) + " class " + c.Name + ", field " +
                      fd.Name + "\n\r" + "source string is too large, only first ";
    // For a number the digits that were kept are quoted, because a shortened number is a different
    // number; for other text the count is enough.
    msg += fromInteger ? "\"" + kept + "\"" : std::to_string(room);
    msg += " symbols are copied";
    ui_.Warn(kCaptionStringLengths, msg);
    text = kept;
  }
  // Coding follows the cut, so the limit and the warning refer to readable characters and not to
  // coded ones.
  if (dest_.HasCodedStrings()) text = core::EncodePrintableStr(text, dest_.GetKeyWord());
  std::uint8_t* p = &dst[static_cast<std::size_t>(fd.DestOffset - 1)];
  // Clears the old content too: in a reused record a shorter text would otherwise leave the tail
  // of the previous one behind it.
  std::memset(p, 0, room + 1);
  p[0] = static_cast<std::uint8_t>(text.size());
  std::memcpy(p + 1, text.data(), text.size());
}

// Converts one field by its pair of type codes. Numeric and one-byte sources are settled first by
// source code; the rest are chosen by destination code. A pair with no rule leaves the bytes in
// `dst` alone: zero in a new record, the earlier value in a reused one.
void TObjectCopier::ConvertField(TObjId srcId, const TClassDescr& c, const TFieldDescr& fd,
                                 const std::vector<std::uint8_t>& src, std::vector<std::uint8_t>& dst,
                                 TObjId destRecord) {
  const std::uint8_t st = fd.FieldType;
  const std::uint8_t dt = fd.DestType;
  // Offsets in the description start at 1, hence the minus one on both sides.
  const std::uint8_t* sp = &src[static_cast<std::size_t>(fd.Offset - 1)];
  const std::size_t at = static_cast<std::size_t>(fd.DestOffset - 1);
  std::uint8_t* dp = &dst[at];
  auto srcId32 = [&] { return GetU32(sp); };
  if (IsIntegerCode(st) || st == 5) {
    if (st == 5 && dt == 5) {
      dp[0] = sp[0];
      return;
    }
    const std::int64_t v = ReadInteger(st, sp);
    if (IsIntegerCode(dt)) {
      WriteInteger(dt, v, dp);
    } else if (st != 5 && (dt == 7 || dt == 22 || dt == 8)) {
      WriteFloat(dt, static_cast<long double>(v), dp);
    } else if (st != 5 && dt == 11) {
      // A number going to an inline string is written in decimal. The `true` makes a cut show the
      // digits kept in its warning.
      WriteString(srcId, c, fd, std::to_string(v), true, dst);
    }
    return;
  }
  if (IsFloatCode(st)) {
    if (dt == 7 || dt == 8 || dt == 22 || dt == 24) WriteFloat(dt, ReadFloat(st, sp), dp);
    return;
  }
  if (st == 10) {
    if (dt == 10) dp[0] = sp[0];
    return;
  }
  auto fieldText = [&]() {
    // The stored length is limited to the field's length, so a wrong length byte cannot make the
    // text run into the next field.
    std::size_t n = std::min<std::size_t>(sp[0], fd.Length);
    std::string text(reinterpret_cast<const char*>(sp + 1), n);
    if (source_.HasCodedStrings()) text = core::DecodePrintableStr(text, source_.GetKeyWord());
    return text;
  };
  switch (dt) {
    case 11:
      if (st == 9 || st == 15) WriteString(srcId, c, fd, SourceText(srcId32()), false, dst);
      if (st == 11) WriteString(srcId, c, fd, fieldText(), false, dst);
      return;
    case 9:
      // Whole mode copies the string record itself, so its coded bytes are kept and two fields
      // that share a record still share the copy. The other modes give each field a new string
      // made from the text.
      if (st == 9 && mode_ == TCopyMode::Whole) {
        PutU32(dp, CopyObjectFields(srcId32(), NilObjId));
      } else if (st == 9 || st == 15 || st == 11) {
        TQXBPtr<core::TqxbString> s = MakeQXBObj<core::TqxbString>(&dest_);
        s->Value = st == 11 ? fieldText() : SourceText(srcId32());
        s->Insert();
        PutU32(dp, s->Id());
      }
      return;
    case 15:
      if (st == 9) {
        TQXBPtr<core::TqxbChStr> s = MakeQXBObj<core::TqxbChStr>(&dest_);
        s->SetValue(SourceText(srcId32()).substr(0, 255));
        s->Insert();
        PutU32(dp, s->Id());
      } else if (st == 11) {
        TQXBPtr<core::TqxbChStr> s = MakeQXBObj<core::TqxbChStr>(&dest_);
        s->SetValue(fieldText());
        // A reused destination record may already own a short string; its record is then
        // overwritten, so the old one is not left without a reference.
        const TObjId existing = GetU32(dp);
        if (IsObjId(existing) && DestType(existing) == core::otChStr) {
          s->SetId(existing);
          s->Store();
        } else {
          s->Insert();
          PutU32(dp, s->Id());
        }
      } else if (st == 15) {
        PutU32(dp, CopyObjectFields(srcId32(), NilObjId));
      }
      return;
    case 16:
    case 17:
    case 26:
    case 29:
      // The old id in the destination field is not passed on, so a reused record gets a separate
      // copy here and its former value record is not overwritten.
      PutU32(dp, CopyObjectFields(srcId32(), NilObjId));
      return;
    case 19:
      // A nil source list leaves the destination's list in place. Otherwise the items are added to
      // the list the field already names, or to a new one.
      if (IsObjId(srcId32())) {
        const TObjId existing = GetU32(dp);
        PutU32(dp, CopyList(srcId32(), IsObjId(existing) && DestType(existing) == core::otList
                                           ? existing
                                           : NilObjId));
      }
      return;
    case 18:
    case 20:
    case 27: {
      // A reference that may point to an object not copied yet. The field takes the source id for
      // now and its place is noted: one naming 528 holds 528 until CorrectReferences puts the
      // copy's id there.
      const TObjId ref = srcId32();
      if (IsNilObjId(ref)) {
        PutU32(dp, NilObjId);
        return;
      }
      const TObjId existing = GetU32(dp);
      const bool model = SourceType(ref) == core::otUserObject;
      // Decides whether the target is copied now. Code 20, a target that is no model object, whole
      // mode, or code 27 with an object already in the destination field all copy it here.
      // Otherwise the reference waits for the object to be copied by another path; if that does
      // not happen, Translate makes it nil.
      if (mode_ == TCopyMode::Whole || dt == 20 || !model || (dt == 27 && IsObjId(existing))) {
        // The result is not needed: the copy is registered in remap_, where Translate finds it
        // later.
        CopyObjectFields(ref, existing);
      }
      PutU32(dp, ref);
      fieldFixups_.push_back({destRecord, static_cast<std::uint32_t>(at)});
      ++copiedCount_;
      return;
    }
    default:
      return;
  }
}

// Inserts an empty record of the kind a reference field of this code points to and returns its id.
// Other codes give nil.
TObjId TObjectCopier::CreateEmptyValue(std::uint8_t fieldType) {
  TQXBPtr<core::TQXBObj> obj;
  switch (fieldType) {
    case 9:
      obj = MakeQXBObj<core::TqxbString>(&dest_);
      break;
    case 15:
      obj = MakeQXBObj<core::TqxbChStr>(&dest_);
      break;
    case 16:
      obj = MakeQXBObj<core::TqxbDate>(&dest_);
      break;
    case 17:
      obj = MakeQXBObj<core::TqxbSMemo>(&dest_);
      break;
    case 19:
      obj = MakeQXBObj<core::TqxbList>(&dest_);
      break;
    case 26:
      obj = MakeQXBObj<core::TqxbAMemo>(&dest_);
      break;
    case 30:
      obj = MakeQXBObj<core::TqxbExtObj>(&dest_);
      break;
    default:
      return NilObjId;
  }
  obj->Insert();
  return obj->Id();
}

// Gives a value to four-byte fields whose Filled is 0 and which still hold nil. Values, lists and
// memos get an empty record, and code 20 gets a whole default object; other reference codes stay
// nil. An id kept from a reused record is not replaced.
void TObjectCopier::FillEmptyFields(int destClass, std::vector<std::uint8_t>& dst) {
  for (const TDestFieldEntry& f : layout_.Class(destClass).Fields) {
    if (f.Filled != 0 || f.Width != 4) continue;
    std::uint8_t* p = &dst[static_cast<std::size_t>(f.Offset - 1)];
    if (IsObjId(GetU32(p))) continue;
    switch (f.FieldType) {
      case 9:
      case 15:
      case 16:
      case 17:
      case 19:
      case 26:
        PutU32(p, CreateEmptyValue(f.FieldType));
        break;
      case 20:
        if (f.ClassIndex != 0) PutU32(p, CreateDefaultObject(f.ClassIndex));
        break;
      default:
        break;
    }
  }
}

// Creates an object of the destination class with its members, which are made first so that their
// ids are in the buffer when the object is written. If class 3 has a member of class 5 and that
// one a member of class 3, the inner class 3 member is nil.
TObjId TObjectCopier::CreateDefaultObject(int destClass) {
  if (destClass <= 0 || destClass > layout_.ClassCount()) throw TRangeError("Range check error");
  // A class whose members lead back to itself gets nil there instead of endless members.
  if (!defaultsInProgress_.insert(destClass).second) return NilObjId;
  const TDestLayoutEntry& e = layout_.Class(destClass);
  std::vector<std::uint8_t> buf(e.RecordSize, 0);
  for (const TDestFieldEntry& f : e.Fields) {
    if (f.Width != 4) continue;
    std::uint8_t* p = &buf[static_cast<std::size_t>(f.Offset - 1)];
    if (f.FieldType == 20) {
      if (f.ClassIndex != 0) PutU32(p, CreateDefaultObject(f.ClassIndex));
    } else {
      // Codes outside these six are passed on as 0, which yields nil. Code 30 is one of them:
      // CreateEmptyValue could make a record for it, but a default object does not get one.
      PutU32(p, CreateEmptyValue(f.FieldType == 19 || f.FieldType == 9 || f.FieldType == 15 ||
                                         f.FieldType == 16 || f.FieldType == 17 || f.FieldType == 26
                                     ? f.FieldType
                                     : 0));
    }
  }
  // The class is released once its members are done, so two sibling members of the same class each
  // get an object of their own.
  defaultsInProgress_.erase(destClass);
  TObjId id = NilObjId;
  dest_.CreateObj(buf.data(), core::otUserObject, static_cast<std::uint8_t>(destClass),
                  static_cast<std::int32_t>(buf.size()), id);
  return id;
}

// Looks up the copy of a source id without copying anything, so it gives a final answer only after
// all objects have been copied.
TObjId TObjectCopier::Translate(TObjId srcId) {
  if (IsNilObjId(srcId)) return NilObjId;
  // An object never copied becomes nil: a model object of a class the destination lacks is left
  // out on purpose, but a reference to no record at all, or to a record of another kind (every
  // other one is copied), is damage, which the copy must not pass over.
  if (NamesNoRecord(srcId)) throw TDamagedBase("No object at " + ObjIdText(srcId));
  const TObjId copy = remap_.GetRef(srcId);
  if (IsNilObjId(copy)) {
    const std::uint8_t type = SourceType(srcId);
    if (type != core::otUserObject) throw TDamagedBase(NotARecordText(srcId, type));
  }
  return copy;
}

std::string TObjectCopier::NotARecordText(TObjId srcId, std::uint8_t type) {
  return "No object at " + ObjIdText(srcId) + ": a reference names a record of type " +
         std::to_string(type) +
         " there, which no reference may name; the base is damaged, and a "
         "copy would lose the record that lay there";
}

// The second phase, to be run once after all copying: it replaces the source ids left in fields,
// expressions and list nodes by the ids of the copies. The notes are not cleared, and a second run
// would take the destination ids now stored for source ids. `step` receives the records and lists
// done so far and their total.
void TObjectCopier::CorrectReferences(const std::function<void(int, int)>& step) {
  // Records by id with the offsets to translate.
  std::map<TObjId, std::vector<std::uint32_t>> records;
  // Grouping by record means one read and one write for each, however many references it holds:
  // places 8 and 12 of the same record are corrected together.
  for (const auto& [id, off] : fieldFixups_) records[id].push_back(off);
  for (const auto& [id, off] : expressionFixups_) records[id].push_back(off);
  const int total = static_cast<int>(records.size() + listFixups_.size());
  int done = 0;
  for (const auto& [id, offsets] : records) {
    const std::uint8_t type = DestType(id);
    const std::uint8_t descr = dest_.GetObjUserDescr(id);
    const std::int32_t len = dest_.GetObjLength(id);
    std::vector<std::uint8_t> buf(static_cast<std::size_t>(std::max(len, 0)), 0);
    dest_.ReadObj(id, type, descr, buf.data(), len);
    for (std::uint32_t off : offsets) {
      // A place that does not lie fully within the stored record is passed over, which keeps the
      // access inside `buf`.
      if (off + 4 > buf.size()) continue;
      PutU32(&buf[off], Translate(GetU32(&buf[off])));
      ++correctedCount_;
    }
    dest_.WriteObj(id, type, descr, len, buf.data());
    step(++done, total);
  }
  for (auto& [listId, fix] : listFixups_) {
    TQXBPtr<core::TqxbList> list = MakeQXBObj<core::TqxbList>(&dest_);
    list->SetId(listId);
    list->Load();
    list->Reset();
    while (!list->Eof()) {
      const TObjId item = list->NextItemId();
      const TObjId node = list->CurrentNode();
      // Nodes not noted by AppendItem already hold destination ids, from copied parts or from a
      // list that existed before. Looking those up as source ids would replace them with unrelated
      // objects or raise.
      if (!fix.nodes.count(node)) continue;
      const TObjId copy = Translate(item);
      // The item has no copy because its class is missing in the destination, so its node is
      // removed instead of staying as an empty entry.
      if (IsNilObjId(copy)) {
        list->RemoveCurrentItem();
        continue;
      }
      std::uint8_t rec[core::kListNodeSize];
      dest_.ReadObj(node, core::otListNode, 0, rec, core::kListNodeSize);
      // A node keeps its item id at offset 4. It is changed directly in the record, which leaves
      // the node's other bytes and its place in the list as they are.
      PutU32(rec + 4, copy);
      dest_.WriteObj(node, core::otListNode, 0, core::kListNodeSize, rec);
      ++correctedCount_;
    }
    std::uint8_t head[core::kListHeaderSize];
    dest_.ReadObj(listId, core::otList, 0, head, core::kListHeaderSize);
    // The header repeats the id of the last item at offset 8, and it too was written as a source
    // id. It is read after the loop, since removals may have changed it, and replaced only if it
    // still holds that source id; when a destination item was added last, it stays.
    if (GetU32(head + 8) == fix.lastSourceItem) {
      PutU32(head + 8, remap_.GetRef(fix.lastSourceItem));
      dest_.WriteObj(listId, core::otList, 0, core::kListHeaderSize, head);
    }
    step(++done, total);
  }
}

// Enters the external objects copied so far into the destination's global list "__EXOL". Without
// such a list the collected ids are dropped.
void TObjectCopier::MergeExternalList() {
  TObjId exol = NilObjId;
  if (!dest_.FindGlobalObject("__EXOL", exol) || DestType(exol) != core::otList) {
    extList_.clear();
    return;
  }
  TQXBPtr<core::TqxbList> list = MakeQXBObj<core::TqxbList>(&dest_);
  list->SetId(exol);
  list->Load();
  TQXBPtr<core::TQXBObj> item = MakeQXBObj<core::TQXBObj>(&dest_);
  for (TObjId id : extList_) {
    // Positions in a list start at 1, so 0 means the object is not in it yet; one already listed
    // is not added twice.
    if (list->IndexOfItem(id) != 0) continue;
    item->SetId(id);
    list->AddLastItem(*item);
  }
  // Emptied so that a later call adds only the objects copied after this one.
  extList_.clear();
}

}  // namespace tools
