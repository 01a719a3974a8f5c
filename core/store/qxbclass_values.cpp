// The persistent value classes: short strings, dates, long strings, text memos, byte blocks with
// their icon and polyline kinds, and the empty BLOB.
// Core library (unit qxbClass). Records are read and written through the object's TQXBase.
#include <algorithm>
#include <array>
#include <cstring>

#include "core/util/qx_rout.h"
#include "core/util/qx_txtwr.h"
#include "core/store/qxbclass.h"
#include "core/store/qxbclass_impl.h"
#include "platform/file.h"

namespace core {

using namespace qxbclass_impl;

// ---- Shared helpers -----------------------------------------------------------------------------

namespace qxbclass_impl {

// Moves strings, dates, line lists and byte blocks between plain values in memory and records of a
// TQXBase. Insert creates a record and adopts its id, Store rewrites the record under the id the
// object has, and Load reads it back. When CodingKey returns a key, the bytes are coded just
// before writing and decoded just after reading. A byte block carries its kind in one extra last
// byte, which icons and polylines set before they are written. Refused steps end in RaiseError,
// which throws even if the base's own Error returns.
void RaiseError(TQXBase* base, std::int32_t code) {
  base->Error(code);
  throw QXB_Error("Error number: " + std::to_string(code));
}

std::string CodingKey(const TQXBase* base) {
  if (!base->HasCodedStrings()) return {};
  std::string key = base->GetKeyWord();
  // Reading and writing both take the key from here, so they agree on the shortened form; cutting
  // it in one place only would make coded records unreadable.
  if (key.size() > kMaxShortStr) key.resize(kMaxShortStr);
  return key;
}

}  // namespace qxbclass_impl

namespace {

// The record length the kernel reports, never below 0.
std::int32_t StoredLength(TQXBase* base, TObjId id) {
  // Callers cast the result to an unsigned size, where a negative length would turn into a huge
  // allocation.
  return std::max<std::int32_t>(base->GetObjLength(id), 0);
}

}  // namespace

// ---- Class references
// -----------------------------------------------------------------------------

constinit const TQXBObjClass TqxbChStr::kClass{"TqxbChStr", &TQXBObj::kClass,
                                               &NewQXBInstance<TqxbChStr>};
// Names TqxbChStr as its parent, as the C++ class does; the icon and polyline references name
// TqxbAMemo in the same way.
constinit const TQXBObjClass TqxbDate::kClass{"TqxbDate", &TqxbChStr::kClass,
                                              &NewQXBInstance<TqxbDate>};
constinit const TQXBObjClass TqxbString::kClass{"TqxbString", &TQXBObj::kClass,
                                                &NewQXBInstance<TqxbString>};
constinit const TQXBObjClass TqxbSMemo::kClass{"TqxbSMemo", &TQXBObj::kClass,
                                               &NewQXBInstance<TqxbSMemo>};
constinit const TQXBObjClass TqxbAMemo::kClass{"TqxbAMemo", &TQXBObj::kClass,
                                               &NewQXBInstance<TqxbAMemo>};
constinit const TQXBObjClass TqxbIcon::kClass{"TqxbIcon", &TqxbAMemo::kClass,
                                              &NewQXBInstance<TqxbIcon>};
constinit const TQXBObjClass TqxbPolyline::kClass{"TqxbPolyline", &TqxbAMemo::kClass,
                                                  &NewQXBInstance<TqxbPolyline>};
constinit const TQXBObjClass TqxbBLOB::kClass{"TqxbBLOB", &TQXBObj::kClass,
                                              &NewQXBInstance<TqxbBLOB>};

// ---- Short strings and dates
// ---------------------------------------------------------------------

TqxbChStr::TqxbChStr(TQXBase* base) : TqxbChStr(base, otChStr, kMaxShortStr) {}

// Shared with TqxbDate, which differs from a short string in its record type and its length limit.
// Both are fixed here and survive Clear.
TqxbChStr::TqxbChStr(TQXBase* base, std::uint8_t recordType, std::size_t maxLength)
    : TQXBObj(base), recordType_(recordType), maxLength_(maxLength) {
  TqxbChStr::Clear();
}

void TqxbChStr::Clear() {
  TQXBObj::Clear();
  value_.clear();
}

void TqxbChStr::CopyTo(TQXBObj& dest) const {
  // Goes through SetValue, so the target's own limit applies: a long string copied into a date is
  // cut to the date's length. An object of another class is left alone.
  if (auto* d = dynamic_cast<TqxbChStr*>(&dest)) d->SetValue(value_);
}

// ShortStrRecord writes the size into a single byte and relies on this cut.
void TqxbChStr::SetValue(std::string_view value) { value_ = value.substr(0, maxLength_); }

void TqxbChStr::Load() {
  if (IsNilObjId(Id())) return;
  std::uint8_t buf[kMaxShortStr + 1] = {};
  Base()->ReadObj(Id(), recordType_, 0, buf, sizeof buf);
  // The stored length byte is capped at the class limit, so a damaged one cannot make the string
  // run past the buffer.
  const std::size_t length = std::min<std::size_t>(buf[0], maxLength_);
  const std::string stored(reinterpret_cast<const char*>(buf + 1), length);
  const std::string key = CodingKey(Base());
  value_ = key.empty() ? stored : DecodeShortStr(stored, key);
}

namespace {

// Length byte, then the characters (coded with `key` when it is not empty).
std::string ShortStrRecord(std::string_view value, const std::string& key) {
  // The length byte holds the plain value's size and is not coded, so Load can read it before
  // decoding: "abc" becomes 3 and then three characters, coded or not.
  std::string record(1, static_cast<char>(value.size()));
  record += key.empty() ? std::string(value) : EncodeShortStr(value, key);
  return record;
}

}  // namespace

void TqxbChStr::Store() {
  // Without an id there is no record to rewrite, so the call does nothing; a new object has to go
  // through Insert.
  if (IsNilObjId(Id())) return;
  const std::string record = ShortStrRecord(value_, CodingKey(Base()));
  Base()->WriteObj(Id(), recordType_, 0, static_cast<std::int32_t>(record.size()), record.data());
}

void TqxbChStr::Insert() {
  const std::string record = ShortStrRecord(value_, CodingKey(Base()));
  TObjId id = Id();
  Base()->CreateObj(record.data(), recordType_, 0, static_cast<std::int32_t>(record.size()), id);
  SetId(id);
}

void TqxbChStr::Delete() {
  value_.clear();
  Base()->DeleteObj(Id(), recordType_, 0);
}

TqxbDate::TqxbDate(TQXBase* base) : TqxbChStr(base, otDate, kMaxDateStr) {}

// Converted from the text on every call; no date value is kept that could fall out of step with
// SetValue.
TDateTime TqxbDate::AsDateTime() const { return DateStrToDateTime(Value()); }

// ---- Long strings
// --------------------------------------------------------------------------------

TqxbString::TqxbString(TQXBase* base) : TQXBObj(base) { TqxbString::Clear(); }

void TqxbString::Clear() {
  TQXBObj::Clear();
  Value.clear();
}

void TqxbString::CopyTo(TQXBObj& dest) const {
  if (auto* d = dynamic_cast<TqxbString*>(&dest)) d->Value = Value;
}

void TqxbString::Load() {
  if (IsNilObjId(Id())) return;
  // Most strings are names: one read into a small buffer holds them with their #0; a longer one
  // is read again at its stored length.
  std::array<char, 256> small{};
  Base()->ReadObj(Id(), otString, 0, small.data(), static_cast<std::int32_t>(small.size() - 1));
  std::string stored;
  // The search covers the 255 bytes asked for. A text of 254 characters has its #0 in the last of
  // them and is done; one of 255 shows no #0 there and is read again.
  if (std::memchr(small.data(), '\0', small.size() - 1) != nullptr) {
    stored = small.data();
  } else {
    std::vector<char> buf(static_cast<std::size_t>(StoredLength(Base(), Id())) + 1, '\0');
    Base()->ReadObj(Id(), otString, 0, buf.data(), static_cast<std::int32_t>(buf.size() - 1));
    stored = buf.data();  // up to the first #0; the extra byte ends it
  }
  const std::string key = CodingKey(Base());
  // Decoding comes after the cut at #0, matching LongStrRecord, which adds the #0 after coding.
  Value = key.empty() ? stored : DecodeLongStr(stored, key);
}

namespace {

// The characters (coded with `key` when it is not empty), then #0.
std::string LongStrRecord(const std::string& value, const std::string& key) {
  std::string record = key.empty() ? value : EncodeLongStr(value, key);
  // Added after coding so that it stays a plain #0, which is what Load looks for.
  record.push_back('\0');
  return record;
}

}  // namespace

void TqxbString::Store() {
  if (IsNilObjId(Id())) return;
  const std::string record = LongStrRecord(Value, CodingKey(Base()));
  Base()->WriteObj(Id(), otString, 0, static_cast<std::int32_t>(record.size()), record.data());
}

void TqxbString::Insert() {
  const std::string record = LongStrRecord(Value, CodingKey(Base()));
  TObjId id = Id();
  Base()->CreateObj(record.data(), otString, 0, static_cast<std::int32_t>(record.size()), id);
  SetId(id);
}

void TqxbString::Delete() {
  Value.clear();
  Base()->DeleteObj(Id(), otString, 0);
}

// ---- Text memos
// -----------------------------------------------------------------------------------

TqxbSMemo::TqxbSMemo(TQXBase* base) : TQXBObj(base) {}

void TqxbSMemo::Clear() {
  TQXBObj::Clear();
  Lines.clear();
}

void TqxbSMemo::CopyTo(TQXBObj& dest) const {
  if (auto* d = dynamic_cast<TqxbSMemo*>(&dest)) d->Lines = Lines;
}

void TqxbSMemo::Load() {
  if (IsNilObjId(Id())) return;
  std::vector<char> buf(static_cast<std::size_t>(StoredLength(Base(), Id())));
  Base()->ReadObj(Id(), otSMemo, 0, buf.data(), static_cast<std::int32_t>(buf.size()));
  const std::string key = CodingKey(Base());
  // The block was coded as a whole, line ends included, so it must be decoded before it can be
  // split into lines.
  if (!key.empty()) DecodeBlock(buf.data(), buf.size(), key);
  Lines = PCharToStrings(buf.data(), buf.size());
}

namespace {

// The lines as a text block, coded whole with `key` when it is not empty. Raises "#0 detected".
TTextBlock SMemoRecord(const std::vector<std::string>& lines, const std::string& key) {
  TTextBlock block = StringsToPChar(lines);
  if (!key.empty()) EncodeBlock(block.data(), block.size(), key);
  return block;
}

}  // namespace

void TqxbSMemo::Store() {
  if (IsNilObjId(Id())) return;
  // Refuses to write a text block over a record of another type; the low five bits of GetObjType
  // carry the type number.
  if ((Base()->GetObjType(Id()) & 0x1F) != otSMemo) RaiseError(Base(), kErrWrongType);
  const TTextBlock record = SMemoRecord(Lines, CodingKey(Base()));
  Base()->WriteObj(Id(), otSMemo, 0, static_cast<std::int32_t>(record.size()), record.data());
}

void TqxbSMemo::Insert() {
  // Built before CreateObj is called, so lines that are refused leave no record behind.
  const TTextBlock record = SMemoRecord(Lines, CodingKey(Base()));
  TObjId id = Id();
  Base()->CreateObj(record.data(), otSMemo, 0, static_cast<std::int32_t>(record.size()), id);
  SetId(id);
}

void TqxbSMemo::Delete() {
  if (IsObjId(Id())) Base()->DeleteObj(Id(), otSMemo, 0);
}

// ---- Byte blocks
// -----------------------------------------------------------------------------------

TqxbAMemo::TqxbAMemo(TQXBase* base) : TQXBObj(base) { TqxbAMemo::Clear(); }

void TqxbAMemo::Clear() {
  TQXBObj::Clear();
  // The block is never empty: its last byte is reserved for the kind, and Store and Insert write
  // to block_.back() without checking. kind_ itself is not reset.
  block_.assign(1, 0);
}

// Discards the old contents and returns a zeroed buffer for the caller to fill. SetSize(16) makes
// 17 bytes, of which the caller may use the first 16; Store or Insert fills in the last. A
// negative length counts as 0. The pointer holds until the block is next resized or reassigned.
std::uint8_t* TqxbAMemo::SetSize(std::int32_t len) {
  block_.assign(static_cast<std::size_t>(std::max(len, 0)) + 1, 0);
  return block_.data();
}

void TqxbAMemo::SetData(std::span<const std::uint8_t> bytes) {
  block_.assign(bytes.begin(), bytes.end());
  // Three bytes of data make a block of four, with the kind last.
  block_.push_back(kind_);
}

void TqxbAMemo::CopyTo(TQXBObj& dest) const {
  auto* d = dynamic_cast<TqxbAMemo*>(&dest);
  if (d == nullptr) return;
  d->block_ = block_;
  // The kind travels with the bytes, so even an icon takes over the source's kind; its own Store
  // and Insert set it back.
  d->kind_ = kind_;
}

void TqxbAMemo::Load() {
  if (IsNilObjId(Id())) RaiseError(Base(), kErrNilId);
  // At least one byte, so that an empty record still leaves a last byte to take the kind from.
  const std::size_t length = std::max<std::size_t>(StoredLength(Base(), Id()), 1);
  if (block_.size() != length) block_.assign(length, 0);
  Base()->ReadObj(Id(), otAMemo, 0, block_.data(), static_cast<std::int32_t>(block_.size()));
  const std::string key = CodingKey(Base());
  if (!key.empty()) DecodeBlock(block_.data(), block_.size(), key);
  // Taken after decoding, because the kind byte is coded along with the data.
  kind_ = block_.back();
}

void TqxbAMemo::Store() {
  block_.back() = kind_;
  if (IsNilObjId(Id())) RaiseError(Base(), kErrNilId);
  const std::string key = CodingKey(Base());
  const auto size = static_cast<std::int32_t>(block_.size());
  if (key.empty()) {
    Base()->WriteObj(Id(), otAMemo, 0, size, block_.data());
  } else {
    // A copy is coded, so the block in memory stays plain and can be used or stored again.
    std::vector<std::uint8_t> coded = block_;
    EncodeBlock(coded.data(), coded.size(), key);
    Base()->WriteObj(Id(), otAMemo, 0, size, coded.data());
  }
}

void TqxbAMemo::Insert() {
  // SetSize leaves this byte 0 and SetKind may have been called since, so it is refreshed right
  // before writing.
  block_.back() = kind_;
  const std::string key = CodingKey(Base());
  const auto size = static_cast<std::int32_t>(block_.size());
  TObjId id = Id();
  if (key.empty()) {
    Base()->CreateObj(block_.data(), otAMemo, 0, size, id);
  } else {
    std::vector<std::uint8_t> coded = block_;
    EncodeBlock(coded.data(), coded.size(), key);
    Base()->CreateObj(coded.data(), otAMemo, 0, size, id);
  }
  SetId(id);
}

void TqxbAMemo::Delete() {
  if (IsNilObjId(Id())) RaiseError(Base(), kErrNilId);
  Base()->DeleteObj(Id(), otAMemo, 0);
  // Forgets the id but keeps the bytes, so a later Insert can store the same block as a new
  // record.
  SetId(NilObjId);
}

namespace {

std::vector<std::uint8_t> ReadWholeFile(const std::string& fileName) {
  platform::TFile file;
  std::int64_t size = 0;
  if (file.Open(fileName, platform::TFileOpen::ReadOnly) != 0 || file.Size(size) != 0) {
    throw EInOutError("Error reading " + fileName);
  }
  std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size));
  // An empty file gives an empty vector without a read.
  if (size > 0 && file.ReadAt(bytes.data(), bytes.size(), 0) != 0) {
    throw EInOutError("Error reading " + fileName);
  }
  return bytes;
}

}  // namespace

