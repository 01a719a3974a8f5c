// Type definitions: sizes, copies, and the stored form in a kind-6 byte block.
// Core layer (unit qx_Value).
#include "core/lang/qx_typedef.h"

#include <algorithm>
#include <utility>
#include <vector>

namespace core {

TDefException::~TDefException() = default;

namespace {

// Reading a signal member can load a model object whose own definition is read in turn; a base
// whose members lead back to a definition being read, or that nests too deep, is refused.
constexpr std::size_t kMaxReadDepth = 64;
std::vector<TObjId> definitionsBeingRead;  // ids of the definitions ReadMemo is inside, outermost
                                           // first; one thread at a time

class TReadScope {
 public:
  explicit TReadScope(TObjId id) {
    if (definitionsBeingRead.size() >= kMaxReadDepth ||
        (IsObjId(id) && std::find(definitionsBeingRead.begin(), definitionsBeingRead.end(), id) !=
                            definitionsBeingRead.end())) {
      throw TDefException("Invalid TTypeDef at " + ObjIdToText(id));
    }
    definitionsBeingRead.push_back(id);
  }
  ~TReadScope() { definitionsBeingRead.pop_back(); }
  TReadScope(const TReadScope&) = delete;
  TReadScope& operator=(const TReadScope&) = delete;
};

TTypeDef::TCopyHook& CopyHook() {
  static TTypeDef::TCopyHook hook;
  return hook;
}

std::uint32_t GetWord(std::span<const std::uint8_t> data, std::int32_t k) {
  const std::size_t at = static_cast<std::size_t>(k) * 4;
  if (k < 0 || at + 4 > data.size()) return 0;
  return static_cast<std::uint32_t>(data[at]) | (static_cast<std::uint32_t>(data[at + 1]) << 8) |
         (static_cast<std::uint32_t>(data[at + 2]) << 16) |
         (static_cast<std::uint32_t>(data[at + 3]) << 24);
}

void PutWord(std::uint8_t* data, std::int32_t k, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) data[k * 4 + i] = static_cast<std::uint8_t>(v >> (8 * i));
}

// The id held by a negative size word.
TObjId SizeExprId(std::int32_t size) {
  return static_cast<TObjId>(-static_cast<std::int64_t>(size));
}

// A size word referring to expression `e`.
std::int32_t SizeWordOf(const TExpression& e) {
  return static_cast<std::int32_t>(-static_cast<std::int64_t>(e.Id()));
}

// A bare object standing for a stored item that does not load, so that its id is kept.
TQXBPtr<TQXBObj> Placeholder(TQXBase* base, TObjId id) {
  TQXBPtr<TQXBObj> obj = TQXBObj::kClass.Create(base);
  obj->SetId(id);
  return obj;
}

// The stored record type of an item; 0 when it is not stored.
std::uint8_t StoredTypeOf(const TQXBObj& item) {
  if (item.Base() == nullptr || IsNilObjId(item.Id())) return 0;
  return item.GetStoredType() & 0x1F;
}

void InsertOrStore(TQXBObj& obj) {
  if (IsNilObjId(obj.Id())) {
    obj.Insert();
  } else {
    obj.Store();
  }
}

std::int32_t SizeOf(const TQXBPtr<TExpression>& e, std::int32_t fixed) {
  if (!e) return fixed;
  std::unique_ptr<TqxValue> v = e->Evaluate();
  return v ? v->Value().AsInteger() : 0;
}

}  // namespace

constinit const TQXBObjClass TTypeDef::kClass{"TTypeDef", &TQXBObj::kClass,
                                              &NewQXBInstance<TTypeDef>};

TTypeDef::TTypeDef(TQXBase* base) : TQXBObj(base) {}
TTypeDef::~TTypeDef() = default;

TTypeDef::TCopyHook TTypeDef::SetCopyHook(TCopyHook hook) {
  return std::exchange(CopyHook(), std::move(hook));
}

std::int32_t TTypeDef::Rows() const { return SizeOf(RowsExpr, N); }
std::int32_t TTypeDef::Cols() const { return SizeOf(ColsExpr, M); }

// ---- Copy ---------------------------------------------------------------------------------------

