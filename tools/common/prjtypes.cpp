// The structure description of a base and the stored structure table.
#include "tools/common/prjtypes.h"

#include <algorithm>
#include <limits>
#include <set>

#include "platform/cp1251.h"

namespace tools {

using core::TObjId;
using core::TQXBPtr;

namespace {

// Element kind names of type-name lists: the record type allowed in a field's list and in a
// global variable's list (0: not accepted there).
struct TElementKind {
  const char* name;
  std::uint8_t fieldType;
  std::uint8_t globalType;
};
constexpr TElementKind kElementKinds[] = {
    {"CHSTR", 3, 3},  {"STRING", 0, 21}, {"DATE", 5, 5},         {"AMEMO", 15, 15},
    {"LMEMO", 6, 6},  {"SMEMO", 6, 6},   {"LIST", 7, 7},         {"EXPRESSION", 18, 0},
};

std::string Cut(const std::string& s, std::size_t n) { return s.substr(0, std::min(n, s.size())); }

bool IsReferenceCode(std::uint8_t code) {
  return code == 18 || code == 19 || code == 20 || code == 27;
}

std::uint8_t ClassByte(std::int32_t index) {
  if (index < 0 || index > 255) throw TRangeError("Range check error");
  return static_cast<std::uint8_t>(index);
}

// The short strings of the stored list `listId`.
std::vector<std::string> ListTexts(core::TQXBase& base, TObjId listId) {
  std::vector<std::string> texts;
  TQXBPtr<core::TqxbList> list = core::MakeQXBObj<core::TqxbList>(&base);
  list->SetId(listId);
  list->Load();
  TQXBPtr<core::TqxbChStr> s = core::MakeQXBObj<core::TqxbChStr>(&base);
  for (std::int32_t i = 1; i <= list->Count(); ++i) {
    list->LoadItem(i, *s);
    texts.push_back(s->Value());
  }
  return texts;
}

class TBuilder {
 public:
  TBuilder(core::TSysQXBase& base, core::TPRJ& project, TToolUi& ui, bool& invalid)
      : base_(base), project_(project), ui_(ui), invalid_(invalid) {}

  TStructTable Build() {
    invalid_ = false;
    TStructTable table;
    table.Base = &base_;
    core::TqxbList& types = project_.Types();
    const std::int32_t count = types.Count();
    if (count > 255) throw TRangeError("Range check error");
    struct TPending {
      int cls;
      std::size_t field;
      TObjId ref;
    };
    std::vector<TPending> pending;
    TQXBPtr<core::TTDF> tdf = core::MakeQXBObj<core::TTDF>(&base_);
    for (std::int32_t i = 1; i <= count; ++i) {
      types.LoadItem(i, *tdf);
      TClassDescr c;
      c.Name = Cut(tdf->Name().Value(), 32);
      c.Text = Cut(tdf->Comment().Value(), 255);
      c.SuperIndex =
          core::IsObjId(tdf->Ancestor) ? ClassByte(TypeListIndex(project_, tdf->Ancestor)) : 0;
      std::uint32_t offset = 0;
      for (const TQXBPtr<core::TFDF>& f : CollectFields(base_, *tdf)) {
        TFieldDescr fd;
        fd.Name = Cut(f->Name().Value(), 32);
        fd.Offset = static_cast<std::uint16_t>(offset + 1);
        const std::uint16_t len = static_cast<std::uint16_t>(f->Ref & 0xFFFFu);
        const std::uint16_t size = FieldTypeSize(f->Kind, len);
        if (size == 0) {
          invalid_ = true;
          ui_.ShowError(kMsgInvalidFieldType);
        }
        offset += size;
        if (offset > 65535) throw TRangeError("Range check error");
        fd.FieldType = f->Kind;
        fd.Extra = f->Flag;
        if (IsReferenceCode(f->Kind)) fd.HasSets = true;
        if (f->Kind == 11) {
          if (len > 255) throw TRangeError("Range check error");
          fd.Length = static_cast<std::uint8_t>(len);
        }
        if (f->Kind == 20) {
          fd.ClassIndex = ClassByte(TypeListIndex(project_, f->Ref));
          fd.AllowedClasses.set(0);
          fd.AllowedClasses.set(fd.ClassIndex);
          fd.AllowedTypes = TypeBit(9);
        } else if (fd.HasSets) {
          pending.push_back({i, c.Fields.size(), f->Ref});
        }
        fd.Text = Cut(f->Comment().Value(), 255);
        c.Fields.push_back(std::move(fd));
      }
      c.RecordSize = static_cast<std::uint16_t>(offset);
      table.Classes.push_back(std::move(c));
    }
    classes_ = &table.Classes;
    for (const TPending& p : pending) {
      ResolveFieldElements(table.Class(p.cls).Fields[p.field], p.ref);
    }
    BuildGlobals(table);
    return table;
  }

