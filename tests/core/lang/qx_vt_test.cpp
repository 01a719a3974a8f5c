// Tests of the variable processor: the current-processor stack and its scope, the built-in table
// (names in any letter case, unavailable built-ins, the names in three dialects, parameters and
// types), the check of calls, the values of built-in calls, the independent variables and the
// INTEGRAL, ROOT and MINFUN callback through the numerical library.
#include "core/lang/qx_vt.h"

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <string>
#include <vector>

#include "platform/ui_hook.h"
#include "tests/core/lang/qx_exp_test_nodes.h"

namespace {

using core::TExpType;
using core::TVariant;
using core::TVarProcessor;
using core::TVarType;
using qxtest::ErrorOf;
using qxtest::List;
using qxtest::MakeCall;
using qxtest::MakeLiteral;
using qxtest::MakeOp;
using qxtest::MakeVarRef;
using qxtest::TTypedNode;
using TExp = core::TExpression;
using TExpPtr = core::TQXBPtr<core::TExpression>;

// The null first argument leaves the node without a database, which is enough for checking and
// evaluating; the record tests at the end pass a real one.
TExpPtr Lit(TExpType kind, std::string text) { return MakeLiteral(nullptr, kind, std::move(text)); }
// A negative number becomes one literal with the text "-3", not a minus operation applied to 3.
TExpPtr Int(int v) { return Lit(TExpType::integerET, std::to_string(v)); }
// Takes text, not a double, so that a test controls the exact spelling that the literal has to
// parse, such as "1e-9" or "2147483647.9".
TExpPtr Dbl(std::string text) { return Lit(TExpType::doubleET, std::move(text)); }
TExpPtr Str(std::string text) { return Lit(TExpType::stringET, std::move(text)); }

core::TQXBPtr<core::TFunCall> Call(std::int32_t n, std::vector<TExpPtr> args) {
  // The argument nodes move into the call, so a list serves for one call; tests build new nodes
  // for each.
  return MakeCall(nullptr, n, std::move(args));
}

// A node of a given type and, for matrices, definition, for the call checks.
TExpPtr Typed(TExpType type, std::int32_t rows = 0, std::int32_t cols = 0) {
  auto node = core::MakeQXBObj<TTypedNode>(nullptr);
  node->type = type;
  // Without sizes the node has a type but no definition, which is how the checks see a matrix of
  // unknown shape. With them, Typed(vectorET, 2, 3) gives a definition of 2 rows and 3 columns.
  if (rows != 0 || cols != 0) {
    node->typeDef = core::MakeQXBObj<core::TTypeDef>(nullptr);
    node->typeDef->SetVT(type);
    node->typeDef->N = rows;
    node->typeDef->M = cols;
  }
  return node;
}

// Records the message boxes shown while it lives.
class TBoxLog {
 public:
  TBoxLog() {
    // Keeps the hook that was there, so that logs restore correctly if they are nested. The lambda
    // holds a pointer to this object, which must therefore stay in place until the destructor
    // takes the hook out again.
    previous_ =
        platform::SetMessageBoxHook([this](const std::string& text, const std::string& caption,
                                           platform::TMsgButtons, platform::TMsgIcon icon) {
          // Each entry has the form caption|text, with |E added for the error icon, so one string
          // comparison covers all three.
          boxes.push_back(caption + "|" + text + (icon == platform::TMsgIcon::Error ? "|E" : ""));
          // Answers at once, so code that shows a message runs on without a user.
          return platform::TMsgAnswer::Ok;
        });
  }
  // Puts the former hook back before the vector is destroyed, so no later message can reach a dead
  // log.
  ~TBoxLog() { platform::SetMessageBoxHook(std::move(previous_)); }
  std::vector<std::string> boxes;

