// Test support for the statement processor: a base with a small scope of stored variables,
// signals and procedures, a resolver over that scope, and helpers that compile text into a
// stored list and print it back.
#pragma once

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/statements/qx_alg.h"
#include "tests/model/model_fixture.h"

namespace qxtest {

// The names of the scope: variables searched newest first (so a loop parameter the processor
// adds is found), then the stored variables by name; functions by name.
class TScopeResolver : public core::TVarProcessor {
 public:
  explicit TScopeResolver(core::TQXBase* base) { SetBase(base); }

  core::TQXBObj* FindVariable(const std::string& name) override {
    if (core::TQXBObj* obj = core::TVarProcessor::FindVariable(name)) return obj;
    const auto& vars = Variables();
    for (auto it = vars.rbegin(); it != vars.rend(); ++it) {
      auto* v = dynamic_cast<model::TPhaseVar*>(it->get());
      if (v == nullptr) continue;
      if (Static() && &v->ClassType() != &model::TConstant::kClass) continue;
      if (v->Name->Value == name) return v;
    }
    return nullptr;
  }
  core::TExpType VarType(core::TQXBObj* obj) override {
    if (auto* v = dynamic_cast<model::TPhaseVar*>(obj)) return CodeType(v->TypeCode);
    return core::TVarProcessor::VarType(obj);
  }
  core::TTypeDefPtr VarTypeDef(core::TQXBObj* obj) override {
    auto* v = dynamic_cast<model::TPhaseVar*>(obj);
    if (v == nullptr || v->TypeCode == 11 || core::IsNilObjId(v->TypeDef)) return {};
    auto def = core::MakeQXBObj<core::TTypeDef>(v->Base());
    def->SetId(v->TypeDef);
    def->Load();
    return def;
  }
  core::TQXBObj* FindFunction(const std::string& name) override {
    for (const auto& f : Functions()) {
      auto* fun = dynamic_cast<model::TFunction*>(f.get());
      if (fun != nullptr && fun->Name->Value == name) return fun;
    }
    return nullptr;
  }
  core::TExpType FunctionType(core::TQXBObj* fun) override {
    auto* f = dynamic_cast<model::TFunction*>(fun);
    return f != nullptr ? CodeType(f->ResultType) : core::TExpType::nullET;
  }
  core::TFormalParamList FunctionParams(core::TQXBObj* fun) override {
    core::TFormalParamList list;
    auto* f = dynamic_cast<model::TFunction*>(fun);
    if (f == nullptr) return list;
    f->FParams->Reset();
    while (!f->FParams->Eof()) {
      auto p = core::MakeQXBObj<model::TFParam>(f->Base());
      f->FParams->NextItem(*p);
      list.push_back(core::MakeFormalParam(CodeType(p->TypeCode)));
    }
    return list;
  }
  std::string VarName(core::TQXBObj* obj) override {
    if (auto* v = dynamic_cast<model::TNamedObject*>(obj)) return v->Name->Value;
    return core::TVarProcessor::VarName(obj);
  }

  static core::TExpType CodeType(std::uint16_t code) {
    using E = core::TExpType;
    static const E table[] = {E::nullET,  E::doubleET, E::integerET, E::byteET, E::shortET,
                              E::booleanET, E::stringET, E::charET, E::enumET, E::vectorET,
                              E::matrixET, E::signalET, E::arrayET, E::listET};
    return code < 14 ? table[code] : E::nullET;
  }
};

// A base with the scope every statement test uses:
//   states x, y: double; n, i0: integer; b: boolean; s: string; v: vector [3]; m: matrix [2,2]
//   constants c1 := 1, c2 := 2 (integer); input u: double; local w: vector [2]
//   outputs sig: signal (a: double; k: integer), pulse: signal, e: signal (z: double)
//   procedures P, Q(in a: double; out r: double; in out t: integer), R(in a: double; in b: double)
//   IO(in out d: double), VO(out q: vector); function F(in a: double) return double
class StatementTest : public SchemaBaseTest {
 protected:
  void SetUp() override {
    SchemaBaseTest::SetUp();
    core::TScaner::LoadKeywords("QXLKW");
    core::TScaner::SetQuoteChar('"');
    resolver_ = std::make_unique<TScopeResolver>(&base_);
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
    list_ = New<core::TqxbList>();
    list_->Insert();
  }
  void TearDown() override {
    list_ = nullptr;
    resolver_.reset();
    core::TScaner::RestoreKeywords();
    SchemaBaseTest::TearDown();
  }

  struct TParamSpec {
    std::string name;
    std::uint16_t code;
    std::uint8_t mode;
  };

  core::TObjId TypeDefOf(std::uint16_t code, std::int32_t n, std::int32_t m) {
    auto def = core::MakeQXBObj<core::TTypeDef>(&base_);
    def->SetVT(TScopeResolver::CodeType(code));
    def->N = n;
    def->M = m;
    def->Insert();
    return def->Id();
  }
  template <class V>
  model::TPhaseVar* AddVar(const std::string& name, std::uint16_t code, std::int32_t n = 0,
                           std::int32_t m = 0) {
    auto var = core::MakeQXBObj<V>(&base_);
    var->Name->Value = name;
    var->TypeCode = code;
    if (code == 9 || code == 10) var->TypeDef = TypeDefOf(code, n, m);
    var->Insert();
    ids_[name] = var->Id();
    model::TPhaseVar* raw = var.get();
    resolver_->AddVariable(core::TQXBPtr<core::TQXBObj>(var.Detach()));
    return raw;
  }
  void AddConst(const std::string& name, const std::string& value) {
    model::TPhaseVar* c = AddVar<model::TConstant>(name, 2);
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
    model::TPhaseVar* sig = AddVar<model::TOutput>(name, 11);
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
    resolver_->AddFunction(core::TQXBPtr<core::TQXBObj>(fun.Detach()));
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

  std::unique_ptr<TScopeResolver> resolver_;
  std::map<std::string, core::TObjId> ids_;  // stored variables and functions by name
  core::TQXBPtr<core::TqxbList> list_;       // the stored statement list under test
  std::unique_ptr<core::TStringScaner> scanner_;
  std::string error_;
  std::int32_t errorPos_ = 0;
};

}  // namespace qxtest