void TqxbAMemo::LoadFromFile(const std::string& fileName) { SetData(ReadWholeFile(fileName)); }

void TqxbAMemo::SaveToFile(const std::string& fileName) const {
  platform::TFile file;
  const std::span<const std::uint8_t> data = Data();
  // Opening discards an existing file's contents. With no data nothing is written after that, and
  // the file stays empty.
  if (file.Open(fileName, platform::TFileOpen::CreateTruncate) != 0 ||
      (!data.empty() && file.WriteAt(data.data(), data.size(), 0) != 0)) {
    throw EInOutError("Error writing " + fileName);
  }
}

// ---- Icons
// -------------------------------------------------------------------------------------------

TqxbIcon::TqxbIcon(TQXBase* base) : TqxbAMemo(base) { SetKind(kMemoIcon); }

void TqxbIcon::Load() {
  // An icon without a record is left as it is, where the base class would raise kErrNilId.
  if (IsNilObjId(Id())) return;
  TqxbAMemo::Load();
}

void TqxbIcon::Store() {
  // Set on every store, because Load and CopyTo may have replaced the kind given in the
  // constructor.
  SetKind(kMemoIcon);
  if (IsNilObjId(Id())) {
    // An icon that has no record yet gets one here, so callers need not choose between Insert and
    // Store.
    Insert();
    return;
  }
  TqxbAMemo::Store();
}

