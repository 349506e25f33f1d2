// A modal dialog in Qt Widgets that behaves towards its dialog procedure as the Windows dialog
// manager does: the same messages, in the same order, for the same user actions.
#pragma once

#include <QEventLoop>
#include <QWidget>
#include <map>

#include "platform/dialog.h"
#include "platform/linux/dialog_template.h"

class QLineEdit;

namespace platform::linux_impl {

class DialogWindow : public QWidget {
 public:
  DialogWindow(const DialogTemplate& dialogTemplate, DialogProcedure procedure);

  // WM_INITDIALOG, then the modal loop until EndDialog; returns its result.
  intptr_t Run(intptr_t initParam);
  void End(intptr_t result);

  QWidget* Control(int id) const;
  bool IsUpperCaseEdit(int id) const;
  Window Handle() { return reinterpret_cast<Window>(this); }
  static DialogWindow* FromHandle(Window window) { return reinterpret_cast<DialogWindow*>(window); }

 protected:
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void CreateControl(const ControlTemplate& control);
  void SendCommand(uint32_t notification, int id, QWidget* control);
  intptr_t Send(uint32_t message, uintptr_t wParam, intptr_t lParam);

  DialogProcedure procedure_;
  std::map<int, QWidget*> controls_;
  std::map<int, uint32_t> styles_;
  int defaultId_ = 0;  // the dialog's default push button, which Enter presses
  bool ended_ = false;
  intptr_t result_ = 0;
  QEventLoop loop_;
};

}  // namespace platform::linux_impl
