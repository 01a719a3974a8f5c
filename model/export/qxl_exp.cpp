// Names and lines of the export, its report and its output files. Model layer (unit qxl_exp).
#include "model/export/qxl_exp.h"

#include <cerrno>

#include "core/lang/qx_lex.h"
#include "model/database/qx_names.h"
#include "platform/file.h"

namespace model {

// ---- Names and lines ----------------------------------------------------------------------------

std::string ProjectTextName(std::string_view name) {
  if (core::TScaner::IsIdentifier(name)) return std::string(name);
  std::string quoted = "\"";
  quoted.append(name);
  quoted += '"';
  return quoted;
}

std::string ProjectTextName(const core::TQXBase& base) {
  // The name as the user spelled the file; the base keeps an upper-cased one for its lookups.
  const std::string& full = base.FullFileName();
  // Both separators count, so a base opened as "C:\work\Pump.v2.qxb" gives "Pump.v2.qxb" here. The
  // next step cuts at the first dot, not the last, which leaves "Pump".
  const std::size_t slash = full.find_last_of("/\\");
  std::string name = full.substr(slash == std::string::npos ? 0 : slash + 1);
  name = name.substr(0, name.find('.'));
  // A file name that begins with a dot is cut to nothing. The base's own name stands in, so that
  // the head and end lines are not left without a name.
  if (name.empty()) name = base.FileName();
  return ProjectTextName(name);
}

std::string ProjectHeadLine(std::string_view textName) {
  return "project " + std::string(textName) + " is";
}

std::string ProjectEndLine(std::string_view textName) { return BlockEndLine(textName); }

std::string BlockEndLine(std::string_view name) { return "end " + std::string(name) + ";"; }

std::string_view LibraryEntryName(std::string_view entry) {
  return entry.substr(0, entry.find('|'));
}

std::string ImportLine(const std::vector<std::string>& names) {
  if (names.empty()) return {};
  std::string line = "import ";
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) line += ',';
    line += names[i];
  }
  line += ';';
  return line;
}

std::vector<std::string> LibraryNames(const core::TqxbList& libraries) {
  std::vector<std::string> names;
  auto walk = OwnCursor(libraries);
  // Without a cursor the answer is an empty list, which ImportLine turns into an empty string.
  if (!walk) return names;
  auto entry = core::MakeQXBObj<core::TqxbChStr>(libraries.Base());
  while (!walk->Eof()) {
    walk->NextItem(*entry);
    // One record object is refilled for each entry, and LibraryEntryName answers only a view. The
    // name therefore has to be copied into the vector before the next NextItem overwrites the
    // record.
    names.emplace_back(LibraryEntryName(entry->Value()));
  }
  return names;
}

std::string ClassHeadLine(const TDevClass& cls, std::string_view extendsOverride) {
  std::string line = cls.Final ? "device class final " : "device class ";
  line += cls.Name->Value;
  if (!core::IsNilObjId(cls.Ancestor)) {
    auto parent = core::MakeQXBObj<TDevClass>(cls.Base());
    parent->SetId(cls.Ancestor);
    bool loaded = true;
    try {
      parent->Load();
    } catch (const std::exception&) {
      loaded = false;  // a parent that does not load is not named
    }
    // The override replaces a parent that was loaded and is not "CDevice"; it never adds an
    // "extends" to a class that would have none without it.
    if (loaded && parent->Name->Value != "CDevice") {
      line += " extends ";
      line += extendsOverride.empty() ? parent->Name->Value : std::string(extendsOverride);
    }
  }
  return line + " is";
}

std::string ChartHeadLine(std::string_view chartName, std::string_view className,
                          std::string_view extendsName) {
  std::string line = "bchart class " + std::string(chartName);
  // For "main" the class name alone decides and extendsName is ignored: "main" of class "Pump"
  // gives "bchart class main extends super.main is", while "main" of "CDevice" gives "bchart class
  // main is".
  if (chartName == "main") {
    if (className != "CDevice") line += " extends super.main";
  } else if (!extendsName.empty()) {
    line += " extends super." + std::string(extendsName);
  }
  return line + " is";
}

