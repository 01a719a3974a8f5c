#include "editors/core/d_small.h"

#include <algorithm>
#include <iterator>
#include <string>

#include "model/functions/cb_obj.h"
#include "model/records/qxp.h"
#include "model/services/ide_services.h"

namespace editors {

namespace {

std::string NameOf(const core::TQXBObj* obj) {
  const auto* named = dynamic_cast<const model::TNamedObject*>(obj);
  return named != nullptr ? named->Name->Value : std::string();
}

}  // namespace

std::string PositionCaption(const std::string& name) { return "\"" + name + "\" position"; }

bool LiesInside(const TBoxPosition& box, const TBoxPosition& frame) {
  return box.Left >= frame.Left && box.Top >= frame.Top &&
         std::int64_t{box.Left} + box.Width <= std::int64_t{frame.Left} + frame.Width &&
         std::int64_t{box.Top} + box.Height <= std::int64_t{frame.Top} + frame.Height;
}

TBoxPosition ShiftedInside(const TBoxPosition& box, const TBoxPosition& frame) {
  const auto along = [](std::int32_t at, std::int32_t size, std::int32_t from, std::int32_t room) {
    const std::int64_t last = std::int64_t{from} + room - size;  // the farthest start that fits
    return static_cast<std::int32_t>(
        std::max<std::int64_t>(from, std::min<std::int64_t>(at, last)));
  };
  TBoxPosition p = box;
  p.Left = along(box.Left, box.Width, frame.Left, frame.Width);
  p.Top = along(box.Top, box.Height, frame.Top, frame.Height);
  return p;
}

TDialogEnd PositionOk(const TBoxPosition& given, const TBoxPosition& edited,
                      TBoxPosition& result, const std::optional<TBoxPosition>& frame) {
  if (frame && !LiesInside(edited, *frame)) {
    const std::int64_t right = std::int64_t{frame->Left} + frame->Width;
    const std::int64_t bottom = std::int64_t{frame->Top} + frame->Height;
    model::ShellServices().Messages->Show(
        "The box must lie inside its frame: Left from " + std::to_string(frame->Left) +
            " and Left + Width up to " + std::to_string(right) + ", Top from " +
            std::to_string(frame->Top) + " and Top + Height up to " + std::to_string(bottom),
        "Invalid position", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return TDialogEnd::StayOpen;
  }
  if (edited == given) return TDialogEnd::Cancel;
  if (edited.Width < kPositionMinSize || edited.Height < kPositionMinSize) {
    model::ShellServices().Messages->Show(
        "Width and Height must be at least " + std::to_string(kPositionMinSize),
        "Invalid position", platform::TMsgButtons::Ok, platform::TMsgIcon::Error);
    return TDialogEnd::StayOpen;
  }
  result = edited;
  return TDialogEnd::Ok;
}

// ---- icon ---------------------------------------------------------------------------------------

TIconEditSession::TIconEditSession(core::TqxbIcon& icon, bool readOnly)
    : icon_(icon), readOnly_(readOnly), startId_(icon.Id()) {
  if (icon_.HasIcon()) {
    start_.emplace(icon_.GetData(), icon_.GetData() + icon_.GetSize());
  }
  level_.emplace(*icon_.Base());
}

TIconEditSession::~TIconEditSession() {
  if (level_) Cancel();
}

bool TIconEditSession::Load(const std::string& fileName) {
  if (readOnly_) return false;
  // The file is read into a value of its own first: a file that is no icon changes nothing.
  auto probe = core::MakeQXBObj<core::TqxbIcon>(icon_.Base());
  std::string error;
  try {
    probe->LoadIconFile(fileName);
    if (!probe->HasIcon() || !IsIconImage(probe->Data())) error = fileName + " is not a valid icon";
  } catch (const std::exception& e) {
    error = e.what();
  }
  if (!error.empty()) {
    model::ShellServices().Messages->Show(error, "Class icon editing", platform::TMsgButtons::Ok,
                                          platform::TMsgIcon::Error);
    return false;
  }
  icon_.SetData(probe->Data());
  icon_.Store();
  return true;
}

namespace {

std::uint32_t Le32(std::span<const std::uint8_t> b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at]) | (static_cast<std::uint32_t>(b[at + 1]) << 8) |
         (static_cast<std::uint32_t>(b[at + 2]) << 16) |
         (static_cast<std::uint32_t>(b[at + 3]) << 24);
}

std::uint32_t Be32(std::span<const std::uint8_t> b, std::size_t at) {
  return (static_cast<std::uint32_t>(b[at]) << 24) | (static_cast<std::uint32_t>(b[at + 1]) << 16) |
         (static_cast<std::uint32_t>(b[at + 2]) << 8) | static_cast<std::uint32_t>(b[at + 3]);
}

int Le16(std::span<const std::uint8_t> b, std::size_t at) { return b[at] | (b[at + 1] << 8); }

constexpr std::uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};

