// The names and classes device instances are written with, and the naming and ends of links in
// the text. Model layer (unit qxl_obj).
#include <algorithm>
#include <set>
#include <utility>

#include "model/database/qx_names.h"
#include "model/export/qxl_obj.h"
#include "model/report/ide_type.h"

namespace model {

namespace {

// The instance an override instance finally redefines: Ancestor followed while the instance
// reached is an override itself. `inst` itself when it is none. An override without an Ancestor,
// and a chain that comes back on itself, name no instance the text could redefine: they raise.
core::TQXBPtr<TDevInst> RedefinedInstance(const TDevInst& inst) {
  auto current = core::LoadQXBObj<TDevInst>(inst.Base(), inst.Id());
  std::set<std::pair<const core::TQXBase*, core::TObjId>> seen{{current->Base(), current->Id()}};
  while (current->Attr != 0) {
    if (core::IsNilObjId(current->Ancestor)) {
      throw TideException("The instance redefines no inherited instance");
    }
    auto next = core::LoadQXBObj<TDevInst>(current->Base(), current->Ancestor);
    if (!seen.insert({next->Base(), next->Id()}).second) {
      throw TideException("The instances it redefines come back to it");
    }
    current = std::move(next);
  }
  return current;
}

// One end of a link as the text names it.
struct TLinkEnd {
  bool hasInst = false;   // an instance's port, not the enclosing class's own
  bool hasComp = false;   // the end names a port
  std::string instName;   // the instance's name
  std::string compName;   // the port's name
  std::string_view kind;  // "input", "output" or empty
};

TLinkEnd LoadEnd(const TLink& link, core::TObjId instId, core::TObjId compId) {
  TLinkEnd end;
  if (!core::IsNilObjId(instId)) {
    end.hasInst = true;
    end.instName = InstanceTextName(*core::LoadQXBObj<TDevInst>(link.Base(), instId));
  }
  if (!core::IsNilObjId(compId)) {
    auto comp = core::LoadQXBObj<TItfComp>(link.Base(), compId);
    end.hasComp = true;
    end.compName = comp->Name->Value;
    end.kind = PortKind(*comp);
  }
  return end;
}

void AppendEnd(std::string& text, std::string_view word, const TLinkEnd& end) {
  if (!end.hasInst && !end.hasComp) return;
  text.append(word);
  if (end.hasInst && end.hasComp) text += end.instName + ".";
  text += end.compName;
}

}  // namespace

// ---- Device instances ---------------------------------------------------------------------------

std::string InstanceTextName(const TDevInst& inst) {
  if (inst.Attr == 0) return inst.Name->Value;
  return RedefinedInstance(inst)->Name->Value;
}

core::TQXBPtr<TDevClass> InstanceTextClass(const TDevInst& inst) {
  if (inst.Attr == 0) return core::LoadQXBObj<TDevClass>(inst.Base(), inst.DevClass);
  auto redefined = RedefinedInstance(inst);
  return core::LoadQXBObj<TDevClass>(redefined->Base(), redefined->DevClass);
}

// ---- Links --------------------------------------------------------------------------------------

bool IsDefaultName(std::string_view name, std::string_view prefix) {
  if (name.size() <= prefix.size() || name.substr(0, prefix.size()) != prefix) return false;
  const std::string_view rest = name.substr(prefix.size());
  return std::all_of(rest.begin(), rest.end(), [](char c) { return c >= '0' && c <= '9'; });
}

TLinkNamer::TLinkNamer(TDevClass& cls) : base_(cls.Base()), classId_(cls.Id()) { AddChain(cls); }

void TLinkNamer::AddChain(TDevClass& cls) {
  TChainStep step(cls.Base(), cls.Id());
  if (cls.Name->Value == "CDevice") return;
  if (!core::IsNilObjId(cls.Ancestor)) {
    auto parent = core::LoadQXBObj<TDevClass>(cls.Base(), cls.Ancestor);
    AddChain(*parent);
  }
  if (core::IsNilObjId(cls.Structure)) return;
  auto str = core::LoadQXBObj<TDevStr>(cls.Base(), cls.Structure);
  auto walk = OwnCursor(*str->Links);
  if (!walk) return;
  auto link = core::MakeQXBObj<TLink>(cls.Base());
  while (!walk->Eof()) {
    walk->NextItem(*link);
    entries_.push_back({link->Base(), link->Id(), link->Name->Value, cls.Id()});
  }
}

std::string TLinkNamer::RedefinedName(const TLink& link) const {
  if (link.Attr == 0 || core::IsNilObjId(link.Ancestor)) return {};
  const auto redefined = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) {
    return e.base == link.Base() && e.id == link.Ancestor;
  });
  if (redefined == entries_.end() || redefined->base != base_ || redefined->owner == classId_) {
    return {};  // not a link of a superclass of this base
  }
  // The superclass's own links named in their order, up to the redefined one.
  auto owner = core::LoadQXBObj<TDevClass>(link.Base(), redefined->owner);
  TLinkNamer namer(*owner);
  auto str = core::LoadQXBObj<TDevStr>(owner->Base(), owner->Structure);
  std::string name;
  ForEachItemId(*str->Links, [&](core::TObjId id, int) {
    if (!name.empty()) return;
    auto own = core::LoadQXBObj<TLink>(str->Base(), id);
    const std::string written = namer.NameFor(*own);
    if (id == link.Ancestor) name = written;
  });
  return name;
}

bool TLinkNamer::NameFree(const TEntry& self, std::string_view name) const {
  return std::none_of(entries_.begin(), entries_.end(), [&](const TEntry& e) {
    return !(e.base == self.base && e.id == self.id) && e.name == name;
  });
}

std::string TLinkNamer::NameFor(const TLink& link) {
  auto it = std::find_if(entries_.begin(), entries_.end(), [&](const TEntry& e) {
    return e.base == link.Base() && e.id == link.Id();
  });
  if (it == entries_.end()) {
    entries_.push_back({link.Base(), link.Id(), link.Name->Value, core::NilObjId});
    it = entries_.end() - 1;
  }
  TEntry& entry = *it;
  if (link.Attr != 0) {
    // An override is written under the name of the link it redefines; one that redefines no link
    // of a superclass (itself, a link of its own class, one of another base, none) would not
    // read back.
    std::string redefined = RedefinedName(link);
    if (redefined.empty()) throw TideException("The link redefines no link of a superclass");
    entry.name = std::move(redefined);
    return entry.name;
  }
  if (entry.name.empty() || (IsDefaultName(entry.name, "Link_") && !NameFree(entry, entry.name))) {
    for (int n = 1;; ++n) {
      std::string candidate = "Link_" + std::to_string(n);
      if (NameFree(entry, candidate)) {
        entry.name = std::move(candidate);
        break;
      }
    }
  }
  return entry.name;
}

std::string LinkText(const TLink& link, std::string_view name) {
  std::string text = link.Attr != 0 ? "override link " : "link ";
  text.append(name);
  if (link.Attr == 0) {
    TLinkEnd from = LoadEnd(link, link.Inst1, link.Comp1);
    TLinkEnd to = LoadEnd(link, link.Inst2, link.Comp2);
    const bool reversed = (from.hasInst && from.kind == kPragmaInput) ||
                          (!from.hasInst && from.kind == kPragmaOutput) ||
                          (to.hasInst && to.kind == kPragmaOutput) ||
                          (!to.hasInst && to.kind == kPragmaInput);
    if (reversed) std::swap(from, to);
    AppendEnd(text, " from ", from);
    AppendEnd(text, " to ", to);
  }
  text += ";";
  return text;
}

}  // namespace model
