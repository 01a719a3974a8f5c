// Test support for the statement processor: a project (made from the installed template, with the
// installed system library) holding one class with a small scope of variables, signals and
// procedures, the class's variable processor, and helpers that compile text into a stored list
// and print it back.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"
#include "model/names/qx_var_proc.h"
#include "model/statements/qx_alg.h"
#include "tests/model/model_fixture.h"

namespace qxtest {

// A project whose class C has the scope every statement test uses:
//   states x, y: double; col: (red, green); n, i0: integer; b: boolean; s: string; v: vector [3]; m: matrix [2,2]
//   constants c1 := 1, c2 := 2 (integer); input u: double; local w: vector [2]
//   outputs sig: signal (a: double; k: integer), pulse: signal, e: signal (z: double)
//   procedures P, Q(in a: double; out r: double; in out t: integer), R(in a: double; in b: double)
//   IO(in out d: double), VO(out q: vector); function F(in a: double) return double
class StatementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const std::string lib = QX_LIB_DIR;
    fs::create_directory(libDir_);
    fs::copy_file(lib + "/SysLib.qxb", libDir_ + "/SysLib.qxb");
    fs::copy_file(lib + "/new.qxb", file_);
    base_.SetLibraryPath(libDir_);
    ASSERT_TRUE(base_.StartWork(file_, ""));
    core::TScaner::LoadKeywords("QXLKW");
    core::TScaner::SetQuoteChar('"');
    cls_ = New<model::TqxDevClass>();
    cls_->Name->Value = "C";
    cls_->Insert();
    base_.CL->AddLastItem(*cls_);
    AddVar<model::TState>("x", 1);
    AddVar<model::TState>("y", 1);
    AddVar<model::TState>("n", 2);
    AddVar<model::TState>("i0", 2);
    AddVar<model::TState>("b", 5);
    AddVar<model::TState>("s", 6);
    AddVar<model::TState>("v", 9, 3, 1);
    AddVar<model::TState>("m", 10, 2, 2);
    AddConst("c1", "1");
    AddConst("c2", "2");
    AddVar<model::TInput>("u", 1);
    AddVar<model::TLVar>("w", 9, 2, 1);
    AddSignal("sig", {{"a", 1}, {"k", 2}});
    AddSignal("pulse", {});
    AddSignal("e", {{"z", 1}});
    AddFun("P", 0, {});
    AddFun("Q", 0, {{"a", 1, model::kModeIn}, {"r", 1, model::kModeOut},
                    {"t", 2, model::kModeInOut}});
    AddFun("R", 0, {{"a", 1, model::kModeIn}, {"b", 1, model::kModeIn}});
    AddFun("F", 1, {{"a", 1, model::kModeIn}});
    AddFun("IO", 0, {{"d", 1, model::kModeInOut}});
    AddFun("VO", 0, {{"q", 9, model::kModeOut}});
    AddEnum("col", {"red", "green"});
    list_ = New<core::TqxbList>();
    list_->Insert();
    Rebuild();
  }
  void TearDown() override {
    list_ = nullptr;
    resolver_.reset();
    cls_ = nullptr;
    core::TScaner::RestoreKeywords();
    base_.EndWork(false);
  }

  // The class's processor made anew (after the class changed), with the local w added as the
  // function compiler adds local variables.
  void Rebuild() {
    resolver_.reset();
    cls_->Load();
    resolver_ = std::make_unique<model::TideClassVarProc>(*cls_);
    auto w = LoadAs<model::TLVar>(ids_["w"]);
    resolver_->AddVariable(core::TQXBPtr<core::TQXBObj>(w.Detach()));
  }

  template <class T>
  core::TQXBPtr<T> New() {
    return core::MakeQXBObj<T>(&base_);
  }
  template <class T>
  core::TQXBPtr<T> LoadAs(core::TObjId id) {
    core::TQXBPtr<T> obj = core::MakeQXBObj<T>(&base_);
    obj->SetId(id);
    obj->Load();
    return obj;
  }
  // The class list a variable of class V belongs to; null for a local variable.
  template <class V>
  core::TqxbList* ListFor() {
    if constexpr (std::is_same_v<V, model::TConstant>) return cls_->CL.get();
    if constexpr (std::is_same_v<V, model::TInput>) return cls_->IL.get();
    if constexpr (std::is_same_v<V, model::TOutput>) return cls_->OL.get();
    if constexpr (std::is_same_v<V, model::TState>) return cls_->SL.get();
    return nullptr;
  }

  struct TParamSpec {
    std::string name;
    std::uint16_t code;
    std::uint8_t mode;
  };

  core::TObjId TypeDefOf(std::uint16_t code, std::int32_t n, std::int32_t m) {
    auto def = core::MakeQXBObj<core::TTypeDef>(&base_);
    def->SetVT(model::ModelTypeToExpType(code));
    def->N = n;
    def->M = m;
    def->Insert();
    return def->Id();
  }
  template <class V>
  core::TQXBPtr<V> AddVar(const std::string& name, std::uint16_t code, std::int32_t n = 0,
                           std::int32_t m = 0) {
    auto var = core::MakeQXBObj<V>(&base_);
    var->Name->Value = name;
    var->TypeCode = code;
    if (code == 9 || code == 10) var->TypeDef = TypeDefOf(code, n, m);
    var->Insert();
    ids_[name] = var->Id();
    if (core::TqxbList* list = ListFor<V>()) list->AddLastItem(*var);
    return var;
  }
  void AddEnum(const std::string& name, const std::vector<std::string>& literals) {
    auto def = core::MakeQXBObj<core::TTypeDef>(&base_);
    def->SetVT(core::TExpType::enumET);
    for (const std::string& text : literals) {
      auto lit = core::MakeQXBObj<core::TLiteral>(&base_);
      lit->SetValue(core::TExpType::enumET, text);
      def->Items.push_back(core::TQXBPtr<core::TQXBObj>(lit.Detach()));
    }
    def->Insert();
    auto var = AddVar<model::TState>(name, 8);
    var->TypeDef = def->Id();
    var->Store();
  }
  void AddConst(const std::string& name, const std::string& value) {
    auto c = AddVar<model::TConstant>(name, 2);
    core::TStringScaner sc(0x8000);
    sc.SetText(value);
    core::TExpProcessor ep(&base_);
    auto e = ep.Parse(sc, 0);
    ASSERT_TRUE(e);
    e->Insert();
    c->InitValue = e->Id();
    c->Store();
  }
  void AddSignal(const std::string& name, const std::vector<std::pair<std::string, int>>& params) {
    auto sig = AddVar<model::TOutput>(name, 11);
    if (params.empty()) return;
    auto def = core::MakeQXBObj<core::TTypeDef>(&base_);
    def->SetVT(core::TExpType::signalET);
    for (const auto& [pname, code] : params) {
      auto p = core::MakeQXBObj<model::TSParam>(&base_);
      p->Name->Value = pname;
      p->TypeCode = static_cast<std::uint16_t>(code);
      p->Signal = sig->Id();
      p->Insert();
      def->Items.push_back(core::TQXBPtr<core::TQXBObj>(p.Detach()));
    }
    def->Insert();
    sig->TypeDef = def->Id();
    sig->Store();
  }
  void AddFun(const std::string& name, std::uint16_t result, const std::vector<TParamSpec>& ps) {
    auto fun = core::MakeQXBObj<model::TFunction>(&base_);
    fun->Name->Value = name;
    fun->ResultType = result;
    for (const TParamSpec& spec : ps) {
      auto p = core::MakeQXBObj<model::TFParam>(&base_);
      p->Name->Value = spec.name;
      p->TypeCode = spec.code;
      p->Mode = spec.mode;
      p->Insert();
      fun->FParams->AddItem(*p);
    }
    fun->Insert();
    ids_[name] = fun->Id();
    cls_->Functions->AddLastItem(*fun);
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

  TTempDir dir_;                                // removed after the test
  std::string file_ = dir_.File("prj.qxb");     // the project base
  std::string libDir_ = dir_.File("Lib");       // its library folder
  model::TqxlBase base_;                        // open on file_ during the test
  core::TQXBPtr<model::TqxDevClass> cls_;       // the class C
  std::unique_ptr<model::TideClassVarProc> resolver_;
  std::map<std::string, core::TObjId> ids_;  // stored variables and functions by name
  core::TQXBPtr<core::TqxbList> list_;       // the stored statement list under test
  std::unique_ptr<core::TStringScaner> scanner_;
  std::string error_;
  std::int32_t errorPos_ = 0;
};

}  // namespace qxtest
