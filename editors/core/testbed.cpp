#include "editors/core/testbed.h"

namespace editors {

core::TObjId EnsureTestBench(model::TqxlBase& base, bool* created) {
  if (created != nullptr) *created = false;
  if (!base.PrjH) return core::NilObjId;
  if (!core::IsNilObjId(base.PrjH->RootClass)) return base.PrjH->RootClass;
  auto cls = core::MakeQXBObj<model::TDevClass>(&base);
  cls->Name->Value = kTestBenchClass;
  auto str = core::MakeQXBObj<model::TDevStr>(&base);
  str->Insert();
  cls->Structure = str->Id();
  cls->EdInf->Left = 20;
  cls->EdInf->Top = 20;
  cls->EdInf->Width = 300;
  cls->EdInf->Height = 200;
  cls->Insert();
  str->Owner = cls->Id();
  str->Store();
  base.PrjH->RootClass = cls->Id();
  base.PrjH->Store();
  if (created != nullptr) *created = true;
  return cls->Id();
}

std::string ModelTitle(model::TqxlBase& base) {
  return base.PrjH ? base.PrjH->Name->Value() : std::string();
}

std::string TestBenchCaption(model::TqxlBase& base, bool renamed) {
  return (renamed ? "Test Bench - [" : "Test Bench Manager - [") + ModelTitle(base) + "]";
}

void SetModelTitle(model::TqxlBase& base, const std::string& title) {
  if (!base.PrjH) return;
  base.PrjH->Name->SetValue(title);
  base.PrjH->Store();
}

int TestBenchInstanceCount(model::TqxlBase& base, core::TObjId bench) {
  if (core::IsNilObjId(bench)) return 0;
  auto cls = core::LoadQXBObj<model::TDevClass>(&base, bench);
  if (core::IsNilObjId(cls->Structure)) return 0;
  return core::LoadQXBObj<model::TDevStr>(&base, cls->Structure)->LS->Count();
}

std::string LoadFromClassQuestion(const std::string& className) {
  return "Do you want to replace the Test Bench by the structure of class \"" + className + "\" ?";
}

bool LoadFromClass(model::TqxlBase& base, core::TObjId bench, model::TideDevClass& source,
                   std::vector<std::string>* notes) {
  if (!source.HasStructure()) return false;
  auto dest = core::LoadQXBObj<model::TideDevClass>(&base, bench);
  dest->DeleteStructure();
  std::vector<std::string> misses = source.CopyStructureTo(*dest);
  dest->Store();
  if (notes != nullptr) *notes = std::move(misses);
  return true;
}

void ClearTestBench(model::TqxlBase& base, core::TObjId bench) {
  core::LoadQXBObj<model::TideDevClass>(&base, bench)->DeleteStructure();
}

std::vector<std::string> CopyBenchTo(model::TqxlBase& base, core::TObjId bench,
                                     model::TideDevClass& dest) {
  auto src = core::LoadQXBObj<model::TideDevClass>(&base, bench);
  std::vector<std::string> misses = src->CopyStructureTo(dest);
  dest.Store();
  return misses;
}

}  // namespace editors
