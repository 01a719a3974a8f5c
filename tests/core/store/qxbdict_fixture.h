// Test support for the in-memory dictionary, the query processor and external bases: a base whose
// factory answers model records and constant definitions as a model database would, a builder of
// synthetic dictionaries, and model records packed field by field.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/store/qxbase.h"
#include "core/store/qxbclass.h"
#include "core/store/qxbsys.h"
#include "kernel/qxbkernl.h"

namespace qxtest {

using core::TObjId;
using core::TQXBase;
using core::TQXBObj;
using core::TQXBPtr;

// Model records (type 9) load as bare objects holding their id, and constant definitions (type
// 16) as TCDF, as in a model database; library bases it opens are of the same class.
class TTestModelBase : public TQXBase {
 public:
  TQXBPtr<TQXBObj> ObjectAt(TObjId id) override {
    const std::uint8_t type = GetObjType(id) & 0x1F;
    if (type == core::otUserObject) {
      TQXBPtr<TQXBObj> obj = core::MakeQXBObj<TQXBObj>(this);
      obj->SetId(id);
      return obj;
    }
    if (type == core::otCDF) {
      TQXBPtr<core::TCDF> cdf = core::MakeQXBObj<core::TCDF>(this);
      cdf->SetId(id);
      cdf->Load();
      return cdf;
    }
    return TQXBase::ObjectAt(id);
  }

 protected:
  std::unique_ptr<TQXBase> NewInstance() const override {
    return std::make_unique<TTestModelBase>();
  }
};

// A model record of a class, packed field by field at the offsets the test gives.
class TModelRecord {
 public:
  explicit TModelRecord(std::int32_t size) : bytes_(static_cast<std::size_t>(size), 0) {}
  // `offset` is 1-based, as in the dictionary.
  TModelRecord& U8(std::int32_t offset, std::uint8_t v) {
    bytes_.at(static_cast<std::size_t>(offset - 1)) = v;
    return *this;
  }
  TModelRecord& U16(std::int32_t offset, std::uint16_t v) { return Put(offset, &v, 2); }
  TModelRecord& U32(std::int32_t offset, std::uint32_t v) { return Put(offset, &v, 4); }
  TModelRecord& F64(std::int32_t offset, double v) { return Put(offset, &v, 8); }
  TModelRecord& Bytes(std::int32_t offset, const std::vector<std::uint8_t>& v) {
    return Put(offset, v.data(), v.size());
  }
  // A new type-9 record of class `classNo` on `base`.
  TObjId Create(TQXBase& base, std::uint8_t classNo) const {
    TObjId id = core::NilObjId;
    base.CreateObj(bytes_.data(), core::otUserObject, classNo,
                   static_cast<std::int32_t>(bytes_.size()), id);
    return id;
  }

 private:
  // Little-endian hosts only, as the stored format is.
  TModelRecord& Put(std::int32_t offset, const void* v, std::size_t n) {
    const std::size_t at = static_cast<std::size_t>(offset - 1);
    if (at + n > bytes_.size()) throw std::out_of_range("field beyond the record");
    std::memcpy(&bytes_[at], v, n);
    return *this;
  }
  std::vector<std::uint8_t> bytes_;  // the record
};

// Builds a dictionary on an open base: the project record (entered as the base's root), classes
// with their fields, variables and constants, each appended to its list in call order.
class TDictBuilder {
 public:
  explicit TDictBuilder(TQXBase& base, const std::string& name = "PRJ") : base_(base) {
    prj_ = core::MakeQXBObj<core::TPRJ>(&base);
    prj_->Name().SetValue(name);
    prj_->Text().SetValue(name + " text");
    prj_->Insert();
    ::SetQXBPrjIndex(base.BaseHandle(), base.UserNumber(), prj_->Id());
  }

