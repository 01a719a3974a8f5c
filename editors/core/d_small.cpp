#include "editors/core/d_small.h"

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

TDialogEnd PositionOk(const TBoxPosition& given, const TBoxPosition& edited,
                      TBoxPosition& result) {
  if (edited == given) return TDialogEnd::Cancel;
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

void TIconEditSession::Load(const std::string& fileName) {
  if (readOnly_) return;
  icon_.LoadIconFile(fileName);
  icon_.Store();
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