void TTypeDef::CopyTo(TQXBObj& dest) const {
  auto& d = dynamic_cast<TTypeDef&>(dest);
  TQXBase* target = d.Base();
  d.Name = Name;
  d.vt_ = vt_;
  // A size expression is duplicated; a negative size without its expression would name a record
  // of this base, so it becomes unknown.
  d.RowsExpr = nullptr;
  d.ColsExpr = nullptr;
  if (RowsExpr) {
    d.RowsExpr = RowsExpr->Duplicate(target);
    d.N = SizeWordOf(*d.RowsExpr);
  } else {
    d.N = std::max(N, 0);
  }
  if (ColsExpr) {
    d.ColsExpr = ColsExpr->Duplicate(target);
    d.M = SizeWordOf(*d.ColsExpr);
  } else {
    d.M = std::max(M, 0);
  }
  d.Items.FreeItems();
  const TCopyHook& hook = CopyHook();
  for (const TQXBPtr<TQXBObj>& item : Items) {
    if (StoredTypeOf(*item) == otUserObject && hook) {
      TQXBPtr<TQXBObj> copy = TQXBObj::kClass.Create(target);
      hook(*item, *copy);
      d.Items.push_back(std::move(copy));
    } else {
      TQXBPtr<TQXBObj> copy = item->ClassType().Create(target);
      item->CopyTo(*copy);
      copy->Insert();
      d.Items.push_back(std::move(copy));
    }
  }
}

// ---- Records ------------------------------------------------------------------------------------

void TTypeDef::Load() {
  if (IsNilObjId(Id())) return;
  TQXBPtr<TqxbAMemo> memo = MakeQXBObj<TqxbAMemo>(Base());
  memo->SetId(Id());
  memo->Load();
  ReadMemo(*memo);
}

void TTypeDef::Store() {
  if (IsNilObjId(Id())) return;
  if (RowsExpr) RowsExpr->Store();
  if (ColsExpr) ColsExpr->Store();
  TQXBPtr<TqxbAMemo> memo = MakeQXBObj<TqxbAMemo>(Base());
  memo->SetId(Id());
  WriteMemo(*memo);
  memo->Store();
}

void TTypeDef::Insert() {
  TQXBPtr<TqxbAMemo> memo = MakeQXBObj<TqxbAMemo>(Base());
  memo->SetKind(kMemoTypeDef);
  memo->Insert();
  SetId(memo->Id());
  // A new definition gets its own name record, also when this object was read from another.
  nameId_ = NilObjId;
  for (std::size_t k = 0; k < Items.size(); ++k) {
    if (auto* e = dynamic_cast<TExpression*>(Items[k].get())) {
      e->SetEnumIndex(static_cast<std::int32_t>(k));
    }
  }
  if (RowsExpr) InsertOrStore(*RowsExpr);
  if (ColsExpr) InsertOrStore(*ColsExpr);
  WriteMemo(*memo);
  memo->Store();
}

void TTypeDef::Delete() {
  for (TQXBPtr<TQXBObj>& item : Items) {
    if (IsObjId(item->Id())) item->Delete();
  }
  if (RowsExpr) {
    if (IsObjId(RowsExpr->Id())) RowsExpr->Delete();
  } else if (N < 0) {
    TExpression::DeleteExpression(Base(), SizeExprId(N));
  }
  if (ColsExpr) {
    if (IsObjId(ColsExpr->Id())) ColsExpr->Delete();
  } else if (M < 0) {
    TExpression::DeleteExpression(Base(), SizeExprId(M));
  }
  if (IsObjId(nameId_)) {
    TQXBPtr<TqxbString> name = MakeQXBObj<TqxbString>(Base());
    name->SetId(std::exchange(nameId_, NilObjId));
    name->Delete();
  }
  if (IsObjId(Id())) Base()->DeleteObj(Id(), otAMemo, 0);
}

// ---- Stored form --------------------------------------------------------------------------------