 private:
  platform::TMessageBoxHook previous_;
};

// ---- Current-processor stack --------------------------------------------------------------------

TEST(VarProcessorStack, DefaultProcessorServesOutsideAnyScope) {
  // No scope is open here, yet a usable processor exists. The FindBuiltin check shows that it has
  // its table, not merely an address.
  TVarProcessor* current = TExp::VarProcessor();
  ASSERT_NE(current, nullptr);
  EXPECT_TRUE(current->IsCurrent());
  EXPECT_EQ(current->FindBuiltin("sqrt"), core::kBuiltinSqrt);
}

TEST(VarProcessorStack, PushAndPopRestoreInOrder) {
  // Remembered instead of assumed, so the test holds whichever processor was current when it
  // began.
  TVarProcessor* before = TExp::VarProcessor();
  TVarProcessor a;
  TVarProcessor b;
  TExp::PushVarProcessor(&a);
  TExp::PushVarProcessor(&b);
  EXPECT_EQ(TExp::VarProcessor(), &b);
  EXPECT_TRUE(a.IsCurrent()) << "a waits on the stack and keeps its flag";
  TExp::PopVarProcessor();
  EXPECT_EQ(TExp::VarProcessor(), &a);
  EXPECT_TRUE(a.IsCurrent());
  // IsCurrent tells whether a processor is on the stack at any depth, not whether it is on top.
  // Popping is what clears it.
  EXPECT_FALSE(b.IsCurrent());
  TExp::PopVarProcessor();
  EXPECT_EQ(TExp::VarProcessor(), before);
  EXPECT_FALSE(a.IsCurrent());
}

TEST(VarProcessorStack, ScopeRestoresAfterAnException) {
  TVarProcessor* before = TExp::VarProcessor();
  TVarProcessor a;
  // The scope is unwound by the exception before the checks below run, so its destructor alone has
  // to pop the processor and clear its flag.
  EXPECT_THROW(
      {
        core::TVarProcessorScope scope(&a);
        EXPECT_EQ(TExp::VarProcessor(), &a);
        throw std::runtime_error("fails inside the scope");
      },
      std::runtime_error);
  EXPECT_EQ(TExp::VarProcessor(), before);
  EXPECT_FALSE(a.IsCurrent());
}

TEST(VarProcessorStack, EndedCurrentProcessorLeavesNoneAndThePopRestores) {
  TVarProcessor* before = TExp::VarProcessor();
  {
    auto a = std::make_unique<TVarProcessor>();
    core::TVarProcessorScope scope(a.get());
    // Destroys the current processor while the scope still stands. The stack must drop the pointer
    // and report none; falling back to the one beneath would let code run on with the wrong
    // variables. The scope's own pop then brings that one back.
    a.reset();
    EXPECT_EQ(TExp::VarProcessor(), nullptr);
  }
  EXPECT_EQ(TExp::VarProcessor(), before);
}

TEST(VarProcessorStack, EndedWaitingProcessorNeverBecomesCurrentAgain) {
  TVarProcessor* before = TExp::VarProcessor();
  auto a = std::make_unique<TVarProcessor>();
  TVarProcessor b;
  // The processor pushed here is destroyed while b lies on top of it. Its entry is emptied but
  // kept, because removing it would make the second pop take away an entry that belongs to someone
  // else.
  TExp::PushVarProcessor(a.get());
  TExp::PushVarProcessor(&b);
  a.reset();
  TExp::PopVarProcessor();  // b's end: a's place stays empty
  EXPECT_EQ(TExp::VarProcessor(), nullptr);
  TExp::PopVarProcessor();  // a's end: the pushes and pops still pair up
  EXPECT_EQ(TExp::VarProcessor(), before);
}

// ---- Names --------------------------------------------------------------------------------------

TEST(VarProcessorNames, IndependentVariablesAndIterationParametersByExactName) {
  TVarProcessor vp;
  auto x = core::MakeQXBObj<core::TIndependentVar>(nullptr);
  // Value holds the name of the variable; its number is kept apart, in IndepValue or IterValue.
  x->Value = "X";
  x->IndepValue = TVariant::FromDouble(0.5);
  auto i1 = core::MakeQXBObj<core::TIterParam>(nullptr);
  i1->Value = "i";
  i1->IterValue = 1;
  // A second parameter with the same name, as a nested iteration would add. The values 1 and 2
  // tell the two apart.
  auto i2 = core::MakeQXBObj<core::TIterParam>(nullptr);
  i2->Value = "i";
  i2->IterValue = 2;
  // Ownership passes to the processor in the AddVariable calls, so plain pointers are kept for the
  // comparisons that follow.
  core::TQXBObj* xp = x.get();
  core::TQXBObj* i2p = i2.get();
  vp.AddVariable(std::move(x));
  vp.AddVariable(std::move(i1));
  vp.AddVariable(std::move(i2));

  // Variable names are matched exactly, whereas built-in names are found in any letter case.
  EXPECT_EQ(vp.FindVariable("x"), nullptr);
  EXPECT_EQ(vp.FindVariable("X"), xp);
  EXPECT_EQ(vp.FindVariable("i"), i2p) << "the newest variable wins";
  EXPECT_EQ(vp.VarType(xp), TExpType::doubleET);
  EXPECT_EQ(vp.VarType(i2p), TExpType::integerET);
  // A plain number has no elements, so its element type is nullET.
  EXPECT_EQ(vp.ElementType(xp), TExpType::nullET);
  EXPECT_EQ(vp.VarName(xp), "X");
  EXPECT_EQ(vp.VarValue(xp)->Value().AsDouble(), 0.5);
  EXPECT_EQ(vp.VarValue(i2p)->Value().VarType(), TVarType::varInteger);
  EXPECT_EQ(vp.VarValue(i2p)->Value().AsInteger(), 2);

  // Ownership returns to the caller. Holding it in a local keeps i2p a valid address for the
  // checks below.
  core::TQXBPtr<core::TQXBObj> taken = vp.RemoveVariable(i2p);
  EXPECT_EQ(taken.get(), i2p) << "removed, not freed";
  // The older "i" is visible again. It was not stored in a database, so its Id is still NilObjId.
  EXPECT_EQ(vp.FindVariable("i")->Id(), core::NilObjId);
  EXPECT_NE(vp.FindVariable("i"), i2p);
  // A second removal finds nothing and returns an empty pointer, with no error.
  EXPECT_FALSE(vp.RemoveVariable(i2p));
}

TEST(VarProcessorNames, OtherObjectsAndDottedNames) {
  TVarProcessor vp;
  // An object of the base class is no kind of variable. Lookups on it give undefET, "?" or a null
  // value instead of raising, and VarName takes even a null pointer.
  auto bare = core::MakeQXBObj<core::TQXBObj>(nullptr);
  EXPECT_EQ(vp.VarType(bare.get()), TExpType::undefET);
  EXPECT_EQ(vp.VarName(bare.get()), "?");
  EXPECT_EQ(vp.VarName(nullptr), "?");
  EXPECT_EQ(vp.VarValue(bare.get()), nullptr);
  EXPECT_EQ(TVarProcessor::JoinNames({"a", "b", "c"}), "a.b.c");
  EXPECT_EQ(TVarProcessor::JoinNames({}), "");
  // A number outside the built-in table is passed through unchanged.
  EXPECT_EQ(vp.MapBuiltin(101), 101);
}

// ---- Built-in table -----------------------------------------------------------------------------

TEST(BuiltinTable, FindBuiltinInAnyLetterCase) {
  TVarProcessor vp;
  // An unknown name gives 0, and so does "?". Names are not trimmed, so "sqrt " with a space is
  // unknown.
  const std::vector<std::pair<std::string, std::int32_t>> cases = {
      {"SQRT", 3}, {"sqrt", 3},   {"SqRt", 3},    {"?", 0},
      {"", 0},     {"nosuch", 0}, {"norm_m", 41}, {"MatrixFromFile", 57},
      {"abs", 1},  {"sqrt ", 0},  {"\xD1QRT", 0},  // a Cyrillic first letter
  };
  for (const auto& [name, number] : cases) EXPECT_EQ(vp.FindBuiltin(name), number) << name;
  // Round trip over the table: the name produced for each number must lead back to the same
  // number, which would expose duplicate or misplaced names.
  for (std::int32_t n = 1; n <= core::kLastBuiltin; ++n) {
    EXPECT_EQ(vp.FindBuiltin(vp.BuiltinCodeName(n, 0)), n) << n;
  }
}

TEST(BuiltinTable, UnavailableBuiltinsAreRefused) {
  TVarProcessor vp;
  core::TBuiltinSet set;
  // Both ends are included, so this blocks the numbers 52 to 57 and leaves INV (33) available.
  for (int n = core::kBuiltinIntegral; n <= core::kBuiltinMatrixFromFile; ++n) set.set(n);
  TVarProcessor::SetUnavailableBuiltins(set);
  // The result -1 says that the name is known but not available, which callers can tell from 0 for
  // an unknown name.
  EXPECT_EQ(vp.FindBuiltin("INTEGRAL"), -1);
  EXPECT_EQ(vp.FindBuiltin("integral"), -1);
  EXPECT_EQ(vp.FindBuiltin("MatrixFromFile"), -1);
  EXPECT_EQ(vp.FindBuiltin("INV"), 33);
  EXPECT_EQ(vp.FindBuiltin("nosuch"), 0);
  // The set is static and shared by all processors, so leaving it filled would change the results
  // of later tests.
  TVarProcessor::SetUnavailableBuiltins({});
  EXPECT_EQ(vp.FindBuiltin("integral"), core::kBuiltinIntegral);
}

TEST(BuiltinTable, CodeNamesInThreeDialects) {
  TVarProcessor vp;
  struct TCase {
    // The argument count takes part in choosing the name: in Pascal, SIZE with one argument is
    // V_Size and with two is size. In Java, EYE goes the other way round: one argument gives V_EYE
    // and none gives EYE.
    std::int32_t n, args;
    const char *model, *pascal, *java;
  };
  // The last two rows are the fallbacks: 0 gives "?" and a number outside the table gives
  // predeffun_ followed by the number, whatever the dialect.
  const TCase cases[] = {
      {22, 1, "size", "V_Size", "zaZov.V_SIZE"},
      {22, 2, "size", "size", "zaZov.SIZE"},
      {23, 1, "zeros", "V_ZEROS", "zaZov.V_ZEROS"},
      {24, 1, "ones", "V_ONES", "zaZov.V_ONES"},
      {24, 2, "ones", "ones", "zaZov.ONES"},
      {25, 1, "eye", "eye", "zaZov.V_EYE"},
      {25, 0, "eye", "eye", "zaZov.EYE"},
      {46, 1, "tostring", "ValToString", "zaZov.tostring"},
      {1, 1, "abs", "abs", "Math.abs"},
      {17, 1, "trunc", "trunc", "Math.floor"},
      {21, 0, "pi", "d_Pi", "Math.PI"},
      {26, 2, "scalar", "scalar", "zaZov.Scalar"},
      {33, 1, "inv", "inv", "zaZov.inv"},
      {41, 1, "norm_m", "norm_m", "zaZov.norm_m"},
      {51, 3, "putcolumn", "putcolumn", "zaZov.putcolumn"},
      {52, 5, "integral", "integral", "integral"},
      {57, 1, "matrixfromfile", "matrixfromfile", "matrixfromfile"},
      {0, 0, "?", "?", "?"},
      {101, 0, "predeffun_101", "predeffun_101", "predeffun_101"},
  };
  for (const TCase& c : cases) {
    // Runs outside both dialect scopes, so it sees the model names.
    EXPECT_EQ(vp.BuiltinCodeName(c.n, c.args), c.model) << c.n;
    {
      // Each scope has its own block, so the Pascal setting has ended before the Java one begins
      // and before the next row reads its model name.
      core::TExpDialectScope pascal(core::TExpDialect::Pascal);
      EXPECT_EQ(vp.BuiltinCodeName(c.n, c.args), c.pascal) << c.n;
    }
    {
      core::TExpDialectScope java(core::TExpDialect::Java);
      EXPECT_EQ(vp.BuiltinCodeName(c.n, c.args), c.java) << c.n;
    }
  }
}

TEST(BuiltinTable, ResultTypesAndParameters) {
  TVarProcessor vp;
  EXPECT_EQ(vp.BuiltinType(core::kBuiltinAbs), TExpType::operET);
  EXPECT_EQ(vp.BuiltinType(core::kBuiltinSign), TExpType::integerET);
  EXPECT_EQ(vp.BuiltinType(core::kBuiltinZeros), TExpType::matrixET);
  EXPECT_EQ(vp.BuiltinType(core::kBuiltinToString), TExpType::stringET);
  EXPECT_EQ(vp.BuiltinType(core::kBuiltinMax), TExpType::operET);
  // Numbers outside the table, negative ones included, fall back to doubleET and do not raise.
  EXPECT_EQ(vp.BuiltinType(101), TExpType::doubleET);
  EXPECT_EQ(vp.BuiltinType(-1), TExpType::doubleET);

  // Turns a parameter list into a short string so that its shape can be compared at once: O
  // optional, S an open set, V the independent variable, F the function of it, P a plain
  // parameter. INTEGRAL becomes VFPPP.
  auto roles = [&vp](std::int32_t n) {
    std::string s;
    for (const auto& p : vp.BuiltinParams(n)) {
      if (dynamic_cast<const core::TOptionalFormalParam*>(p.get()))
        s += "O";
      else if (dynamic_cast<const core::TFormalParamSet*>(p.get()))
        s += "S";
      else if (dynamic_cast<const core::TIndependentPar*>(p.get()))
        s += "V";
      else if (dynamic_cast<const core::TIndependentFun*>(p.get()))
        s += "F";
      else
        s += "P";
      // No table parameter fixes a matrix definition; a parameter that does have one is built in
      // FormalParameterOwnsAGivenDefinition.
      EXPECT_EQ(p->TypeDef(), nullptr);
    }
    return s;
  };
  // One required and one optional parameter, which is why the call check accepts both SIZE(M) and
  // SIZE(M,2) but refuses SIZE().
  EXPECT_EQ(roles(core::kBuiltinSize), "PO");
  EXPECT_EQ(roles(core::kBuiltinMin), "S");
  EXPECT_EQ(roles(core::kBuiltinIntegral), "VFPPP");
  EXPECT_EQ(roles(core::kBuiltinSubMatrix), "PPPPP");
  EXPECT_EQ(roles(core::kBuiltinPi), "");
  EXPECT_EQ(roles(core::kBuiltinVectorFromFile), "PO");
  EXPECT_EQ(roles(58), "");

  const auto integral = vp.BuiltinParams(core::kBuiltinIntegral);
  // The variable must be a double, while the function beside it may give any number type.
  EXPECT_EQ(integral[0]->Types(), core::TExpTypeSet{TExpType::doubleET});
  EXPECT_EQ(integral[1]->Types(), core::NumberTypes);
  const auto file = vp.BuiltinParams(core::kBuiltinVectorFromFile);
  EXPECT_TRUE(file[1]->Types().Contains(TExpType::stringET));
  EXPECT_TRUE(file[1]->Types().Contains(TExpType::byteET));
  EXPECT_EQ(vp.BuiltinParams(core::kBuiltinVNorm1)[0]->Types(),
            core::TExpTypeSet{TExpType::vectorET});
  EXPECT_EQ(vp.BuiltinParams(core::kBuiltinToString)[0]->Types(), core::ValueTypes);
}

// ---- Call check ---------------------------------------------------------------------------------

TEST(CallCheck, ArgumentCountsAndTypes) {
  struct TCase {
    const char* name;
    std::int32_t n;
    std::vector<TExpPtr> args;
    const char* error;  // empty: passes
  };
  // The rows own their argument nodes and are filled one by one, since each list is later moved
  // into its call.
  std::vector<TCase> cases;
  cases.push_back({"SIZE(M)", 22, List(Typed(TExpType::matrixET)), ""});
  cases.push_back({"SIZE(M,2)", 22, List(Typed(TExpType::matrixET), Int(2)), ""});
  cases.push_back({"SIZE()", 22, List(), "Not enough actual parameters"});
  cases.push_back({"SIN(1,2)", 4, List(Int(1), Int(2)), "Too many actual parameters"});
  cases.push_back({"SQRT('a')", 3, List(Str("a")), "Incompatible type of the actual parameter"});
  cases.push_back({"SIZE(M,1.5)", 22, List(Typed(TExpType::matrixET), Dbl("1.5")),
                   "Incompatible type of the actual parameter"});
  // The type vectorET alone is not enough: a definition of 2 by 3 is no vector and fails, while 3
  // by 1 in the next row passes.
  cases.push_back({"VNORM1(2x3)", 42, List(Typed(TExpType::vectorET, 2, 3)),
                   "Incompatible type of the actual parameter"});
  cases.push_back({"VNORM1(3x1)", 42, List(Typed(TExpType::vectorET, 3, 1)), ""});
  // An argument of undefined type passes, so the check does not refuse what it cannot judge.
  cases.push_back({"SQRT(undef)", 3, List(Typed(TExpType::undefET)), ""});
  // A null node in the list is reported as a damaged list, ahead of any question of its type.
  cases.push_back({"SQRT(missing)", 3, List(TExpPtr()), "Invalid actual parameters list"});
  cases.push_back({"MIN()", 47, List(), "Not enough actual parameters"});
  cases.push_back({"MAX(1,2.5,3)", 48, List(Int(1), Dbl("2.5"), Int(3)), ""});
  cases.push_back(
      {"MIN(1,'a')", 47, List(Int(1), Str("a")), "Incompatible type of the actual parameter"});
  cases.push_back({"PI", 21, List(), ""});
  cases.push_back({"PI(1)", 21, List(Int(1)), "Too many actual parameters"});
  // 0 is what FindBuiltin gives for an unknown name, so such a call ends up refused here.
  cases.push_back({"call 0", 0, List(), "Invalid function call"});
  for (TCase& c : cases) {
    auto call = Call(c.n, std::move(c.args));
    const std::string error = ErrorOf([&call] { call->Check(); });
    // ErrorOf returns "no error" when nothing is thrown, so an empty expectation in the table is
    // translated to that text first.
    EXPECT_EQ(error, *c.error ? c.error : "no error") << c.name;
  }
}

TEST(CallCheck, NoCurrentProcessorIsAnInvalidCall) {
  auto call = Call(core::kBuiltinPi, {});
  // A null processor can be made current. The same PI call passes the table above, so the missing
  // processor is the sole reason for the refusal.
  core::TVarProcessorScope none(nullptr);
  EXPECT_EQ(ErrorOf([&call] { call->Check(); }), "Invalid function call");
}

// ---- Values of calls ----------------------------------------------------------------------------

TVariant ValueOf(std::int32_t n, std::vector<TExpPtr> args) {
  auto call = Call(n, std::move(args));
  std::unique_ptr<core::TqxValue> v = call->Evaluate();
  // A missing result becomes a null variant, so tests can ask IsNull without first testing a
  // pointer.
  return v ? v->Value() : TVariant::Null();
}

TEST(BuiltinValues, MinAndMaxStartFromTheFirstArgument) {
  // The result keeps the type of the argument that wins: 2.5 comes back as a double although the
  // list starts with an integer, and -3 below stays an integer.
  TVariant v = ValueOf(core::kBuiltinMin, List(Int(5), Dbl("2.5"), Int(7)));
  EXPECT_EQ(v.VarType(), TVarType::varDouble);
  EXPECT_EQ(v.AsDouble(), 2.5);
  v = ValueOf(core::kBuiltinMax, List(Int(-3), Int(-4)));
  EXPECT_EQ(v.VarType(), TVarType::varInteger);
  EXPECT_EQ(v.AsInteger(), -3);
  // Beyond the 32-bit range the values themselves win, not a starting sentinel.
  EXPECT_EQ(ValueOf(core::kBuiltinMin, List(Dbl("3e9"), Dbl("4e9"))).AsDouble(), 3e9);
  // A search starting from -2147483648 would return that number here, as it is greater than both
  // arguments.
  EXPECT_EQ(ValueOf(core::kBuiltinMax, List(Dbl("-3e9"), Dbl("-4e9"))).AsDouble(), -3e9);
  // No arguments: no value (the parser and the check refuse such a call).
  EXPECT_TRUE(ValueOf(core::kBuiltinMax, List()).IsNull());
}

TEST(BuiltinValues, ElementaryFunctions) {
  TVariant v = ValueOf(core::kBuiltinAbs, List(Int(-3)));
  EXPECT_EQ(v.VarType(), TVarType::varDouble) << "ABS of an integer is a real value";
  EXPECT_EQ(v.AsDouble(), 3.0);
  EXPECT_EQ(ValueOf(core::kBuiltinSign, List(Dbl("0.0"))).AsInteger(), 0);
  EXPECT_EQ(ValueOf(core::kBuiltinSign, List(Dbl("-0.5"))).AsInteger(), -1);
  EXPECT_EQ(ValueOf(core::kBuiltinSign, List(Int(7))).AsInteger(), 1);
  // Zero is the edge of the range for SQRT and is allowed, whereas LN and LG of 0 are refused in
  // the next test.
  EXPECT_EQ(ValueOf(core::kBuiltinSqrt, List(Int(0))).AsDouble(), 0.0);
  EXPECT_EQ(ValueOf(core::kBuiltinSqrt, List(Int(9))).AsDouble(), 3.0);
  EXPECT_DOUBLE_EQ(ValueOf(core::kBuiltinPi, List()).AsDouble(), std::numbers::pi);
  EXPECT_DOUBLE_EQ(ValueOf(core::kBuiltinLn, List(Dbl("1"))).AsDouble(), 0.0);
  EXPECT_EQ(ValueOf(core::kBuiltinLength, List(Str("abc"))).AsInteger(), 3);
  const TVariant text = ValueOf(core::kBuiltinToString, List(Int(2)));
  // The result carries its own quotation marks, so 2 becomes three characters of text.
  EXPECT_EQ(text.AsString(), "\"2\"");
  // Halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4 and -2.5 gives -2. TRUNC cuts toward
  // zero instead, so -2.7 also gives -2.
  EXPECT_EQ(ValueOf(core::kBuiltinRound, List(Dbl("2.5"))).AsInteger(), 2);
  EXPECT_EQ(ValueOf(core::kBuiltinRound, List(Dbl("3.5"))).AsInteger(), 4);
  EXPECT_EQ(ValueOf(core::kBuiltinRound, List(Dbl("-2.5"))).AsInteger(), -2);
  EXPECT_EQ(ValueOf(core::kBuiltinTrunc, List(Dbl("-2.7"))).AsInteger(), -2);
  // The argument is above the 32-bit maximum, but its whole part still fits. The range rule
  // therefore applies to the truncated number, not to the argument.
  EXPECT_EQ(ValueOf(core::kBuiltinTrunc, List(Dbl("2147483647.9"))).AsInteger(), 2147483647);
}

TEST(BuiltinValues, BadArgumentsGoThroughTheHookAndGiveNoValue) {
  // Must exist before the first call, so that messages are recorded instead of shown.
  TBoxLog log;
  struct TCase {
    std::int32_t n;
    // A function, not a node, because the table is const while a call takes ownership of its
    // argument. Each row makes its node when its turn comes.
    TExpPtr (*arg)();
    const char* text;
  };
  const TCase cases[] = {
      {core::kBuiltinSqrt, [] { return Int(-1); }, "Function sqrt is not defined for argument -1"},
      {core::kBuiltinLn, [] { return Int(0); }, "Function ln is not defined for argument 0"},
      {core::kBuiltinLg, [] { return Int(0); }, "Function lg is not defined for argument 0"},
      {core::kBuiltinLg, [] { return Int(-1); }, "Function lg is not defined for argument -1"},
      {core::kBuiltinArcSin, [] { return Dbl("2"); },
       "Function arcsin is not defined for argument 2"},
      {core::kBuiltinArcCos, [] { return Dbl("-1.5"); },
       "Function arccos is not defined for argument -1.5"},
  };
  for (const TCase& c : cases) {
    // Without this the count below would include the messages of earlier rows.
    log.boxes.clear();
    auto call = Call(c.n, List(c.arg()));
    // The call gives no value, which propagates (the result holding nothing counts as none).
    EXPECT_EQ(call->Evaluate(), nullptr) << c.text;
    // ASSERT, because the next line reads the first entry. Exactly one message is wanted: the
    // error must not be reported again on the way out.
    ASSERT_EQ(log.boxes.size(), 1u) << c.text;
    EXPECT_EQ(log.boxes[0], std::string("Invalid actual parameter|") + c.text + "|E");
  }
}

TEST(BuiltinValues, FailuresRaise) {
  EXPECT_EQ(ErrorOf([] { ValueOf(core::kBuiltinRound, List(Dbl("3e9"))); }),
            "round: Argument is out of the function range of definition ");
  // One below the 32-bit minimum and already whole, so truncation cannot bring it into range.
  EXPECT_EQ(ErrorOf([] { ValueOf(core::kBuiltinTrunc, List(Dbl("-2147483649"))); }),
            "trunc: Argument is out of the function range of definition ");
  // The text "x" cannot be read as a number, so the literal has no value. The function names the
  // parameter by its position, counting from 1.
  EXPECT_EQ(ErrorOf([] { ValueOf(core::kBuiltinSqrt, List(Lit(TExpType::doubleET, "x"))); }),
            "sqrt: actual parameter 1 has no value");
  // Evaluation does not begin with the argument check, so a missing second argument is discovered
  // when it is read, with a different message from the one Check gives.
  EXPECT_EQ(ErrorOf([] { ValueOf(core::kBuiltinUniform, List(Int(1))); }),
            "uniform: actual parameter 2 has no value");
  // The largest double is about e to the power 709.8, so 1000 overflows. That raises EOverflow
  // instead of returning infinity.
  EXPECT_THROW(ValueOf(core::kBuiltinExp, List(Int(1000))), core::EOverflow);
  EXPECT_EQ(ErrorOf([] { ValueOf(core::kBuiltinRow, List(Int(3), Int(1))); }),
            "row: Operand is not a matrix ");
  // A value holding nothing is no value: it is not read as 0.
  EXPECT_EQ(ErrorOf([] { ValueOf(core::kBuiltinSin, List(Typed(TExpType::doubleET))); }),
            "sin: actual parameter 1 has no value");
}

TEST(BuiltinValues, NumbersOutsideTheTableComputeNothing) {
  TVarProcessor vp;
  // The answer is a value object holding nothing, not a null pointer, so both forms of "no result"
  // occur in this code.
  std::unique_ptr<core::TqxValue> v = vp.CallBuiltin(101, {});
  ASSERT_NE(v, nullptr);
  EXPECT_TRUE(v->Value().IsEmpty());
}

TEST(BuiltinValues, MatricesAndTheirDefinitions) {
  TVarProcessor vp;
  core::TVarProcessorScope scope(&vp);
  // One argument gives a column, so ZEROS(2) is 2 by 1. The definition read further down must
  // agree with the sizes of the evaluated matrix.
  auto zeros = Call(core::kBuiltinZeros, List(Int(2)));
  std::unique_ptr<core::TqxValue> v = zeros->Evaluate();
  auto* m = dynamic_cast<core::TqxMatrixValue*>(v.get());
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->N(), 2);
  EXPECT_EQ(m->M(), 1);
  EXPECT_EQ(m->ToString(), "[0; 0]");
  core::TTypeDefPtr def = zeros->ResultTypeDef();
  ASSERT_TRUE(def);
  EXPECT_EQ(def->VT(), TExpType::matrixET);
  EXPECT_EQ(def->N, 2);
  EXPECT_EQ(def->M, 1);

