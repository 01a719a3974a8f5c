// The query processor: reading a query, following its path through global objects and reference
// fields, filtering list items by a condition, the field processor that reads the fields of the
// current item's record, and the query functions SIZE, LIKE and INDEX.
// Core layer (unit qxbSQL).
#include "core/query/qxbsql.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <span>

#include "core/lang/qx_exp.h"
#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_pdf.h"
#include "core/store/qxbclass.h"
#include "core/store/qxbmisc.h"
#include "platform/byte_order.h"
#include "platform/cp1251.h"

namespace core {

namespace {

constexpr std::string_view kSqlKeywords = "QXBSQL";
constexpr char kSqlQuote = '\'';

// ---- Record fields (little-endian, unaligned) -------------------------------------------------

using platform::LoadLe16;
using platform::LoadLe32;
using platform::LoadLe64;

// An 80-bit extended real (64-bit significand with its explicit integer bit, 15-bit exponent
// biased by 16383, sign) as the nearest double.
double Extended80ToDouble(const std::uint8_t* p) {
  const std::uint64_t significand = LoadLe64(p);
  const std::uint16_t signExp = LoadLe16(p + 8);
  const bool negative = (signExp & 0x8000) != 0;
  const int exponent = signExp & 0x7FFF;
  double value;
  if (exponent == 0x7FFF) {
    value = (significand << 1) == 0 ? std::numeric_limits<double>::infinity()
                                    : std::numeric_limits<double>::quiet_NaN();
  } else {
    // Denormals (exponent 0) use the exponent of 1.
    const int e = (exponent == 0 ? 1 : exponent) - 16383 - 63;
    value = std::ldexp(static_cast<double>(significand), e);
  }
  return negative ? -value : value;
}

// ---- Scanner state of a query -----------------------------------------------------------------

// The keyword table "QXBSQL" and the apostrophe as the string quote for one scope; the table is
// given back only when the scope changed it, so that a query run inside another leaves the outer
// one's table in place.
class TSqlScannerScope {
 public:
  TSqlScannerScope() : quote_(TScaner::QuoteChar()) {
    if (TScaner::KeywordsName() != kSqlKeywords) {
      TScaner::LoadKeywords(kSqlKeywords);
      loaded_ = true;
    }
    TScaner::SetQuoteChar(kSqlQuote);
  }
  ~TSqlScannerScope() {
    TScaner::SetQuoteChar(quote_);
    if (loaded_) TScaner::RestoreKeywords();
  }
  TSqlScannerScope(const TSqlScannerScope&) = delete;
  TSqlScannerScope& operator=(const TSqlScannerScope&) = delete;