void TTypeDef::ReadMemo(const TqxbAMemo& memo) {
  if (memo.Kind() != kMemoTypeDef) {
    throw TDefException("Invalid TTypeDef at " + ObjIdToText(Id()));
  }
  TReadScope scope(memo.Id());
  Items.FreeItems();
  RowsExpr = nullptr;
  ColsExpr = nullptr;
  SetId(memo.Id());
  const std::span<const std::uint8_t> data = memo.Data();
  const auto words = static_cast<std::int32_t>(data.size() / 4);
  TQXBase* base = Base();

  vt_ = static_cast<TExpType>(GetWord(data, 0) & 0xFF);
  nameId_ = GetWord(data, 1);
  Name.clear();
  if (IsObjId(nameId_)) {
    TQXBPtr<TqxbString> name = MakeQXBObj<TqxbString>(base);
    name->SetId(nameId_);
    name->Load();
    Name = name->Value;
  }

  switch (vt_) {
    case TExpType::enumET:
      for (std::int32_t k = kTypeDefHeaderWords; k < words; ++k) {
        const TObjId id = GetWord(data, k);
        TQXBPtr<TQXBObj> literal = TExpression::LoadExpression(base, id);
        Items.push_back(literal ? std::move(literal) : Placeholder(base, id));
      }
      break;
    case TExpType::vectorET:
    case TExpType::matrixET:
      if (data.size() < static_cast<std::size_t>(kTypeDefMatrixWords) * 4) {
        throw TDefException("Invalid matrix type definition");
      }
      N = static_cast<std::int32_t>(GetWord(data, 2));
      M = static_cast<std::int32_t>(GetWord(data, 3));
      if (N < 0) RowsExpr = TExpression::LoadExpression(base, SizeExprId(N));
      if (M < 0) ColsExpr = TExpression::LoadExpression(base, SizeExprId(M));
      break;
    case TExpType::signalET:
      for (std::int32_t k = kTypeDefHeaderWords; k < words; ++k) {
        const TObjId id = GetWord(data, k);
        TQXBPtr<TQXBObj> member = IsObjId(id) ? base->ObjectAt(id) : TQXBPtr<TQXBObj>();
        Items.push_back(member ? std::move(member) : Placeholder(base, id));
      }
      break;
    default:
      throw TDefException("Unknown compound type");
  }
}

TQXBPtr<TTypeDef> TTypeDef::CreateFromMemo(const TqxbAMemo* memo) {
  if (memo == nullptr || memo->Kind() != kMemoTypeDef || memo->GetSize() <= 0) return {};
  TQXBPtr<TTypeDef> def = MakeQXBObj<TTypeDef>(memo->Base());
  try {
    def->ReadMemo(*memo);
  } catch (const std::exception&) {
    return {};
  }
  return def;
}

void TTypeDef::WriteMemo(TqxbAMemo& memo) {
  std::int32_t words = kTypeDefHeaderWords;
  if (vt_ == TExpType::enumET || vt_ == TExpType::signalET) {
    words += static_cast<std::int32_t>(Items.size());
  } else if (vt_ == TExpType::vectorET || vt_ == TExpType::matrixET) {
    words = kTypeDefMatrixWords;
  }
  memo.SetKind(kMemoTypeDef);
  memo.SetSize(words * 4);

  // The name record is this definition's own: rewritten, or deleted when the name is gone.
  if (Name.empty()) {
    if (IsObjId(nameId_)) {
      TQXBPtr<TqxbString> old = MakeQXBObj<TqxbString>(Base());
      old->SetId(std::exchange(nameId_, NilObjId));
      old->Delete();
    }
  } else {
    TQXBPtr<TqxbString> name = MakeQXBObj<TqxbString>(Base());
    name->Value = Name;
    if (IsObjId(nameId_) && (Base()->GetObjType(nameId_) & 0x1F) == otString) {
      name->SetId(nameId_);
      name->Store();
    } else {
      name->Insert();
      nameId_ = name->Id();
    }
  }
  // Items and ids go in after the name, which may have grown the base.
  std::uint8_t* data = memo.GetData();
  PutWord(data, 0, static_cast<std::uint32_t>(vt_));
  PutWord(data, 1, nameId_);
  if (vt_ == TExpType::vectorET || vt_ == TExpType::matrixET) {
    if (RowsExpr) N = SizeWordOf(*RowsExpr);
    if (ColsExpr) M = SizeWordOf(*ColsExpr);
    PutWord(data, 2, static_cast<std::uint32_t>(N));
    PutWord(data, 3, static_cast<std::uint32_t>(M));
  } else if (vt_ == TExpType::enumET || vt_ == TExpType::signalET) {
    for (std::size_t k = 0; k < Items.size(); ++k) {
      InsertOrStore(*Items[k]);
      PutWord(memo.GetData(), kTypeDefHeaderWords + static_cast<std::int32_t>(k), Items[k]->Id());
    }
  }
}

}  // namespace core
