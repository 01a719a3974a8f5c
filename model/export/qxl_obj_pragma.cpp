// The pragma lines of the layout file, comment lines and variable entries. Model layer (unit
// qxl_obj).
#include <algorithm>

#include "core/util/qx_value_variant.h"
#include "model/database/qx_names.h"
#include "model/export/qxl_obj.h"

namespace model {

namespace {

// "pragma <kind>(<path>) "
std::string PragmaHead(std::string_view kind, std::string_view path) {
  std::string s = "pragma ";
  s.append(kind);
  s += '(';
  s.append(path);
  s += ") ";
  return s;
}

// Both coordinates are written signed: 10 and -3 give "X=10,Y=-3".
std::string PointText(std::int32_t x, std::int32_t y) {
  return "X=" + std::to_string(x) + ",Y=" + std::to_string(y);
}

}  // namespace

// The numbers come as top, left, height, width, so a caller holding a point passes Y before X. A
// null writer is accepted and nothing is written, which lets callers pass on an absent layout
// writer untested.
void WritePragmaRect(std::string_view kind, std::string_view path, std::string_view part,
                     std::int32_t top, std::int32_t left, std::int32_t height, std::int32_t width,
                     core::TTextWriter* pw) {
  // Only a rectangle with both sizes zero counts as not set. A height of 0 with a width of 40 is
  // still written.
  if (pw == nullptr || (height == 0 && width == 0)) return;
  std::string s = PragmaHead(kind, path);
  if (!part.empty()) {
    s.append(part);
    s += ' ';
  }
  s += "rectangle Top=" + std::to_string(top) + ",Left=" + std::to_string(left) +
       ",Height=" + std::to_string(height) + ",Width=" + std::to_string(width) + ";";
  pw->WriteLn(s);
}

// Unlike a rectangle, a point has no value that means "not set": 0,0 is written like any other.
void WritePragmaPoint(std::string_view kind, std::string_view path, std::string_view part,
                      std::int32_t x, std::int32_t y, core::TTextWriter* pw) {
  if (pw == nullptr) return;
  std::string s = PragmaHead(kind, path);
  s.append(part);
  s += " point " + PointText(x, y) + ";";
  pw->WriteLn(s);
}

// Writes a head line with the byte count, the bytes as decimal numbers between commas, and a
// closing line. A nil icon id writes nothing.
void WritePragmaIconValue(std::string_view kind, std::string_view path, core::TQXBase& base,
                          core::TObjId iconId, core::TTextWriter* pw) {
  if (pw == nullptr || core::IsNilObjId(iconId)) return;
  auto icon = core::MakeQXBObj<core::TqxbIcon>(&base);
  icon->SetId(iconId);
  icon->Load();
  // The span only views the bytes and does not own them, so `icon` has to stay alive until the
  // loop below has ended.
  const std::span<const std::uint8_t> bytes = icon->Data();
  // The count is the number of bytes, not of characters written: the bytes 0, 1 and 255 give "icon
  // value(3) [" and then "0,1,255".
  pw->WriteLn(PragmaHead(kind, path) + "icon value(" + std::to_string(bytes.size()) + ") [");
  const std::int32_t oldWidth = pw->Width();
  pw->SetWidth(kIconLineWidth);
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i > 0) pw->Write(",");
    pw->Write(std::to_string(bytes[i]));
  }
  pw->SetWidth(oldWidth);
  // The bytes go out through Write, so their last line is ended here to put the closing bracket on
  // a line of its own.
  pw->NewLine();
  pw->WriteLn("];");
}

void WritePragmaIconPoint(std::string_view kind, std::string_view path, std::int32_t x,
                          std::int32_t y, core::TTextWriter* pw) {
  if (pw == nullptr) return;
  pw->WriteLn(PragmaHead(kind, path) + "icon point " + PointText(x, y) + ";");
}

// Writes all points in one line, as "line [(1,2),(3,4)];". A null polyline, or one without a whole
// point, writes nothing, so callers can hand over the result of LoadPolyline as it is.
void WritePragmaLine(std::string_view kind, std::string_view path, const core::TqxbPolyline* points,
                     core::TTextWriter* pw) {
  if (pw == nullptr || points == nullptr) return;
  // Each point is two little-endian 32-bit integers, X then Y.
  const std::span<const std::uint8_t> data = points->Data();
  // The division drops an incomplete point at the end: 20 bytes give 2 points, and the last 4
  // bytes are not read.
  const std::size_t count = data.size() / 8;
  if (count == 0) return;
  std::string s = PragmaHead(kind, path) + "line [";
  for (std::size_t i = 0; i < count; ++i) {
    std::int32_t xy[2];
    for (int k = 0; k < 2; ++k) {
      // A point takes 8 bytes and a coordinate 4, so Y of the second point (i = 1, k = 1) starts
      // at byte 12.
      const std::uint8_t* p = data.data() + i * 8 + k * 4;
      // The bytes are joined as unsigned values, which makes the result independent of the
      // machine's byte order and keeps the shift by 24 out of the sign bit of an int. FE FF FF FF
      // becomes -2.
      xy[k] = static_cast<std::int32_t>(
          static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
          static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24);
    }
    if (i > 0) s += ',';
    s += "(" + std::to_string(xy[0]) + "," + std::to_string(xy[1]) + ")";
  }
  s += "];";
  pw->WriteLn(s);
}