 private:
  char quote_;           // the quote character before the scope
  bool loaded_ = false;  // the scope made "QXBSQL" current
};

// True when `query` ends inside a string literal: the scanner gives such a literal as a string
// running to the end of the text, so only a string followed by the end can be one, and it is one
// unless the text (without trailing blanks) ends in a quote that is not its opening one.
bool EndsInsideString(const std::string& query) {
  TStringScaner s(0);
  s.SetSource(query);
  s.NextLexem();
  while (s.Lexem().Kind != TLexemKind::lkEof) {
    const bool string = s.Lexem().Kind == TLexemKind::lkString;
    const std::int32_t opening = s.Lexem().Pos - 1;  // 0-based index of the opening quote
    s.NextLexem();
    if (!string || s.Lexem().Kind != TLexemKind::lkEof) continue;
    const std::size_t end = query.find_last_not_of(" \t\r\n");
    return end == std::string::npos || query[end] != kSqlQuote ||
           static_cast<std::int32_t>(end) <= opening;
  }
  return false;
}

// The lexeme ends a body without FROM: WHERE, ";" or the end of the text.
bool EndsSource(const TLexem& l) {
  return l.Kind == TLexemKind::lkSemicolon || l.Kind == TLexemKind::lkEof ||
         (l.Kind == TLexemKind::lkKeyword && l.Text == "WHERE");
}

bool IsIdentifier(const TLexem& l) {
  return l.Kind == TLexemKind::lkIdent || l.Kind == TLexemKind::lkIdentQualified;
}

bool IsReferenceKind(std::uint8_t kind) {
  return kind == kFieldKindReference || kind == kFieldKindList || kind == kFieldKindMember ||
         kind == kFieldKindOnDemand;
}

// The record of `obj` read as class `cls` (RecordSize bytes, zero beyond a shorter record).
std::vector<std::uint8_t> ReadModelRecord(TQXBObj& obj, const TqxbClass& cls) {
  std::vector<std::uint8_t> buf(static_cast<std::size_t>(cls.RecordSize), 0);
  obj.Base()->ReadObj(obj.Id(), otUserObject, obj.GetStoredUserDescr(), buf.data(), cls.RecordSize);
  return buf;
}

bool IsModelRecord(TQXBObj& obj) {
  return IsObjId(obj.Id()) && (obj.GetStoredType() & 0x1F) == otUserObject;
}

}  // namespace

// ---- Errors -------------------------------------------------------------------------------------

TSqlError::~TSqlError() = default;

std::string_view SqlMessages(int n) {
  static constexpr std::array<std::string_view, kLastSqlMessage> kTexts = {
      "Invalid SELECT statement", "Identifier expected",       "Invalid FROM item",
      "Invalid selecting class",  "Field identifier expected", "Comma expected",
      "Field does not exist",     "Invalid SQL/QX statement",  "Invalid nested SELECT",
  };
  if (n < 1 || n > kLastSqlMessage) return {};
  return kTexts[static_cast<std::size_t>(n - 1)];
}

void TqxbSQLprocessor::QueryError(int n) { throw TSqlError(std::string(SqlMessages(n))); }

// ---- Query functions ----------------------------------------------------------------------------

constinit const TQXBObjClass TsqlFunction::kClass{"TsqlFunction", &TQXBObj::kClass, nullptr};
constinit const TQXBObjClass TsqlSizeFun::kClass{"TsqlSizeFun", &TsqlFunction::kClass,
                                                 &NewQXBInstance<TsqlSizeFun>};
constinit const TQXBObjClass TsqlLikeFun::kClass{"TsqlLikeFun", &TsqlFunction::kClass,
                                                 &NewQXBInstance<TsqlLikeFun>};
constinit const TQXBObjClass TsqlIndexFun::kClass{"TsqlIndexFun", &TsqlFunction::kClass,
                                                  &NewQXBInstance<TsqlIndexFun>};

std::unique_ptr<TqxValue> TsqlSizeFun::Call(TExpArgs args) {
  if (args.size() != 1 || args[0] == nullptr) return nullptr;
  const std::unique_ptr<TqxValue> v = args[0]->Evaluate();
  const auto* ref = dynamic_cast<const TqxDRefValue*>(v.get());
  if (ref == nullptr) return nullptr;
  TQXBPtr<TqxbList> list = MakeQXBObj<TqxbList>(Base());
  list->SetId(IntToObjId(ref->Value().AsInteger()));
  list->Load();
  return std::make_unique<TqxValue>(TVariant::FromInteger(list->Count()));
}

std::unique_ptr<TqxValue> TsqlLikeFun::Call(TExpArgs args) {
  if (args.size() != 2 || args[0] == nullptr || args[1] == nullptr) return nullptr;
  const std::unique_ptr<TqxValue> s = args[0]->Evaluate();
  const std::unique_ptr<TqxValue> p = args[1]->Evaluate();
  if (!s || !p) return nullptr;
  return std::make_unique<TqxValue>(
      TVariant::FromBoolean(MatchLike(s->Value().AsString(), p->Value().AsString())));
}

std::unique_ptr<TqxValue> TsqlIndexFun::Call(TExpArgs args) {
  if (args.size() != 2 || args[0] == nullptr || args[1] == nullptr) return nullptr;
  const std::unique_ptr<TqxValue> p = args[0]->Evaluate();
  const std::unique_ptr<TqxValue> c = args[1]->Evaluate();
  if (!p || !c) return nullptr;
  const std::uint32_t page = static_cast<std::uint32_t>(p->Value().AsInteger()) & 0xFFFF;
  const std::uint32_t cell = static_cast<std::uint32_t>(c->Value().AsInteger()) & 0xFFFF;
  return std::make_unique<TqxValue>(
      TVariant::FromInteger(static_cast<std::int32_t>(page | (cell << 16))));
}

// ---- Field processor ----------------------------------------------------------------------------

TsqlFieldProcessor::TsqlFieldProcessor(TqxbClass* cls)
    : class_(cls),
      buffer_(static_cast<std::size_t>(cls->RecordSize), 0),
      size_(MakeQXBObj<TsqlSizeFun>(cls->Base)),
      like_(MakeQXBObj<TsqlLikeFun>(cls->Base)),
      index_(MakeQXBObj<TsqlIndexFun>(cls->Base)) {
  SetBase(cls->Base);
}

TsqlFieldProcessor::~TsqlFieldProcessor() = default;

TQXBObj* TsqlFieldProcessor::FindVariable(const std::string& name) {
  if (TqxbField* field = class_->FieldByName(name)) return field;
  return TVarProcessor::FindVariable(name);
}

TExpType TsqlFieldProcessor::VarType(TQXBObj* obj) {
  const auto* field = dynamic_cast<const TqxbField*>(obj);
  if (field == nullptr) return TVarProcessor::VarType(obj);
  switch (field->Kind) {
    case 1:
      return TExpType::shortET;
    case 2:
      return TExpType::byteET;
    case 3:
    case 4:
      return TExpType::integerET;
    case 5:
      return TExpType::booleanET;
    case 6:
    case 7:
    case 8:
    case 24:
      return TExpType::doubleET;
    case 9:
    case 11:
    case 15:
    case 17:
      return TExpType::stringET;
    case 10:
      return TExpType::charET;
    case 16:
      return TExpType::dateET;
    case 18:
    case 27:
      return TExpType::drefET;
    case 19:
      return TExpType::listET;
    case 29: {
      // A condition is parsed before any item is read: without a current record the type stays
      // open until the value is there.
      const std::size_t at = static_cast<std::size_t>(field->Offset - 1);
      const TObjId id =
          field->Offset >= 1 && at + 4 <= buffer_.size() ? LoadLe32(&buffer_[at]) : NilObjId;
      if (IsNilObjId(id)) return TExpType::undefET;
      const TQXBPtr<TExpression> e = TExpression::LoadExpression(Base(), id);
      return e ? e->ResultType() : TExpType::nullET;
    }
    default:
      return TExpType::nullET;
  }
}

std::string TsqlFieldProcessor::VarName(TQXBObj* obj) {
  if (const auto* field = dynamic_cast<const TqxbField*>(obj)) return field->Name;
  return "?";
}

std::unique_ptr<TqxValue> TsqlFieldProcessor::VarValue(TQXBObj* obj) {
  const auto* field = dynamic_cast<const TqxbField*>(obj);
  if (field == nullptr) return TVarProcessor::VarValue(obj);
  const std::size_t at = static_cast<std::size_t>(std::max(field->Offset - 1, 0));
  const std::size_t width = static_cast<std::size_t>(field->DataSize());
  if (field->Offset < 1 || at + width > buffer_.size()) return std::make_unique<TqxValue>();
  const std::uint8_t* p = &buffer_[at];
  const auto value = [](TVariant v) { return std::make_unique<TqxValue>(std::move(v)); };
  const auto text = [&](std::string s) { return value(TVariant::FromString(std::move(s))); };
  const TObjId id = width >= 4 ? LoadLe32(p) : NilObjId;
  TQXBase* base = Base();
  switch (field->Kind) {
    case 1:
      return value(TVariant::FromSmallint(static_cast<std::int16_t>(LoadLe16(p))));
    case 2:
      return value(TVariant::FromByte(p[0]));
    case 3:
      return value(TVariant::FromInteger(LoadLe16(p)));
    case 4:
    case 28:
      return value(TVariant::FromInteger(static_cast<std::int32_t>(LoadLe32(p))));
    case 5:
      return value(TVariant::FromBoolean(p[0] != 0));
    case 7: {
      const std::uint64_t bits = LoadLe64(p);
      double d;
      std::memcpy(&d, &bits, sizeof d);
      return value(TVariant::FromDouble(d));
    }
    case 8:
      return value(TVariant::FromDouble(Extended80ToDouble(p)));
    case 10:
      return text(std::string(1, static_cast<char>(p[0])));
    case 11: {
      const std::size_t length = std::min<std::size_t>(p[0], width - 1);
      const std::string stored(reinterpret_cast<const char*>(p + 1), length);
      return text(DecodePrintableStr(stored, base->GetKeyWord()));
    }
    case 9: {
      TQXBPtr<TqxbString> s = MakeQXBObj<TqxbString>(base);
      s->SetId(id);
      s->Load();
      return text(s->Value);
    }
    case 15: {
      TQXBPtr<TqxbChStr> s = MakeQXBObj<TqxbChStr>(base);
      s->SetId(id);
      s->Load();
      return text(s->Value());
    }
    case 16: {
      TQXBPtr<TqxbDate> d = MakeQXBObj<TqxbDate>(base);
      d->SetId(id);
      d->Load();
      return value(TVariant::FromDate(d->AsDateTime()));
    }
    case 17: {
      TQXBPtr<TqxbSMemo> m = MakeQXBObj<TqxbSMemo>(base);
      m->SetId(id);
      m->Load();
      std::string all;
      for (const std::string& line : m->Lines) all += line + "?";
      return text(std::move(all));
    }
    case 26: {
      if (IsNilObjId(id)) return text({});
      TQXBPtr<TqxbAMemo> m = MakeQXBObj<TqxbAMemo>(base);
      m->SetId(id);
      m->Load();
      const std::span<const std::uint8_t> data = m->Data();
      const auto end = std::find(data.begin(), data.end(), std::uint8_t{0});
      return text(std::string(data.begin(), end));
    }
    case 18:
    case 19:
    case 20:
    case 27:
      return std::make_unique<TqxDRefValue>(id);
    case 29: {
      const TQXBPtr<TExpression> e = TExpression::LoadExpression(base, id);
      return e ? e->Evaluate() : nullptr;
    }
    default:
      return std::make_unique<TqxValue>();
  }
}

TQXBObj* TsqlFieldProcessor::FindFunction(const std::string& name) {
  const std::string upper = platform::Upper1251(name);
  if (upper == "SIZE") return size_.get();
  if (upper == "LIKE") return like_.get();
  if (upper == "INDEX") return index_.get();
  return nullptr;
}

TExpType TsqlFieldProcessor::FunctionType(TQXBObj* fun) {
  if (fun == size_.get() || fun == index_.get()) return TExpType::integerET;
  if (fun == like_.get()) return TExpType::booleanET;
  return TExpType::nullET;
}

TFormalParamList TsqlFieldProcessor::FunctionParams(TQXBObj* fun) {
  TFormalParamList params;
  if (fun == size_.get()) {
    params.push_back(MakeFormalParam(TExpType::listET));
  } else if (fun == like_.get()) {
    params.push_back(MakeFormalParam(TExpType::stringET));
    params.push_back(MakeFormalParam(TExpType::stringET));
  } else if (fun == index_.get()) {
    params.push_back(MakeFormalParam(TExpType::integerET));
    params.push_back(MakeFormalParam(TExpType::integerET));
  }
  return params;
}

std::unique_ptr<TqxValue> TsqlFieldProcessor::CallFunction(TQXBObj* fun, TExpArgs args) {
  if (auto* f = dynamic_cast<TsqlFunction*>(fun)) return f->Call(args);
  return nullptr;
}

void TsqlFieldProcessor::SetBasicObject(TQXBObj* obj) {
  TVarProcessor::SetBasicObject(obj);
  currentItem_ = obj;
  std::fill(buffer_.begin(), buffer_.end(), std::uint8_t{0});
  if (obj == nullptr || !IsModelRecord(*obj)) return;
  obj->Base()->ReadObj(obj->Id(), otUserObject, obj->GetStoredUserDescr(), buffer_.data(),
                       class_->RecordSize);
}

// ---- Query processor ----------------------------------------------------------------------------

// One query's scanner and the field processor made current for it. The processor is made current
// once and stops being current when the query ends, however it ends.
struct TqxbSQLprocessor::TQuery {
  TQuery() : scanner(0) {}
  ~TQuery() {
    if (filter) TExpression::PopVarProcessor();
  }
  TQuery(const TQuery&) = delete;
  TQuery& operator=(const TQuery&) = delete;

