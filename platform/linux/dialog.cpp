/*
 * Carries the dialog calls over to Qt widgets. DialogBoxParam builds a DialogWindow on its own
 * stack and runs it, and the other calls turn the opaque handle back into that object, so a handle
 * must not be used after the dialog has returned. Text crosses this border as Windows-1252 bytes
 * and is a QString inside.
 */
#include "platform/dialog.h"

#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <algorithm>
#include <cstring>

#include "platform/linux/dialog_window.h"
#include "platform/linux/qt_application.h"
#include "platform/linux/windows_1252.h"

namespace platform {

using linux_impl::DialogWindow;

// The template is looked up before Qt is started, so an unknown id fails without bringing up the
// application.
intptr_t DialogBoxParam(ModuleHandle, int templateId, DialogProcedure procedure, intptr_t initParam) {
  const linux_impl::DialogTemplate* dialogTemplate = linux_impl::FindDialogTemplate(templateId);
  if (!dialogTemplate || !procedure || !linux_impl::EnsureQtApplication()) return -1;
  DialogWindow window(*dialogTemplate, procedure);
  return window.Run(initParam);
}

namespace {

// A null item fails both casts and gives an empty text, as does a widget without a "text"
// property.
QString ItemText(QWidget* item) {
  if (auto* edit = qobject_cast<QLineEdit*>(item)) return edit->text();
  if (auto* button = qobject_cast<QPushButton*>(item)) return button->text();
  return item ? item->property("text").toString() : QString();
}

}  // namespace

// With a limit of 4, "HELLO" is stored as "HEL" and 3 is returned. A limit of 0 or less leaves the
// buffer unwritten, since not even the terminator would fit.
uint32_t GetDlgItemText(Window window, int itemId, char* buffer, int limit) {
  if (!buffer || limit <= 0) return 0;
  const std::string bytes = linux_impl::EncodeWindows1252(ItemText(DialogWindow::FromHandle(window)->Control(itemId)));
  // The text shown ends at its first zero byte, as a C string would.
  const size_t length = std::min({std::strlen(bytes.c_str()), bytes.size(), static_cast<size_t>(limit - 1)});
  std::memcpy(buffer, bytes.data(), length);
  buffer[length] = '\0';
  return static_cast<uint32_t>(length);
}

void SetDlgItemText(Window window, int itemId, const char* text) {
  DialogWindow* dialog = DialogWindow::FromHandle(window);
  QWidget* item = dialog->Control(itemId);
  if (!item) return;
  std::string bytes = text ? text : "";
  if (dialog->IsUpperCaseEdit(itemId)) {  // WM_SETTEXT is upper-cased too
    for (char& byte : bytes)
      byte = static_cast<char>(linux_impl::UpperCaseWindows1252(static_cast<unsigned char>(byte)));
  }
  const QString shown = linux_impl::DecodeWindows1252(bytes);
  if (auto* edit = qobject_cast<QLineEdit*>(item)) {
    edit->setText(shown);
    edit->setCursorPosition(0);  // a new text shows from its start, as an edit control does
  } else {
    item->setProperty("text", shown);
  }
}

// Without Qt the call returns at once and shows nothing. While the box is open, exec runs its own
// event loop, so the owner's timers can still fire.
void MessageBoxOk(Window owner, const char* text, const char* caption) {
  if (!linux_impl::EnsureQtApplication()) return;
  QMessageBox box(QMessageBox::NoIcon, linux_impl::DecodeWindows1252(caption), linux_impl::DecodeWindows1252(text),
                  QMessageBox::Ok, owner ? DialogWindow::FromHandle(owner) : nullptr);
  box.exec();
}

void EndDialog(Window window, intptr_t result) { DialogWindow::FromHandle(window)->End(result); }

}  // namespace platform
