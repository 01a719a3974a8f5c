// The declaration parser, type and declaration texts and the name and initial-value checks, in the
// project scope of a project made from the installed template.
#include "model/names/qx_var_decl.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "model/names/qx_var_proc.h"
#include "model/services/model_switches.h"
#include "tests/model/names_fixture.h"

namespace {

using core::TObjId;
using model::TConstant;
using model::TideVar;
using model::TLVar;
using model::TState;
using qxtest::NamesTest;

// Fixture for parsing declaration texts against the project in db_. GroupError and ParamsError
// turn a raised error into its message, so a test can compare a refusal with a plain string.
// Params parses a formal-parameter list outright, and Decl goes the other way, from a stored
// variable back to its text.
class DeclTest : public NamesTest {
 protected:
  // The message a declaration group raises; empty when it passes.
  std::string GroupError(const std::string& text, const core::TQXBObjClass& cls) {
    // A fresh processor for each call keeps the cases of a table independent: no scope object from
    // an earlier text can cause or hide a redeclaration.
    model::TprjVarProc vp(db_);
    return ErrorOf([&] { Group(text, vp, cls); });
  }
  // The message a formal-parameter group raises; empty when it passes.
  std::string ParamsError(const std::string& text) {
    return ErrorOf([&] { Params(text); });
  }
  // The parser is given the database and the scanner but not the processor, which it finds as the
  // current one. An error leaves here as an exception, so a test that expects one goes through
  // ParamsError.
  model::TDeclList<model::TFParam> Params(const std::string& text) {
    model::TprjVarProc vp(db_);
    core::TStringScaner scanner(0xE000);
    scanner.SetText(text);
    // Declared after vp, so it is destroyed first and the current processor does not point at a
    // dead object.
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db_, &scanner);
    return parser.ParseFormalParams();
  }
  core::TTypeDefPtr TypeDef(TObjId id) { return Load<core::TTypeDef>(id); }
  // DeclarationText receives only the variable, so names in its value or sizes are resolved
  // through the current processor; the scope must stay open during the call.
  std::string Decl(TObjId id) {
    model::TprjVarProc vp(db_);
    core::TVarProcessorScope scope(&vp);
    return TideVar::DeclarationText(*Load<model::TPhaseVar>(id));
  }
};

// One row of the error table: a declaration text, the kind of variable it is parsed as and the
// message it must raise.
struct TDeclCase {
  const char* text;
  bool constant;        // declared as a constant, else as a state variable
  const char* message;  // the exact message
};

// Messages are compared whole, spelling and quotes included, so a reworded text in the parser
// fails here. The rows run from names through sizes and types to values, enumerations and signals.
TEST_F(DeclTest, DeclarationErrorsGiveTheirExactMessages) {
  // Similar texts fail at different stages. "[n]" stops when the name is looked up, "[1 div 0]"
  // parses but fails when evaluated, and "[0]" evaluates well but breaks the lower limit of 1. The
  // first row shows that a name is also tested against the others of its own group.
  const TDeclCase cases[] = {
      {"a, b, a: double;", false, "Identifier redeclared: a"},
      {"c: double;", true, "Constsnt must have a value"},
      {"v: vector [0];", false,
       "Integer constant expression expected (a size is at least 1, not 0)"},
      {"v: vector [-1];", false,
       "Integer constant expression expected (a size is at least 1, not -1)"},
      {"v: vector [1 div 0];", false, "Division by zero"},
      {"v: vector [2.5];", false, "Integer expression expected"},
      {"v: vector [n];", false, "Unknown identifier => \"n\""},
      {"m: matrix [3];", false, "Invalid dimension definition"},
      {"m: matrix [3, 4, 5];", false, "Invalid dimension definition"},
      {"a: array;", false, "Type is not realized in this version"},
      {"a: list;", false, "Type is not realized in this version"},
      {"x double;", false, "\":\" expected"},
      {"x: double", false, "\";\" expected"},
      {"x: double := 1", false, "\";\" expected"},
      {": double;", false, "Identifier expected"},
      {"x, : double;", false, "Identifier expected"},
      {"x: foo;", false, "Invalid type reference"},
      {"x: begin;", false, "Invalid type reference"},
      {"x: 5;", false, "Type reference expected"},
      {"x: double := true;", false, "Type mismatch"},
      {"e: (red, green, red);", false, "Invalid definition of enumerated type"},
      {"e: (red; green);", false, "Invalid definition of enumerated type"},
      {"e: (red, green", false, "Invalid definition of enumerated type"},
      {"s: signal (a: double, b: double);", false, "Invalid definition of the formal parameter"},
      {"s: signal (1);", false, "Invalid definition of the signal parameters"},
      {"s: signal (a: signal);", false, "Invalid type reference"},
      {"s: signal (a: foo);", false, "Invalid formal parameter type reference"},
      {"s, t: signal (a: double);", false, "A signal with parameters must be declared alone"},
  };
  // The rows use EXPECT, so a failing one does not stop the rest, and the trace prints the text it
  // came from.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // The class passed in decides the rules: "c: double;" is refused for a constant because it has
    // no value, while a state variable may be declared without one.
    EXPECT_EQ(GroupError(c.text, c.constant ? TConstant::kClass : TState::kClass), c.message);
  }
}

