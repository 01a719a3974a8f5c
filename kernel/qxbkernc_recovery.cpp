// The open base at file level: recovery from a leftover undo file at open, and the roll-back to
// the last save.
// Kernel layer.
//
// Recovery from a leftover undo file (at open): the images before the last commit record of the
// header's generation whose checksums hold are applied, and the base is cut back to the page count
// the record names (pages past it were added since). Images after it guard pages that never
// reached the base; they are ignored, as are records of older generations. The images of a group
// (and the header) are made durable before its commit record is written, so a commit record that
// reads back while the images it covers do not (their chained checksum or their count differ) is
// damage, never an append a power loss cut, whether it is the generation's last or not: the undo
// file is refused as a damaged header is. A header that does not read back (an undo file with a
// first slot of no page number, but no sound header) is damage: voided records would be taken
// for live ones, so the open fails, the base and the undo file are kept as they are and a message
// names both.
//
// An undo file is applied only to the base its header names (the base's salt and the digest of
// its saved pages); one made for another file is set aside by a writable open and passed over by
// a reader. An undo file of an older form (the older layout of page images only, perhaps with
// commit records equal to the first image, or a header of this layout without the base's name)
// names no base: whether it was made for the file at its base's name cannot be told, so it is
// never applied either; a writable open sets it aside and says so, a reader passes it over. Its
// records are still read first: one that cannot be an undo file of this format at all (a record
// with a page number of 0 or above 65534, a record that does not read as a page, a page the base
// did not hold) is damage as above.
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <functional>
#include <vector>

#include "kernel/qxbkernc_impl.h"
#include "platform/byte_order.h"
#include "platform/syscalls.h"
#include "platform/ui_hook.h"

