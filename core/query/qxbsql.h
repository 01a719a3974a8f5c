// The query processor: selects objects of one base by a query text such as
// "select TDevClass from CL where Name='CDevice';", starting from a global object of the base (or
// from a context object), following reference fields that the base's dictionary describes, and
// filtering the items of a list by a condition in the expression language, whose field names are
// read straight out of each item's model record.
// Core layer (unit qxbSQL). A query switches the process-wide keyword table and quote character of
// the scanner for its duration (one thread at a time).
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "core/lang/qx_lex.h"
#include "core/store/qx_obj.h"
#include "core/lang/qx_vt.h"
#include "core/store/qxbase.h"
#include "core/query/qxbsys2.h"

namespace core {

// ---- Errors
// ---------------------------------------------------------------------------------------

// A query that cannot be read or followed; message only.
class TSqlError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~TSqlError() override;
};

// Message numbers of TSqlError (1-based; 5 to 8 belong to the table but are not raised).
inline constexpr int kSqlInvalidSelect = 1;  // "Invalid SELECT statement"
inline constexpr int kSqlIdentExpected = 2;  // "Identifier expected"
inline constexpr int kSqlInvalidFrom = 3;    // "Invalid FROM item"
inline constexpr int kSqlInvalidClass = 4;   // "Invalid selecting class"
inline constexpr int kSqlInvalidNested = 9;  // "Invalid nested SELECT"
inline constexpr int kLastSqlMessage = 9;

// The text of message `n`, 1..kLastSqlMessage; empty for any other number.
std::string_view SqlMessages(int n);

// ---- Query functions ----------------------------------------------------------------------------

// A function that a condition may call besides the built-ins. It lives in memory only, on the
// base the query runs on (for SIZE's lists), and is never stored.
class TsqlFunction : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TQXBObj::TQXBObj;
  // The function's value for the argument nodes (it evaluates them itself); null for a wrong
  // number of arguments or an argument without value.
  virtual std::unique_ptr<TqxValue> Call(TExpArgs args) = 0;
};

// SIZE(list): the item count of the list a reference value names (Error(76) for a nil
// reference); null for a value that is no reference.
class TsqlSizeFun : public TsqlFunction {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TsqlFunction::TsqlFunction;
  std::unique_ptr<TqxValue> Call(TExpArgs args) override;
};

// LIKE(s, p): MatchLike of the two values as text, a Boolean.
class TsqlLikeFun : public TsqlFunction {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TsqlFunction::TsqlFunction;
  std::unique_ptr<TqxValue> Call(TExpArgs args) override;
};

// INDEX(p, c): the object id of page p and cell c as an integer, p + 65536 * c, each cut to 16
// bits: comparable with reference fields. INDEX(3, 2) is 131075.
class TsqlIndexFun : public TsqlFunction {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }
  using TsqlFunction::TsqlFunction;
  std::unique_ptr<TqxValue> Call(TExpArgs args) override;
};

// ---- Field processor
// ------------------------------------------------------------------------------

// The variable processor of a condition over the items of one class: a name is a field of the
// class (inherited ones included), whose value is read from the current item's record; SIZE, LIKE
// and INDEX are the query functions. Field values by kind (core/store/qxbsys.h), read at Offset - 1:
//   1 i16, 2 u8, 3 u16, 4 and 28 i32: integers; 5 Boolean; 7 double; 8 80-bit real (as a double);
//   10 one character; 11 the inline short string decoded with the base keyword; 9, 15, 16, 17,
//   26 the text (16: the date) of the value record the field names, "" (16: day zero) for a nil
//   id (17: every line followed by "?"; 26: the data up to the first #0); 18, 19, 20, 27 a
//   reference value of the id; 29 the value of the expression the field names (none for a nil
//   id); any other kind (6 and 12 among them) an empty value.
class TsqlFieldProcessor : public TVarProcessor {
 public:
  // `cls` (not owned) is the class whose fields are read; the processor works on its base.
  explicit TsqlFieldProcessor(TqxbClass* cls);
  ~TsqlFieldProcessor() override;

  // The field of the class named exactly `name`; else the inherited answer.
  TQXBObj* FindVariable(const std::string& name) override;
  // A field: the query type of its kind; kind 29 the result type of the current item's
  // expression (undefET, left open, while no item with an expression is current; nullET for an
  // expression that does not load). Else the inherited answer.
  TExpType VarType(TQXBObj* obj) override;
  // A field: its name; else "?".
  std::string VarName(TQXBObj* obj) override;
  // A field: its value in the current record, new; else the inherited answer.
  std::unique_ptr<TqxValue> VarValue(TQXBObj* obj) override;
  // "SIZE", "LIKE", "INDEX" in any letter case; null otherwise.
  TQXBObj* FindFunction(const std::string& name) override;
  // SIZE integerET, LIKE booleanET, INDEX integerET; nullET otherwise.
  TExpType FunctionType(TQXBObj* fun) override;
  // SIZE one list parameter; LIKE two strings; INDEX two integers; none otherwise.
  TFormalParamList FunctionParams(TQXBObj* fun) override;
  // The query function's Call; null for any other object.
  std::unique_ptr<TqxValue> CallFunction(TQXBObj* fun, TExpArgs args) override;
  // The object becomes the current item; the buffer is emptied (zeros) and, for a model record
  // (type 9), filled with its first RecordSize bytes, read under its own class byte.
  void SetBasicObject(TQXBObj* obj) override;