TEST_F(DeclTest, UnknownNameInADimensionIsTheExpressionParsersMessage) {
  // The table above pins the text; here only that it is the parser's, not a declaration message.
  const std::string msg = GroupError("v: vector [n];", TState::kClass);
  // rfind with start position 0 can match only at index 0, so this tests the beginning of the
  // message without searching the rest.
  EXPECT_EQ(msg.rfind("Unknown identifier", 0), 0u) << msg;
}

// The texts are fetched by number. Numbers 0 and 16 lie just outside the range tested here and
// give an empty string rather than an error.
TEST_F(DeclTest, DeclMessagesAreTheStoredTexts) {
  EXPECT_EQ(model::DeclMessages(1), "Type reference expected");
  // The two spaces before "expected" belong to the stored text.
  EXPECT_EQ(model::DeclMessages(4), "\"[\"  expected");
  EXPECT_EQ(model::DeclMessages(14), "Constsnt must have a value");
  EXPECT_EQ(model::DeclMessages(15), "Invalid formal parameter type reference");
  EXPECT_EQ(model::DeclMessages(0), "");
  EXPECT_EQ(model::DeclMessages(16), "");
}

// One type text and one value serve two names, yet the records must not be shared. Replacing a
// variable's declaration deletes its type and value records, so a shared one would leave the other
// variable with a dead id.
TEST_F(DeclTest, GroupGivesEachObjectItsOwnTypeDefinitionAndInitialValue) {
  model::TprjVarProc vp(db_);
  auto group = Group("a, b: vector [3] := [1; 2; 3];", vp, TState::kClass);
  ASSERT_EQ(group.size(), 2u);
  EXPECT_EQ(group[0]->Name->Value, "a");
  EXPECT_EQ(group[1]->Name->Value, "b");
  // The variables themselves have no id yet, but the type definitions and values they refer to are
  // already stored, which is why the loop below can load them by id.
  EXPECT_TRUE(core::IsNilObjId(group[0]->Id())) << "the objects are not stored";
  EXPECT_NE(group[0]->TypeDef, group[1]->TypeDef);
  EXPECT_NE(group[0]->InitValue, group[1]->InitValue);
  for (const auto& obj : group) {
    EXPECT_EQ(obj->TypeCode, model::kTypeVector);
    auto def = TypeDef(obj->TypeDef);
    EXPECT_EQ(def->N, 3);
    // A vector is kept as N elements by 1: "vector [3]" gives N = 3 and M = 1.
    EXPECT_EQ(def->M, 1);
    // GetText works with the current processor, so one is installed before the loaded expression
    // is turned into text.
    core::TVarProcessorScope scope(&vp);
    EXPECT_EQ(core::TExpression::LoadExpression(&db_, obj->InitValue)->GetText(), "[1; 2; 3]");
  }
}

// Each definition owns its literals. With shared ones, deleting the definition of u would take the
// literals away from w.
TEST_F(DeclTest, EnumerationGroupCopiesTheLiteralsPerObject) {
  model::TprjVarProc vp(db_);
  auto group = Group("u, w: (red, green);", vp, TState::kClass);
  ASSERT_EQ(group.size(), 2u);
  auto du = TypeDef(group[0]->TypeDef);
  auto dw = TypeDef(group[1]->TypeDef);
  ASSERT_EQ(du->Items.size(), 2u);
  ASSERT_EQ(dw->Items.size(), 2u);
  EXPECT_NE(du->Items[0]->Id(), dw->Items[0]->Id()) << "each definition lists its own literals";
  // The printed form has no space after the comma, although the declared text has one.
  EXPECT_EQ(TideVar::TypeText(model::kTypeEnum, dw.get()), "(red,green)");
  // Deleting one definition leaves the other whole.
  du->Delete();
  // Loaded by id after the deletion, so the check is made on the record of w and not on the dw
  // object read earlier.
  EXPECT_EQ(TideVar::TypeText(model::kTypeEnum, TypeDef(group[1]->TypeDef).get()), "(red,green)");
}

