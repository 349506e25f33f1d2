#include "platform/linux/qt_application.h"

#include <errno.h>  // program_invocation_short_name

#include <QApplication>
#include <QFontDatabase>
#include <cstdio>
#include <cstdlib>

namespace platform::linux_impl {

namespace {

bool NoDisplayConfigured() {
  return qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
         qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
}

void ReportNoDisplay() {
  std::fprintf(stderr, "%s: no display: the window cannot be opened (DISPLAY is not set or not reachable)\n",
               program_invocation_short_name);
}

// Qt answers an unreachable display with a fatal message and abort(); this turns it into the
// dialog's failure result, -1, with one line instead of a crash.
void StartupMessageHandler(QtMsgType type, const QMessageLogContext&, const QString&) {
  if (type != QtFatalMsg) return;  // startup warnings are noise here
  ReportNoDisplay();
  std::fflush(nullptr);
  std::_Exit(255);
}

// Wine's Tahoma (fonts-wine), so that the window looks as it does on Windows.
void UseDialogFont() {
  const int id = QFontDatabase::addApplicationFont(QStringLiteral("/usr/share/wine/fonts/tahoma.ttf"));
  if (id < 0) return;
  QFont font(QFontDatabase::applicationFontFamilies(id).value(0));
  font.setPixelSize(11);  // 8 points at 96 dots per inch
  QApplication::setFont(font);
}

}  // namespace

bool EnsureQtApplication() {
  if (QApplication::instance()) return true;
  if (NoDisplayConfigured()) {
    ReportNoDisplay();
    return false;
  }
  static int argc = 1;
  static char name[] = "quandrel";
  static char* argv[] = {name, nullptr};
  QtMessageHandler previous = qInstallMessageHandler(StartupMessageHandler);
  new QApplication(argc, argv);  // lives as long as the process
  qInstallMessageHandler(previous);
  UseDialogFont();
  return true;
}

}  // namespace platform::linux_impl
