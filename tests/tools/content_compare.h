// Test support: proves two bases hold the same content from their global roots on, under a map
// of ids that the walk builds (each source object has exactly one image). Model objects are
// compared field by field by name through each base's structure description; an object whose
// class the destination lacks must have no image (nil in fields, absent from lists).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "tests/tools/store_fixture.h"

namespace qxtest {

class TContentComparer {
 public:
  TContentComparer(tools::TToolBase& s, tools::TToolBase& d) : s_(s), d_(d) {
    TFakeUi ui;
    bool invalid = false;
    sp_ = LoadPrj(s_);
    dp_ = LoadPrj(d_);
    st_ = tools::BuildStructTable(s_, *sp_, ui, invalid);
    dt_ = tools::BuildStructTable(d_, *dp_, ui, invalid);
  }

  // Compares the global object `name` of both bases.
  void Global(const std::string& name) {
    core::TObjId a = 0, b = 0;
    ASSERT_TRUE(s_.FindGlobalObject(name, a)) << name;
    ASSERT_TRUE(d_.FindGlobalObject(name, b)) << name;
    Obj(a, b, name);
  }
  const std::vector<std::string>& Diffs() const { return diffs_; }
  std::size_t Mapped() const { return map_.size(); }

 private:
  static core::TQXBPtr<core::TPRJ> LoadPrj(tools::TToolBase& b) {
    core::TQXBPtr<core::TPRJ> p = core::MakeQXBObj<core::TPRJ>(&b);
    p->SetId(b.GetPrjIndex());
    p->Load();
    return p;
  }
  void Diff(const std::string& path, const std::string& what) { diffs_.push_back(path + ": " + what); }
  std::uint8_t T(tools::TToolBase& b, core::TObjId id) { return b.GetObjType(id) & 0x1F; }
  // True when `a` is a model object whose class has no destination class of its name.
  bool Unmapped(core::TObjId a) {
    if (T(s_, a) != core::otUserObject) return false;
    const std::string& name = st_.Class(s_.GetObjUserDescr(a)).Name;
    for (const auto& c : dt_.Classes) {
      if (c.Name == name) return false;
    }
    return true;
  }
  std::vector<std::uint8_t> Rec(tools::TToolBase& b, core::TObjId id) {
    std::vector<std::uint8_t> r(static_cast<std::size_t>(std::max(b.GetObjLength(id), 0)));
    b.ReadObj(id, T(b, id), b.GetObjUserDescr(id), r.data(), static_cast<std::int32_t>(r.size()));
    return r;
  }
  std::vector<core::TObjId> Items(tools::TToolBase& b, core::TObjId id) {
    core::TQXBPtr<core::TqxbList> l = core::MakeQXBObj<core::TqxbList>(&b);
    l->SetId(id);
    l->Load();
    std::vector<core::TObjId> out;
    for (int i = 1; i <= l->Count(); ++i) {
      l->Seek(i);
      out.push_back(l->CurrentItemId());
    }
    return out;
  }
  template <class C>
  core::TQXBPtr<C> Load(tools::TToolBase& b, core::TObjId id) {
    core::TQXBPtr<C> o = core::MakeQXBObj<C>(&b);
    o->SetId(id);
    o->Load();
    return o;
  }

  void Obj(core::TObjId a, core::TObjId b, const std::string& path) {
    if (core::IsNilObjId(a) || Unmapped(a)) {
      if (core::IsObjId(b)) Diff(path, "image of nothing");
      return;
    }
    if (core::IsNilObjId(b)) return Diff(path, "no image");
    if (auto it = map_.find(a); it != map_.end()) {
      if (it->second != b) Diff(path, "two images");
      return;
    }
    map_[a] = b;
    const std::uint8_t ta = T(s_, a), tb = T(d_, b);
    if (ta != tb) return Diff(path, "record types differ");
    switch (ta) {
      case core::otChStr:
        if (Load<core::TqxbChStr>(s_, a)->Value() != Load<core::TqxbChStr>(d_, b)->Value()) Diff(path, "text");
        return;
      case core::otDate:
        if (Load<core::TqxbDate>(s_, a)->Value() != Load<core::TqxbDate>(d_, b)->Value()) Diff(path, "date");
        return;
      case core::otSMemo:
        if (Load<core::TqxbSMemo>(s_, a)->Lines != Load<core::TqxbSMemo>(d_, b)->Lines) Diff(path, "lines");
        return;
      case core::otString:
        if (Load<core::TqxbString>(s_, a)->Value != Load<core::TqxbString>(d_, b)->Value) Diff(path, "string");
        return;
      case core::otAMemo: {
        auto ma = Load<core::TqxbAMemo>(s_, a);
        auto mb = Load<core::TqxbAMemo>(d_, b);
        if (ma->Kind() != mb->Kind() || ma->GetSize() != mb->GetSize()) return Diff(path, "block");
        if (ma->Kind() != core::kMemoTypeDef) {
          if (std::memcmp(ma->GetData(), mb->GetData(), static_cast<std::size_t>(ma->GetSize())) != 0) Diff(path, "bytes");
          return;
        }
        for (int w = 0; w < ma->GetSize() / 4; ++w) {
          const core::TObjId x = GetU32(ma->GetData() + 4 * w), y = GetU32(mb->GetData() + 4 * w);
          if (w == 0) {
            if (x != y) Diff(path, "type kind");
          } else {
            Obj(x, y, path + ".word" + std::to_string(w));
          }
        }
        return;
      }
      case core::otList: {
        std::vector<core::TObjId> ia, ib;
        for (core::TObjId x : Items(s_, a)) {
          if (!Unmapped(x)) ia.push_back(x);
        }
        ib = Items(d_, b);
        if (ia.size() != ib.size()) return Diff(path, "item counts " + std::to_string(ia.size()) + " " + std::to_string(ib.size()));
        for (std::size_t i = 0; i < ia.size(); ++i) Obj(ia[i], ib[i], path + "[" + std::to_string(i + 1) + "]");
        return;
      }
      case core::otExtObj: {
        auto xa = Load<core::TqxbExtObj>(s_, a);
        auto xb = Load<core::TqxbExtObj>(d_, b);
        if (xa->ExtBase != xb->ExtBase || xa->Query != xb->Query || xa->RefCount != xb->RefCount) Diff(path, "reference");
        Obj(xa->ContextId, xb->ContextId, path + ".context");
        return;
      }
      case core::otExpression:
        return Expr(a, b, path);
      case core::otUserObject:
        return Model(a, b, path);
      default:
        Diff(path, "unexpected record type " + std::to_string(ta));
    }
  }

