// Test support of the statement tests of qxlc: a text compiled by the real program in batch mode
// in a folder of its own, and the compiled project opened to walk its records.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/lang/qx_exp.h"
#include "core/store/qxbclass.h"
#include "model/database/qx_names.h"
#include "model/database/qxp_base.h"
#include "model/records/qxp.h"
#include "tests/compiler/compiler_files.h"
#include "tests/platform/test_support.h"

namespace qxtest {

using core::TObjId;

class QxlProjectTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.File(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Compiles `text` as "p.qxl" in batch mode; the exit code, or -1 when the program did not end
  // by itself (a crash or the time limit).
  int Compile(const std::string& text, const std::string& more = "") {
    Write("p.qxl", text);
    const std::string cmd = "cd '" + dir_.Path() + "' && env -u DISPLAY -u WAYLAND_DISPLAY QX_CONFIG_HOME='" +
                            dir_.File("cfg") + "' QX_SYS='" + std::filesystem::path(QX_LIB_DIR).parent_path().string() +
                            "' QX_BATCH=1 timeout -s KILL 30 " + QX_QXLC_PROGRAM + " /Mp.qxl " + more + " 2> '" +
                            dir_.File("err.txt") + "'";
    const int status = std::system(cmd.c_str());
    if (!WIFEXITED(status)) return -1;
    const int code = WEXITSTATUS(status);
    return code == 124 || code == 137 ? -1 : code;
  }
  std::string Err() const { return ReadBytes(dir_.File("err.txt")); }
  std::set<std::string> Files() const { return FolderNames(dir_.Path(), {"cfg", "err.txt"}); }

  TTempDir dir_;
};

// Opens a compiled project for reading its records.
class TProjectWalk {
 public:
  explicit TProjectWalk(const std::string& file) {
    db_.SetLibraryPath(QX_LIB_DIR);
    ok_ = db_.StartWork(file, "");
  }
  ~TProjectWalk() {
    if (ok_) db_.EndWork(false);
  }
  bool Ok() const { return ok_; }
  model::TqxlBase& Db() { return db_; }

  template <class T>
  core::TQXBPtr<T> Load(TObjId id) {
    auto obj = core::MakeQXBObj<T>(&db_);
    obj->SetId(id);
    obj->Load();
    return obj;
  }
  template <class T>
  std::vector<core::TQXBPtr<T>> Items(const core::TqxbList& list) {
    std::vector<core::TQXBPtr<T>> out;
    auto walk = model::OwnCursor(list);
    while (walk && !walk->Eof()) {
      auto obj = core::MakeQXBObj<T>(list.Base());
      walk->NextItem(*obj);
      out.push_back(std::move(obj));
    }
    return out;
  }
  template <class T>
  std::vector<std::string> Names(const core::TqxbList& list) {
    std::vector<std::string> out;
    for (const auto& item : Items<T>(list)) out.push_back(item->Name->Value);
    return out;
  }
  std::string Text(TObjId expr) {
    if (core::IsNilObjId(expr)) return "";
    auto e = core::TExpression::LoadExpression(&db_, expr);
    return e ? e->GetText() : "?";
  }
  std::string NameOf(TObjId id) {
    if (core::IsNilObjId(id)) return "";
    auto obj = Load<model::TNamedObject>(id);
    return obj->Name->Value;
  }
  // An instance's class, its actual parameters as "name=value".
  std::string InstanceText(model::TDevInst& inst) {
    std::string s = inst.Name->Value + ":" + NameOf(inst.DevClass);
    for (const auto& ap : Items<model::TAParameter>(*inst.Params)) {
      s += " " + NameOf(ap->Param) + "=" + Text(ap->Value);
    }
    return s;
  }
  // A link as "name: end -> end", an end "inst.port" or "port".
  std::string LinkText(model::TLink& link) {
    auto end = [&](TObjId inst, TObjId comp) {
      return core::IsNilObjId(inst) ? NameOf(comp) : NameOf(inst) + "." + NameOf(comp);
    };
    return link.Name->Value + ": " + end(link.Inst1, link.Comp1) + " -> " +
           end(link.Inst2, link.Comp2);
  }
  std::vector<std::string> Structure(TObjId strId) {
    std::vector<std::string> out;
    auto str = Load<model::TDevStr>(strId);
    for (const auto& inst : Items<model::TDevInst>(*str->LS)) out.push_back(InstanceText(*inst));
    for (const auto& link : Items<model::TLink>(*str->Links)) out.push_back(LinkText(*link));
    return out;
  }
  core::TQXBPtr<model::TDevClass> Class(const std::string& name) {
    return Load<model::TDevClass>(db_.FindClassId(name));
  }

 private:
  model::TqxlBase db_;
  bool ok_ = false;
};

using Strings = std::vector<std::string>;

// A refused text: its message as "<line>:<column>: <message>".
struct TBadInput {
  const char* name;
  std::string text;
  std::string message;
};

// A project P holding `body`.
inline std::string Project(const std::string& body) { return "project P is\n" + body + "end P;\n"; }

}  // namespace qxtest