void TqxbIcon::Insert() {
  SetKind(kMemoIcon);
  TqxbAMemo::Insert();
}

void TqxbIcon::LoadIconFile(const std::string& fileName) {
  // If this check fails the icon keeps its contents and no error is raised; a failed read, in
  // contrast, throws EInOutError.
  if (!FileNotInUse(fileName)) return;
  SetData(ReadWholeFile(fileName));
}

// ---- Polylines
// ------------------------------------------------------------------------------------

TqxbPolyline::TqxbPolyline(TQXBase* base) : TqxbAMemo(base) {}

void TqxbPolyline::Store() {
  // Must come before the branch: both the insert and the base Store copy kind_ into the last byte
  // of the block.
  SetKind(kMemoPolyline);
  if (IsNilObjId(Id())) {
    Insert();
    return;
  }
  TqxbAMemo::Store();
}

TVarArray TqxbPolyline::GetPoints() const {
  // A point takes 8 bytes, two 32-bit numbers, and the division drops an incomplete one: 20 bytes
  // give 2 points.
  const std::int32_t n = GetSize() / 8;
  TVarArray points(TVarType::varInteger, {{1, n}, {1, 2}});
  const std::uint8_t* p = GetData();
  for (std::int32_t i = 1; i <= n; ++i, p += 8) {
    // The cast back to a signed type restores negative coordinates, which SetPoints stores as
    // their unsigned bit pattern.
    points.Put(i, 1, TVariant::FromInteger(static_cast<std::int32_t>(LoadLe32(p))));
    points.Put(i, 2, TVariant::FromInteger(static_cast<std::int32_t>(LoadLe32(p + 4))));
  }
  return points;
}

void TqxbPolyline::SetPoints(const TVarArray& points) {
  // Needed before SetData, which appends the current kind to the block.
  SetKind(kMemoPolyline);
  const std::int32_t n = std::max(points.HighBound(1), 0);
  // The elements are read before the block changes, so a bad array leaves the points as they were.
  std::vector<std::uint8_t> data(static_cast<std::size_t>(n) * 8);
  for (std::int32_t i = 1; i <= n; ++i) {
    // Rows count from 1 and bytes from 0: point 2 puts its first number at byte 8 and its second
    // at byte 12.
    StoreLe32(&data[(i - 1) * 8], static_cast<std::uint32_t>(points.Get(i, 1).AsInteger()));
    StoreLe32(&data[(i - 1) * 8 + 4], static_cast<std::uint32_t>(points.Get(i, 2).AsInteger()));
  }
  SetData(data);
}

}  // namespace core