// A round trip: the text is parsed, stored and printed again, and must come back unchanged, with
// the closing semicolon and the quotes of the string.
TEST_F(DeclTest, ConstantDeclarationText) {
  const TObjId k = ProjectConstant("k: integer := 5;");
  EXPECT_EQ(Decl(k), "k: integer := 5;");
  const TObjId s = ProjectConstant("s: string := \"ab\";");
  EXPECT_EQ(Decl(s), "s: string := \"ab\";");
}

// Both ids stay nil: there is no value to store, and a plain double is fully described by its type
// code, so it needs no type definition.
TEST_F(DeclTest, StateWithoutValueIsAcceptedAndHasNone) {
  model::TprjVarProc vp(db_);
  auto group = Group("x: double;", vp, TState::kClass);
  ASSERT_EQ(group.size(), 1u);
  EXPECT_TRUE(core::IsNilObjId(group[0]->InitValue));
  EXPECT_TRUE(core::IsNilObjId(group[0]->TypeDef));
  EXPECT_EQ(group[0]->TypeCode, model::kTypeDouble);
}

// The same size text is treated differently by class. With n = 3, the local variable keeps the
// expression "n" and a negative N as its mark, while the state variable gets N = 3 during parsing.
TEST_F(DeclTest, LocalVariableKeepsANonLiteralDimensionUnevaluated) {
  ProjectConstant("n: integer := 3;");
  model::TprjVarProc vp(db_);
  auto local = Group("v: vector [n];", vp, TLVar::kClass);
  ASSERT_EQ(local.size(), 1u);
  auto def = TypeDef(local[0]->TypeDef);
  // Code that uses N as a size must test its sign first, since a negative value is no element
  // count.
  EXPECT_LT(def->N, 0) << "a size given by an expression";
  {
    // The size is printed from its expression, so the name n has to be resolved through the
    // current processor.
    core::TVarProcessorScope scope(&vp);
    EXPECT_EQ(TideVar::TypeText(model::kTypeVector, def.get()), "vector [n]");
  }
  // A state variable evaluates the same text at once: the constant's value.
  auto state = Group("w: vector [n];", vp, TState::kClass);
  // Only the number is checked for the state: it was fixed when the declaration was parsed.
  EXPECT_EQ(TypeDef(state[0]->TypeDef)->N, 3);
}

// Here n resolves, but it is a state without an initial value, so there is nothing to evaluate.
// The message is therefore neither "Unknown identifier" nor the one that quotes a size below 1.
TEST_F(DeclTest, StateDimensionWithoutValueIsRefused) {
  const TObjId cls = AddClass("C");
  ClassVar<TState>(cls, "SL", "n: integer;");
  auto c = Class(cls);
  // n belongs to the class, so the class processor is needed; a project processor would not have
  // it in scope.
  model::TideClassVarProc vp(*c);
  EXPECT_EQ(ErrorOf([&] { Group("w: vector [n];", vp, TState::kClass); }),
            "Integer constant expression expected");
  // A local variable keeps the same text as its size.
  EXPECT_EQ(ErrorOf([&] { Group("w: vector [n];", vp, TLVar::kClass); }), "");
}