  // Zero rows cannot be described, so no definition is returned. Callers must test for that before
  // reading N or M.
  EXPECT_FALSE(Call(core::kBuiltinZeros, List(Int(0), Int(3)))->ResultTypeDef());
  // EYE with one argument is square, unlike ZEROS with one argument.
  def = Call(core::kBuiltinEye, List(Int(3)))->ResultTypeDef();
  EXPECT_EQ(def->N, 3);
  EXPECT_EQ(def->M, 3);
  def = Call(core::kBuiltinSubMatrix,
             List(Typed(TExpType::matrixET, 5, 5), Int(1), Int(1), Int(2), Int(4)))
            ->ResultTypeDef();
  EXPECT_EQ(def->N, 2);
  EXPECT_EQ(def->M, 4);
  // A row has a single line and takes its width from the matrix: 5 by 3 gives 1 by 3.
  def = Call(core::kBuiltinRow, List(Typed(TExpType::matrixET, 5, 3), Int(1)))->ResultTypeDef();
  EXPECT_EQ(def->N, 1);
  EXPECT_EQ(def->M, 3);
  def = Call(core::kBuiltinInv, List(Typed(TExpType::matrixET, 4, 4)))->ResultTypeDef();
  EXPECT_EQ(def->N, 4);
  // The size is not known from the call itself. A definition still exists, with 0 by 0 in place of
  // the sizes, unlike the scalar SIN below, which has none.
  def = Call(core::kBuiltinMatrixFromFile, List(Str("t.txt")))->ResultTypeDef();
  EXPECT_EQ(def->N, 0);
  EXPECT_EQ(def->M, 0);
  EXPECT_FALSE(Call(core::kBuiltinSin, List(Int(1)))->ResultTypeDef());

