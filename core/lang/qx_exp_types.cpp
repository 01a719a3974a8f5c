// The type-compatibility rules of the expression language: may a node's value be given to a
// target of a kind and definition, and may a declared type be given to another.
// Core layer (unit qx_exp).

#include "core/lang/qx_exp.h"
#include "core/lang/qx_typedef.h"

namespace core {

namespace {

// A size as a count: 0 or less is unknown.
std::int32_t Known(std::int32_t size) { return size > 0 ? size : 0; }

// The literal texts of an enumeration definition, in order (items that are no literal give
// nothing).
std::vector<std::string> LiteralTexts(const TTypeDef& def) {
  std::vector<std::string> texts;
  for (const TQXBPtr<TQXBObj>& item : def.Items) {
    std::string text;
    if (const auto* e = dynamic_cast<const TExpression*>(item.get());
        e && e->GetLiteralText(text)) {
      texts.push_back(std::move(text));
    }
  }
  return texts;
}

// Definition `id` of `base`; empty when it does not load.
TQXBPtr<TTypeDef> LoadTypeDef(TQXBase* base, TObjId id) {
  if (base == nullptr || IsNilObjId(id)) return {};
  return QXBObjCast<TTypeDef>(TTypeDef::kClass.CreateLoaded(base, id));
}

}  // namespace

bool TExpression::IsCompatible(TExpType kind, const TTypeDef* typeDef) const {
  const TTypeDefPtr own = ResultTypeDef();
  const TExpType t = own ? own->VT() : ResultType();
  if (t == TExpType::nullET || t == TExpType::errorET) Error(0);

  const bool compatible = t == kind || (RealTypes.Contains(kind) && IntegerTypes.Contains(t)) ||
                          (IntegerTypes.Contains(kind) && IntegerTypes.Contains(t)) ||
                          (RealTypes.Contains(kind) && RealTypes.Contains(t)) ||
                          (ArrayTypes.Contains(kind) && ArrayTypes.Contains(t)) ||
                          (kind == TExpType::signalET && t == TExpType::booleanET) ||
                          (kind == TExpType::charET && t == TExpType::stringET);
  if (!compatible) return false;

  switch (kind) {
    case TExpType::vectorET: {
      if (!own) return true;
      if (Known(own->Cols()) > 1) return false;
      if (typeDef == nullptr) return true;
      const std::int32_t rows = Known(typeDef->Rows());
      const std::int32_t ownRows = Known(own->Rows());
      return rows == 0 || ownRows == 0 || rows == ownRows;
    }
    case TExpType::matrixET: {
      if (!own || typeDef == nullptr) return true;
      const std::int32_t rows = Known(typeDef->Rows());
      const std::int32_t cols = Known(typeDef->Cols());
      const std::int32_t ownRows = Known(own->Rows());
      const std::int32_t ownCols = Known(own->Cols());
      if ((rows == 0 && cols == 0) || (ownRows == 0 && ownCols == 0)) return true;
      return rows == ownRows && cols == ownCols;
    }
    case TExpType::enumET: {
      std::string text;
      if (GetLiteralText(text)) {
        if (typeDef == nullptr) return false;
        for (const std::string& literal : LiteralTexts(*typeDef)) {
          if (literal == text) return true;
        }
        return false;
      }
      // A variable or function of an enumeration type: the same enumeration when both
      // definitions are known.
      if (own && typeDef != nullptr) return LiteralTexts(*own) == LiteralTexts(*typeDef);
      return true;
    }
    default:
      return true;
  }
}

bool TExpression::TypesCompatible(TQXBase* base1, TQXBase* base2, TExpType kind1, TObjId def1,
                                  TExpType kind2, TObjId def2) {
  if (!(kind1 == kind2 || (IntegerTypes.Contains(kind1) && RealTypes.Contains(kind2)))) {
    return false;
  }
  if (!MatrixTypes.Contains(kind1)) return true;
  const TQXBPtr<TTypeDef> d1 = LoadTypeDef(base1, def1);
  const TQXBPtr<TTypeDef> d2 = LoadTypeDef(base2, def2);
  if (!d1 || !d2) return true;
  // Sizes given by expressions (negative words) are not known here.
  if (d1->N <= 0 || d2->N <= 0) return true;
  if (d1->N != d2->N) return false;
  return d1->M < 0 || d2->M < 0 || d1->M == d2->M;
}

}  // namespace core