  TqxbClass* Class() const { return class_; }
  TQXBObj* CurrentItem() const { return currentItem_; }
  const std::vector<std::uint8_t>& Buffer() const { return buffer_; }
  std::int32_t ClassIndex = 0;  // class number of Class, as the query set it

 private:
  TqxbClass* class_;                  // not owned
  TQXBObj* currentItem_ = nullptr;    // the item being filtered; not owned
  std::vector<std::uint8_t> buffer_;  // RecordSize bytes of the current item
  TQXBPtr<TsqlSizeFun> size_;         // owned
  TQXBPtr<TsqlLikeFun> like_;         // owned
  TQXBPtr<TsqlIndexFun> index_;       // owned
};

// ---- Query processor
// ------------------------------------------------------------------------------
//
// Grammar (keywords of the table "QXBSQL" in any letter case, identifiers as written, ' quotes
// strings):
//   query  = SELECT body [";"]                             -- nothing may follow
//   body   = [ALL | ANY] [class] [FROM path] [WHERE condition]
//   path   = identifier { "." identifier }
// FROM path is the source. Only with a context object may it be left out (the body goes on with
// WHERE, ";" or the end): the context object is then the source, as in "select TBChart;". Any
// other word where FROM belongs is "Invalid FROM item", and so is a missing FROM without context.
// The first path step names a global object of the base (with a context object: a field of it);
// each further step, and every step from a context, is a reference field (kinds 18, 19, 20, 27) of
// the model object reached so far. A list source yields its items of the class (or of the first
// item's class without one) and its descendants for which the condition holds: every such item
// under ALL, the first under ANY. A model-object source yields itself and takes no condition
// ("Invalid SELECT statement"). The condition must be Boolean: another type known when it is
// read is "Invalid SELECT statement"; a field holding an expression leaves the type open, and
// then an item whose condition has no Boolean value does not match. Items that are no model
// records of a dictionary class do not match either. A nested "FROM ( ... )" is refused.
class TqxbSQLprocessor {
 public:
  // Reads the whole dictionary of `base` (not owned).
  explicit TqxbSQLprocessor(TQXBase* base);
  ~TqxbSQLprocessor();
  TqxbSQLprocessor(const TqxbSQLprocessor&) = delete;
  TqxbSQLprocessor& operator=(const TqxbSQLprocessor&) = delete;

  // The objects `query` selects, new, in list order: each ObjectAt of its id, or a bare object
  // holding the id when the base has no class for it. TSqlError with the message of the table,
  // or the parser's message for a condition that does not parse; errors of the base pass through.
  // On every path the keyword table, the quote character and the current variable processor are
  // what they were before, and nothing collected is kept.
  TqxList<TQXBPtr<TQXBObj>> Execute(TQXBObj* context, const std::string& query);

  // Raises TSqlError with message `n`.
  [[noreturn]] static void QueryError(int n);

  // Whether a query without ALL or ANY collects every match (true at creation) or the first.
  bool AllDefault = true;
  TQXBase* Base() const { return base_; }
  TqxbProject& Project() const { return *project_; }
  // Class number of the last query's class filter; -1 for none.
  std::int32_t ClassIndex() const { return classIndex_; }

 private:
  struct TQuery;
  void ParseSelect(TQuery& q, TQXBObj* context, TqxList<TQXBPtr<TQXBObj>>& result);
  TQXBPtr<TQXBObj> ParseFrom(TQuery& q, TQXBObj* context);
  // The condition after WHERE, its names resolved by the current processor; TSqlError with the
  // parser's message when it does not parse.
  TQXBPtr<TExpression> ParseCondition(TQuery& q);
  TQXBPtr<TQXBObj> FollowField(TQXBObj* obj, const std::string& name);
  void FilterItems(TQuery& q, TqxbList& list, TqxList<TQXBPtr<TQXBObj>>& result, bool all,
                   const TExpression* expr);
  TQXBPtr<TQXBObj> ResultObject(TQXBase* base, TObjId id);

  TQXBase* base_;                         // not owned
  std::unique_ptr<TqxbProject> project_;  // the dictionary of base_
  std::int32_t classIndex_ = -1;          // see ClassIndex
};

}  // namespace core