  // A call may be an argument of another. ONES(2,3) is evaluated first, and SIZE with 2 then asks
  // for its column count, 3.
  v = Call(core::kBuiltinSize, List(Call(core::kBuiltinOnes, List(Int(2), Int(3))), Int(2)))
          ->Evaluate();
  EXPECT_EQ(v->Value().AsInteger(), 3);
}

TEST(BuiltinValues, FormalParameterOwnsAGivenDefinition) {
  auto def = core::MakeQXBObj<core::TTypeDef>(nullptr);
  def->SetVT(TExpType::matrixET);
  // The owner is moved away in the next statement, so the address is kept to show that the
  // parameter holds this same object and not a copy.
  core::TTypeDef* raw = def.get();
  std::unique_ptr<core::TFormalParam> p =
      core::MakeFormalParam(TExpType::matrixET, core::ToTypeDefRef(std::move(def)));
  EXPECT_EQ(p->TypeDef(), raw);
  EXPECT_EQ(p->Types(), core::MatrixTypes);
}

// ---- Independent variables through the numerical library ----------------------------------------

class IndependentFunctions : public ::testing::Test {
 protected:
  // The integral, root and minimum computations come from an external library, so its folder must
  // be set before a test calls one. The setting is process-wide, hence the TearDown.
  void SetUp() override { core::SetMathLibraryDir(QX_MATHQXS_DIR); }
  void TearDown() override { core::SetMathLibraryDir(""); }