// An empty result marks a value that is none of the four sides; WritePortPragma relies on it to
// leave out the position.
std::string_view SideWord(std::uint8_t side) {
  switch (side) {
    case kSideTop:
      return "Top";
    case kSideRight:
      return "Right";
    case kSideBottom:
      return "Bottom";
    case kSideLeft:
      return "Left";
    default:
      return "";
  }
}

std::string DispText(double disp) { return core::FloatToStr(disp); }

// Writes up to two lines for a port: its position on the side, when it has one, and the point of
// its name, which is written in either case.
void WritePortPragma(std::string_view kind, std::string_view path, const TItfComp& place,
                     core::TTextWriter* pw) {
  if (pw == nullptr) return;
  // A place without a side (a placement given only its name point) has no position to write.
  if (!SideWord(place.Side).empty()) {
    std::string s = PragmaHead(kind, path) + "position side=";
    s.append(SideWord(place.Side));
    s += ",disp=" + DispText(place.Disp) + ";";
    pw->WriteLn(s);
  }
  WritePragmaPoint(kind, path, kPartName, place.PnmX, place.PnmY, pw);
}

// The kind is read from the stored type and class byte, not from the C++ type, so it also works
// for a port loaded through the general TItfComp, as callers here do. Anything but an input or an
// output gives an empty word.
std::string_view PortKind(const core::TQXBObj& port) {
  if (core::IsNilObjId(port.Id()) || port.GetStoredType() != core::otUserObject) return "";
  const std::uint8_t cls = port.GetStoredUserDescr();
  if (cls == TInput::kClassByte) return kPragmaInput;
  if (cls == TOutput::kClassByte) return kPragmaOutput;
  return "";
}

// ---- Layout of one element ----------------------------------------------------------------------

namespace {

// The polyline `id` loaded from `base`; empty for a nil id.
core::TQXBPtr<core::TqxbPolyline> LoadPolyline(core::TQXBase* base, core::TObjId id) {
  if (core::IsNilObjId(id)) return {};
  return core::LoadQXBObj<core::TqxbPolyline>(base, id);
}

}  // namespace

void WriteClassBoxPragmas(TDevClass& cls, core::TTextWriter* pw) {
  if (pw == nullptr) return;
  const std::string& name = cls.Name->Value;
  const TDevClassEdInf& box = *cls.EdInf;
  WritePragmaRect(kPragmaDevice, name, "", box.Top, box.Left, box.Height, box.Width, pw);
  // Without an icon, its point is left out as well as its bytes.
  if (core::IsNilObjId(cls.Icon)) return;
  WritePragmaIconValue(kPragmaDevice, name, *cls.Base(), cls.Icon, pw);
  WritePragmaIconPoint(kPragmaDevice, name, box.IconX, box.IconY, pw);
}

// Writes the box, the name point, the icon point where it differs, and then the places of the
// ports. Everything is filed under the name the text uses, which for an override is that of the
// instance it redefines.
void WriteInstancePragmas(const TDevInst& inst, core::TTextWriter* pw) {
  if (pw == nullptr) return;
  // InstanceTextName raises for an override that redefines nothing. Being called before the first
  // write, it then leaves no partial layout behind.
  const std::string name = InstanceTextName(inst);
  const TDevClassEdInf& box = *inst.EdInf;
  WritePragmaRect(kPragmaDevice, name, "", box.Top, box.Left, box.Height, box.Width, pw);
  WritePragmaPoint(kPragmaDevice, name, kPartName, inst.PnmX, inst.PnmY, pw);
  auto cls = InstanceTextClass(inst);
  // The icon point is written only when it departs from the class's own. With the class at 4,4, an
  // instance at 4,4 writes none and one at 4,6 does.
  if (box.IconX != cls->EdInf->IconX || box.IconY != cls->EdInf->IconY) {
    WritePragmaIconPoint(kPragmaDevice, name, box.IconX, box.IconY, pw);
  }
  auto walk = OwnCursor(*inst.Ports);
  if (!walk) return;
  // One object is refilled for each item of the list, so nothing may hold on to it beyond its turn
  // in the loop.
  auto place = core::MakeQXBObj<TItfInst>(inst.Base());
  while (!walk->Eof()) {
    walk->NextItem(*place);
    // The place holds the side and the points, while the name and kind come from the port it
    // refers to.
    auto port = core::LoadQXBObj<TItfComp>(place->Base(), place->ItfComp);
    WritePortPragma(PortKind(*port), name + "." + port->Name->Value, *place, pw);
  }
}