namespace kernel {

namespace {

// A header or commit record read back: whether its magic and checksum hold.
bool ReadUndoRecord(const std::uint8_t* b, std::uint64_t magic, std::uint64_t& generation) {
  if (platform::LoadLe16(b) != 0 || platform::LoadLe64(b + 8) != magic) return false;
  const std::size_t sumAt = magic == kUndoHeaderMagic ? 24 : 40;
  if (platform::LoadLe64(b + sumAt) != UndoChecksum(b, sumAt, 0)) return false;
  generation = platform::LoadLe64(b + 16);
  return true;
}

// The base a header names: false for a header of the older form, which names none.
bool HeaderNamesBase(const std::uint8_t* b, std::uint64_t& digest, std::uint32_t& pages,
                     std::uint64_t& salt) {
  if (platform::LoadLe64(b + 56) != UndoChecksum(b, 56, 0)) return false;
  digest = platform::LoadLe64(b + 32);
  pages = platform::LoadLe32(b + 40);
  salt = platform::LoadLe64(b + 48);
  return true;
}

// Whether a record of the undo file shows a zero-filled sector: never so in a page of this format
// (each 512 bytes hold a cell's type byte, never 0), only where an unsynced append was cut off.
bool LooksTorn(const std::uint8_t* image) {
  constexpr std::size_t kSector = 512;
  for (std::size_t at = 0; at < PageSize; at += kSector) {
    if (std::all_of(image + at, image + at + kSector, [](std::uint8_t b) { return b == 0; })) {
      return true;
    }
  }
  return false;
}

// Whether a record of the undo file reads as the image of a page: every cell a head, a
// continuation or a free cell (flags 0, cfLongLength or cfContinuation, a record type that is
// stored). A zero-filled sector fails it, and so does almost any record not copied from a page.
bool ReadsAsPage(const std::uint8_t* image) {
  for (std::size_t at = PageHeaderSize; at < PageSize; at += CellSize) {
    const std::uint8_t flags = image[at + 4], type = image[at + 5] & kTypeMask;
    if (flags != 0 && flags != cfLongLength && flags != cfContinuation) return false;
    if (type == 0 || type == otInvalid) return false;
  }
  return true;
}

// What a recovery applies from an undo file: records in file order, and the page count the base
// is cut back to (0: none).
struct TUndoPlan {
  std::vector<std::int64_t> records;  // record numbers to apply
  std::uint32_t cutTo = 0;            // highest page among them, when committed
  std::string why;                    // in words, why it cannot be applied (BadPage, Damaged)
  int ioError = 0;                    // errno of the read that failed (ReadError)
  bool namesBase = false;             // the header names the base it was made for
  std::uint64_t digest = 0;           // that base's digest (DigestOfSums of its saved pages)
  std::uint32_t basePages = 0;        // its saved pages
  std::uint64_t salt = 0;             // its salt (BaseSalt)
};

// Why an undo file cannot be applied.
enum class TUndoFault {
  None,
  ReadError,  // the undo file cannot be opened or read
  BadPage,    // a record to apply names page 0 or a page above 65534
  Damaged,    // a header, commit record or image that does not read back, or an image of a page
              // the base did not hold at its last save: damaged, or no undo file of this base
  Foreign,    // it was made for another file than the one at its base's name
  Unproven,   // of an older form that names no base: it cannot be told whether it is this base's
  NotAFile,   // a folder, a named pipe or anything else that is no regular file
};

// Whether a slot carries one of this engine's records: no page, and the header's or a commit
// record's magic. An image of the older layout never does.
bool CarriesOwnRecord(const std::uint8_t* b) {
  const std::uint64_t magic = platform::LoadLe64(b + 8);
  return platform::LoadLe16(b) == 0 && (magic == kUndoHeaderMagic || magic == kUndoCommitMagic);
}

// Whether the record `number` of the undo file, `image`, can be applied to a base of `pages`
// pages at its last save: its page lies among them and it reads as a page. False with the cause
// in `plan.why`, and the fault in `fault`.
bool ImageFits(const std::uint8_t* image, std::int64_t number, std::uint32_t pages, TUndoPlan& plan,
               TUndoFault& fault) {
  const std::uint32_t page = platform::LoadLe16(image);
  const std::string record = "its record " + std::to_string(number + 1);
  if (page == 0 || page > MaxPageCount) {
    plan.why = record + " names page " + std::to_string(page) + ", which no base has";
    fault = TUndoFault::BadPage;
    return false;
  }
  if (page > pages) {
    plan.why = record + " names page " + std::to_string(page) + ", but the base held " +
               std::to_string(pages) + " page" + (pages == 1 ? "" : "s") + " at its last save";
    fault = TUndoFault::Damaged;
    return false;
  }
  if (!ReadsAsPage(image)) {
    plan.why = record + " (page " + std::to_string(page) + ") does not read as a page";
    fault = TUndoFault::Damaged;
    return false;
  }
  return true;
}

// The recovery plan of an undo file of this engine's layout, whose header is `header`: only the
// records of the header's generation count. The header is written and made durable when the undo
// file is created, before any record, and later rewritten in place (64 bytes, inside one sector):
// one that does not read back is damaged, and what it voided can no longer be told from what it
// guards, so nothing is applied. So is a group of images that does not read back before a later
// commit record of the generation, a commit record in its place that does not read back, and a
// slot without a page number (never an image) that lies before a commit record whose images read
// back: a damaged commit record's images would otherwise be taken for a group not yet committed.
TUndoFault PlanGenerationRecovery(const platform::TFile& undo, const std::uint8_t* header,
                                  std::int64_t count, TUndoPlan& plan) {
  std::uint64_t generation = 0;
  if (!ReadUndoRecord(header, kUndoHeaderMagic, generation)) {
    plan.why = "its header does not read back";
    return TUndoFault::Damaged;
  }
  plan.namesBase = HeaderNamesBase(header, plan.digest, plan.basePages, plan.salt);
  std::vector<std::uint8_t> slot(PageSize);
  std::vector<std::int64_t> images;
  std::uint64_t chain = 0;
  std::size_t committedImages = 0;
  std::uint32_t savedPages = 0;  // pages at the last save, by the last commit record taken
  bool groupBroken = false;      // a commit record read back whose images do not
  std::int64_t brokenAt = 0;     // the first such commit record
  bool damagedCommit = false;    // a commit record whose checksum does not hold
  std::int64_t strayAt = 0;      // first slot without a page that is no record of the generation
  auto damaged = [&](std::int64_t at, const char* what) {
    plan.why = "its record " + std::to_string(at + 1) + " " + what;
    return TUndoFault::Damaged;
  };
  for (std::int64_t i = 1; i < count; ++i) {
    if ((plan.ioError = undo.ReadAt(slot.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    std::uint64_t g = 0;
    if (ReadUndoRecord(slot.data(), kUndoCommitMagic, g) && g == generation) {
      // A later group is written only once the commit record before it is durable with its
      // images: a group that does not read back, or a commit record that does not, followed by
      // another commit record of the generation, is damage, never a cut append (only the last
      // group can be cut).
      if (groupBroken) return damaged(i, "follows a group of page images that does not read back");
      if (damagedCommit) {
        return damaged(strayAt, "is a record without a page that does not read back");
      }
      if (platform::LoadLe32(slot.data() + 24) == static_cast<std::uint32_t>(i - 1) &&
          platform::LoadLe64(slot.data() + 32) == chain) {
        if (strayAt != 0) return damaged(strayAt, "is neither a page image nor a commit record");
        committedImages = images.size();
        savedPages = platform::LoadLe32(slot.data() + 28);
        plan.cutTo = std::max<std::uint32_t>(savedPages, 1);
      } else {
        groupBroken = true;
        brokenAt = i;
      }
      continue;
    }
    // A commit record of the generation in its place (no page, its magic, the generation, the
    // slots before it, the chain of the images before it) that does not read back: one field
    // changed is damage, never a cut append, whichever group it closes. Its group's pages may
    // be in the base already, and nothing else tells where that group began.
    const int commitFields =
        (platform::LoadLe16(slot.data()) == 0) +
        (platform::LoadLe64(slot.data() + 8) == kUndoCommitMagic) +
        (platform::LoadLe64(slot.data() + 16) == generation) +
        (platform::LoadLe32(slot.data() + 24) == static_cast<std::uint32_t>(i - 1)) +
        (platform::LoadLe64(slot.data() + 32) == chain);
    const bool readsBack =
        ReadUndoRecord(slot.data(), kUndoCommitMagic, g);  // another generation's
    if (commitFields >= 4 && !readsBack) {
      return damaged(i, "is a commit record that does not read back");
    }
    // A slot without a page number is no image (every image names its page): a commit record of
    // an older generation past this one's records, a commit record damaged, or a cut append. It
    // is left out of the chain, as the writer leaves its commit records.
    if (platform::LoadLe16(slot.data()) == 0) {
      if (!readsBack) {
        if (strayAt == 0) strayAt = i;
        // The first 64 bytes of a slot reach the disk whole or not at all: only damage leaves a
        // commit record that shows its magic and does not read back.
        if (platform::LoadLe64(slot.data() + 8) == kUndoCommitMagic) damagedCommit = true;
      }
      continue;
    }
    chain = UndoChecksum(slot.data(), PageSize, chain);
    images.push_back(i);
  }
  // The last commit record too stands over images made durable before it was written.
  if (groupBroken) {
    return damaged(brokenAt, "is a commit record over page images that do not read back");
  }
  // The images are of pages the base held at the last save, as its commit record names them (a
  // page added since has none).
  for (std::size_t k = 0; k < committedImages; ++k) {
    if ((plan.ioError = undo.ReadAt(slot.data(), PageSize, images[k] * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    TUndoFault fault = TUndoFault::None;
    if (!ImageFits(slot.data(), images[k], savedPages, plan, fault)) return fault;
    plan.records.push_back(images[k]);
  }
  return TUndoFault::None;
}

// Reads the undo file and plans the recovery (see the top of this file). A first slot without a
// page number is this engine's header; one with a page number opens an undo file of the older
// layout, which holds none of this engine's records. `filePages`: the whole pages of the base
// file, which hold every page the base had at its last save.
TUndoFault PlanRecovery(const platform::TFile& undo, std::uint32_t filePages, TUndoPlan& plan) {
  std::int64_t size = 0;
  if ((plan.ioError = undo.Size(size)) != 0) return TUndoFault::ReadError;
  const std::int64_t count = size / PageSize;
  if (count == 0) return TUndoFault::None;
  std::vector<std::uint8_t> first(PageSize), image(PageSize);
  if ((plan.ioError = undo.ReadAt(first.data(), PageSize, 0)) != 0) return TUndoFault::ReadError;
  if (platform::LoadLe16(first.data()) == 0) {
    return PlanGenerationRecovery(undo, first.data(), count, plan);
  }
  auto pageOf = [](const std::vector<std::uint8_t>& b) {
    return static_cast<std::uint32_t>(b[0] | (b[1] << 8));
  };
  std::vector<std::uint32_t> pages{pageOf(first)};
  std::vector<bool> torn{LooksTorn(first.data())};
  std::int64_t lastCommit = 0;
  for (std::int64_t i = 1; i < count; ++i) {
    if ((plan.ioError = undo.ReadAt(image.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    // A damaged header of this engine's layout that shows a page number.
    if (CarriesOwnRecord(image.data())) {
      plan.why = "its first record is neither a header nor a page image";
      return TUndoFault::Damaged;
    }
    pages.push_back(pageOf(image));
    torn.push_back(LooksTorn(image.data()));
    if (pages[0] >= 1 && pages[0] <= MaxPageCount && image == first) lastCommit = i;
  }
  const std::int64_t end = lastCommit > 0 ? lastCommit : count;
  for (std::int64_t i = 0; i < end; ++i) {
    // Without a commit record no page of the base was written: a record cut off by a power loss
    // (its first sector lost with the rest) is passed over, whatever page number it shows.
    if (lastCommit == 0 && torn[static_cast<std::size_t>(i)]) continue;
    if ((plan.ioError = undo.ReadAt(image.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    TUndoFault fault = TUndoFault::None;
    if (!ImageFits(image.data(), i, filePages, plan, fault)) return fault;
    const std::uint32_t page = pages[static_cast<std::size_t>(i)];
    if (lastCommit > 0) plan.cutTo = std::max(plan.cutTo, page);
    plan.records.push_back(i);
  }
  return TUndoFault::None;
}

// Opens the undo file `name` for reading, when there is one (`undo` stays closed when there is
// none): NotAFile for a folder, a named pipe or another thing at the name (never waited for;
// `why` says what it is), ReadError when it cannot be opened (`ioError`).
TUndoFault OpenUndoFile(const std::string& name, platform::TFile& undo, int& ioError,
                        std::string& why) {
  const int e = undo.Open(name, platform::TFileOpen::ReadRegular);
  if (e == 0 || e == ENOENT) return TUndoFault::None;
  ioError = e;
  if (e == EISDIR || e == ENXIO) {
    why = platform::FileKindWords(name);
    if (why.empty()) why = e == EISDIR ? "a folder" : "no regular file";
    return TUndoFault::NotAFile;
  }
  return TUndoFault::ReadError;
}

// Hands the records that a recovery applies from the undo file `name` to `apply` (page, image with
// its flags byte 0), in file order; `cutTo` gets the page count to cut the base back to (0: none).
// Nothing when there is no undo file. A fault when the undo file cannot be read or is damaged, or
// a record names page 0 or a page above 65534 (nothing is handed over then), and ReadError on a
// false `apply`. `ioError` gets the errno of a read of the undo file that failed, else 0; `why`
// the cause in words of BadPage and Damaged, and what stands at the name for NotAFile.
// `filePages`: the whole pages of the base file. An undo file with something to roll back that
// names no base is Unproven; for one that names its base `belongs` is asked, before anything is
// handed over, whether the plan fits the file (Foreign when not); it sets its int to the errno of
// a read that failed.
using TBelongsCheck = std::function<bool(const TUndoPlan&, const platform::TFile&, int&)>;
TUndoFault ReplayUndoFile(const std::string& name, std::uint32_t filePages,
                          const std::function<bool(std::uint32_t, const std::uint8_t*)>& apply,
                          std::uint32_t& cutTo, int& ioError, std::string& why,
                          const TBelongsCheck& belongs) {
  cutTo = 0;
  ioError = 0;
  why.clear();
  // Only an undo file that is not there is none: a failure to look (EIO) is not taken for one.
  platform::TFile undo;
  if (const TUndoFault fault = OpenUndoFile(name, undo, ioError, why);
      fault != TUndoFault::None || !undo.IsOpen()) {
    return fault;
  }
  TUndoPlan plan;
  if (const TUndoFault fault = PlanRecovery(undo, filePages, plan); fault != TUndoFault::None) {
    ioError = plan.ioError;
    why = plan.why;
    return fault;
  }
  if (!plan.records.empty() || plan.cutTo != 0) {
    if (!plan.namesBase) return TUndoFault::Unproven;
    if (!belongs(plan, undo, ioError)) {
      return ioError != 0 ? TUndoFault::ReadError : TUndoFault::Foreign;
    }
  }
  std::vector<std::uint8_t> image(PageSize);
  for (std::int64_t i : plan.records) {
    if ((ioError = undo.ReadAt(image.data(), PageSize, i * PageSize)) != 0) {
      return TUndoFault::ReadError;
    }
    image[2] = 0;
    if (!apply(static_cast<std::uint32_t>(image[0] | (image[1] << 8)), image.data())) {
      return TUndoFault::ReadError;
    }
  }
  cutTo = plan.cutTo;
  return TUndoFault::None;
}

// Whether the undo file of the base `base` could be applied, after a replay that found `fault`
// (`ioError`: the errno of a failed read, or 0 when the failure was the caller's own, already in
// the base's open cause; `why`: the cause in words); a damaged one, or one that cannot be this
// base's, is told to the user, naming both files and the cause.
bool UndoFileUsable(TUndoFault fault, int ioError, const std::string& why, TQXB_ph& base) {
  switch (fault) {
    case TUndoFault::None:
      return true;
    case TUndoFault::BadPage:
    case TUndoFault::Damaged:
      if (fault == TUndoFault::BadPage) base.SetErrNo(ErrTooManyPages);
      base.NoteOpenCause(kDamagedFileCause);
      // Neither file is touched: what the undo file voided cannot be told from what it guards.
      platform::ShowMessageBox(
          "The undo file " + UndoFileName(base.FileName()) + " of the base " + base.FileName() +
              " is damaged and cannot be applied" + (why.empty() ? "" : ": " + why) +
              ". Both files are kept as they are; the base does not open "
              "while the undo file is beside it.",
          "Undo file error", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
      return false;
    case TUndoFault::NotAFile:
      base.NoteOpenCause(ioError != 0 ? ioError : ENXIO);
      platform::ShowMessageBox("The undo file " + UndoFileName(base.FileName()) + " of the base " +
                                   base.FileName() + " is " + why +
                                   ", not a file, so it cannot be read. Nothing was changed; the "
                                   "base does not open while it is there.",
                               "Undo file error", platform::TMsgButtons::Ok,
                               platform::TMsgIcon::Error);
      return false;
    case TUndoFault::ReadError:
      base.NoteOpenCause(ioError != 0 ? ioError : EIO);
      return false;
    case TUndoFault::Foreign:
    case TUndoFault::Unproven:
      return false;
  }
  return false;
}

// Whether the undo file's plan was made for the base file `file`: the saved state it rolls back
// to (its images over the pages they guard, the rest as the file holds them, cut at the pages of
// the save) gives the digest its header names.
bool PlanFitsFile(const TUndoPlan& plan, const platform::TFile& undo, const platform::TFile& file,
                  int& ioError) {
  if (plan.cutTo != 0 && plan.cutTo != plan.basePages) return false;
  const std::uint32_t pages = plan.basePages;
  if (pages == 0 || pages > MaxPageCount) return false;
  // The base's file never holds fewer pages than its last save: a roll-back cuts it to them, no
  // more, and the save made them durable.
  std::vector<std::uint64_t> sums(pages, 0);
  std::vector<bool> imaged(pages, false);
  std::vector<std::uint8_t> page(PageSize);
  for (std::int64_t i : plan.records) {
    if ((ioError = undo.ReadAt(page.data(), PageSize, i * PageSize)) != 0) return false;
    const std::uint32_t p = platform::LoadLe16(page.data());
    if (p == 0 || p > pages) continue;
    sums[p - 1] = PageSumOf(page.data());
    imaged[p - 1] = true;
  }
  std::int64_t size = 0;
  if ((ioError = file.Size(size)) != 0) return false;
  if (size < static_cast<std::int64_t>(pages) * PageSize) return false;
  if ((ioError = file.ReadAt(page.data(), PageSize, 0)) != 0) return false;
  if (BaseSalt(page.data()) != plan.salt) return false;
  for (std::uint32_t p = 1; p <= pages; ++p) {
    if (imaged[p - 1]) continue;
    const std::int64_t at = static_cast<std::int64_t>(p - 1) * PageSize;
    if (at + PageSize > size) return false;
    if ((ioError = file.ReadAt(page.data(), PageSize, at)) != 0) return false;
    sums[p - 1] = PageSumOf(page.data());
  }
  return DigestOfSums(sums.data(), pages) == plan.digest;
}

}  // namespace

bool UndoFileRollsBack(const std::string& undoName) {
  if (!platform::FileExists(undoName)) return false;
  platform::TFile undo;
  if (undo.Open(undoName, platform::TFileOpen::ReadRegular) != 0) return false;
  TUndoPlan plan;
  return PlanRecovery(undo, MaxPageCount, plan) == TUndoFault::None &&
         (!plan.records.empty() || plan.cutTo != 0);
}

TUndoFileReport ExamineUndoFile(const std::string& baseFile) {
  TUndoFileReport report;
  report.name = UndoFileName(baseFile);
  const std::string named = "its undo file " + report.name;
  platform::TFile file;
  std::int64_t size = 0;
  if (file.Open(baseFile, platform::TFileOpen::ReadRegular) != 0 || file.Size(size) != 0) {
    // Without its base nothing can be applied; only what stands at the undo file's name is told.
    file.Close();
    size = 0;
  }
  int ioError = 0;
  std::uint32_t cutTo = 0;
  std::size_t images = 0;
  std::string why;
  auto belongs = [&](const TUndoPlan& plan, const platform::TFile& undo, int& e) {
    return file.IsOpen() && PlanFitsFile(plan, undo, file, e);
  };
  const TUndoFault fault = ReplayUndoFile(
      report.name,
      static_cast<std::uint32_t>(std::min<std::int64_t>(size / PageSize, MaxPageCount)),
      [&](std::uint32_t, const std::uint8_t*) {
        ++images;
        return true;
      },
      cutTo, ioError, why, belongs);
  report.error = ioError;
  switch (fault) {
    case TUndoFault::None:
      report.kind = images > 0 || cutTo != 0 ? TUndoFileKind::RollsBack : TUndoFileKind::None;
      break;
    case TUndoFault::Foreign:
      report.kind = TUndoFileKind::Foreign;
      report.words = named + " was not made for the file " + baseFile +
                     " now at its base's name: it is never applied to it, and the next writable "
                     "open sets it aside";
      break;
    case TUndoFault::Unproven:
      report.kind = TUndoFileKind::Unproven;
      report.words = named + " is of an older form that does not name the file it was made for, "
                     "so it cannot be told whether it was made for " + baseFile +
                     ": it is never applied to it, and the next writable open sets it aside";
      break;
    case TUndoFault::BadPage:
    case TUndoFault::Damaged:
      report.kind = TUndoFileKind::Damaged;
      report.words = named + " cannot be applied, so the base does not open: it is damaged" +
                     (why.empty() ? "" : ": " + why);
      break;
    case TUndoFault::NotAFile:
      report.kind = TUndoFileKind::NotAFile;
      report.words = named + " is " + why +
                     ", not a file, so the base does not open while it is there";
      break;
    case TUndoFault::ReadError:
      report.kind = TUndoFileKind::Unreadable;
      report.words = named + " cannot be read: " + platform::SysErrorText(ioError != 0 ? ioError : EIO);
      break;
  }
  return report;
}

bool TQXB_ph::RecoverFile() {
  const std::string name = UndoFileName(fileName_);
  std::int64_t size = 0;
  if (int e = file_.FileSize(size)) return NoteOpenCause(e);
  bool changed = false;
  std::uint32_t cutTo = 0;
  auto write = [&](std::uint32_t page, const std::uint8_t* image) {
    const std::int64_t at = static_cast<std::int64_t>(page - 1) * PageSize;
    if (int e = file_.File().WriteAt(image, PageSize, at)) {
      NoteOpenCause(e);
      if (at >= size) {
        platform::ShowMessageBox("Error " + std::to_string(e), "Undo new page creating error",
                                 platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
      }
      return false;
    }
    changed = true;
    return true;
  };
  int ioError = 0;
  auto belongs = [&](const TUndoPlan& plan, const platform::TFile& undo, int& e) {
    return PlanFitsFile(plan, undo, file_.File(), e);
  };
  std::string why;
  const TUndoFault fault = ReplayUndoFile(
      name, static_cast<std::uint32_t>(std::min<std::int64_t>(size / PageSize, MaxPageCount)),
      write, cutTo, ioError, why, belongs);
  if (fault == TUndoFault::Foreign || fault == TUndoFault::Unproven) {
    return SetUndoFileAside(fault == TUndoFault::Unproven);
  }
  if (!UndoFileUsable(fault, ioError, why, *this)) return false;
  const std::int64_t saved = static_cast<std::int64_t>(cutTo) * PageSize;
  if (cutTo != 0) {
    // The cut is never passed over: without it the base is no state a save made.
    if (int e = file_.FileSize(size)) return NoteOpenCause(e);
    if (size > saved) {
      if (int e = file_.Truncate(saved)) return NoteOpenCause(e);
      changed = true;
    }
  }
  // The restored pages are durable before the images go; the undo file goes only once the open's
  // own checks passed (a fresh one takes its place).
  if (changed) {
    if (int e = file_.Sync()) return NoteOpenCause(e);
  }
  return true;
}

bool TQXB_ph::SetUndoFileAside(bool unproven) {
  const std::string name = UndoFileName(fileName_);
  std::string aside = name + std::string(kSetAsideUndoExt);
  for (int n = 2; platform::FileExists(aside) && n < 1000; ++n) {
    aside = name + std::string(kSetAsideUndoExt) + "." + std::to_string(n);
  }
  if (int e = platform::RenameFile(name, aside)) return NoteOpenCause(e);
  if (int e = platform::SyncFolderOf(aside)) return NoteOpenCause(e);
  setAsideUndo_ = aside;
  if (unproven) {
    platform::ShowMessageBox(
        "The undo file " + name + " is of an older form that does not name the file it was made "
            "for, so it cannot be told whether it was made for the file " + fileName_ +
            " now at its base's name; it was not applied. It is kept as " + aside +
            ". If a crash of an older program left it, the base holds what that program wrote "
            "before the crash, not its last save.",
        "Undo file set aside", platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
    return true;
  }
  platform::ShowMessageBox(
      "The undo file " + name + " was not made for the file " + fileName_ +
          " now at its base's name, so it was not applied. It is kept as " + aside + ".",
      "Undo file set aside", platform::TMsgButtons::Ok, platform::TMsgIcon::Warning);
  return true;
}

bool TQXB_ph::ServeRestoredPages(std::uint32_t& cutTo) {
  auto hold = [&](std::uint32_t page, const std::uint8_t* image) {
    // A page past the file was added after the save: nothing of the save lies there.
    if (page <= pageCount_) std::memcpy(HeldPage(page), image, PageSize);
    return true;
  };
  int ioError = 0;
  auto belongs = [&](const TUndoPlan& plan, const platform::TFile& undo, int& e) {
    return PlanFitsFile(plan, undo, file_.File(), e);
  };
  std::string why;
  const TUndoFault fault =
      ReplayUndoFile(UndoFileName(fileName_), pageCount_, hold, cutTo, ioError, why, belongs);
  // An undo file made for another file, or one that cannot be shown to be this file's, is not
  // this file's way back: the reader reads the file.
  if (fault == TUndoFault::Foreign || fault == TUndoFault::Unproven) {
    cutTo = 0;
    return true;
  }
  if (!UndoFileUsable(fault, ioError, why, *this)) return false;
  if (cutTo != 0 && cutTo < pageCount_) pageCount_ = cutTo;
  return true;
}

bool TQXB_ph::RollBackInPlace() {
  // Kept copies may show pages written out since the save, which go back now.
  DropKeptCopies(0);
  // Pages written out since the save go back from their committed images.
  bool changed = false;
  if (undo_.IsOpen() && undoCommitted_ > 0) {
    std::vector<std::uint8_t> image(PageSize);
    for (std::int64_t at = 0; at < undoCommitted_; at += PageSize) {
      if (undo_.ReadAt(image.data(), PageSize, kUndoRecordsFrom + at) != 0) return false;
      image[2] = 0;
      const std::uint32_t page = image[0] | (image[1] << 8);
      if (page == 0 || page > savedPageCount_) continue;  // commit records: page 0
      if (file_.File().WriteAt(image.data(), PageSize,
                               static_cast<std::int64_t>(page - 1) * PageSize) != 0) {
        return false;
      }
      changed = true;
    }
  }
  // Pages added since are cut off.
  std::int64_t size = 0;
  const std::int64_t saved = static_cast<std::int64_t>(savedPageCount_) * PageSize;
  if (file_.FileSize(size) != 0) return false;
  if (size > saved) {
    if (file_.Truncate(saved) != 0) return false;
    changed = true;
  }
  if (changed && file_.Sync() != 0) return false;
  writtenEnd_ = saved;
  if (NotePageSums(1, savedPageCount_) != 0) return false;
  if (VoidUndoRecords(savedDigest_, savedPageCount_) != 0) return false;
  // Every change held apart goes.
  filePages_ = savedPageCount_;
  ForgetChanges();
  pageCount_ = savedPageCount_;
  ClearPageFlags(true);
  return true;
}

bool TQXB_ph::RestoreFromUndo() {
  if (!file_.IsMapped() || !Writable() || !platform::FileExists(fileName_)) return false;
  // The images are this base's pages: never written into another's file (a copy of the same
  // bytes at the name is taken as the base's first).
  if (!foreignPages_.empty() || FileChangeTakingCopy(true) != TFileChange::None) return false;
  try {
    const bool rolledBack = RollBackInPlace();
    NoteFileSeen();
    if (!rolledBack) {
      state_ = TBaseState::Broken;
      return false;
    }
    // Go on from the saved state: its free list, its count, an empty undo file.
    TQXBRoot root = ReadRoot();
    freeHead_ = root.FreeHead();
    delObjCount_ = 0;
    reservedId_ = NilObjId;
    if (!IsNilId(root.SysObjId())) ReadSysObj(root.SysObjId());
    modified_ = false;
    return true;
  } catch (...) {
    state_ = TBaseState::Broken;
    return false;
  }
}

}  // namespace kernel
