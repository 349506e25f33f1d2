#include "platform/linux/dialog_window.h"

#include <QCloseEvent>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QValidator>
#include <cstring>

#include "platform/linux/flat_button.h"
#include "platform/linux/windows_1252.h"
#include "platform/linux/windows_constants.h"

namespace platform::linux_impl {

namespace {

// ES_UPPERCASE: what is typed is upper-cased with the code page's own map.
class UpperCaseValidator : public QValidator {
 public:
  using QValidator::QValidator;
  State validate(QString& text, int& position) const override {
    std::string bytes = EncodeWindows1252(text);
    for (char& byte : bytes) byte = static_cast<char>(UpperCaseWindows1252(static_cast<unsigned char>(byte)));
    text = DecodeWindows1252(bytes);
    if (position > text.size()) position = static_cast<int>(text.size());
    return Acceptable;
  }
};

}  // namespace

DialogWindow::DialogWindow(const DialogTemplate& dialogTemplate, DialogProcedure procedure) : procedure_(procedure) {
  setWindowTitle(QString::fromLatin1(dialogTemplate.title));
  setFixedSize(DialogUnitsToPixelsX(dialogTemplate.width), DialogUnitsToPixelsY(dialogTemplate.height));
  setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowCloseButtonHint | Qt::WindowTitleHint);
  for (const ControlTemplate& control : dialogTemplate.controls) CreateControl(control);
  installEventFilter(this);
  if (QScreen* screen = QGuiApplication::primaryScreen()) {  // DS_CENTER
    move(screen->availableGeometry().center() - rect().center());
  }
}

void DialogWindow::CreateControl(const ControlTemplate& control) {
  QWidget* widget = nullptr;
  const QString caption = DecodeWindows1252(control.caption);
  if (std::strcmp(control.windowClass, "Button") == 0) {
    // A flat Windows button keeps a thin frame; Qt's flat button would have none.
    auto* button = (control.style & BS_FLAT) ? new FlatButton(caption, this) : new QPushButton(caption, this);
    // The dialog's default button is the last one created with BS_DEFPUSHBUTTON, as under Windows:
    // each takes the default frame from the one before.
    if ((control.style & BS_TYPEMASK) == BS_DEFPUSHBUTTON) {
      if (auto* previous = qobject_cast<QPushButton*>(Control(defaultId_))) previous->setDefault(false);
      button->setDefault(true);
      defaultId_ = control.id;
    }
    const int id = control.id;
    connect(button, &QPushButton::clicked, this, [this, id, button] { SendCommand(ButtonClicked, id, button); });
    widget = button;
  } else if (std::strcmp(control.windowClass, "Edit") == 0) {
    auto* edit = new QLineEdit(caption, this);
    edit->setFrame((control.extendedStyle & WS_EX_CLIENTEDGE) != 0 || (control.style & WS_BORDER) != 0);
    if (control.style & ES_UPPERCASE) edit->setValidator(new UpperCaseValidator(edit));
    const int id = control.id;
    connect(edit, &QLineEdit::textChanged, this, [this, id, edit] {
      SendCommand(EN_UPDATE, id, edit);
      SendCommand(EN_CHANGE, id, edit);
    });
    widget = edit;
  } else {
    auto* label = new QLabel(caption, this);
    label->setTextFormat(Qt::PlainText);
    widget = label;
  }
  widget->setObjectName(QString::number(control.id));
  // Position and size converted apart, as the dialog manager creates controls (seen under wine).
  widget->setGeometry(DialogUnitsToPixelsX(control.x), DialogUnitsToPixelsY(control.y),
                      DialogUnitsToPixelsX(control.width), DialogUnitsToPixelsY(control.height));
  // No control has WS_TABSTOP: Tab moves nothing, a click still focuses.
  if (widget->focusPolicy() != Qt::NoFocus) widget->setFocusPolicy(Qt::ClickFocus);
  widget->installEventFilter(this);
  controls_[control.id] = widget;
  styles_[control.id] = control.style;
}

QWidget* DialogWindow::Control(int id) const {
  auto it = controls_.find(id);
  return it == controls_.end() ? nullptr : it->second;
}

bool DialogWindow::IsUpperCaseEdit(int id) const {
  auto it = styles_.find(id);
  return it != styles_.end() && (it->second & ES_UPPERCASE) && qobject_cast<QLineEdit*>(Control(id));
}

intptr_t DialogWindow::Send(uint32_t message, uintptr_t wParam, intptr_t lParam) {
  return procedure_(Handle(), message, wParam, lParam);
}

void DialogWindow::SendCommand(uint32_t notification, int id, QWidget* control) {
  if (ended_) return;
  Send(MessageCommand, (uintptr_t{notification} << 16) | static_cast<uint16_t>(id),
       reinterpret_cast<intptr_t>(control));
}

intptr_t DialogWindow::Run(intptr_t initParam) {
  Send(MessageInitDialog, 0, initParam);
  if (ended_) return result_;  // ended before it was ever shown
  show();
  // Windows gives the focus to the first control when none has WS_TABSTOP.
  for (QObject* child : children()) {
    if (auto* widget = qobject_cast<QWidget*>(child)) {
      widget->setFocus();
      break;
    }
  }
  loop_.exec();
  hide();
  return result_;
}

void DialogWindow::End(intptr_t result) {
  result_ = result;
  ended_ = true;
  hide();
  loop_.exit();
}

void DialogWindow::closeEvent(QCloseEvent* event) {
  event->ignore();  // only EndDialog ends the dialog
  if (!ended_) Send(MessageClose, 0, 0);
}

// Enter and Escape as the Windows dialog manager turns them into commands: Enter presses the
// default button from any control, Escape sends IDCANCEL. Focus changes of edits notify as well.
bool DialogWindow::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::KeyPress) {
    const int key = static_cast<QKeyEvent*>(event)->key();
    if (key == Qt::Key_Return || key == Qt::Key_Enter) {
      if (defaultId_ != 0) SendCommand(ButtonClicked, defaultId_, Control(defaultId_));
      return true;
    }
    if (key == Qt::Key_Escape) {
      if (!ended_) Send(MessageCommand, CancelId, 0);
      return true;
    }
  } else if (event->type() == QEvent::FocusIn || event->type() == QEvent::FocusOut) {
    if (auto* edit = qobject_cast<QLineEdit*>(watched)) {
      SendCommand(event->type() == QEvent::FocusIn ? EN_SETFOCUS : EN_KILLFOCUS, edit->objectName().toInt(), edit);
    }
  }
  return QWidget::eventFilter(watched, event);
}

}  // namespace platform::linux_impl
