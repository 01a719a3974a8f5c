// "Choose type": the editing object of the dialog that chooses a variable's model type code and
// builds its type definition. It holds a temporary level of the variable's base from its start to
// OK or Cancel (or its end, which cancels), and carries out the dialog's rules; the window only
// shows its state and forwards the user's choices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/lang/qx_typedef.h"
#include "core/store/qxbase.h"
#include "editors/core/input_query.h"
#include "model/records/qxp.h"

namespace model {
class TideDevClass;
}

namespace editors {

// The type codes the dialog builds.
inline constexpr std::uint16_t kCodeEnumerated = 8;
inline constexpr std::uint16_t kCodeVector = 9;
inline constexpr std::uint16_t kCodeMatrix = 10;
inline constexpr std::uint16_t kCodeSignal = 11;

// The pages of the dialog, in the order they are laid out.
enum class TTypePage { Standard, Vector, Matrix, Signal, Enumerated };

// The items of the "Standard" radio group in their order (short before byte) and their codes.
inline constexpr const char* kStandardItems[] = {"double",  "integer", "short", "byte",
                                                 "boolean", "string",  "char"};
inline constexpr std::uint16_t kStandardCodes[] = {1, 2, 4, 3, 5, 6, 7};

// How OK ended.
enum class TDialogEnd { StayOpen, Ok, Cancel };

class TTypeEditSession {
 public:
  // Opens the temporary level on the variable's base. `ownerClass` is the class that declares
  // `var` (null for a project constant); `typeDefId` the variable's stored definition or nil.
  TTypeEditSession(model::TPhaseVar& var, std::uint16_t code, model::TideDevClass* ownerClass,
                   core::TObjId typeDefId, IInputQuery& query);
  ~TTypeEditSession();
  TTypeEditSession(const TTypeEditSession&) = delete;
  TTypeEditSession& operator=(const TTypeEditSession&) = delete;

  // The "Signal" page is shown only for an input or output.
  bool SignalPageShown() const;
  // Loads the given definition and selects the page of the code.
  void Show();

  // ---- choices ----
  void ChooseStandard(std::uint16_t code);
  void ChooseVector(bool fixed, std::int32_t size);
  void ChooseMatrix(bool fixed, std::int32_t rows, std::int32_t cols);
  void ChooseEnumerated();
  void ChooseSignal();

  // ---- literals (the "Enumerated" page); `index` -1: none selected ----
  bool AddLiteral(int insertBefore = -1);  // asks for the literal
  bool EditLiteral(int index);
  bool DeleteLiteral(int index);  // asks for confirmation
  std::vector<std::string> LiteralTexts() const;

  // ---- signal parameters ----
  bool AddSignalParam(int insertBefore = -1);
  bool EditSignalParam(int index);
  bool DeleteSignalParam(int index);
  const std::vector<std::string>& SignalParamTexts() const { return signalTexts_; }

  // The text of the type being built (the "Type definition" label).
  const std::string& TypeText() const { return typeText_; }
  TTypePage Page() const { return page_; }
  // Sizes and the "fixed" switches as Show found them.
  std::int32_t VectorSize() const { return vectorSize_; }
  bool VectorFixed() const { return vectorFixed_; }
  std::int32_t MatrixRows() const { return matrixRows_; }
  std::int32_t MatrixCols() const { return matrixCols_; }
  bool MatrixFixed() const { return matrixFixed_; }

  // OK: StayOpen when refused (the message was shown), Cancel when nothing changed (the level is
  // cancelled), Ok when the definition was stored and the level committed.
  TDialogEnd Ok();
  // Cancel (and the close box): the level is cancelled.
  void Cancel();

  // After OK: the code, the stored definition's id (nil for none) and the definition itself.
  std::uint16_t Code() const { return code_; }
  core::TObjId NewTypeDefId() const { return newTypeDefId_; }
  core::TTypeDef* TypeDef() const { return typeDef_; }
  // The caller takes over the definition (empty for none).
  core::TQXBPtr<core::TTypeDef> TakeTypeDef();

 private:
  core::TTypeDef& KindDef(core::TQXBPtr<core::TTypeDef>& def, core::TExpType vt);
  void BuildEnumeration();
  void BuildSignal();
  void WriteText();
  bool AskLiteral(std::string& text, bool checkName);
  bool AskSignalParam(std::string& text, core::TQXBPtr<model::TSParam>& param);
  std::string ParamText(const model::TSParam& param) const;

  core::TQXBase& base_;
  std::optional<core::TTempLevelScope> level_;  // open from the start to OK or Cancel
  IInputQuery& query_;
  std::uint16_t origCode_;
  core::TObjId origTypeDefId_;
  core::TQXBPtr<core::TTypeDef> matrixDef_, vectorDef_, enumDef_, signalDef_;
  std::int32_t origCols_ = 0, origRows_ = 0;
  model::TPhaseVar& var_;
  model::TideDevClass* ownerClass_;
  bool signalChanged_ = false, enumChanged_ = false;
  bool initializing_ = true;
  std::uint16_t code_;
  core::TTypeDef* typeDef_ = nullptr;      // one of the four kind definitions, or null
  core::TQXBPtr<core::TTypeDef> given_;  // the given definition until its kind takes it
  core::TObjId newTypeDefId_;
  TTypePage page_ = TTypePage::Standard;
  std::string typeText_;
  std::vector<std::string> signalTexts_;
  std::int32_t vectorSize_ = 1, matrixRows_ = 1, matrixCols_ = 1;
  bool vectorFixed_ = false, matrixFixed_ = false;
};

}  // namespace editors