// Each parameter record holds the id of its signal, so the signal has to be stored while its
// declaration is still being parsed. This makes it differ from the other groups, whose variables
// come back without an id.
TEST_F(DeclTest, SignalWithParametersIsStoredOnceAndItsParametersReferToIt) {
  // The count of live records taken first lets the test notice extra writes that no id would lead
  // to.
  const int before = qxtest::LiveRecords(db_);
  model::TprjVarProc vp(db_);
  auto group = Group("s: signal (a: double; b: (x, y));", vp, TState::kClass);
  ASSERT_EQ(group.size(), 1u);
  const TObjId s = group[0]->Id();
  ASSERT_TRUE(core::IsObjId(s)) << "stored so that its parameters can name it";
  auto stored = Load<TState>(s);
  EXPECT_EQ(stored->TypeCode, model::kTypeSignal);
  // The signal is stored before its parameters can refer to it, so this makes sure the
  // definition's id reached the stored record and not just the object in memory.
  ASSERT_EQ(stored->TypeDef, group[0]->TypeDef) << "the record carries the type definition";
  auto def = TypeDef(stored->TypeDef);
  ASSERT_EQ(def->Items.size(), 2u);
  for (const auto& item : def->Items) {
    // The back reference is read from the stored parameter, reached through the definition's item
    // list.
    EXPECT_EQ(Load<model::TSParam>(item->Id())->Signal, s);
  }
  auto b = Load<model::TSParam>(def->Items[1]->Id());
  EXPECT_EQ(b->TypeCode, model::kTypeEnum);
  // The literals of b hang on a definition of its own, below the signal's definition.
  EXPECT_TRUE(core::IsObjId(b->TypeDef)) << "an enumeration parameter keeps its literals";
  EXPECT_EQ(TideVar::TypeText(model::kTypeSignal, def.get()), "signal (a: double; b: (x,y))");
  // The signal record, its definition, two parameters with the literal definition of b: nothing
  // else is written (one signal record, not two).
  const int added = qxtest::LiveRecords(db_) - before;
  // A bare signal has no parameters that need its id, so it is neither stored nor given a
  // definition, and the record count must stay where s left it.
  auto withoutSignal = Group("t: signal;", vp, TState::kClass);
  EXPECT_TRUE(core::IsNilObjId(withoutSignal[0]->Id()));
  EXPECT_TRUE(core::IsNilObjId(withoutSignal[0]->TypeDef));
  EXPECT_EQ(qxtest::LiveRecords(db_) - before, added);
}

// A variable is declared anew in place, from a vector with a value to a plain double. It keeps its
// id, gets the new type and value, and its old records are deleted so that they do not stay behind
// without an owner.
TEST_F(DeclTest, VarDeclarationReplacesTypeAndValueRecords) {
  const TObjId x = ProjectConstant("x: vector [2] := [1; 2];");
  auto before = Load<TConstant>(x);
  // The old ids are copied now because parsing overwrites these fields in the same object.
  const TObjId oldDef = before->TypeDef;
  const TObjId oldValue = before->InitValue;
  model::TprjVarProc vp(db_);
  core::TStringScaner scanner(0xE000);
  scanner.SetText("x: double := 2.5;");
  {
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db_, &scanner);
    // The parser writes the variable's record itself; the test does not store it, yet the load
    // below must show the new type.
    parser.ParseVarDeclaration(*before);
  }
  auto after = Load<TConstant>(x);
  EXPECT_EQ(after->TypeCode, model::kTypeDouble);
  // The new type needs no definition, so the old id has to be cleared as well as its record
  // deleted.
  EXPECT_TRUE(core::IsNilObjId(after->TypeDef));
  EXPECT_FALSE(Exists(oldDef));
  EXPECT_FALSE(Exists(oldValue));
  EXPECT_EQ(Decl(x), "x: double := 2.5;");
}

// With empty parentheses the stored variable still gets a type definition, whereas the bare
// "signal" parsed as a group above had none.
TEST_F(DeclTest, VarDeclarationStoresASignalDefinitionEvenWithoutParameters) {
  model::TprjVarProc vp(db_);
  auto c = Class(AddClass("C"));
  // Declare puts the variable into the class's state list and returns its id, so the checks can
  // read it back from the store.
  const TObjId s = Declare<TState>(*c->SL, "s: signal ();", vp);
  auto stored = Load<TState>(s);
  EXPECT_EQ(stored->TypeCode, model::kTypeSignal);
  EXPECT_TRUE(core::IsObjId(stored->TypeDef));
  // A signal with parameters declared into a stored variable keeps its one record.
  const TObjId t = Declare<TState>(*c->SL, "t: signal (p: integer);", vp);
  auto def = TypeDef(Load<TState>(t)->TypeDef);
  ASSERT_EQ(def->Items.size(), 1u);
  // The parameter must name the variable that was declared. A second signal record made during
  // parsing would show up here as a different id.
  EXPECT_EQ(Load<model::TSParam>(def->Items[0]->Id())->Signal, t);
}