  void Expr(core::TObjId a, core::TObjId b, const std::string& path) {
    const std::uint8_t k = s_.GetObjUserDescr(a);
    if (k != d_.GetObjUserDescr(b)) return Diff(path, "node kinds");
    std::vector<std::uint8_t> ra = Rec(s_, a), rb = Rec(d_, b);
    if (ra.size() != rb.size()) return Diff(path, "node sizes");
    auto id = [&](std::size_t at, const char* what) { Obj(GetU32(&ra[at]), GetU32(&rb[at]), path + "." + what); };
    switch (k) {
      case 1:
        if (ra[0] != rb[0]) Diff(path, "operation");
        id(1, "left");
        id(5, "right");
        return;
      case 2:
        if (ra != rb) Diff(path, "literal");
        return;
      case 3:
        id(0, "variable");
        return;
      default:
        for (std::size_t at = 0; at + 4 <= ra.size(); at += 4) id(at, "part");
    }
  }

  // An inline short string, decoded.
  static std::string Text(tools::TToolBase& b, const std::uint8_t* p) {
    const std::string raw(reinterpret_cast<const char*>(p + 1), p[0]);
    return b.HasCodedStrings() ? core::DecodePrintableStr(raw, b.GetKeyWord()) : raw;
  }

  void Model(core::TObjId a, core::TObjId b, const std::string& path) {
    const tools::TClassDescr& cs = st_.Class(s_.GetObjUserDescr(a));
    const tools::TClassDescr& cd = dt_.Class(d_.GetObjUserDescr(b));
    if (cs.Name != cd.Name) return Diff(path, "classes " + cs.Name + " " + cd.Name);
    std::vector<std::uint8_t> ra = Rec(s_, a), rb = Rec(d_, b);
    ra.resize(std::max<std::size_t>(ra.size(), cs.RecordSize));
    rb.resize(std::max<std::size_t>(rb.size(), cd.RecordSize));
    for (const tools::TFieldDescr& fs : cs.Fields) {
      const tools::TFieldDescr* fd = nullptr;
      for (const tools::TFieldDescr& f : cd.Fields) {
        if (f.Name == fs.Name) fd = &f;
      }
      if (!fd || fd->FieldType != fs.FieldType) continue;
      const std::uint8_t* pa = &ra[fs.Offset - 1];
      const std::uint8_t* pb = &rb[fd->Offset - 1];
      const std::string fp = path + "." + fs.Name;
      switch (fs.FieldType) {
        case 9: case 15: case 16: case 17: case 18: case 19: case 20: case 26: case 27: case 29:
          Obj(GetU32(pa), GetU32(pb), fp);
          break;
        case 11:
          if (Text(s_, pa) != Text(d_, pb)) Diff(fp, "text");
          break;
        default:
          if (std::memcmp(pa, pb, tools::FieldTypeSize(fs.FieldType, fs.Length)) != 0) Diff(fp, "value");
      }
    }
  }

  tools::TToolBase& s_;
  tools::TToolBase& d_;
  core::TQXBPtr<core::TPRJ> sp_, dp_;
  tools::TStructTable st_, dt_;
  std::map<core::TObjId, core::TObjId> map_;
  std::vector<std::string> diffs_;
};

}  // namespace qxtest