  // An independent variable named `name` and a reference to it.
  core::TQXBPtr<core::TIndependentVar> Var(const char* name) {
    auto v = core::MakeQXBObj<core::TIndependentVar>(nullptr);
    v->Value = name;
    return v;
  }
  // The node refers to the variable but does not own it, so each test keeps the variable in a
  // local for as long as its expressions are in use.
  TExpPtr Ref(core::TIndependentVar* v) { return MakeVarRef(nullptr, v); }
};

TEST_F(IndependentFunctions, IntegralRootAndMinimum) {
  auto t = Var("t");
  // Builds a fresh tree at each use, since a call takes over its argument nodes. The references
  // inside all lead to the same variable, which is what lets the library vary it.
  auto square = [&] { return MakeOp(nullptr, '*', List(Ref(t.get()), Ref(t.get()))); };
  // The order is variable, function, lower bound, upper bound, tolerance, matching the VFPPP
  // roles. The integral of t * t from 0 to 1 is 1/3.
  auto integral =
      Call(core::kBuiltinIntegral, List(Ref(t.get()), square(), Int(0), Int(1), Dbl("1e-9")));
  EXPECT_NEAR(integral->Evaluate()->Value().AsDouble(), 1.0 / 3.0, 1e-9);
  // The current variable and function are set just for the computation and must be empty again
  // afterwards, or the next call would look like a nested one.
  EXPECT_EQ(core::CurrentIndependentVar(), nullptr);
  EXPECT_EQ(core::CurrentIndependentFun(), nullptr);

  // On [0, 2] the function runs from -2 to 2, so the interval encloses the change of sign at the
  // square root of 2.
  auto minus2 = MakeOp(nullptr, '-', List(square(), Int(2)));
  auto root =
      Call(core::kBuiltinRoot, List(Ref(t.get()), std::move(minus2), Int(0), Int(2), Dbl("1e-12")));
  EXPECT_NEAR(root->Evaluate()->Value().AsDouble(), std::sqrt(2.0), 1e-9);

  auto shifted = MakeOp(nullptr, '*',
                        List(MakeOp(nullptr, '-', List(Ref(t.get()), Dbl("0.25"))),
                             MakeOp(nullptr, '-', List(Ref(t.get()), Dbl("0.25")))));
  auto minimum = Call(core::kBuiltinMinFun,
                      List(Ref(t.get()), std::move(shifted), Int(0), Int(1), Dbl("1e-9")));
  // The tolerance is wider than for the root because a function is flat at its minimum: moving t
  // by 1e-6 changes the value by just 1e-12.
  EXPECT_NEAR(minimum->Evaluate()->Value().AsDouble(), 0.25, 1e-6);
}