 private:
  // The class index of the class named `upper` (upper-cased); 0 for none.
  int FindClass(const std::string& upper) const {
    for (std::size_t k = 0; k < classes_->size(); ++k) {
      if (platform::Upper1251((*classes_)[k].Name) == upper) return static_cast<int>(k + 1);
    }
    return 0;
  }

  TClassSet AllClasses() const {
    TClassSet s;
    for (std::size_t k = 0; k <= classes_->size(); ++k) s.set(k);
    return s;
  }

  void ResolveFieldElements(TFieldDescr& f, TObjId ref) {
    f.AllowedClasses.reset();
    f.AllowedClasses.set(0);
    f.AllowedTypes = 0;
    if (core::IsObjId(ref) && (base_.GetObjType(ref) & 0x1F) != core::otList) ref = core::NilObjId;
    if (core::IsNilObjId(ref)) {
      f.AllowedClasses = AllClasses();
      f.AllowedTypes = kMemberRecordTypes | TypeBit(9);
      return;
    }
    for (const std::string& name : ListTexts(base_, ref)) {
      const std::string upper = platform::Upper1251(name);
      if (int k = FindClass(upper)) {
        f.AllowedClasses.set(static_cast<std::size_t>(k));
        f.AllowedClasses |= DescendantClasses(base_, project_, k);
        f.AllowedTypes |= TypeBit(9);
        continue;
      }
      if (!AddKind(upper, false, f.AllowedClasses, f.AllowedTypes)) {
        invalid_ = true;
        return;
      }
    }
  }

  void ResolveGlobalElements(TGlobalDescr& g, TObjId ref) {
    g.AllowedClasses.reset();
    g.AllowedClasses.set(0);
    g.AllowedTypes = TypeBit(0);
    for (const std::string& name : ListTexts(base_, ref)) {
      const std::string upper = platform::Upper1251(name);
      if (int k = FindClass(upper)) {
        g.AllowedClasses.set(static_cast<std::size_t>(k));
        g.AllowedTypes |= TypeBit(9);
        continue;
      }
      if (!AddKind(upper, true, g.AllowedClasses, g.AllowedTypes)) {
        invalid_ = true;
        return;
      }
    }
  }

  static bool AddKind(const std::string& upper, bool global, TClassSet& classes, TTypeSet& types) {
    for (const TElementKind& k : kElementKinds) {
      if (upper != k.name) continue;
      const std::uint8_t t = global ? k.globalType : k.fieldType;
      if (t == 0) return false;
      types |= TypeBit(t);
      if (t == 18) {
        for (std::size_t c = 1; c <= 9; ++c) classes.set(c);
      }
      return true;
    }
    return false;
  }

  void BuildGlobals(TStructTable& table) {
    core::TqxbList& vars = project_.Variables();
    TQXBPtr<core::TVDF> v = core::MakeQXBObj<core::TVDF>(&base_);
    for (std::int32_t i = 1; i <= vars.Count(); ++i) {
      vars.LoadItem(i, *v);
      if (v->Listed == 0) continue;
      TGlobalDescr g;
      g.Name = Cut(v->Name().Value(), 32);
      g.FullName = v->Name().Value();
      g.Text = Cut(v->Text().Value(), 255);
      g.FieldType = v->Kind;
      if (v->Kind == 13 || v->Kind == 20 || v->Kind == 21) {
        g.ClassIndex = ClassByte(TypeListIndex(project_, v->Ref));
        g.FieldType = 20;
      }
      if (v->Kind == 18 || v->Kind == 19) {
        g.HasSets = true;
        if (core::IsNilObjId(v->Ref)) {
          g.AllowedClasses = AllClasses();
          g.AllowedTypes = kMemberRecordTypes | TypeBit(9);
        } else {
          ResolveGlobalElements(g, v->Ref);
        }
      }
      table.Globals.push_back(std::move(g));
    }
  }