// The name is passed in because it may differ from the stored one; it must be the name the link
// has in the text.
void WriteLinkPragma(const TLink& link, std::string_view name, core::TTextWriter* pw) {
  if (pw == nullptr) return;
  auto line = LoadPolyline(link.Base(), link.Line);
  WritePragmaLine(kPragmaLink, name, line.get(), pw);
}

void WriteInitialPragma(const TBChart& chart, core::TTextWriter* pw) {
  // The null test for the writer is left to WritePragmaPoint, but the chart's name and InitPos are
  // read before it, so they must be present even then.
  WritePragmaPoint(kPragmaInitial, chart.Name->Value, "", chart.InitPos->X, chart.InitPos->Y, pw);
}

void WriteNodePragmas(const TBChartNode& node, core::TTextWriter* pw) {
  if (pw == nullptr) return;
  const std::string& name = node.Name->Value;
  const TNodeEdInf& ed = *node.EdInf;
  // Y serves as top and X as left, following the parameter order of WritePragmaRect.
  WritePragmaRect(kPragmaNode, name, "", ed.Y, ed.X, ed.Height, ed.Width, pw);
  WritePragmaPoint(kPragmaNode, name, kPartName, node.PnmX, node.PnmY, pw);
  // A footnote whose height and width are both zero is left out by WritePragmaRect.
  WritePragmaRect(kPragmaNode, name, kPartFootnote, ed.FootTop, ed.FootLeft, ed.FootHeight,
                  ed.FootWidth, pw);
}

void WriteTransitionPragmas(const TTransition& transition, core::TTextWriter* pw) {
  if (pw == nullptr) return;
  const std::string& name = transition.Name->Value;
  const TTransEdInf& ed = *transition.EdInf;
  auto line = LoadPolyline(transition.Base(), ed.Line);
  WritePragmaLine(kPragmaTransition, name, line.get(), pw);
  WritePragmaRect(kPragmaTransition, name, kPartFootnote, ed.FootTop, ed.FootLeft, ed.FootHeight,
                  ed.FootWidth, pw);
}

// ---- Comments and variable entries --------------------------------------------------------------

void WriteTextLine(std::string_view line, core::TTextWriter& w) {
  const std::size_t lead = line.find_first_not_of(' ');
  const bool comment = lead != std::string_view::npos && line.substr(lead).starts_with("--");
  // Clamped at zero before the conversion: an indentation beyond the width would otherwise turn
  // into a huge unsigned room.
  const std::size_t room = static_cast<std::size_t>(std::max(w.Width() - w.Indent(), 0));
  // Only comments are split; other text goes out whole however long it is. The test is strict, so
  // a comment of exactly `room` characters is split too.
  if (!comment || line.size() < room) {
    w.WriteLn(line);
    return;
  }
  // Pieces of the comment's text, each behind "-- " at the line's own indentation.
  const std::string head = std::string(line.substr(0, lead)) + "-- ";
  std::string_view text = line.substr(lead + 2);
  // One blank is dropped because the head brings its own; further blanks stay as part of the text.
  if (text.starts_with(' ')) text.remove_prefix(1);
  // With room 20 and a head of 5 characters a piece has 14, so a line has at most 19 and stays
  // below the room. The minimum of 1 makes the loop advance, and so end, even without room.
  const std::size_t piece = room > head.size() + 1 ? room - head.size() - 1 : 1;
  // The body runs at least once, so a comment without text still yields its head.
  do {
    const std::string_view part = text.substr(0, piece);
    w.WriteLn(head + std::string(part));
    text.remove_prefix(part.size());
  } while (!text.empty());
}

void WriteCommentLines(const std::vector<std::string>& lines, core::TTextWriter& w) {
  for (const std::string& line : lines) WriteTextLine("-- " + line, w);
}

void WriteVarEntry(std::string_view declaration, const std::vector<std::string>& comment,
                   core::TTextWriter& w) {
  const std::size_t room = static_cast<std::size_t>(std::max(w.Width() - w.Indent(), 0));
  // The 4 is the length of " -- ". With room 40 and a declaration of 20, a comment of 15 fits
  // behind it (39), one of 16 does not. Two or more comment lines go below the declaration
  // whatever their length.
  if (comment.size() == 1 && declaration.size() + 4 + comment.front().size() < room) {
    std::string line(declaration);
    line += " -- " + comment.front();
    w.WriteLn(line);
    return;
  }
  w.WriteLn(declaration);
  if (comment.empty()) return;
  // The deeper indentation sets the comment below its declaration, and WriteTextLine works out its
  // smaller room from it.
  w.IncIndent();
  WriteCommentLines(comment, w);
  w.DecIndent();
}

}  // namespace model
