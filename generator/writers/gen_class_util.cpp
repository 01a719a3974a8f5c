// What the parts of the class unit writer share.
#include "generator/writers/gen_class_util.h"

#include <algorithm>
#include <cstdio>

namespace generator {

using core::TExpType;

std::string FirstLine(const core::TqxbSMemo& memo) {
  return memo.Lines.empty() ? std::string() : memo.Lines.front();
}

bool HasLines(const core::TqxbSMemo& memo) { return !memo.Lines.empty(); }

std::string PointFieldsText(const std::string& target, int x, int y) {
  return target + ".X:=" + std::to_string(x) + "; " + target + ".Y:=" + std::to_string(y) + ";";
}

std::string GeneralText(double v) {
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.15g", v);
  std::string s = buf;
  std::replace(s.begin(), s.end(), ',', '.');
  return s;
}

bool IsIntegerType(TExpType t) {
  return t == TExpType::integerET || t == TExpType::byteET || t == TExpType::shortET ||
         t == TExpType::intET;
}

bool IsNumberType(TExpType t) {
  return IsIntegerType(t) || t == TExpType::realET || t == TExpType::floatET ||
         t == TExpType::doubleET;
}

bool ClassHasIcon(model::TDevClass& cls) {
  if (core::IsNilObjId(cls.Icon)) return false;
  auto icon = core::MakeQXBObj<core::TqxbIcon>(cls.Base());
  icon->SetId(cls.Icon);
  icon->Load();
  return icon->HasIcon();
}

std::vector<std::pair<int, int>> PolylinePoints(core::TQXBase* base, core::TObjId id) {
  std::vector<std::pair<int, int>> points;
  if (core::IsNilObjId(id)) return points;
  auto line = core::MakeQXBObj<core::TqxbPolyline>(base);
  line->SetId(id);
  line->Load();
  const core::TVarArray a = line->GetPoints();
  for (std::int32_t i = 1; i <= a.HighBound(1); ++i) {
    points.emplace_back(a.Get(i, 1).AsInteger(), a.Get(i, 2).AsInteger());
  }
  return points;
}

void AppendLines(core::TTextWriter& w, const std::vector<std::string>& lines) {
  for (const std::string& l : lines) {
    if (l.empty()) {
      w.NewLine();
    } else {
      w.WriteLn(l);
    }
  }
}

std::vector<std::string> Finished(core::TStringsTextWriter& w) {
  std::vector<std::string> lines = w.Lines();
  if (!lines.empty() && lines.back().empty()) lines.pop_back();
  return lines;
}

core::TQXBPtr<core::TTypeDef> TypeDefOf(const model::TPhaseVar& var) {
  if (core::IsNilObjId(var.TypeDef)) return {};
  auto def = core::MakeQXBObj<core::TTypeDef>(var.Base());
  def->SetId(var.TypeDef);
  def->Load();
  return def;
}

}  // namespace generator
