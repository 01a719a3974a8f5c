// Continuous behaviours: the structural check, the per-kind equation checks, the formula
// cycles and the balance of algebraic unknowns against algebraic equations.
// Model layer (unit cb_obj).
#include <algorithm>
#include <set>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/lang/qx_exp.h"
#include "model/functions/cb_obj.h"
#include "model/functions/fun_impl.h"
#include "model/functions/qx_fun.h"
#include "model/names/ide_anal.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/services/model_switches.h"

namespace model {

using core::TExpression;
using core::TExpType;
using core::TObjId;
using core::TQXBPtr;
using fun_impl::LoadAs;
using fun_impl::LoadItems;
using fun_impl::LoadItemsNew;

namespace {

// A null object gives false, because a dynamic_cast of a null pointer yields null.
bool IsStateOrOutput(const core::TQXBObj* obj) {
  return dynamic_cast<const TState*>(obj) != nullptr ||
         dynamic_cast<const TOutput*>(obj) != nullptr;
}

// The names of the elements on a cycle joined by " => "; an equation is named by its left
// variable.
std::string CycleText(core::TQXBase& base, const std::vector<core::TQXBObj*>& cycle) {
  std::string text;
  for (core::TQXBObj* obj : TFormulaAnalyser::CycleMembers(cycle)) {
    if (!text.empty()) text += " => ";
    if (auto* eq = dynamic_cast<TEquation*>(obj)) {
      TQXBPtr<core::TQXBObj> left;
      // The left part is either a variable's id or the id of a stored expression. The top bit of
      // the type code is masked off before the two are told apart, here and wherever left parts
      // are examined.
      if ((base.GetObjType(eq->LeftPart) & 0x7F) == core::otExpression) {
        if (auto e = TExpression::LoadExpression(&base, eq->LeftPart)) {
          if (auto* indexed = dynamic_cast<core::TVarIndexed*>(e.get())) {
            text += fun_impl::NameOf(indexed->Variable());
            continue;
          }
        }
      } else {
        left = LoadAs<core::TQXBObj>(base, eq->LeftPart);
      }
      text += fun_impl::NameOf(left.get());
    } else {
      text += fun_impl::NameOf(obj);
    }
  }
  return text;
}

// The right part of `eq`, loaded; raises expression error 25 for a conditional at its top.
TQXBPtr<TExpression> LoadRight(TEquation& eq) {
  // An expression that does not load comes back as null and is left to the caller, which picks the
  // message that suits its kind of equation.
  TQXBPtr<TExpression> right = TExpression::LoadExpression(eq.Base(), eq.RightPart);
  if (right && dynamic_cast<core::TIfExpression*>(right.get()) != nullptr) TExpression::Error(25);
  return right;
}

// The variable an equation's formula defines: the left variable, or an element's variable.
TObjId FormulaVarId(core::TQXBase& base, const TEquation& eq) {
  // For an element such as v[2] the id returned is that of v, so the cycle search sees a formula
  // for any element as a formula for the whole variable. An expression that is not an indexed
  // variable falls through to its own id.
  if ((base.GetObjType(eq.LeftPart) & 0x7F) == core::otExpression) {
    if (auto e = TExpression::LoadExpression(&base, eq.LeftPart)) {
      if (auto* indexed = dynamic_cast<core::TVarIndexed*>(e.get())) return indexed->VariableId();
    }
  }
  return eq.LeftPart;
}

// The shape of an algebraic right part: its result definition's kind and sizes; a right part
// without a definition is a scalar. Vector columns of 0 or 1 both count as one column.
struct TShape {
  // The defaults describe a scalar, so ShapeOf can return the untouched struct when there is no
  // right part or no definition.
  TExpType vt = TExpType::doubleET;
  std::int32_t n = 0;  // rows
  std::int32_t m = 0;  // columns
};

TShape ShapeOf(const TExpression* right) {
  TShape shape;
  if (right == nullptr) return shape;
  const core::TTypeDefPtr def = right->ResultTypeDef();
  if (!def) return shape;
  shape.vt = def->VT();
  shape.n = def->Rows();
  shape.m = def->Cols();
  // A vector defined with 3 rows and 0 columns becomes 3 by 1 here. MatchUnknowns raises the
  // column count of the unknowns in the same way, and the two must agree for the comparison of
  // sizes to work.
  if (shape.vt == TExpType::vectorET && shape.m <= 1) shape.m = 1;
  return shape;
}

}  // namespace

// Returns true when a cycle was found, the reverse of the Check methods, where true means passed.
// Each local variable enters the analyser as a formula whose right part is its initial value, so a
// = b with b = a is reported.
bool CheckLocalInitCycle(TBehavior& behavior, std::string& msg) {
  msg.clear();
  auto vars = fun_impl::LoadItems<TPhaseVar>(*behavior.LocalVars);
  TFormulaAnalyser analyser;
  for (auto& v : vars) analyser.AddFormula(v.get(), v->Id(), v->InitValue);
  std::vector<core::TQXBObj*> cycle;
  if (analyser.Analyse(cycle)) return false;
  msg = std::string(kLocalCycleText) + ": " + CycleText(*behavior.Base(), cycle);
  return true;
}

bool fun_impl::CheckLocalValues(TBehavior& behavior, TErrorInfo& node, bool checkValues) {
  bool result = true;
  // The flag governs only the test of each single value; the cycle search below runs either way.
  // The loop goes on after a failure, so that every variable with an unsuitable initial value gets
  // its own entry.
  if (checkValues) {
    for (auto& v : LoadItems<TPhaseVar>(*behavior.LocalVars)) {
      std::string msg;
      if (!TideVar::CheckInitialValue(*v, 0, msg)) {
        node.AddChild(v->Id(), msg);
        result = false;
      }
    }
  }
  std::string msg;
  if (CheckLocalInitCycle(behavior, msg)) {
    node.AddChild(behavior.Id(), msg);
    result = false;
  }
  return result;
}

bool IsAlgebraicType(TExpType type) {
  return core::NumberTypes.Contains(type) || type == TExpType::vectorET ||
         type == TExpType::matrixET;
}

// The switch lives in the shared ModelSwitches, so setting it here affects the later checks of
// other behaviours too, not just of one object.
void TideContinuous::SetBalanceCheck(bool value) { ModelSwitches().BalanceCheck = value; }

int TideContinuous::AlgebraicCount() {
  int count = 0;
  for (auto& eq : LoadItemsNew<TEquation>(*Equations)) {
    if (eq->Kind == kEqAlgebraic) ++count;
  }
  return count;
}

// The steps build on each other. The variable processor is made current first, because the
// expressions loaded further down take their names from it. Steps 1 to 4 run even after a failure
// and gather their errors, while steps 5 and 6 need equations that have passed.
bool TideContinuous::Check(TErrorList& errors) {
  return RunCheck(Id(), errors, [this](TErrorInfo& node) {
    core::TQXBPtr<TqxDevClass> cls = fun_impl::LoadClass(*Base(), Owner);
    if (!cls) throw TideException("Invalid class");
    TideBehavVarProc vp(*cls, *this);
    core::TVarProcessorScope current(&vp);
    fun_impl::TCheckOnLoadScope checkOnLoad;
    const TModelSwitches& switches = ModelSwitches();
    bool result = true;

    // 1, 2: local initial values and their cycle.
    result = fun_impl::CheckLocalValues(*this, node, switches.LocalChecks) && result;

    // 3: local functions.
    if (switches.LocalChecks) {
      for (auto& fun : LoadItemsNew<TideAlgFunction>(*LocalFuns)) {
        fun->SetScope(cls.get(), this);
        result = fun->Check(node.Children) && result;
      }
    }

    // 4: the equations.
    result = CheckEquations(node.Children) && result;

    // 5: the unknowns are states or outputs.
    if (result) {
      for (const TObjId id : fun_impl::ItemIds(*Unknowns)) {
        auto var = LoadAs<TPhaseVar>(*Base(), id);
        if (!var) CheckError(17);
        if (!IsStateOrOutput(var.get())) {
          node.Msg = "Variable \"" + var->Name->Value +
                     "\" can not be unknown quantity in algebraic equations";
          result = false;
          // The node has a single message, so the first unsuitable variable ends the search.
          break;
        }
      }
    }

    // 6: the balance.
    if (result && switches.BalanceCheck) {
      // Only algebraic equations need unknowns. Two unknowns against three equations stop with the
      // "less than" message; zero against zero passes without any matching.
      const int a = AlgebraicCount();
      const int u = Unknowns->Count();
      if (u < a) {
        node.Msg = "Number of the unknown variables (" + std::to_string(u) +
                   ") is less than number of the algebraic equations (" + std::to_string(a) + ")";
        result = false;
      } else if (u > a) {
        node.Msg = "Number of the unknown variables (" + std::to_string(u) +
                   ") is more than number of the algebraic equations (" + std::to_string(a) + ")";
        result = false;
      } else if (a >= 1) {
        // Equal counts are not enough, as the types must pair up too. MatchUnknowns returns true
        // or throws, so a mismatch leaves this function as an exception and not as false.
        result = MatchUnknowns();
      }
    }
    return result;
  });
}

bool TideContinuous::CheckEquations(TErrorList& errors) {
  bool result = true;
  // An exception from loading, or from any step outside the per-kind checks, becomes one entry for
  // the behaviour itself. The per-kind checks catch their own and hand back a message.
  try {
    const bool local = ModelSwitches().LocalChecks;
    TFormulaAnalyser analyser;
    auto equations = LoadItemsNew<TEquation>(*Equations);
    std::set<TObjId> defined;  // variables a differential equation or a formula has defined
    for (auto& eq : equations) {
      if (local) {
        std::string msg;
        // A variable is integrated or computed by one equation at most, as the text parser
        // demands; an element's formula names its own element.
        const bool defines = eq->Kind == kEqDifferential || eq->Kind == kEqFormula;
        // insert().second is false when the id is already in the set, so the second of two
        // equations for x is the one reported. Left parts that are expressions are passed over,
        // which lets v[1] and v[2] each have a formula.
        if (defines && core::IsObjId(eq->LeftPart) &&
            (Base()->GetObjType(eq->LeftPart) & 0x7F) != core::otExpression &&
            !defined.insert(eq->LeftPart).second) {
          errors.push_back(std::make_unique<TErrorInfo>(eq->Id(), std::string(EquationMessages(9))));
          result = false;
          // The repeated equation gets no second message and does not reach the cycle analyser
          // either.
          continue;
        }
        switch (eq->Kind) {
          case kEqAlgebraic:
            CheckAlgebraic(*eq, msg);
            break;
          case kEqDifferential:
            CheckDifferential(*eq, msg);
            break;
          case kEqFormula:
            CheckFormula(*eq, msg);
            break;
          default:
            break;
        }
        if (!msg.empty()) {
          errors.push_back(std::make_unique<TErrorInfo>(eq->Id(), msg));
          result = false;
        }
      }
      // This stands outside the test of the local switch: formula cycles are looked for even when
      // the checks of the single equations are turned off.
      if (eq->Kind == kEqFormula) {
        analyser.AddFormula(eq.get(), FormulaVarId(*Base(), *eq), eq->RightPart);
      }
    }
    std::vector<core::TQXBObj*> cycle;
    // Analyse needs the complete set of formulas, since a cycle such as a => b => a shows only
    // when both are known. It therefore runs after the loop, and false means that a cycle was
    // found.
    if (!analyser.Analyse(cycle)) {
      errors.push_back(std::make_unique<TErrorInfo>(
          Id(), std::string(kFormulaCycleText) + ": " + CycleText(*Base(), cycle)));
      result = false;
    }
  } catch (const std::exception& e) {
    errors.push_back(std::make_unique<TErrorInfo>(Id(), e.what()));
    result = false;
  }
  return result;
}

// CheckError leaves by exception, and the catch turns it into msg. An empty msg on return means
// that the equation passed; CheckAlgebraic and CheckFormula work the same way.
void TideContinuous::CheckDifferential(TEquation& eq, std::string& msg) {
  msg.clear();
  try {
    auto var = LoadAs<TPhaseVar>(*Base(), eq.LeftPart);
    if (!var || !IsStateOrOutput(var.get())) CheckError(1);
    const TExpType type = ModelTypeToExpType(var->TypeCode);
    if (type != TExpType::doubleET && type != TExpType::vectorET) CheckError(4);
    TQXBPtr<TExpression> right = LoadRight(eq);
    if (!right) CheckError(3);
    // The declared definition goes along with the basic type, so that the right part is compared
    // with the variable as declared and not just with "vector".
    const core::TTypeDefPtr def = LoadTypeDef(Base(), var->TypeDef);
    if (!right->IsCompatible(type, def.get())) CheckError(2);
  } catch (const std::exception& e) {
    msg = e.what();
  }
}

void TideContinuous::CheckAlgebraic(TEquation& eq, std::string& msg) {
  msg.clear();
  try {
    // An algebraic equation has the form 0 = expression and defines no variable by itself, so its
    // left part must be nil.
    if (!core::IsNilObjId(eq.LeftPart)) CheckError(5);
    TQXBPtr<TExpression> right = LoadRight(eq);
    if (!right) CheckError(5);
    const TExpType type = right->ResultType();
    if (!IsAlgebraicType(type)) CheckError(2);
    if (type == TExpType::vectorET || type == TExpType::matrixET) {
      // A vector or matrix result must have a known, positive number of rows.
      const core::TTypeDefPtr def = right->ResultTypeDef();
      if (!def || def->Rows() <= 0) CheckError(2);
    }
    // Something like 0 = 5 has no variable that could be solved for.
    if (TFormulaAnalyser::ExprVariables(right.get()).empty()) CheckError(5);
  } catch (const std::exception& e) {
    msg = e.what();
  }
}

// The left side is either an element, whose type comes from the element expression while def stays
// null, or a whole variable, which supplies both type and definition. The tests after that are
// shared and work on var, the variable behind either form.
void TideContinuous::CheckFormula(TEquation& eq, std::string& msg) {
  msg.clear();
  try {
    TQXBPtr<TExpression> element;
    TQXBPtr<TPhaseVar> var;
    TExpType type = TExpType::nullET;
    core::TTypeDefPtr def;
    if ((Base()->GetObjType(eq.LeftPart) & 0x7F) == core::otExpression) {
      element = TExpression::LoadExpression(Base(), eq.LeftPart);
      auto* indexed = dynamic_cast<core::TVarIndexed*>(element.get());
      if (indexed == nullptr) CheckError(1);
      var = LoadAs<TPhaseVar>(*Base(), indexed->VariableId());
      type = element->ResultType();
    } else {
      var = LoadAs<TPhaseVar>(*Base(), eq.LeftPart);
      if (var) {
        type = ModelTypeToExpType(var->TypeCode);
        def = LoadTypeDef(Base(), var->TypeDef);
      }
    }
    if (!var) CheckError(1);
    bool fits = IsStateOrOutput(var.get());
    if (!fits && dynamic_cast<TInput*>(var.get()) != nullptr) {
      // An input fits only as a port of an inner instance, never as one of the class's own.
      fits = true;
      if (auto cls = fun_impl::LoadClass(*Base(), Owner)) {
        // Meeting the input's id among the owning class's variables shows that it is the class's
        // own, and the equation is refused. An input that is not found there keeps fits true.
        for (auto& own : cls->GetAllVars(0)) {
          if (own->Id() == var->Id() && dynamic_cast<TInput*>(own.get()) != nullptr) fits = false;
        }
      }
    }
    if (!fits) CheckError(1);
    TQXBPtr<TExpression> right = LoadRight(eq);
    if (!right) CheckError(3);
    // This catches only a formula that uses its own variable, as in x = x + 1. Loops over several
    // formulas are left to the analyser in CheckEquations. The test is made with the whole
    // variable even when the left side is an element.
    if (right->DependsOn(var.get())) CheckError(7);
    if (!right->IsCompatible(type, def.get())) CheckError(2);
  } catch (const std::exception& e) {
    msg = e.what();
  }
}

// Collects the variables that may follow "find", in the order of their first use. With d(x)/dt =
// 1, a parameter p and 0 = x + y - p, the result is y alone: x has an equation of its own and p is
// given from outside.
TObjList TideContinuous::UnknownCandidates() {
  TObjList candidates;
  auto equations = LoadItemsNew<TEquation>(*Equations);
  // Gathered in a pass of its own, because a differential equation or formula may come after the
  // algebraic equation that uses its variable. Algebraic equations have a nil left part and add
  // nothing.
  std::vector<TObjId> leftIds;
  for (auto& eq : equations) {
    if (!core::IsNilObjId(eq->LeftPart)) leftIds.push_back(FormulaVarId(*Base(), *eq));
  }
  for (auto& eq : equations) {
    if (eq->Kind != kEqAlgebraic) continue;
    TQXBPtr<TExpression> right = TExpression::LoadExpression(Base(), eq->RightPart);
    for (auto& v : TFormulaAnalyser::ExprVariables(right.get())) {
      const TObjId id = v->Id();
      if (dynamic_cast<TParameter*>(v.get()) != nullptr ||
          dynamic_cast<TInput*>(v.get()) != nullptr ||
          dynamic_cast<TConstant*>(v.get()) != nullptr) {
        continue;
      }
      if (std::find(leftIds.begin(), leftIds.end(), id) != leftIds.end()) continue;
      // A variable used in several equations is listed once, compared by id since each expression
      // brings its own object.
      const bool listed = std::any_of(candidates.begin(), candidates.end(),
                                      [id](const auto& c) { return c->Id() == id; });
      if (!listed) candidates.push_back(std::move(v));
    }
  }
  return candidates;
}

// Pairs every unknown with the first free equation of its shape, in list order and without going
// back on a choice. If matched is given, it receives the equations in the order of the unknowns.
// With equations [3 by 1 vector, double] and unknowns [a double, v 3 by 1], a takes the second and
// v the first.
bool TideContinuous::MatchUnknowns(std::vector<TQXBPtr<TEquation>>* matched) {
  if (matched != nullptr) matched->clear();
  // The shapes of the right parts come from the names they use.
  core::TQXBPtr<TqxDevClass> cls = fun_impl::LoadClass(*Base(), Owner);
  if (!cls) throw TideException("Invalid class");
  TideBehavVarProc vp(*cls, *this);
  core::TVarProcessorScope current(&vp);
  std::vector<TQXBPtr<TEquation>> equations;
  // shapes[k] describes equations[k], so whatever is added to or erased from one must be added to
  // or erased from the other.
  std::vector<TShape> shapes;
  for (auto& eq : LoadItemsNew<TEquation>(*Equations)) {
    if (eq->Kind != kEqAlgebraic) continue;
    TQXBPtr<TExpression> right = TExpression::LoadExpression(Base(), eq->RightPart);
    shapes.push_back(ShapeOf(right.get()));
    equations.push_back(std::move(eq));
  }
  // Returns the first position that fits, or -1. Sizes matter for vectors only; a double ignores n
  // and m.
  auto slot = [&](TExpType vt, std::int32_t n, std::int32_t m) -> std::ptrdiff_t {
    for (std::size_t k = 0; k < shapes.size(); ++k) {
      const TShape& s = shapes[k];
      if (s.vt != vt) continue;
      if (vt == TExpType::doubleET) return static_cast<std::ptrdiff_t>(k);
      if (vt == TExpType::vectorET && s.n == n && s.m == m) return static_cast<std::ptrdiff_t>(k);
    }
    return -1;
  };
  for (const TObjId id : fun_impl::ItemIds(*Unknowns)) {
    auto var = LoadAs<TPhaseVar>(*Base(), id);
    if (!var) CheckError(17);
    std::ptrdiff_t found = -1;
    if (var->TypeCode == kTypeDouble) {
      found = slot(TExpType::doubleET, 0, 0);
      // A scalar unknown may also be determined by a vector equation of size 1 by 1, but a true
      // scalar equation is preferred.
      if (found < 0) found = slot(TExpType::vectorET, 1, 1);
    } else if (var->TypeCode == kTypeVector) {
      const core::TTypeDefPtr def = LoadTypeDef(Base(), var->TypeDef);
      const std::int32_t n = def ? def->Rows() : 0;
      const std::int32_t m = def ? std::max<std::int32_t>(def->Cols(), 1) : 1;
      found = slot(TExpType::vectorET, n, m);
      // The same exchange in the other direction: a vector with one row accepts a scalar equation
      // when no vector equation fits.
      if (found < 0 && n == 1) found = slot(TExpType::doubleET, 0, 0);
    }
    // Unknowns of any type other than double and vector also arrive here, since found was not
    // changed for them.
    if (found < 0) {
      throw std::runtime_error("There is not appropriate algebraic equation for variable " +
                               var->Name->Value);
    }
    // The move must come before the erase, which shifts the later entries down. Removing the entry
    // keeps one equation from serving two unknowns.
    if (matched != nullptr) matched->push_back(std::move(equations[static_cast<std::size_t>(found)]));
    equations.erase(equations.begin() + found);
    shapes.erase(shapes.begin() + found);
  }
  return true;
}

}  // namespace model
