// Test support for the statement processor: a project (made from the installed template, with the
// installed system library) holding one class with a small scope of declared variables, signals
// and procedures, the class's variable processor, and helpers that compile text into a stored
// list and print it back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include "model/statements/qx_alg.h"
#include "tests/model/names_fixture.h"

namespace qxtest {

// A project whose class C has the scope every statement test uses:
//   states x, y: double; n, i0: integer; b: boolean; s: string; v: vector [3];
//   m: matrix [2,2]; col: (red, green); constants c1 := 1, c2 := 2 (integer); input u: double;
//   outputs sig: signal (a: double; k: integer), pulse: signal, e: signal (z: double);
//   a local w: vector [2] (added to the processor as the function compiler adds locals);
//   procedures P, Q(in a: double; out r: double; in out t: integer), R(in a: double; in b: double),
//   IO(in out d: double), VO(out q: vector); function F(in a: double) return double
class StatementTest : public NamesTest {
 protected:
  void SetUp() override {
    NamesTest::SetUp();
    clsId_ = AddClass("C");
    for (const char* decl : {"x: double;", "y: double;", "n: integer;", "i0: integer;",
                             "b: boolean;", "s: string;", "v: vector [3];", "m: matrix [2,2];",
                             "col: (red, green);"}) {
      Remember(ClassVar<model::TState>(clsId_, "SL", decl));
    }
    Remember(ClassVar<model::TConstant>(clsId_, "CL", "c1: integer := 1;"));
    Remember(ClassVar<model::TConstant>(clsId_, "CL", "c2: integer := 2;"));
    Remember(ClassVar<model::TInput>(clsId_, "IL", "u: double;"));
    for (const char* decl :
         {"sig: signal (a: double; k: integer);", "pulse: signal;", "e: signal (z: double);"}) {
      Remember(ClassVar<model::TOutput>(clsId_, "OL", decl));
    }
    locals_ = core::MakeQXBObj<core::TqxbList>(&db_);
    locals_->Insert();
    {
      auto cls = Class(clsId_);
      model::TideClassVarProc vp(*cls);
      Remember(Declare<model::TLVar>(*locals_, "w: vector [2];", vp));
    }
    AddFun("P", 0, {});
    AddFun("Q", 0, {{"a", 1, model::kModeIn}, {"r", 1, model::kModeOut},
                    {"t", 2, model::kModeInOut}});
    AddFun("R", 0, {{"a", 1, model::kModeIn}, {"b", 1, model::kModeIn}});
    AddFun("F", 1, {{"a", 1, model::kModeIn}});
    AddFun("IO", 0, {{"d", 1, model::kModeInOut}});
    AddFun("VO", 0, {{"q", 9, model::kModeOut}});
    list_ = core::MakeQXBObj<core::TqxbList>(&db_);
    list_->Insert();
    Rebuild();
  }
  void TearDown() override {
    list_ = nullptr;
    locals_ = nullptr;
    resolver_.reset();
    cls_ = nullptr;
    NamesTest::TearDown();
  }

  // The class's processor made anew (after the class changed), with the locals added.
  void Rebuild() {
    resolver_.reset();
    cls_ = Class(clsId_);
    resolver_ = std::make_unique<model::TideClassVarProc>(*cls_);
    locals_->Reset();
    while (auto local = locals_->NextItemObject()) resolver_->AddVariable(std::move(local));
  }

  struct TParamSpec {
    std::string name;
    std::uint16_t code;
    std::uint8_t mode;
  };
  // A function (procedure when `result` is 0) of class C with formal parameters `ps`.
  void AddFun(const std::string& name, std::uint16_t result, const std::vector<TParamSpec>& ps) {
    auto fun = core::MakeQXBObj<model::TFunction>(&db_);
    fun->Name->Value = name;
    fun->ResultType = result;
    for (const TParamSpec& spec : ps) {
      auto p = core::MakeQXBObj<model::TFParam>(&db_);
      p->Name->Value = spec.name;
      p->TypeCode = spec.code;
      p->Mode = spec.mode;
      p->Insert();
      fun->FParams->AddItem(*p);
    }
    fun->Insert();
    ids_[name] = fun->Id();
    Class(clsId_)->Functions->AddLastItem(*fun);
  }
  template <class T>
  core::TQXBPtr<T> New() {
    return core::MakeQXBObj<T>(&db_);
  }
  // A state of class C declared by `decl`; its id.
  TObjId AddState(const std::string& decl) {
    const TObjId id = ClassVar<model::TState>(clsId_, "SL", decl);
    Remember(id);
    return id;
  }

  // Compiles `text` into list_ with `proc`; the scanner stays for the caller to inspect.
  bool Compile(model::TAlgStmProc& proc, const std::string& text) {
    scanner_ = std::make_unique<core::TStringScaner>(0xE000);
    scanner_->SetText(text);
    return proc.Compile(*list_, *scanner_);
  }
  bool Compile(const std::string& text) {
    model::TAlgStmProc proc(resolver_.get());
    const bool ok = Compile(proc, text);
    error_ = proc.ErrorText;
    errorPos_ = proc.ErrorPos;
    return ok;
  }
  // list_ printed in `dialect` at `indent`.
  std::vector<std::string> Print(model::TStmDialect dialect = model::TStmDialect::QXL,
                                 int indent = 0) {
    model::TAlgStmProc proc(resolver_.get());
    proc.Dialect = dialect;
    proc.OnSignalName = [](model::TPhaseVar& s, std::string& out) { out = "S_" + s.Name->Value; };
    return proc.StatementsText(*list_, indent);
  }
  static std::string Joined(const std::vector<std::string>& lines) {
    std::string s;
    for (const auto& line : lines) s += line + "\n";
    return s;
  }

  TObjId clsId_ = core::NilObjId;                      // the class C
  core::TQXBPtr<model::TqxDevClass> cls_;              // C as the processor uses it
  std::unique_ptr<model::TideClassVarProc> resolver_;  // C's processor
  std::map<std::string, TObjId> ids_;                  // declared objects by name
  core::TQXBPtr<core::TqxbList> locals_;               // the local variables
  core::TQXBPtr<core::TqxbList> list_;                 // the stored statement list under test
  std::unique_ptr<core::TStringScaner> scanner_;
  std::string error_;
  std::int32_t errorPos_ = 0;

 private:
  void Remember(TObjId id) { ids_[Load<model::TPhaseVar>(id)->Name->Value] = id; }
};

}  // namespace qxtest