  void UseFilter(std::unique_ptr<TsqlFieldProcessor> p) {
    filter = std::move(p);
    TExpression::PushVarProcessor(filter.get());
  }
  std::string Upper() const { return scanner.GetLexemText(); }

  TStringScaner scanner;                       // over the query text
  std::unique_ptr<TsqlFieldProcessor> filter;  // current while the query runs; null before
};

TqxbSQLprocessor::TqxbSQLprocessor(TQXBase* base)
    : base_(base), project_(std::make_unique<TqxbProject>(base)) {}

TqxbSQLprocessor::~TqxbSQLprocessor() = default;

TqxList<TQXBPtr<TQXBObj>> TqxbSQLprocessor::Execute(TQXBObj* context, const std::string& query) {
  TSqlScannerScope keywords;
  TqxList<TQXBPtr<TQXBObj>> result;
  // Such a literal would be taken as closed at the end of the text.
  if (EndsInsideString(query)) throw TSqlError(std::string(ExpMessages(0)));
  TQuery q;
  q.scanner.SetSource(query);
  q.scanner.NextLexem();
  if (q.Upper() != "SELECT") QueryError(kSqlInvalidSelect);
  q.scanner.NextLexem();
  ParseSelect(q, context, result);
  return result;
}

void TqxbSQLprocessor::ParseSelect(TQuery& q, TQXBObj* context, TqxList<TQXBPtr<TQXBObj>>& result) {
  bool all = AllDefault;
  classIndex_ = -1;
  if (q.Upper() == "ALL" || q.Upper() == "ANY") {
    all = q.Upper() == "ALL";
    q.scanner.NextLexem();
  }
  if (q.scanner.Lexem().Kind == TLexemKind::lkIdent) {
    classIndex_ = project_->IndexOfClass(q.scanner.Lexem().Text);
    if (classIndex_ == 0) QueryError(kSqlInvalidClass);
    auto processor = std::make_unique<TsqlFieldProcessor>(project_->Class(classIndex_));
    processor->ClassIndex = classIndex_;
    q.UseFilter(std::move(processor));
    q.scanner.NextLexem();
  }

  // The source is named after FROM. With a context object it may be left out: the context is
  // the source, and the body goes on with WHERE, ";" or the end. Any other word in FROM's place
  // is an error, not a token passed over (a misspelt FROM would select the context).
  TQXBPtr<TQXBObj> ownedSource;
  TQXBObj* source = nullptr;
  if (q.Upper() == "FROM") {
    ownedSource = ParseFrom(q, context);
    source = ownedSource.get();
  } else if (context != nullptr && EndsSource(q.scanner.Lexem())) {
    source = context;
  }
  if (source == nullptr) QueryError(kSqlInvalidFrom);

  TQXBPtr<TExpression> condition;
  if (q.Upper() == "WHERE") {
    q.scanner.NextLexem();
    condition = ParseCondition(q);
  }
  // The body ends here: one ";" and the end of the text may follow, nothing else (a misspelt
  // WHERE would otherwise drop its condition).
  if (q.scanner.Lexem().Kind == TLexemKind::lkSemicolon) q.scanner.NextLexem();
  if (q.scanner.Lexem().Kind != TLexemKind::lkEof) throw TSqlError(std::string(ExpMessages(0)));

  const std::uint8_t type = IsObjId(source->Id()) ? (source->GetStoredType() & 0x1F) : 0;
  if (type == otList) {
    TqxbList* list = dynamic_cast<TqxbList*>(source);
    TQXBPtr<TqxbList> loaded;
    if (list == nullptr) {
      loaded = MakeQXBObj<TqxbList>(source->Base());
      loaded->SetId(source->Id());
      loaded->Load();
      list = loaded.get();
    }
    FilterItems(q, *list, result, all, condition.get());
  } else if (type == otUserObject) {
    if (condition) QueryError(kSqlInvalidSelect);
    result.push_back(ResultObject(source->Base(), source->Id()));
  }
}

TQXBPtr<TExpression> TqxbSQLprocessor::ParseCondition(TQuery& q) {
  TExpProcessor parser(base_);
  TQXBPtr<TExpression> condition = parser.Parse(q.scanner, 0);
  if (!condition) throw TSqlError(parser.ErrorText());
  // The type is known once the condition is read; only a field holding an expression leaves it
  // open until an item is there.
  const TExpType type = condition->ResultType();
  if (type != TExpType::booleanET && type != TExpType::undefET) QueryError(kSqlInvalidSelect);
  return condition;
}

TQXBPtr<TQXBObj> TqxbSQLprocessor::ParseFrom(TQuery& q, TQXBObj* context) {
  q.scanner.NextLexem();
  if (q.scanner.Lexem().Kind == TLexemKind::lkLParen) QueryError(kSqlInvalidNested);
  TQXBPtr<TQXBObj> current;
  bool first = true;
  for (;;) {
    if (!IsIdentifier(q.scanner.Lexem())) QueryError(kSqlIdentExpected);
    const std::string step = q.scanner.Lexem().Text;
    if (first && context == nullptr) {
      TObjId id = NilObjId;
      if (!base_->FindGlobalObject(step, id)) QueryError(kSqlInvalidFrom);
      current = base_->ObjectAt(id);
    } else {
      current = FollowField(first ? context : current.get(), step);
    }
    if (!current) QueryError(kSqlInvalidFrom);
    first = false;
    q.scanner.NextLexem();
    if (q.scanner.Lexem().Kind != TLexemKind::lkDot) break;
    q.scanner.NextLexem();
  }
  return current;
}

TQXBPtr<TQXBObj> TqxbSQLprocessor::FollowField(TQXBObj* obj, const std::string& name) {
  if (obj == nullptr || !IsModelRecord(*obj)) QueryError(kSqlInvalidFrom);
  const std::int32_t k = obj->GetStoredUserDescr();
  if (k < 1 || k > project_->ClassCount()) QueryError(kSqlInvalidFrom);
  const TqxbClass& cls = *project_->Class(k);
  const TqxbField* field = cls.FieldByName(name);
  if (field == nullptr || !IsReferenceKind(field->Kind)) QueryError(kSqlInvalidFrom);
  const std::vector<std::uint8_t> record = ReadModelRecord(*obj, cls);
  const std::size_t at = static_cast<std::size_t>(field->Offset - 1);
  if (at + 4 > record.size()) QueryError(kSqlInvalidFrom);
  const TObjId id = LoadLe32(&record[at]);
  if (IsNilObjId(id)) return {};
  return base_->ObjectAt(id);
}

// The walk stops after Count items, so a damaged chain that loops back is not followed forever.
void TqxbSQLprocessor::FilterItems(TQuery& q, TqxbList& list, TqxList<TQXBPtr<TQXBObj>>& result,
                                   bool all, const TExpression* expr) {
  list.Reset();
  TQXBPtr<TQXBObj> item = MakeQXBObj<TQXBObj>(list.Base());
  while (!list.Eof()) {
    list.NextItem(*item);
    if (!IsModelRecord(*item)) continue;
    const std::int32_t k = item->GetStoredUserDescr();
    if (k < 1 || k > project_->ClassCount()) continue;
    if (!q.filter) {
      classIndex_ = k;
      auto processor = std::make_unique<TsqlFieldProcessor>(project_->Class(k));
      processor->ClassIndex = k;
      q.UseFilter(std::move(processor));
    } else if (k != q.filter->ClassIndex &&
               !project_->Class(k)->DescendsFrom(q.filter->ClassIndex)) {
      continue;
    }
    q.filter->SetBasicObject(item.get());
    bool match = true;
    if (expr != nullptr) {
      const std::unique_ptr<TqxValue> v = expr->Evaluate();
      match = v && v->ValType() == TExpType::booleanET && v->Value().AsBoolean();
    }
    if (!match) continue;
    result.push_back(ResultObject(list.Base(), item->Id()));
    if (!all) break;
  }
}

TQXBPtr<TQXBObj> TqxbSQLprocessor::ResultObject(TQXBase* base, TObjId id) {
  TQXBPtr<TQXBObj> obj = base->ObjectAt(id);
  if (obj) return obj;
  obj = MakeQXBObj<TQXBObj>(base);
  obj->SetId(id);
  return obj;
}

}  // namespace core