void WriteProjectOpening(tQXP& base, core::TTextWriter& w, core::TTextWriter* pw,
                         TExportReport* report) {
  const std::string head = ProjectHeadLine(ProjectTextName(base));
  w.WriteLn(head);
  const std::string& name = base.PrjH->Name->Value();
  if (!name.empty()) WriteTextLine("-- " + name, w);
  // The layout gets the same head string as the text, so both files name the project alike.
  // Nothing else in this function goes to pw.
  if (pw != nullptr) pw->WriteLn(head);
  if (base.LL->Count() > 0) {
    w.IncIndent();
    if (report == nullptr) {
      w.WriteLn(ImportLine(LibraryNames(*base.LL)));
    } else {
      WriteGuardedEntry(*report, "the import line", [&](std::string&) {
        w.WriteLn(ImportLine(LibraryNames(*base.LL)));
      });
    }
    w.DecIndent();
  }
  // With no constants the keyword "constant" is not written either. The indentation is already
  // balanced at this point, so leaving early is harmless to what the caller writes next.
  if (base.CNL->Count() == 0) return;
  w.NewLine();
  w.WriteLn("constant");
  w.IncIndent();
  // The walk is kept in a lambda because it runs either bare, where the first error ends the
  // export of the constants, or inside an outer guard when there is a report.
  auto constants = [&] {
    ForEachItemId(*base.CNL, [&](core::TObjId id, int index) {
      if (report == nullptr) {
        WriteVarText(*core::LoadQXBObj<TConstant>(&base, id), w, nullptr);
        return;
      }
      WriteGuardedEntry(*report, "global constant " + std::to_string(index),
                        [&](std::string& what) {
                          auto constant = core::LoadQXBObj<TConstant>(&base, id);
                          // Until the record is loaded only its index is known. From here on a
                          // failure is reported under the constant's name instead.
                          what = "global constant " + QuotedName(constant->Name->Value);
                          WriteVarText(*constant, w, nullptr);
                        });
    });
  };
  if (report == nullptr) {
    constants();
  } else {
    // The guard around each constant covers its loading and writing. This outer one catches a
    // failure of the walk over the list itself, after which the constants already written stay in
    // the text.
    WriteGuardedEntry(*report, "the rest of the global constants",
                      [&](std::string&) { constants(); });
  }
  w.DecIndent();
}

// ---- Output files -------------------------------------------------------------------------------

std::string TExportFile::Bytes() const {
  std::string bytes;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    bytes += lines_[i];
    // The last entry is the line in progress and gets no line end. The entries "a", "b" and ""
    // give "a", CR LF, "b", CR LF, so a text that ends with a finished line ends in exactly one CR
    // LF.
    if (i + 1 < lines_.size()) bytes += "\r\n";
  }
  return bytes;
}

void TExportFile::CutBack(std::size_t mark) {
  // Mark 0 would leave no entry for back() to clear, and a mark beyond the end would make resize
  // add lines. Both leave the text untouched.
  if (mark == 0 || mark > lines_.size()) return;
  lines_.resize(mark);
  // The mark counts the line in progress, which was empty when it was taken. With mark 2 and five
  // entries now, the first two are kept and the second is emptied, so writing resumes at the start
  // of that line.
  lines_.back().clear();
}

namespace {

// A file written under a temporary name beside its target.
struct TStagedFile {
  std::string target;     // where it goes
  std::string temporary;  // where it is now; empty once renamed
};

}  // namespace

int CommitExportFiles(std::span<TExportFile* const> files, std::string& failed) {
  std::vector<TStagedFile> staged;
  auto dropStaged = [&staged] {
    for (TStagedFile& s : staged) {
      // A renamed file has an empty temporary name and is skipped, so a late failure removes only
      // what is still waiting.
      if (!s.temporary.empty()) platform::RemoveFile(s.temporary);
    }
  };
  // First pass: all files are written beside their targets before any target is touched. An error
  // here, such as a full disk, leaves every older file in place.
  for (TExportFile* file : files) {
    std::string temporary;
    if (int e = platform::WriteTemporaryBeside(file->FileName(), file->Bytes(), temporary)) {
      failed = file->FileName();
      dropStaged();
      return e;
    }
    staged.push_back({file->FileName(), temporary});
  }
  for (TStagedFile& s : staged) {
    // Second pass: the renames are done one by one and are not undone. If the second of two fails,
    // the first target already holds its new content.
    if (int e = platform::RenameFile(s.temporary, s.target)) {
      failed = s.target;
      dropStaged();
      return e;
    }
    s.temporary.clear();
    platform::SyncFolderOf(s.target);
  }
  return 0;
}

std::string LayoutFileName(std::string_view textFileName) {
  const std::size_t slash = textFileName.find_last_of('/');
  const std::size_t dot = textFileName.find_last_of('.');
  // A dot counts only after the last slash: "out/pump.txt" becomes "out/pump.pra", but "v1.2/pump"
  // has no extension and becomes "v1.2/pump.pra".
  const bool hasExtension =
      dot != std::string_view::npos && (slash == std::string_view::npos || dot > slash);
  std::string name(hasExtension ? textFileName.substr(0, dot) : textFileName);
  return name + ".pra";
}

}  // namespace model
