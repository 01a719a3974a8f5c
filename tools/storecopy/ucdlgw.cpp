// The structure comparison of the copy tool.
#include "tools/storecopy/ucdlgw.h"

namespace tools {

namespace {

// Keeps a report line within 255 bytes; a longer one loses its end, which is where the reason
// stands.
std::string Line(std::string s) {
  if (s.size() > 255) s.resize(255);
  return s;
}

bool In(std::uint8_t t, std::initializer_list<int> set) {
  for (int v : set) {
    if (v == t) return true;
  }
  return false;
}

// Takes the first class whose name matches exactly and answers its 1-based index, 0 for none.
int FindDestClass(const TDestLayout& dest, const std::string& name) {
  for (int j = 1; j <= dest.ClassCount(); ++j) {
    if (dest.Class(j).Name == name) {
      // The class maps store this index in one byte. Cut to a byte, 256 would become 0, which
      // means no class, so a match beyond 255 throws instead.
      if (j > 255) throw TRangeError("Range check error");
      return j;
    }
  }
  return 0;
}

// The 1-based offset of the field named `name` and its position; -1 and 0 when none.
std::int32_t FindDestField(const TDestLayoutEntry& cls, const std::string& name, int& index) {
  for (std::size_t k = 0; k < cls.Fields.size(); ++k) {
    if (cls.Fields[k].Name == name) {
      index = static_cast<int>(k + 1);
      return cls.Fields[k].Offset;
    }
  }
  index = 0;
  return -1;
}

// Answers a 1-based position in Globals, not in the destination's variable list; 0 for none.
int FindDestGlobal(const TDestLayout& dest, const std::string& name) {
  for (std::size_t k = 0; k < dest.Globals.size(); ++k) {
    if (dest.Globals[k].ObjectName == name) return static_cast<int>(k + 1);
  }
  return 0;
}

}  // namespace

// Adds one entry per type without skipping any, because a ClassIndex is later handed to Class()
// and must meet the same numbering.
TDestLayout BuildDestLayout(core::TQXBase& base, core::TPRJ& project) {
  TDestLayout layout;
  core::TqxbList& types = project.Types();
  if (types.Count() > 8187) throw TRangeError("Range check error");
  core::TQXBPtr<core::TTDF> tdf = core::MakeQXBObj<core::TTDF>(&base);
  for (std::int32_t i = 1; i <= types.Count(); ++i) {
    types.LoadItem(i, *tdf);
    TDestLayoutEntry e;
    // Only the first 32 bytes of class and field names are kept, and the matching by name works on
    // that shortened form.
    e.Name = tdf->Name().Value().substr(0, 32);
    std::uint32_t offset = 0;
    std::vector<core::TQXBPtr<core::TFDF>> fields = CollectFields(base, *tdf);
    if (fields.size() > 13100) throw TRangeError("Range check error");
    for (const core::TQXBPtr<core::TFDF>& f : fields) {
      TDestFieldEntry fe;
      fe.Name = f->Name().Value().substr(0, 32);
      fe.FieldType = f->Kind;
      if (f->Kind == 20) {
        const std::int32_t k = TypeListIndex(project, f->Ref);
        // An index that does not fit the byte becomes 0, which TypesCompatible refuses, so the
        // field is reported as being of a different type.
        fe.ClassIndex = static_cast<std::uint8_t>(k > 255 ? 0 : k);
      }
      // The offset is taken before the width is added: widths 4, 2 and 8 give offsets 1, 5 and 7
      // and a record size of 14.
      fe.Offset = static_cast<std::uint16_t>(offset + 1);
      fe.Width = FieldTypeSize(f->Kind, static_cast<std::uint16_t>(f->Ref & 0xFFFFu));
      offset += fe.Width;
      // The sum is kept in 32 bits so that an overflow shows before RecordSize cuts it to 16;
      // exactly 65535 still passes.
      if (offset > 65535) throw TRangeError("Range check error");
      e.Fields.push_back(std::move(fe));
    }
    e.RecordSize = static_cast<std::uint16_t>(offset);
    layout.Classes.push_back(std::move(e));
  }
  core::TqxbList& vars = project.Variables();
  core::TQXBPtr<core::TVDF> v = core::MakeQXBObj<core::TVDF>(&base);
  for (std::int32_t i = 1; i <= vars.Count(); ++i) {
    vars.LoadItem(i, *v);
    // Skipped variables take no position: if the second of three is not listed, the third becomes
    // global 2.
    if (v->Listed == 0) continue;
    TDestGlobal g;
    g.ObjectName = v->Comment().Value();
    g.Kind = v->Kind;
    if (v->Kind == 20 || v->Kind == 21) {
      const std::int32_t k = TypeListIndex(project, v->Ref);
      g.ClassIndex = static_cast<std::uint8_t>(k > 255 ? 0 : k);
    }
    layout.Globals.push_back(std::move(g));
  }
  return layout;
}

// The relation runs one way: 5 may go into 1, but 1 may not go into 5. A source code that no row
// names is refused.
bool TypesCompatible(std::uint8_t srcType, const std::string& srcClassName,
                     const TDestFieldEntry& dest, const TDestLayout& layout) {
  const std::uint8_t d = dest.FieldType;
  if (In(srcType, {1, 2, 3, 4, 23, 28})) return In(d, {1, 2, 3, 4, 7, 8, 11, 22, 23, 28});
  if (srcType == 5) return In(d, {1, 2, 3, 4, 5, 23, 28});
  if (In(srcType, {6, 7, 8, 22, 24})) return In(d, {7, 8, 22, 24});
  if (In(srcType, {9, 15})) return In(d, {9, 11, 15});
  if (srcType == 10) return In(d, {10, 11});
  if (srcType == 11) return In(d, {9, 10, 11, 15});
  if (In(srcType, {16, 17, 18, 19, 25, 26, 27, 29})) return d == srcType;
  if (srcType == 20) {
    // Classes are compared by name, since the two bases number them independently. The range test
    // comes first because Class() throws for an index outside the list.
    return d == 20 && dest.ClassIndex >= 1 && dest.ClassIndex <= layout.ClassCount() &&
           layout.Class(dest.ClassIndex).Name == srcClassName;
  }
  return false;
}

std::vector<std::string> CompareStructures(TStructTable& source, TDestLayout& dest,
                                           TClassMaps& maps) {
  std::vector<std::string> lines;
  // One slot more than there are classes lets the 1-based indexes be used directly. Fresh entries
  // have Index 0, so a class stays unmatched until a pair is found.
  maps.Src.assign(static_cast<std::size_t>(source.ClassCount()) + 1, TClassMapEntry{});
  maps.Dst.assign(static_cast<std::size_t>(dest.ClassCount()) + 1, TClassMapEntry{});
  for (int i = 1; i <= source.ClassCount(); ++i) {
    TClassDescr& c = source.Class(i);
    const int j = FindDestClass(dest, c.Name);
    if (j == 0) {
      lines.push_back(Line("Class " + c.Name + " - no analogue"));
      // The map entry stays 0 and the fields are not looked at, so one line stands for the whole
      // class.
      continue;
    }
    TDestLayoutEntry& dc = dest.Class(j);
    // Each entry describes the other side: if source class 3 matches destination class 5, Src[3]
    // holds 5 and the destination's record size, Dst[5] holds 3 and the source's.
    maps.Src[static_cast<std::size_t>(i)] = {static_cast<std::uint8_t>(j), dc.RecordSize};
    maps.Dst[static_cast<std::size_t>(j)] = {static_cast<std::uint8_t>(i), c.RecordSize};
    for (TFieldDescr& fd : c.Fields) {
      int index = 0;
      fd.DestOffset = FindDestField(dc, fd.Name, index);
      // Real offsets start at 1. A missing field keeps -1 here and a type mismatch below sets 0,
      // so neither can be taken for a place in the record.
      if (fd.DestOffset <= 0) {
        lines.push_back(Line("Field " + c.Name + "." + fd.Name + " - no analogue"));
        continue;
      }
      TDestFieldEntry& df = dc.Fields[static_cast<std::size_t>(index - 1)];
      const std::string srcClass =
          fd.ClassIndex >= 1 && fd.ClassIndex <= source.ClassCount() ? source.Class(fd.ClassIndex).Name
                                                                     : std::string();
      if (TypesCompatible(fd.FieldType, srcClass, df, dest)) {
        fd.DestType = df.FieldType;
        df.Filled = 1;
      } else {
        lines.push_back(Line("Field " + c.Name + "." + fd.Name + " - different types"));
        fd.DestOffset = 0;
      }
    }
  }
  for (TGlobalDescr& g : source.Globals) {
    g.DestIndex = static_cast<std::uint16_t>(FindDestGlobal(dest, g.FullName));
    if (g.DestIndex == 0) {
      lines.push_back(Line("Global '" + g.FullName + "' - no analogue"));
      continue;
    }
    if (g.FieldType == 20) {
      const std::size_t ci = g.ClassIndex;
      // The order of the tests matters: the range check guards the access to Src, and the nonzero
      // Index guards the call of Class(). The Src map must be complete by now, which is why
      // globals come after the classes.
      const bool mapped = ci >= 1 && ci < maps.Src.size() && maps.Src[ci].Index != 0 &&
                          dest.Class(maps.Src[ci].Index).Name == source.Class(static_cast<int>(ci)).Name;
      if (!mapped) {
        g.DestIndex = 0;
        lines.push_back(Line("Global '" + g.FullName + "' - different types"));
      }
    }
  }
  return lines;
}

}  // namespace tools