bool StartsAsPng(std::span<const std::uint8_t> b) {
  return b.size() >= sizeof kPngSignature &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature), b.begin());
}

// The CRC-32 of the PNG chunks (polynomial 0xEDB88320, reflected, start and end inverted).
std::uint32_t PngCrc(std::span<const std::uint8_t> b) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : b) {
    crc ^= byte;
    for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
  }
  return ~crc;
}

// A PNG picture: the signature, then chunks (length 4 bytes big-endian, type 4 letters, data,
// CRC of type and data), the first an IHDR of 13 bytes with sizes not zero and a known colour
// type and depth, at least one IDAT, the last IEND; every chunk whole and its CRC right.
bool IsPngPicture(std::span<const std::uint8_t> b) {
  if (!StartsAsPng(b)) return false;
  std::size_t at = sizeof kPngSignature;
  bool first = true, data = false;
  while (b.size() - at >= 12) {
    const std::uint64_t length = Be32(b, at);
    if (length > 0x7FFFFFFFu || length + 12 > b.size() - at) return false;
    const auto typeAndData = b.subspan(at + 4, 4 + length);
    if (PngCrc(typeAndData) != Be32(b, at + 8 + length)) return false;
    const std::string type(typeAndData.begin(), typeAndData.begin() + 4);
    const auto chunk = typeAndData.subspan(4);
    if (first) {
      if (type != "IHDR" || length != 13) return false;
      const std::uint32_t width = Be32(chunk, 0), height = Be32(chunk, 4);
      const int depth = chunk[8], colour = chunk[9];
      if (width == 0 || height == 0 || width > 0x7FFFFFFFu || height > 0x7FFFFFFFu) return false;
      if (colour != 0 && colour != 2 && colour != 3 && colour != 4 && colour != 6) return false;
      if (depth != 1 && depth != 2 && depth != 4 && depth != 8 && depth != 16) return false;
      first = false;
    } else if (type == "IDAT") {
      data = true;
    } else if (type == "IEND") {
      return data;
    }
    at += 12 + length;
  }
  return false;
}

// A device-independent bitmap of an icon: its header (one of the five sizes the format has had),
// width, height (twice the picture's: colour and mask), 1 plane, 1 to 32 bits a pixel, and, when
// uncompressed, its palette, colour rows and mask rows wholly inside the entry.
bool IsIconBitmap(std::span<const std::uint8_t> b) {
  if (b.size() < 40) return false;
  const std::uint32_t header = Le32(b, 0);
  if (header != 40 && header != 52 && header != 56 && header != 108 && header != 124) return false;
  if (b.size() < header) return false;
  const auto width = static_cast<std::int32_t>(Le32(b, 4));
  const auto height = static_cast<std::int32_t>(Le32(b, 8));
  const int planes = Le16(b, 12);
  const int bits = Le16(b, 14);
  if (width <= 0 || height <= 0 || planes != 1 || bits < 1 || bits > 32) return false;
  const std::uint32_t compression = Le32(b, 16);
  const std::uint64_t colours = Le32(b, 32);
  std::uint64_t need = header;
  if (bits <= 8) need += 4 * (colours != 0 ? colours : (std::uint64_t{1} << bits));
  if (compression == 3 && header == 40) need += 12;  // the three colour masks
  if (compression == 0 || compression == 3) {
    const std::uint64_t rows = static_cast<std::uint64_t>(height) / 2;
    const std::uint64_t colourRow = (static_cast<std::uint64_t>(width) * bits + 31) / 32 * 4;
    const std::uint64_t maskRow = (static_cast<std::uint64_t>(width) + 31) / 32 * 4;
    need += rows * (colourRow + maskRow);
  } else {
    need += 1;  // compressed rows: at least some
  }
  return need <= b.size();
}

}  // namespace