// The refusal has the same text when the declaration goes into a stored variable as when it is
// parsed as a group.
TEST_F(DeclTest, VarDeclarationRefusesAnUndefinedType) {
  model::TprjVarProc vp(db_);
  EXPECT_EQ(ErrorOf([&] { Declare<TState>(*db_.TL, "x: foo;", vp); }), "Invalid type reference");
}

// Without a prefix a parameter is an input, the same as with "in". The texts also show that the
// last declaration may end with the text, without a semicolon.
TEST_F(DeclTest, FormalParameterModes) {
  struct TCase {
    const char* text;
    std::uint8_t mode;
  } const cases[] = {{"x: double", model::kModeIn},
                     {"in x: double", model::kModeIn},
                     {"out x: double", model::kModeOut},
                     {"in out x: double", model::kModeInOut}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto params = Params(c.text);
    ASSERT_EQ(params.size(), 1u);
    EXPECT_EQ(params[0]->Mode, c.mode);
    EXPECT_EQ(params[0]->TypeCode, model::kTypeDouble);
  }
  // One mode and type serve both names, and the result holds one parameter for each name in the
  // order written. The closing semicolon is accepted too.
  auto two = Params("a, b: integer;");
  ASSERT_EQ(two.size(), 2u);
  EXPECT_EQ(two[1]->Name->Value, "b");
}

// "in out" is accepted in that order only: after "out" the parser wants a name, and "in" is not
// one. "signal" is a known type that a formal parameter may not have, so its message differs from
// that of the unknown "foo".
TEST_F(DeclTest, FormalParameterErrors) {
  const std::pair<const char*, const char*> cases[] = {
      {"out in x: double", "Identifier expected"},
      {"x: signal", "Invalid type reference"},
      {"x: foo", "Invalid formal parameter type reference"},
      {"begin x: double", "Invalid definition of the formal parameter"},
      {"x: double,", "Invalid definition of the formal parameter"},
      {"x double", "\":\" expected"},
      {"x: list", "Type is not realized in this version"},
  };
  for (const auto& [text, message] : cases) {
    SCOPED_TRACE(text);
    EXPECT_EQ(ParamsError(text), message);
  }
}

TEST_F(DeclTest, EnumerationFormalParameterKeepsItsLiterals) {
  // The second ")" stands for the end of the surrounding parameter list. The enumeration must take
  // just its own bracket, and the parser must stop there without an error.
  auto params = Params("c: (red, green))");
  ASSERT_EQ(params.size(), 1u);
  EXPECT_EQ(params[0]->TypeCode, model::kTypeEnum);
  ASSERT_TRUE(core::IsObjId(params[0]->TypeDef));
  EXPECT_EQ(TideVar::TypeText(model::kTypeEnum, TypeDef(params[0]->TypeDef).get()), "(red,green)");
}

// With the switch on, initial values are passed over unread. The matrix value has a semicolon
// inside its brackets, so the skip has to follow the nesting; stopping at the first one would
// leave "3, 4]" as the start of the next declaration.
TEST_F(DeclTest, SkipInitValuesPassesAMatrixAsAWhole) {
  model::TSkipInitValuesScope skip(true);
  model::TprjVarProc vp(db_);
  core::TStringScaner scanner(0xE000);
  scanner.SetText("m: matrix [2, 2] := [1, 2; 3, 4]; n: double := 1;");
  core::TVarProcessorScope scope(&vp);
  model::TVarDefProc parser(&db_, &scanner);
  auto m = parser.ParseDeclaration(TState::kClass);
  ASSERT_EQ(m.size(), 1u);
  EXPECT_TRUE(core::IsNilObjId(m[0]->InitValue));
  // The first parse leaves the scanner on the closing semicolon, so it must be moved on before n
  // can be read as a name.
  scanner.NextLexem();
  auto n = parser.ParseDeclaration(TState::kClass);
  ASSERT_EQ(n.size(), 1u);
  EXPECT_EQ(n[0]->Name->Value, "n");
  // The text gives n the value 1, but the switch applies to scalars as well, so no value is
  // recorded.
  EXPECT_TRUE(core::IsNilObjId(n[0]->InitValue));
}

