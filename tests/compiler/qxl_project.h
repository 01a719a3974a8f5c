// Test support of the statement tests of qxlc: a text compiled by the real program in batch mode
// in a folder of its own, and the compiled project opened to walk its records.
#pragma once

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <random>
#include <set>
#include <sstream>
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

// The lexems of a text, one per entry (comments kept whole).
inline std::vector<std::string> Tokens(const std::string& text) {
  std::vector<std::string> out;
  std::size_t i = 0;
  while (i < text.size()) {
    const char ch = text[i];
    if (std::isspace(static_cast<unsigned char>(ch))) {
      ++i;
    } else if (ch == '-' && i + 1 < text.size() && text[i + 1] == '-') {
      const std::size_t end = text.find('\n', i);
      out.push_back(text.substr(i, end - i));
      i = end;
    } else if (std::isalnum(static_cast<unsigned char>(ch)) || ch == '_' || ch == '"') {
      std::size_t j = i + 1;
      if (ch == '"') {
        j = text.find('"', i + 1) + 1;
      } else {
        while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) ||
                                   text[j] == '_' || text[j] == '.'))
          ++j;
      }
      out.push_back(text.substr(i, j - i));
      i = j;
    } else if ((ch == ':' || ch == '=' || ch == '.') && i + 1 < text.size() &&
               (text[i + 1] == '=' || text[i + 1] == '>' || text[i + 1] == '.')) {
      out.push_back(text.substr(i, 2));
      i += 2;
    } else {
      out.push_back(std::string(1, ch));
      ++i;
    }
  }
  return out;
}

// A refused text: its message as "<line>:<column>: <message>".
struct TBadInput {
  const char* name;
  std::string text;
  std::string message;
};

class QxlProjectTest : public ::testing::Test {
 protected:
  void Write(const std::string& name, const std::string& text) {
    std::ofstream(dir_.File(name), std::ios::binary | std::ios::trunc) << text;
  }
  // Compiles `text` as "p.qxl" in batch mode; the exit code, or -1 when the program did not end
  // by itself (a crash or the time limit).
  int Compile(const std::string& text, const std::string& more = "") {
    Write("p.qxl", text);
    return RunQxlcBatch(dir_.Path(), "/Mp.qxl " + more, dir_.File("cfg"), dir_.File("err.txt"),
                        compileSeconds_);
  }
  // The time a compilation may take before it counts as hung (longer for texts of the limits'
  // size, which an instrumented build takes minutes over).
  int compileSeconds_ = 30;
  std::string Err() const { return ReadBytes(dir_.File("err.txt")); }
  std::set<std::string> Files() const { return FolderNames(dir_.Path(), {"cfg", "err.txt"}); }

  // Each text refused with its message at its place, leaving nothing behind.
  void ExpectRefused(const std::vector<TBadInput>& cases) {
    for (const TBadInput& c : cases) {
      SCOPED_TRACE(c.name);
      EXPECT_EQ(Compile(c.text), 1);
      EXPECT_EQ(Err(), "p.qxl:" + c.message + "\n");
      EXPECT_EQ(Files(), (std::set<std::string>{"p.qxl"}));
    }
  }

  // `runs` texts made of the lexems of `text` with 1 to 6 random edits each (a lexem deleted, one
  // of `extra` inserted or put in place of one, the rest cut off): every one must end in an
  // answer, exit 0 with its database or exit 1 with a message and nothing left, never a crash or
  // a hang.
  void CheckRandomEdits(const std::string& text, const std::vector<std::string>& extra,
                        unsigned seed, int runs) {
    CheckEditedRuns(text, "", extra, seed, runs);
  }
  // The same with `text` kept and its layout file `layout` edited; an error is then one of the
  // layout file.
  void CheckRandomLayoutEdits(const std::string& text, const std::string& layout,
                              const std::vector<std::string>& extra, unsigned seed, int runs) {
    CheckEditedRuns(text, layout, extra, seed, runs);
  }

  TTempDir dir_;

 private:
  void CheckEditedRuns(const std::string& text, const std::string& layout,
                       const std::vector<std::string>& extra, unsigned seed, int runs) {
    const bool editLayout = !layout.empty();
    const std::vector<std::string> tokens = Tokens(editLayout ? layout : text);
    const std::set<std::string> given = editLayout ? std::set<std::string>{"p.qxl", "p.pra"}
                                                   : std::set<std::string>{"p.qxl"};
    std::mt19937 rng(seed);
    for (int run = 0; run < runs; ++run) {
      std::vector<std::string> seq = tokens;
      const int edits = 1 + static_cast<int>(rng() % 6);
      for (int e = 0; e < edits; ++e) {
        const std::size_t at = rng() % seq.size();
        switch (rng() % 4) {
          case 0:
            seq.erase(seq.begin() + static_cast<std::ptrdiff_t>(at));
            break;
          case 1:
            seq.insert(seq.begin() + static_cast<std::ptrdiff_t>(at), extra[rng() % extra.size()]);
            break;
          case 2:
            seq[at] = extra[rng() % extra.size()];
            break;
          default:
            seq.resize(at + 1);
            break;
        }
        if (seq.empty()) seq.push_back("project");
      }
      std::ostringstream edited;
      for (const auto& t : seq) edited << t << (t.rfind("--", 0) == 0 ? "\n" : " ");
      SCOPED_TRACE("run " + std::to_string(run) + ": " + edited.str());
      if (editLayout) Write("p.pra", edited.str());
      const int code = Compile(editLayout ? text : edited.str());
      ASSERT_TRUE(code == 0 || code == 1) << "exit " << code << "\n" << Err();
      if (code == 1) {
        EXPECT_EQ(Err().rfind(editLayout ? "p.pra:" : "p.qxl:", 0), 0u) << Err();
        EXPECT_EQ(Files(), given);
      } else {
        std::set<std::string> made = given;
        made.insert("p.qxl.qxb");
        EXPECT_EQ(Files(), made);
        std::filesystem::remove(dir_.File("p.qxl.qxb"));
      }
    }
  }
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
    return core::LoadQXBObj<T>(&db_, id);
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

// A project P holding `body`.
inline std::string Project(const std::string& body) { return "project P is\n" + body + "end P;\n"; }

}  // namespace qxtest