  // A new class (its number: its position in Types) with ancestor class `ancestor` (0: none).
  std::int32_t AddClass(const std::string& name, std::int32_t ancestor = 0) {
    TQXBPtr<core::TTDF> tdf = core::MakeQXBObj<core::TTDF>(&base_);
    tdf->Name().SetValue(name);
    tdf->Comment().SetValue(name + " comment");
    tdf->Ancestor = ancestor == 0 ? core::NilObjId : TdfId(ancestor);
    tdf->Insert();
    prj_->Types().AddLastItem(*tdf);
    tdfs_.push_back(tdf->Id());
    return static_cast<std::int32_t>(tdfs_.size());
  }
  // Class `k`'s ancestor becomes `tdfId` (any TTDF, also one that is no class of Types).
  void SetAncestorTdf(std::int32_t k, TObjId tdfId) {
    TQXBPtr<core::TTDF> tdf = LoadTdf(TdfId(k));
    tdf->Ancestor = tdfId;
    tdf->Store();
  }
  // A type definition that is not in Types (only reachable as someone's ancestor).
  TObjId AddLooseTdf(const std::string& name, TObjId ancestor) {
    TQXBPtr<core::TTDF> tdf = core::MakeQXBObj<core::TTDF>(&base_);
    tdf->Name().SetValue(name);
    tdf->Ancestor = ancestor;
    tdf->Insert();
    return tdf->Id();
  }
  TObjId AddLooseField(TObjId tdfId, const std::string& name, std::uint8_t kind) {
    return AddFieldTo(tdfId, name, kind, 0, 0);
  }
  // A field of class `k`; `ref` as stored in the TFDF.
  TObjId AddField(std::int32_t k, const std::string& name, std::uint8_t kind, std::uint32_t ref = 0,
                  std::uint8_t flag = 0) {
    return AddFieldTo(TdfId(k), name, kind, ref, flag);
  }
  // A type-name list holding `names`.
  TObjId TypeList(const std::vector<std::string>& names) {
    TQXBPtr<core::TqxbList> list = core::MakeQXBObj<core::TqxbList>(&base_);
    list->Insert();
    for (const std::string& n : names) {
      TQXBPtr<core::TqxbChStr> s = core::MakeQXBObj<core::TqxbChStr>(&base_);
      s->SetValue(n);
      list->AddLastItem(*s);
    }
    return list->Id();
  }
  void AddVariable(const std::string& name, std::uint8_t kind, std::uint32_t ref,
                   std::uint8_t listed) {
    TQXBPtr<core::TVDF> vdf = core::MakeQXBObj<core::TVDF>(&base_);
    vdf->Name().SetValue(name);
    vdf->Text().SetValue(name + " text");
    vdf->Kind = kind;
    vdf->Ref = ref;
    vdf->Listed = listed;
    vdf->Insert();
    prj_->Variables().AddLastItem(*vdf);
  }
  // A constant whose value is the expression record `expr`; its TCDF id.
  TObjId AddConstant(const std::string& name, std::uint8_t kind, TObjId expr) {
    TQXBPtr<core::TCDF> cdf = core::MakeQXBObj<core::TCDF>(&base_);
    cdf->Name().SetValue(name);
    cdf->Kind = kind;
    cdf->Expr = expr;
    cdf->Insert();
    prj_->Constants().AddLastItem(*cdf);
    return cdf->Id();
  }
  // Constant `id`'s expression becomes `expr`.
  void SetConstantExpr(TObjId id, TObjId expr) {
    TQXBPtr<core::TCDF> cdf = core::MakeQXBObj<core::TCDF>(&base_);
    cdf->SetId(id);
    cdf->Load();
    cdf->Expr = expr;
    cdf->Store();
  }

  TObjId TdfId(std::int32_t k) const { return tdfs_.at(static_cast<std::size_t>(k - 1)); }
  core::TPRJ& Prj() { return *prj_; }

 private:
  TQXBPtr<core::TTDF> LoadTdf(TObjId id) {
    TQXBPtr<core::TTDF> tdf = core::MakeQXBObj<core::TTDF>(&base_);
    tdf->SetId(id);
    tdf->Load();
    return tdf;
  }
  TObjId AddFieldTo(TObjId tdfId, const std::string& name, std::uint8_t kind, std::uint32_t ref,
                    std::uint8_t flag) {
    TQXBPtr<core::TTDF> tdf = LoadTdf(tdfId);
    TQXBPtr<core::TFDF> fdf = core::MakeQXBObj<core::TFDF>(&base_);
    fdf->Name().SetValue(name);
    fdf->Comment().SetValue(name + " comment");
    fdf->Kind = kind;
    fdf->Ref = ref;
    fdf->Flag = flag;
    fdf->Insert();
    tdf->Fields().AddLastItem(*fdf);
    return fdf->Id();
  }