TEST_F(IndependentFunctions, ErrorsInTheFunctionAndNestedCallsRaiseAndRestoreTheContext) {
  auto t = Var("t");
  auto s = Var("s");
  // ROUND of t * 1e10 leaves the 32-bit range at some point of [0, 1].
  auto big = MakeOp(nullptr, '*', List(Ref(t.get()), Dbl("1e10")));
  // ROUND fails once t passes about 0.215, where t * 1e10 exceeds 2147483647. The failure arises
  // inside the library's callback and must still reach the caller with its own message.
  auto failing = Call(core::kBuiltinIntegral,
                      List(Ref(t.get()), Call(core::kBuiltinRound, List(std::move(big))), Int(0),
                           Int(1), Dbl("1e-6")));
  EXPECT_EQ(ErrorOf([&] { failing->Evaluate(); }),
            "round: Argument is out of the function range of definition ");
  // The error path has to clear the context just as a normal return does.
  EXPECT_EQ(core::CurrentIndependentVar(), nullptr);

  auto inner =
      Call(core::kBuiltinIntegral, List(Ref(s.get()), Ref(s.get()), Int(0), Int(1), Dbl("1e-6")));
  // The inner integral is a valid call in itself. It is refused because the outer one has already
  // made its variable and function current when it evaluates the inner.
  auto outer = Call(core::kBuiltinIntegral,
                    List(Ref(t.get()), std::move(inner), Int(0), Int(1), Dbl("1e-6")));
  EXPECT_NE(ErrorOf([&] { outer->Evaluate(); }).find("cannot be nested"), std::string::npos);
  EXPECT_EQ(core::CurrentIndependentVar(), nullptr);
  EXPECT_EQ(core::CurrentIndependentFun(), nullptr);

  // Not a reference to an independent variable.
  auto wrong = Call(core::kBuiltinIntegral, List(Int(1), Ref(t.get()), Int(0), Int(1), Int(1)));
  // The first argument is a literal, not a reference to a variable. Evaluate is called without
  // Check, so the function itself detects this.
  EXPECT_EQ(ErrorOf([&] { wrong->Evaluate(); }), "integral: Invalid class typecast");
}

