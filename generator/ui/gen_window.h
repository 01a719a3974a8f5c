// The progress dialog of qx30_gen: the part being generated, Cancel while the generator thread
// runs, OK at the end when the caller asked to keep it open.
#pragma once

#include <QDialog>
#include <thread>

#include "generator/writers/gen_run.h"

class QLabel;
class QPushButton;

namespace generator {

class TwGen : public QDialog {
  Q_OBJECT

 public:
  explicit TwGen(TGenRun& run, QWidget* parent = nullptr);
  ~TwGen() override;

  // Starts the generator thread (the dialog is shown first).
  void Start();
  // Waits for the generator thread.
  void Join();

 protected:
  void closeEvent(QCloseEvent* event) override;
  void reject() override;

 private:
  void OnGenDone();
  void OnCancel();

  TGenRun& run_;
  QLabel* llClass_ = nullptr;
  QLabel* llClassName_ = nullptr;
  QPushButton* btOK_ = nullptr;
  QPushButton* btCancel_ = nullptr;
  std::thread worker_;
  bool running_ = false;
};

}  // namespace generator