  TQXBase& base_;
  TQXBPtr<core::TPRJ> prj_;   // the root
  std::vector<TObjId> tdfs_;  // TTDF of class k at k - 1
};

// ---- A library base ---------------------------------------------------------------------------
//
// Classes, fields (kind) and offsets:
//   1 TNamed                Name (15) @1, Code (4) @5                                   8 bytes
//   2 TDevClass : TNamed    Charts (19) @9, Main (18) @13, Short (11, length 8) @17,
//                           Ready (5) @26, Weight (7) @27, Big (8) @35                 44 bytes
//   3 TBChart : TNamed      Nodes (19) @9                                              12 bytes
//   4 TBChartNode : TNamed                                                              8 bytes
//   5 TOther                Label (15) @1                                               4 bytes
//   6 TCalc                 Value (29) @1, Code (4) @5                                  8 bytes
//     (no objects of TCalc are made here)
// Global objects:
//   "CL"      list: dev1, other, dev2, a short string, dev3, chartAux (in this order)
//   "mainBC"  the chart main;  "mainDev" dev1;  "Text" a short string
// dev1 "CDevice" Code 1: Charts [main, aux, main, aux], Main = main, Short "short", Ready,
//   Weight 2.5, Big 1.0 (80-bit); dev2 "Motor" Code 131075: Charts [aux], Main = aux;
//   dev3 "CDevice" Code 3: no Charts, no Main. main's Nodes: Start (1), Init (2), Stop (3);
//   aux's Nodes: empty.
struct TLibrary {
  TObjId dev1, dev2, dev3, other, chartMain, chartAux, nodeStart, nodeInit, nodeStop, clList, text;
};

inline TObjId ShortString(TQXBase& base, const std::string& value) {
  TQXBPtr<core::TqxbChStr> s = core::MakeQXBObj<core::TqxbChStr>(&base);
  s->SetValue(value);
  s->Insert();
  return s->Id();
}

inline TObjId ListOf(TQXBase& base, const std::vector<TObjId>& items) {
  TQXBPtr<core::TqxbList> list = core::MakeQXBObj<core::TqxbList>(&base);
  list->Insert();
  TQXBPtr<TQXBObj> item = core::MakeQXBObj<TQXBObj>(&base);
  for (TObjId id : items) {
    item->SetId(id);
    list->AddLastItem(*item);
  }
  return list->Id();
}

inline TLibrary BuildLibrary(TQXBase& base) {
  TDictBuilder d(base, "CL");
  const int named = d.AddClass("TNamed");
  const int dev = d.AddClass("TDevClass", named);
  const int chart = d.AddClass("TBChart", named);
  const int node = d.AddClass("TBChartNode", named);
  const int other = d.AddClass("TOther");
  d.AddField(named, "Name", 15);
  d.AddField(named, "Code", 4);
  d.AddField(dev, "Charts", 19, d.TypeList({"TBChart"}));
  d.AddField(dev, "Main", 18, d.TypeList({"TBChart"}));
  d.AddField(dev, "Short", 11, 8);
  d.AddField(dev, "Ready", 5);
  d.AddField(dev, "Weight", 7);
  d.AddField(dev, "Big", 8);
  d.AddField(chart, "Nodes", 19, d.TypeList({"TBChartNode"}));
  d.AddField(other, "Label", 15);
  const int calc = d.AddClass("TCalc");
  d.AddField(calc, "Value", 29);
  d.AddField(calc, "Code", 4);

  TLibrary lib{};
  const auto named8 = [&](const std::string& name, std::uint32_t code, int size) {
    TModelRecord r(size);
    r.U32(1, ShortString(base, name)).U32(5, code);
    return r;
  };
  lib.nodeStart = named8("Start", 1, 8).Create(base, node);
  lib.nodeInit = named8("Init", 2, 8).Create(base, node);
  lib.nodeStop = named8("Stop", 3, 8).Create(base, node);
  lib.chartMain = named8("main", 0, 12)
                      .U32(9, ListOf(base, {lib.nodeStart, lib.nodeInit, lib.nodeStop}))
                      .Create(base, chart);
  lib.chartAux = named8("aux", 0, 12).U32(9, ListOf(base, {})).Create(base, chart);
  // Big: 1.0 as an 80-bit extended real.
  const std::vector<std::uint8_t> one80 = {0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F};
  lib.dev1 = named8("CDevice", 1, 44)
                 .U32(9, ListOf(base, {lib.chartMain, lib.chartAux, lib.chartMain, lib.chartAux}))
                 .U32(13, lib.chartMain)
                 .Bytes(17, {5, 's', 'h', 'o', 'r', 't'})
                 .U8(26, 1)
                 .F64(27, 2.5)
                 .Bytes(35, one80)
                 .Create(base, dev);
  lib.dev2 = named8("Motor", 131075, 44)
                 .U32(9, ListOf(base, {lib.chartAux}))
                 .U32(13, lib.chartAux)
                 .Create(base, dev);
  lib.dev3 = named8("CDevice", 3, 44).Create(base, dev);
  TModelRecord o(4);
  o.U32(1, ShortString(base, "other"));
  lib.other = o.Create(base, other);
  lib.text = ShortString(base, "a text");
  lib.clList = ListOf(base, {lib.dev1, lib.other, lib.dev2, lib.text, lib.dev3, lib.chartAux});
  EXPECT_TRUE(base.RegisterGlobalObject("CL", lib.clList));
  EXPECT_TRUE(base.RegisterGlobalObject("mainBC", lib.chartMain));
  EXPECT_TRUE(base.RegisterGlobalObject("mainDev", lib.dev1));
  EXPECT_TRUE(base.RegisterGlobalObject("Text", lib.text));
  return lib;
}

}  // namespace qxtest
