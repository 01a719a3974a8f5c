// Writes the installation data into a library folder: the template base "new.qxb" (the schema's
// dictionary, the version record, the seven roots, the project header with the test-bench class
// "_CTestBench", the used-library list naming the system library) and the system library
// "SysLib.qxb" (the root class "CDevice" whose main chart "main" holds the node "Init", its
// initial node). A library has no test bench: its RootClass and RootInst stay nil.
//   qxinstdata <library folder>
// Each file is made under a temporary name and renamed when complete. Exit 0 on success, 1 with
// a message on stderr otherwise; "--help" or "-h" prints the usage. Tools layer.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <string>
#include <vector>

#include "kernel/qxbkernl.h"
#include "model/database/qxp_base.h"
#include "model/records/qxp.h"
#include "platform/program_usage.h"

namespace {

namespace fs = std::filesystem;
using model::tQXP;

// A new model base at `file`: dictionary, version record and the seven empty roots; left open.
void StartModelBase(tQXP& db, const std::string& file) {
  if (!db.CreateBase(file, "", 2)) throw std::runtime_error("cannot create " + file);
  if (!db.core::TQXBase::StartWork(file, "")) throw std::runtime_error("cannot open " + file);
  model::RegisterSchemaDictionary(db);
  db.EndWork(true);
  // The kernel reads the dictionary's class ancestry when it opens the file.
  if (!db.core::TQXBase::StartWork(file, "")) throw std::runtime_error("cannot open " + file);
  const auto table = model::SchemaVersionTable();
  core::TObjId version = core::NilObjId;
  db.CreateObj(table.data(), core::otAMemo, 0, static_cast<std::int32_t>(table.size()), version);
  ::SetProjectVerIndex(db.BaseHandle(), db.UserNumber(), version);
  const auto roots = db.Roots();
  for (std::size_t i = 0; i < roots.size(); ++i) {
    roots[i]->Insert();
    if (!db.RegisterGlobalObject(model::kRootNames[i], roots[i]->Id())) {
      throw std::runtime_error(std::string("cannot register ") + model::kRootNames[i]);
    }
  }
}

void WriteTemplate(const std::string& file) {
  tQXP db;
  StartModelBase(db, file);
  // The test bench: a hidden class with an empty structure and its frame box.
  auto bench = core::MakeQXBObj<model::TDevClass>(&db);
  bench->Name->Value = "_CTestBench";
  bench->EdInf->Top = 20;
  bench->EdInf->Left = 20;
  bench->EdInf->Height = 200;
  bench->EdInf->Width = 300;
  auto structure = core::MakeQXBObj<model::TDevStr>(&db);
  structure->Insert();
  bench->Structure = structure->Id();
  bench->Insert();
  structure->Owner = bench->Id();
  structure->Store();
  db.PrjH->RootClass = bench->Id();
  db.PrjH->Store();
  // The system library is always used.
  auto entry = core::MakeQXBObj<core::TqxbChStr>(&db);
  entry->SetValue("SysLib");
  entry->Insert();
  db.LL->AddLastItem(*entry);
  if (!db.EndWork(true)) throw std::runtime_error("cannot save " + file);
}

void WriteSysLib(const std::string& file) {
  tQXP db;
  StartModelBase(db, file);
  db.PrjH->IsLibrary = true;
  db.PrjH->Store();
  auto cls = core::MakeQXBObj<model::TDevClass>(&db);
  cls->Name->Value = "CDevice";
  cls->Insert();
  auto chart = core::MakeQXBObj<model::TBChart>(&db);
  chart->Name->Value = "main";
  chart->Owner = cls->Id();
  chart->Insert();
  auto node = core::MakeQXBObj<model::TBChartNode>(&db);
  node->Name->Value = "Init";
  // Clear of the chart window's edges, with room for the initial-node marker at its left; the
  // nodes of a class's own chart go beside and below it.
  node->EdInf->X = 40;
  node->EdInf->Y = 30;
  node->EdInf->Height = 20;
  node->EdInf->Width = 40;
  // Its name inside the box, clear of the rounded border.
  node->PnmX = 8;
  node->PnmY = 2;
  node->Insert();
  chart->NL->AddLastItem(*node);
  chart->InitNode = node->Id();  // every main chart starts in "Init"
  chart->InitPos->X = -20;        // the marker: left of the box, at half its height
  chart->InitPos->Y = 10;
  chart->Store();
  cls->mainBC = chart->Id();
  cls->Store();
  db.CL->AddLastItem(*cls);
  if (!db.EndWork(true)) throw std::runtime_error("cannot save " + file);
}

// Makes `name` in `folder` through `write` under a temporary name, then renames it.
void Make(const fs::path& folder, const std::string& name, void (*write)(const std::string&)) {
  const fs::path target = folder / name;
  const fs::path temp = folder / (name + ".tmp");
  fs::remove(temp);
  try {
    write(temp.string());
  } catch (...) {
    std::error_code ignored;
    fs::remove(temp, ignored);
    throw;
  }
  fs::rename(temp, target);
}

}  // namespace

constexpr const char* kUsage =
    "Usage: qxinstdata <library folder>\n"
    "Writes the template base \"new.qxb\" and the system library \"SysLib.qxb\" into the folder.\n"
    "  -h, --help  print this text\n"
    "Exit code: 0 written, 1 failure.\n";

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (auto code = platform::AnswerUsage(
          args, "qxinstdata", kUsage,
          [](const std::string& a) { return a.size() > 1 && a[0] == '-'; },
          [](const std::string&) { return false; }))
    return *code;
  if (args.size() != 1) {
    std::fputs(kUsage, stderr);
    return 1;
  }
  try {
    const fs::path folder = argv[1];
    fs::create_directories(folder);
    Make(folder, "SysLib.qxb", WriteSysLib);
    Make(folder, "new.qxb", WriteTemplate);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "qxinstdata: %s\n", e.what());
    return 1;
  }
  return 0;
}