  core::TSysQXBase& base_;
  core::TPRJ& project_;
  TToolUi& ui_;
  bool& invalid_;
  const std::vector<TClassDescr>* classes_ = nullptr;  // the classes built so far
};

}  // namespace

std::uint16_t FieldTypeSize(std::uint8_t code, std::uint16_t len) {
  // The dictionary's widths, but for code 6, which the store tools take as 8 bytes wide.
  if (code == 6) return 8;
  return static_cast<std::uint16_t>(core::FieldKindSize(code, len));
}

std::vector<TQXBPtr<core::TFDF>> CollectFields(core::TQXBase& base, const core::TTDF& typeDef) {
  // The chain from the class up to its root, then walked root first.
  std::vector<TObjId> chain;
  std::set<TObjId> seen;
  if (core::IsObjId(typeDef.Id())) seen.insert(typeDef.Id());
  TObjId up = typeDef.Ancestor;
  while (core::IsObjId(up) && seen.insert(up).second) {
    chain.push_back(up);
    TQXBPtr<core::TTDF> t = core::MakeQXBObj<core::TTDF>(&base);
    t->SetId(up);
    t->Load();
    up = t->Ancestor;
  }
  std::vector<TQXBPtr<core::TFDF>> fields;
  auto take = [&](const core::TTDF& t) {
    const core::TqxbList& list = t.Fields();
    TQXBPtr<core::TqxbList> walk = core::MakeQXBObj<core::TqxbList>(&base);
    if (core::IsNilObjId(list.Id())) return;
    walk->SetId(list.Id());
    walk->Load();
    for (std::int32_t i = 1; i <= walk->Count(); ++i) {
      TQXBPtr<core::TFDF> f = core::MakeQXBObj<core::TFDF>(&base);
      walk->LoadItem(i, *f);
      fields.push_back(std::move(f));
    }
  };
  for (auto it = chain.rbegin(); it != chain.rend(); ++it) {
    TQXBPtr<core::TTDF> t = core::MakeQXBObj<core::TTDF>(&base);
    t->SetId(*it);
    t->Load();
    take(*t);
  }
  take(typeDef);
  return fields;
}

std::string ObjIdText(TObjId id) {
  return "(" + std::to_string(id & 0xFFFFu) + "," + std::to_string(id >> 16) + ")";
}

std::int32_t TypeListIndex(core::TPRJ& project, TObjId id) {
  if (core::IsNilObjId(id)) return 0;
  return project.Types().IndexOfItem(id);
}

TClassSet DescendantClasses(core::TSysQXBase& base, core::TPRJ& project, int classIndex) {
  TClassSet result;
  core::TqxbList& types = project.Types();
  const std::int32_t count = std::min<std::int32_t>(types.Count(), 255);
  if (classIndex < 1 || classIndex > count) return result;
  std::vector<TObjId> ids(static_cast<std::size_t>(count) + 1, core::NilObjId);
  std::vector<TObjId> ancestors(ids.size(), core::NilObjId);
  TQXBPtr<core::TTDF> t = core::MakeQXBObj<core::TTDF>(&base);
  for (std::int32_t i = 1; i <= count; ++i) {
    types.LoadItem(i, *t);
    ids[static_cast<std::size_t>(i)] = t->Id();
    ancestors[static_cast<std::size_t>(i)] = t->Ancestor;
  }
  const TObjId target = ids[static_cast<std::size_t>(classIndex)];
  for (std::int32_t i = 1; i <= count; ++i) {
    if (i == classIndex) continue;
    // The superclass chain of class i, ending at a class already passed.
    std::set<TObjId> seen{ids[static_cast<std::size_t>(i)]};
    TObjId up = ancestors[static_cast<std::size_t>(i)];
    while (core::IsObjId(up) && seen.insert(up).second) {
      if (up == target) {
        result.set(static_cast<std::size_t>(i));
        break;
      }
      TQXBPtr<core::TTDF> a = core::MakeQXBObj<core::TTDF>(&base);
      a->SetId(up);
      a->Load();
      up = a->Ancestor;
    }
  }
  return result;
}

TStructTable BuildStructTable(core::TSysQXBase& base, core::TPRJ& project, TToolUi& ui,
                              bool& invalid) {
  return TBuilder(base, project, ui, invalid).Build();
}

std::int32_t StructTableSize(const TStructTable& table) {
  std::int64_t n = 0;
  for (const TClassDescr& c : table.Classes) n += c.FieldCount() + 1;
  n += table.GlobalCount();
  n *= 2;
  if (n > std::numeric_limits<std::int32_t>::max()) throw TRangeError("Arithmetic overflow");
  return static_cast<std::int32_t>(n);
}

std::vector<std::uint8_t> FillStructTable(const TStructTable& table) {
  std::vector<std::uint8_t> buf;
  buf.reserve(static_cast<std::size_t>(StructTableSize(table)));
  auto word = [&](unsigned w) {
    buf.push_back(static_cast<std::uint8_t>(w & 0xFF));
    buf.push_back(static_cast<std::uint8_t>((w >> 8) & 0xFF));
  };
  for (const TClassDescr& c : table.Classes) {
    word(c.RecordSize);
    for (const TFieldDescr& f : c.Fields) word(static_cast<unsigned>(f.FieldType) + f.ClassIndex);
  }
  for (const TGlobalDescr& g : table.Globals) {
    buf.push_back(g.FieldType);
    buf.push_back(g.ClassIndex);
  }
  return buf;
}

}  // namespace tools
