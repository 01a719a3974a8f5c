// Test support for the names unit: a project copied from the installed template, with the
// installed system library in its library folder, the modelling language's keyword table
// current, and helpers that add classes, variables, constants and behaviours, parse declarations
// and expressions in a scope, and catch the message of a failure.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/lang/qx_exp_nodes.h"
#include "core/lang/qx_lex.h"
#include "model/database/qx_var.h"
#include "model/database/qxp_base.h"
#include "model/names/qx_var_decl.h"
#include "model/names/qx_var_proc.h"
#include "model/services/ide_services.h"
#include "tests/model/model_fixture.h"

namespace qxtest {

using core::TObjId;

// A message service that records every box instead of showing it.
class TRecordingMessages : public model::IMessageService {
 public:
  struct TBox {
    std::string text;
    std::string caption;
    platform::TMsgIcon icon;
  };
  platform::TMsgAnswer Show(const std::string& text, const std::string& caption,
                            platform::TMsgButtons, platform::TMsgIcon icon) override {
    boxes.push_back({text, caption, icon});
    return platform::TMsgAnswer::Ok;
  }
  std::vector<TBox> boxes;
};

class NamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    namespace fs = std::filesystem;
    const std::string lib = QX_LIB_DIR;
    fs::create_directory(libDir_);
    fs::copy_file(lib + "/SysLib.qxb", libDir_ + "/SysLib.qxb");
    fs::copy_file(lib + "/new.qxb", file_);
    db_.SetLibraryPath(libDir_);
    ASSERT_TRUE(db_.StartWork(file_, ""));
    core::TScaner::LoadKeywords("QXLKW");
    core::TScaner::SetQuoteChar('"');
  }
  void TearDown() override {
    core::TScaner::RestoreKeywords();
    db_.EndWork(false);
  }

  // ---- model building ---------------------------------------------------------------------------
  TObjId AddClass(const std::string& name, TObjId ancestor = core::NilObjId) {
    return qxtest::AddClass(db_, name, ancestor);
  }
  template <class T>
  core::TQXBPtr<T> Load(TObjId id) {
    return core::LoadQXBObj<T>(&db_, id);
  }
  core::TQXBPtr<model::TqxDevClass> Class(TObjId id) { return Load<model::TqxDevClass>(id); }
  // A stored object of class V declared by `decl` ("name: type [:= value];") in the scope of
  // `vp`, appended to `list`.
  template <class V>
  TObjId Declare(core::TqxbList& list, const std::string& decl, model::TideVarProc& vp) {
    auto var = core::MakeQXBObj<V>(&db_);
    var->Insert();
    list.AddLastItem(*var);
    core::TStringScaner scanner(0xE000);
    scanner.SetText(decl);
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db_, &scanner);
    parser.ParseVarDeclaration(*var);
    return var->Id();
  }
  // A class variable of class V declared by `decl` in list `which` ("PL", "CL", "IL", "OL", "SL")
  // of class `cls`, in the scope of the class.
  template <class V>
  TObjId ClassVar(TObjId cls, const std::string& which, const std::string& decl) {
    auto c = Class(cls);
    core::TqxbList* list = which == "PL"   ? c->PL.get()
                           : which == "CL" ? c->CL.get()
                           : which == "IL" ? c->IL.get()
                           : which == "OL" ? c->OL.get()
                                           : c->SL.get();
    model::TideClassVarProc vp(*c);
    return Declare<V>(*list, decl, vp);
  }
  // A project constant declared by `decl` in the project scope.
  TObjId ProjectConstant(const std::string& decl) {
    model::TprjVarProc vp(db_);
    return Declare<model::TConstant>(*db_.CNL, decl, vp);
  }
  // A behaviour chart `name` of class `cls` in its LBC list.
  TObjId AddChart(TObjId cls, const std::string& name) {
    auto c = Class(cls);
    auto chart = core::MakeQXBObj<model::TBChart>(&db_);
    chart->Name->Value = name;
    chart->Owner = cls;
    chart->Insert();
    c->LBC->AddLastItem(*chart);
    return chart->Id();
  }
  // A library "MyLib" beside the system library whose class L holds `vars` (each a class V of
  // the schema, its name and type code, put in SL, or OL for an output), and the id under which
  // the project refers to L; nil when the library could not be made.
  struct TLibVar {
    const core::TQXBObjClass* cls;
    std::string name;
    std::uint16_t typeCode;
  };
  TObjId LibraryClassL(const std::vector<TLibVar>& vars) {
    const std::string lib = libDir_ + "/MyLib.qxb";
    std::filesystem::copy_file(std::string(QX_LIB_DIR) + "/new.qxb", lib);
    {
      model::TqxlBase libDb;
      libDb.SetLibraryPath(libDir_);
      if (!libDb.StartWork(lib, "")) return core::NilObjId;
      auto l = core::MakeQXBObj<model::TDevClass>(&libDb);
      l->Name->Value = "L";
      l->Insert();
      libDb.CL->AddLastItem(*l);
      for (const TLibVar& spec : vars) {
        core::TQXBPtr<model::TPhaseVar> v(
            static_cast<model::TPhaseVar*>(spec.cls->create(&libDb)));
        v->Name->Value = spec.name;
        v->TypeCode = spec.typeCode;
        v->Insert();
        (spec.cls == &model::TOutput::kClass ? l->OL : l->SL)->AddLastItem(*v);
      }
      if (!libDb.EndWork(true)) return core::NilObjId;
    }
    return db_.GetExtObjectId("MyLib", core::NilObjId,
                              "select TDevClass from CL where Name='L';");
  }
  TObjId AddInstance(TObjId cls, const std::string& name, TObjId of) {
    return qxtest::AddInstance(db_, cls, name, of);
  }

  // ---- parsing ----------------------------------------------------------------------------------
  // The declaration group `text` read with `vp` current.
  model::TDeclList<model::TPhaseVar> Group(const std::string& text, model::TideVarProc& vp,
                                           const core::TQXBObjClass& cls) {
    core::TStringScaner scanner(0xE000);
    scanner.SetText(text);
    core::TVarProcessorScope scope(&vp);
    model::TVarDefProc parser(&db_, &scanner);
    return parser.ParseDeclaration(cls);
  }
  // The expression `text` parsed with `vp` current; empty with `error` set when it fails.
  core::TQXBPtr<core::TExpression> Parse(const std::string& text, core::TVarProcessor& vp,
                                         std::string* error = nullptr) {
    core::TStringScaner scanner(0xE000);
    scanner.SetText(text);
    core::TVarProcessorScope scope(&vp);
    core::TExpProcessor parser(&db_);
    auto e = parser.Parse(scanner, core::kParseAllowIteration);
    if (!e && error != nullptr) *error = parser.ErrorText();
    return e;
  }
  // The message of what `f` raises; empty when it raises nothing.
  static std::string ErrorOf(const std::function<void()>& f) {
    try {
      f();
    } catch (const std::exception& e) {
      return e.what();
    }
    return {};
  }
  bool Exists(TObjId id) {
    const std::uint8_t type = db_.GetObjType(id) & 0x1F;
    return type != core::otFree && type != core::otDeleted && type != core::otInvalid && type != 0;
  }

  TTempDir dir_;
  std::string libDir_ = dir_.File("Lib");
  std::string file_ = dir_.File("proj.qxb");
  model::TqxlBase db_;
};

// A port redefinition in `list` (a class's IL for an input, else its OL): a stored input or
// output named `name` of type `typeCode` naming `ancestor`, with `attr`, on side `side` at `disp`.
inline core::TObjId AddPortRedefinition(core::TQXBase& base, core::TqxbList& list, bool input,
                                        const std::string& name, std::uint16_t typeCode,
                                        core::TObjId ancestor, std::int32_t attr,
                                        std::uint8_t side, double disp) {
  core::TQXBPtr<model::TItfComp> port;
  if (input) {
    port = core::MakeQXBObj<model::TInput>(&base);
  } else {
    port = core::MakeQXBObj<model::TOutput>(&base);
  }
  port->Name->Value = name;
  port->TypeCode = typeCode;
  port->Ancestor = ancestor;
  port->Attr = attr;
  port->Side = side;
  port->Disp = disp;
  port->Insert();
  list.AddLastItem(*port);
  return port->Id();
}

}  // namespace qxtest