// An unclosed bracket must not make the skip run on past the end of the text, and a surplus one
// must not upset it. Both end as a missing semicolon.
TEST_F(DeclTest, SkipInitValuesStopsAtTheEndOfTheText) {
  model::TSkipInitValuesScope skip(true);
  EXPECT_EQ(GroupError("m: vector [2] := [1; 2", TState::kClass), "\";\" expected");
  EXPECT_EQ(GroupError("m: vector [2] := [1; 2]]", TState::kClass), "\";\" expected");
}

// Literals share the names of the scope, so each is tested like a new variable. "green" is free,
// and the message names "red", the one that clashes with the state.
TEST_F(DeclTest, EnumLiteralThatNamesAVariableOfTheScopeIsRefused) {
  const TObjId cls = AddClass("C");
  ClassVar<TState>(cls, "SL", "red: double;");
  auto c = Class(cls);
  model::TideClassVarProc vp(*c);
  EXPECT_EQ(ErrorOf([&] { Group("e: (green, red);", vp, TState::kClass); }),
            "Identifier redeclared: red");
}

// No processor scope is opened here. The parser can be built without one, but parsing converts the
// current processor to the model's type, and that conversion throws.
TEST_F(DeclTest, CurrentProcessorMustBeAModelProcessor) {
  core::TStringScaner scanner(0xE000);
  scanner.SetText("x: double;");
  model::TVarDefProc parser(&db_, &scanner);
  EXPECT_THROW(parser.ParseDeclaration(TState::kClass), std::bad_cast);
}

// Sized types print their dimensions only if a definition is passed and otherwise just the bare
// word. The definitions here are not stored, since the text is made from the object in memory.
TEST_F(DeclTest, TypeTextTable) {
  auto vec = core::MakeQXBObj<core::TTypeDef>(&db_);
  vec->N = 3;
  // M is set as the parser sets it for a vector, and the expected text "vector [3]" leaves it out.
  vec->M = 1;
  auto mat = core::MakeQXBObj<core::TTypeDef>(&db_);
  mat->N = 3;
  mat->M = 4;
  const struct {
    std::uint16_t code;
    const core::TTypeDef* def;
    const char* text;
  } cases[] = {
      {1, nullptr, "double"},
      {2, nullptr, "integer"},
      {3, nullptr, "byte"},
      {4, nullptr, "short"},
      {5, nullptr, "boolean"},
      {6, nullptr, "string"},
      {7, nullptr, "char"},
      {8, nullptr, "?"},
      {9, nullptr, "vector"},
      {9, vec.get(), "vector [3]"},
      {10, mat.get(), "matrix [3,4]"},
      {10, nullptr, "matrix"},
      {11, nullptr, "signal"},
      {13, nullptr, "?"},
      {0, nullptr, "?"},
      {99, nullptr, "?"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.code);
    EXPECT_EQ(TideVar::TypeText(c.code, c.def), c.text);
  }
  // The form that writes into a string leaves it alone for an array type, so a caller must not
  // count on it being cleared.
  std::string kept = "kept";
  TideVar::TypeText(model::kTypeArray, nullptr, kept);
  EXPECT_EQ(kept, "kept");
}

// Codes 1 to 13 survive the trip there and back. Their neighbours 0 and 14 become nullET, and
// expression types without a model code become 0, which therefore serves as "none".
TEST_F(DeclTest, ModelTypeCodesMapBothWays) {
  for (std::uint16_t code = 1; code <= 13; ++code) {
    EXPECT_EQ(model::ExpTypeToModelType(model::ModelTypeToExpType(code)), code);
  }
  EXPECT_EQ(model::ModelTypeToExpType(0), core::TExpType::nullET);
  EXPECT_EQ(model::ModelTypeToExpType(14), core::TExpType::nullET);
  EXPECT_EQ(model::ExpTypeToModelType(core::TExpType::realET), 0);
  EXPECT_EQ(model::ExpTypeToModelType(core::TExpType::instanceET), 0);
}