bool IsIconImage(std::span<const std::uint8_t> bytes) {
  // A PNG picture saved as an icon file is taken as it is.
  if (StartsAsPng(bytes)) return IsPngPicture(bytes);
  // Directory: reserved (2 bytes, 0), type (2, 1 = icon), count (2); then count entries of 16
  // bytes whose last two fields are the image's size and offset (4 bytes each).
  constexpr std::size_t kHeader = 6, kEntry = 16;
  if (bytes.size() < kHeader || Le16(bytes, 0) != 0 || Le16(bytes, 2) != 1) return false;
  const std::size_t count = Le16(bytes, 4);
  const std::size_t directoryEnd = kHeader + count * kEntry;
  if (count == 0 || bytes.size() < directoryEnd) return false;
  for (std::size_t k = 0; k < count; ++k) {
    const std::size_t entry = kHeader + k * kEntry;
    const std::uint64_t size = Le32(bytes, entry + 8);
    const std::uint64_t offset = Le32(bytes, entry + 12);
    if (size < 8 || offset < directoryEnd || offset + size > bytes.size()) return false;
    const auto image = bytes.subspan(offset, size);
    if (StartsAsPng(image) ? !IsPngPicture(image) : !IsIconBitmap(image)) return false;
  }
  return true;
}

void TIconEditSession::Clear() {
  if (readOnly_) return;
  if (core::IsObjId(icon_.Id())) icon_.Delete();
  icon_.SetSize(0);
}

void TIconEditSession::Ok() {
  if (!level_) return;
  level_->Commit();
  level_.reset();
}

void TIconEditSession::Cancel() {
  level_.reset();
  icon_.SetId(startId_);
  if (!start_) {
    icon_.SetSize(0);
  } else {
    std::uint8_t* data = icon_.SetSize(static_cast<std::int32_t>(start_->size()));
    std::copy(start_->begin(), start_->end(), data);
  }
}

// ---- find variables -----------------------------------------------------------------------------

TFindVarsSession::TFindVarsSession(model::TideContinuous& behaviour)
    : behaviour_(behaviour), n_(behaviour.AlgebraicCount()) {
  core::TqxbList& unknowns = *behaviour_.Unknowns;
  for (std::int32_t k = 1; k <= unknowns.Count(); ++k) chosen_.push_back(unknowns.GetItemObject(k));
  for (auto& c : behaviour_.UnknownCandidates()) {
    bool taken = false;
    for (const auto& u : chosen_) taken = taken || core::ObjIdEqual32(u->Id(), c->Id());
    if (!taken) candidates_.push_back(std::move(c));
  }
}

std::string TFindVarsSession::Caption() const {
  return "Select " + std::to_string(n_) + " found variables";
}

std::vector<std::string> TFindVarsSession::CandidateNames() const {
  std::vector<std::string> names;
  for (const auto& c : candidates_) names.push_back(NameOf(c.get()));
  return names;
}

std::vector<std::string> TFindVarsSession::ChosenNames() const {
  std::vector<std::string> names;
  for (const auto& c : chosen_) names.push_back(NameOf(c.get()));
  return names;
}

void TFindVarsSession::Add(int candidate) {
  if (candidate < 0 || candidate >= static_cast<int>(candidates_.size())) return;
  chosen_.push_back(std::move(candidates_[candidate]));
  candidates_.erase(candidates_.begin() + candidate);
  changed_ = true;
}

void TFindVarsSession::Remove(int chosen) {
  if (chosen < 0 || chosen >= static_cast<int>(chosen_.size())) return;
  candidates_.push_back(std::move(chosen_[chosen]));
  chosen_.erase(chosen_.begin() + chosen);
  changed_ = true;
}

std::string TFindVarsSession::CountMessage(int m, int n) {
  if (m == n) return {};
  return "Number of the unrestriked variables (" + std::to_string(m) +
         (m < n ? ") is less than number of the algebraic equations ("
                : ") is more than number of the algebraic equations (") +
         std::to_string(n) + ")";
}

TDialogEnd TFindVarsSession::Ok() {
  if (!changed_) return TDialogEnd::Cancel;
  const int m = static_cast<int>(chosen_.size());
  if (m != n_) {
    const platform::TMsgAnswer a = model::ShellServices().Messages->Show(
        CountMessage(m, n_), "Attention !", platform::TMsgButtons::OkCancel,
        platform::TMsgIcon::Warning);
    // Confirmed: the stored list stays as it was, so the dialog reports no change.
    return a == platform::TMsgAnswer::Ok ? TDialogEnd::Cancel : TDialogEnd::StayOpen;
  }
  core::TqxbList& unknowns = *behaviour_.Unknowns;
  unknowns.RemoveAllItems();
  for (auto& v : chosen_) unknowns.AddLastItem(*v);
  return TDialogEnd::Ok;
}

}  // namespace editors