TEST(IndependentFunValue, OutsideAComputationIsZero) {
  // With no computation running there is no current function to evaluate, so the callback answers
  // 0 instead of raising.
  EXPECT_EQ(core::IndependentFunValue(TVariant(), 2.0), 0.0);
}

// ---- Stored independent variables ---------------------------------------------------------------

class IndependentVarRecords : public qxtest::ExpBaseTest {};

TEST_F(IndependentVarRecords, SuffixIsAddedOnceAndCutOnLoad) {
  // Created on the fixture's database, since this test is about what gets written to the record.
  auto t = core::MakeQXBObj<core::TIndependentVar>(&base_);
  t->Value = "t";
  t->Insert();
  EXPECT_EQ(t->Name(), "t");
  // A plain string object given the same id reads the same record without any treatment of the
  // suffix, so it shows the text exactly as stored.
  auto raw = core::MakeQXBObj<core::TqxbString>(&base_);
  raw->SetId(t->Id());
  raw->Load();
  EXPECT_EQ(raw->Value, "t$IV");

  // Stored twice on purpose: if the suffix were added to the name in memory, the second store
  // would write "t$IV$IV".
  t->Store();
  t->Store();
  raw->Load();
  EXPECT_EQ(raw->Value, "t$IV") << "never doubled";

  // A separate object proves that the suffix is cut during Load and not merely remembered by the
  // one that wrote it. Storing it again must restore the suffix exactly once.
  auto loaded = core::MakeQXBObj<core::TIndependentVar>(&base_);
  loaded->SetId(t->Id());
  loaded->Load();
  EXPECT_EQ(loaded->Name(), "t");
  loaded->Store();
  raw->Load();
  EXPECT_EQ(raw->Value, "t$IV");
}

TEST_F(IndependentVarRecords, OwnedObjectsAreInsertedWithTheExpression) {
  auto root = MakeOp(&base_, '+',
                     List(MakeLiteral(&base_, TExpType::integerET, "1"),
                          MakeLiteral(&base_, TExpType::integerET, "2")));
  auto t = core::MakeQXBObj<core::TIndependentVar>(&base_);
  t->Value = "x";
  // The owner moves into the expression on the next line, so a plain pointer is kept to read the
  // id afterwards.
  core::TIndependentVar* tp = t.get();
  // The variable is not an operand of 1 + 2; it belongs to the expression solely through this
  // list, so inserting the operands alone would miss it.
  root->OwnedObjects().push_back(std::move(t));
  // One Insert on the root must give the owned variable an id as well. It is recorded as otString,
  // which is why the previous test can read such a record through a string object.
  root->Insert();
  ASSERT_NE(tp->Id(), core::NilObjId);
  EXPECT_EQ(TypeOf(tp->Id()), core::otString);
  EXPECT_EQ(TypeOf(root->Id()), core::otExpression);
}

}  // namespace