// The second argument is the window: 0 gives the message through msg alone, while another value
// also shows a box. The recorder stands in for the real boxes, so the test can count them and read
// their texts.
TEST_F(DeclTest, CheckInitialValue) {
  qxtest::TRecordingMessages boxes;
  model::TShellServices services;
  services.Messages = &boxes;
  model::TShellServicesScope installed(services);
  model::TprjVarProc vp(db_);
  core::TVarProcessorScope scope(&vp);
  std::string msg;

  auto signal = core::MakeQXBObj<TState>(&db_);
  signal->TypeCode = model::kTypeSignal;
  signal->InitValue = 12345;  // not even loaded
  // A signal is accepted before its value is looked at, so the made-up id does no harm.
  EXPECT_TRUE(TideVar::CheckInitialValue(*signal, 7, msg));

  auto constant = core::MakeQXBObj<TConstant>(&db_);
  constant->TypeCode = model::kTypeDouble;
  EXPECT_FALSE(TideVar::CheckInitialValue(*constant, 0, msg));
  EXPECT_EQ(msg, "Constant must have a value");
  EXPECT_TRUE(boxes.boxes.empty()) << "no window, no box";
  EXPECT_FALSE(TideVar::CheckInitialValue(*constant, 7, msg));
  // One box in total: the call with window 0 added none, and the call with window 7 added this
  // one.
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "Invalid value");
  EXPECT_EQ(boxes.boxes[0].text, "Constant must have a value");
  EXPECT_EQ(boxes.boxes[0].icon, platform::TMsgIcon::Error);

  auto state = core::MakeQXBObj<TState>(&db_);
  state->TypeCode = model::kTypeBoolean;
  EXPECT_TRUE(TideVar::CheckInitialValue(*state, 0, msg)) << "a state needs no value";
  auto value = Parse("1.5", vp);
  // The check loads the value through its id, and an expression has an id only once it is
  // inserted.
  value->Insert();
  state->InitValue = value->Id();
  EXPECT_FALSE(TideVar::CheckInitialValue(*state, 0, msg));
  EXPECT_EQ(msg, "Type mismatch");
  // The same value 1.5 is refused for a boolean and accepted for a double, so the answer depends
  // on the type alone.
  state->TypeCode = model::kTypeDouble;
  EXPECT_TRUE(TideVar::CheckInitialValue(*state, 0, msg));
}

// CheckName judges an object's name against a list of objects. A name is taken when another object
// has it, and the object's own entry does not count.
TEST_F(DeclTest, CheckName) {
  qxtest::TRecordingMessages boxes;
  model::TShellServices services;
  services.Messages = &boxes;
  model::TShellServicesScope installed(services);
  const TObjId a = AddClass("A");
  model::TObjList list;
  model::TideVarProc::AddListObjects(*db_.CL, list, 0);
  std::string msg;

  // This class has the name "A" but was not stored, so it cannot be mistaken for the listed A and
  // is refused.
  auto other = core::MakeQXBObj<model::TDevClass>(&db_);
  other->Name->Value = "A";
  EXPECT_FALSE(model::TideNamedObject::CheckName(*other, list, 3, msg));
  EXPECT_EQ(msg, "Identifier redeclared: A");
  ASSERT_EQ(boxes.boxes.size(), 1u);
  EXPECT_EQ(boxes.boxes[0].caption, "Invalid name");

  auto self = Load<model::TDevClass>(a);
  EXPECT_TRUE(model::TideNamedObject::CheckName(*self, list, 3, msg)) << "its own name is free";
  self->Name->Value = "1x";
  EXPECT_FALSE(model::TideNamedObject::CheckName(*self, list, 0, msg));
  EXPECT_EQ(msg, "Invalid identifier: 1x");
  // A name over 255 characters: the limit, its length and its start, never the whole name.
  for (const std::size_t length : {256u, 1000u}) {
    // 256 is the first length over the limit. The six letters of "Heater" are counted in, so the
    // whole name has exactly the given length.
    self->Name->Value = "Heater" + std::string(length - 6, 'x');
    EXPECT_FALSE(model::TideNamedObject::CheckName(*self, list, 0, msg));
    // The message quotes the first 32 characters: the 6 of "Heater" and 26 of the filling.
    EXPECT_EQ(msg, "Name too long: a name has at most 255 characters, this one has " +
                       std::to_string(length) + " (\"Heater" + std::string(26, 'x') + "...\")");
  }
  // The limit itself is still allowed: 255 characters pass.
  self->Name->Value = std::string(255, 'x');
  EXPECT_TRUE(model::TideNamedObject::CheckName(*self, list, 0, msg)) << msg;
  EXPECT_TRUE(model::NameInList(list, "A"));
  // The list is searched with exact letter case.
  EXPECT_FALSE(model::NameInList(list, "a"));
}

}  // namespace
