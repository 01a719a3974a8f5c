// Type definitions of compound types: the literals of an enumeration, the sizes of a vector or
// matrix (numbers or size expressions) and the members of a signal type, stored as a byte block
// of kind 6. Core layer (unit qx_Value; the run-time values of the unit are in qx_value.h).
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "core/lang/qx_exp.h"
#include "core/store/qxbclass.h"

namespace core {

// A stored definition that cannot be read: "Invalid TTypeDef at (p,c)", "Invalid matrix type
// definition", "Unknown compound type". Message only.
class TDefException : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
  ~TDefException() override;
};

// Stored form: a TqxbAMemo record (type 15) of kind 6 whose data are little-endian 32-bit words;
// the definition's id is the memo's id. Format:
//
//   word      content
//   0         VT, the TExpType code
//   1         id of the TqxbString record holding Name; nil when Name is empty
//   enumET    words 2 .. W-1: the ids of the literal expression records, in literal order
//   vectorET,
//   matrixET  exactly 4 words: word 2 N, word 3 M; a negative size is minus the id of the
//             expression record giving it (RowsExpr, ColsExpr)
//   signalET  words 2 .. W-1: the ids of the member objects, in order
//
// Other VT values are not stored. W = data length div 4.
inline constexpr std::int32_t kTypeDefHeaderWords = 2;  // format
inline constexpr std::int32_t kTypeDefMatrixWords = 4;  // format

// Invariants:
//   1. While RowsExpr exists, Rows() is its value (N is then minus its id once stored); the same
//      for ColsExpr, Cols() and M.
//   2. The name record written for the definition is its own: Store rewrites it, deletes it when
//      Name becomes empty, and Delete deletes it with the definition.
class TTypeDef : public TQXBObj {
 public:
  static const TQXBObjClass kClass;
  const TQXBObjClass& ClassType() const override { return kClass; }

  // Slot 0: VT nullET, N = M = 0, no items, empty Name, no size expressions.
  explicit TTypeDef(TQXBase* base);

  // Dest.Name, Dest.VT; a size given by an expression becomes a duplicate of the expression
  // inserted on Dest's base, any other size is copied; Dest's items are replaced by copies made
  // on Dest's base: through the copy hook for model objects (record type 9) while one is set,
  // otherwise a new object of the item's class receiving the item's CopyTo, inserted.
  void CopyTo(TQXBObj& dest) const override;
  // Nothing for a nil id; else the kind-6 memo of this id is read (ReadMemo).
  void Load() override;
  // Nothing for a nil id; else the size expressions are stored and the memo rebuilt (WriteMemo)
  // and written under this id.
  void Store() override;
  // A new memo record gives the id; enumeration literals take their 0-based positions as
  // ordinals; items and size expressions are inserted (or stored); the memo is written.
  void Insert() override;
  // Items that have ids, the size expressions, the name record and the memo record are deleted.
  void Delete() override;

  // N, or RowsExpr's value as an integer when there is one (0 when it gives no value).
  std::int32_t Rows() const;
  // M, or ColsExpr's value likewise.
  std::int32_t Cols() const;

  // Fills the definition from a memo of kind 6; TDefException for a memo of another kind ("Invalid
  // TTypeDef at (p,c)"), a vector or matrix of fewer than 4 words ("Invalid matrix type
  // definition") or another VT ("Unknown compound type"). Items and size expressions that do not
  // load are kept as bare objects holding their ids, so that a later Store writes them again.
  void ReadMemo(const TqxbAMemo& memo);
  // A new definition read from `memo`; empty when memo is null, not of kind 6, holds no data or
  // cannot be read.
  static TQXBPtr<TTypeDef> CreateFromMemo(const TqxbAMemo* memo);

  TExpType VT() const { return vt_; }
  void SetVT(TExpType vt) { vt_ = vt; }

  // Called by CopyTo for a model-object item instead of copying it: hook(source item, target),
  // where target is a new bare object on the destination's base whose id, set by the hook, is
  // what the copy stores. Process-wide, empty at start; set by programs that copy between bases.
  using TCopyHook = std::function<void(TQXBObj& source, TQXBObj& target)>;
  // Installs `hook` (empty: none) and answers the previous one.
  static TCopyHook SetCopyHook(TCopyHook hook);

  std::string Name;               // the type's name; empty for none
  std::int32_t N = 0;             // rows of a vector or matrix; see RowsExpr
  std::int32_t M = 0;             // columns; see ColsExpr
  TOwnedObjects Items;            // enumeration literals (TLiteral nodes) or signal members
  TQXBPtr<TExpression> RowsExpr;  // the expression giving the rows; owned; may be empty
  TQXBPtr<TExpression> ColsExpr;  // the expression giving the columns; owned; may be empty

 protected:
  ~TTypeDef() override;

 private:
  // Builds the words into `memo` (kind 6), inserting or storing the name record, the items and
  // taking the size expressions' ids.
  void WriteMemo(TqxbAMemo& memo);

  TExpType vt_ = TExpType::nullET;  // the kind of compound type
  TObjId nameId_ = NilObjId;        // the name record read or written last; nil for none
};

}  // namespace core
