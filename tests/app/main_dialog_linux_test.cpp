// The main dialog on the Linux stand-in, driven in-process as a user would: typing, clicks,
// Enter, Escape, the close box.
#include <errno.h>  // program_invocation_short_name
#include <gtest/gtest.h>
#include <time.h>
#include <unistd.h>

#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <string>

#include "app/about_text.h"
#include "app/main_dialog.h"
#include "platform/dialog.h"
#include "platform/linux/windows_1252.h"
#include "platform/waveform.h"
#include "player/player.h"
#include "resources/main_dialog.h"
#include "tests/support/sound_faults.h"

namespace {

using platform::linux_impl::DecodeWindows1252;
using platform::linux_impl::EncodeWindows1252;

QWidget* FindDialog() {
  for (QWidget* w : QApplication::topLevelWidgets()) {
    if (w->isVisible() && w->windowTitle() == MAIN_DIALOG_TITLE) return w;
  }
  return nullptr;
}

// Runs the real dialog with the real procedure; `script` acts on the shown window. The dialog's
// result, or -2 when the script left it open (the harness then closes it with QUIT).
intptr_t RunDialog(const std::function<void(QWidget*)>& script) {
  bool leftOpen = false;
  QTimer::singleShot(0, [&] {
    QWidget* dialog = FindDialog();
    EXPECT_NE(dialog, nullptr);
    if (!dialog) return;
    script(dialog);
    if (FindDialog()) {
      leftOpen = true;
      dialog->findChild<QPushButton*>("1004")->click();
    }
  });
  const intptr_t result =
      platform::DialogBoxParam(platform::GetOwnModule(), MAIN_DIALOG_ID, quandrel::MainDialogProc, 0);
  return leftOpen ? -2 : result;
}

QLineEdit* Field(QWidget* dialog, int id) { return dialog->findChild<QLineEdit*>(QString::number(id)); }
void Click(QWidget* dialog, int id) {
  QTest::mouseClick(dialog->findChild<QPushButton*>(QString::number(id)), Qt::LeftButton);
}
std::string Bytes(QLineEdit* field) { return EncodeWindows1252(field->text()); }

// Types characters one by one, as key events with their text, non-ASCII ones included.
void Type(QLineEdit* field, const QString& text) {
  for (QChar c : text) QTest::sendKeyEvent(QTest::Click, field, Qt::Key_unknown, QString(c), Qt::NoModifier);
}

TEST(MainDialog, LayoutFollowsTheTemplate) {
  RunDialog([](QWidget* dialog) {
    EXPECT_EQ(dialog->size(), QSize(372, 385));
    const struct {
      int id;
      QRect pixels;
    } cases[] = {
        {1003, {296, 60, 75, 23}},  // LEET: 197, 37, 50, 14 in dialog units
        {1009, {11, 215, 276, 20}},
        {1008, {245, 180, 41, 20}},
        {2011, {11, 5, 341, 18}},
    };
    for (const auto& c : cases) {
      SCOPED_TRACE(c.id);
      QWidget* control = dialog->findChild<QWidget*>(QString::number(c.id));
      ASSERT_NE(control, nullptr);
      EXPECT_EQ(control->geometry(), c.pixels);
    }
    EXPECT_EQ(dialog->findChildren<QWidget*>(Qt::FindDirectChildrenOnly).size(), 19);
    EXPECT_EQ(Field(dialog, 1007)->text(), "ENTER 1 CHAR OVER THERE -->");
  });
}

TEST(MainDialog, EachCommandTransformsItsOwnFieldAndTheSecondRunRestoresIt) {
  const struct {
    int field, button, undoButton;
    const char* typed;
    const char* shownAfterFirst;  // nullptr: only the round trip is checked
  } cases[] = {
      {1002, 1003, 0, "testing", "73571n9"}, {1005, 1911, 1911, "Hello", nullptr}, {1006, 1912, 1912, "Hello", nullptr},
      {1007, 1913, 1913, "Hello", nullptr},  {1009, 1914, 1915, "Hello", nullptr}, {1009, 1915, 1914, "Hello", nullptr},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.button);
    RunDialog([&](QWidget* dialog) {
      Type(Field(dialog, 1008), "k");
      Field(dialog, c.field)->clear();
      Type(Field(dialog, c.field), c.typed);
      const QString others = Field(dialog, 1002)->text() + Field(dialog, 1005)->text() + Field(dialog, 1006)->text();
      Click(dialog, c.button);
      const std::string shown = Bytes(Field(dialog, c.field));
      if (c.shownAfterFirst) {
        EXPECT_EQ(shown, c.shownAfterFirst);
      }
      if (!c.undoButton) return;
      EXPECT_EQ(shown.size(), std::string(c.typed).size() + 1);
      Click(dialog, c.undoButton);
      EXPECT_EQ(Bytes(Field(dialog, c.field)), c.typed);
      if (c.field > 1006) {
        EXPECT_EQ(Field(dialog, 1002)->text() + Field(dialog, 1005)->text() + Field(dialog, 1006)->text(), others);
      }
      EXPECT_EQ(Field(dialog, 1008)->text(), "K");
    });
  }
}

TEST(MainDialog, EveryByteSurvivesTheFieldsRoundTrip) {
  RunDialog([](QWidget* dialog) {
    const platform::Window window = reinterpret_cast<platform::Window>(dialog);
    // With every byte but the one each transform maps to zero: the undo's image of the zero.
    for (auto [field, button, undo] : {std::tuple{1005, 1911, 1911}, {1009, 1914, 1915}, {1009, 1915, 1914}}) {
      SCOPED_TRACE(button);
      platform::SetDlgItemText(window, field, "");
      Click(dialog, undo);
      const std::string cut = Bytes(Field(dialog, field));
      ASSERT_EQ(cut.size(), 1u);
      std::string allBytes;
      for (int b = 1; b < 256; ++b) {
        if (b != static_cast<uint8_t>(cut[0])) allBytes.push_back(static_cast<char>(b));
      }
      platform::SetDlgItemText(window, field, allBytes.c_str());
      Click(dialog, button);
      EXPECT_EQ(Bytes(Field(dialog, field)).size(), allBytes.size() + 1);
      Click(dialog, undo);
      char back[512] = {};
      EXPECT_EQ(platform::GetDlgItemText(window, field, back, sizeof back), allBytes.size());
      EXPECT_EQ(std::string(back), allBytes);
    }
  });
}

TEST(MainDialog, TextOutsideTheCodePageReadsAsQuestionMarks) {
  RunDialog([](QWidget* dialog) {
    Type(Field(dialog, 1005), QString::fromUtf8("a\u0105\u20ac\xc3\xa9"));  // a, ą (not in the page), €, é
    Click(dialog, 1911);
    Click(dialog, 1911);
    EXPECT_EQ(Bytes(Field(dialog, 1005)), "a?\x80\xe9");
  });
}

TEST(MainDialog, KeyFieldUpperCasesWhatIsTypedAndXor3UsesItsFirstCharacter) {
  RunDialog([](QWidget* dialog) {
    Type(Field(dialog, 1008), QString::fromUtf8("a\xc3\xa9\xc5\xa1\xc3\xbf"));  // a é š ÿ
    EXPECT_EQ(Bytes(Field(dialog, 1008)), "A\xc9\x8a\x9f");
    Field(dialog, 1007)->setText("x");
    Click(dialog, 1913);
    const std::string withA = Bytes(Field(dialog, 1007));
    Field(dialog, 1008)->clear();
    Field(dialog, 1007)->setText("x");
    Click(dialog, 1913);  // an empty key field: key character 0
    const std::string withZero = Bytes(Field(dialog, 1007));
    ASSERT_EQ(withA.size(), 2u);
    ASSERT_EQ(withZero.size(), 2u);
    EXPECT_EQ(withA[0] ^ withZero[0], 'A');
    EXPECT_EQ(withA[1] ^ withZero[1], 'A');
  });
}

TEST(MainDialog, LongFieldKeepsOnly511Characters) {
  RunDialog([](QWidget* dialog) {
    Field(dialog, 1002)->setText(QString(600, QChar(u'b')));
    Click(dialog, 1003);
    EXPECT_EQ(Field(dialog, 1002)->text(), QString(511, QChar(u'b')));
    Field(dialog, 1005)->setText(QString(511, QChar(u'b')));
    Click(dialog, 1911);
    EXPECT_EQ(Field(dialog, 1005)->text().size(), 512);
  });
}

TEST(MainDialog, EscapeIsIgnoredAndEnterPressesUnsub) {
  RunDialog([](QWidget* dialog) {
    Field(dialog, 1009)->setText("abc");
    Field(dialog, 1002)->setText("test");
    QTest::keyClick(Field(dialog, 1002), Qt::Key_Escape);
    QTest::keyClick(dialog->findChild<QPushButton*>("1911"), Qt::Key_Escape);
    EXPECT_TRUE(FindDialog());
    QTest::keyClick(Field(dialog, 1002), Qt::Key_Return);  // the default button is UNSUB
    EXPECT_EQ(Field(dialog, 1002)->text(), "test");
    EXPECT_EQ(Bytes(Field(dialog, 1009)), "\xe1\xe2\xe3\x80");
    QTest::keyClick(dialog->findChild<QPushButton*>("1004"), Qt::Key_Enter);
    EXPECT_TRUE(FindDialog()) << "Enter on QUIT still presses the default button";
  });
}

// What a push button shows, read from its pixels: the width of its dark frame (two lines for
// the default button) and whether the dotted focus rectangle lies just inside the frame.
struct ButtonLook {
  int frameLines;
  bool focusDots;
};

ButtonLook LookOf(QPushButton* button) {
  const QImage image = button->grab().toImage();
  const QPalette& colors = button->palette();
  const QRgb dark = colors.color(QPalette::Dark).rgb(), text = colors.color(QPalette::ButtonText).rgb();
  const int middle = image.height() / 2;
  int frame = 0;
  while (frame < 4 && image.pixel(frame, middle) == dark) ++frame;
  // Along the top of the focus rectangle every other pixel is a dot, and only those.
  const int inset = frame + 1;
  bool dots = true;
  for (int x = inset; x < image.width() - inset; ++x) {
    dots = dots && ((image.pixel(x, inset) == text) == ((x - inset) % 2 == 0));
  }
  return {frame, dots};
}

TEST(MainDialog, TheFocusedButtonShowsItsFocusAndUnsubTheDefaultFrame) {
  const int buttons[] = {1003, 1001, 1911, 1912, 1913, 1914, 1915, 1004};
  // The look of every button, once with the focus on `focused` (a button or a field).
  auto check = [&](QWidget* dialog, int focused) {
    SCOPED_TRACE(focused);
    for (int id : buttons) {
      SCOPED_TRACE(id);
      const ButtonLook look = LookOf(dialog->findChild<QPushButton*>(QString::number(id)));
      EXPECT_EQ(look.frameLines, id == 1915 ? 2 : 1) << "UNSUB, the last BS_DEFPUSHBUTTON, is the default";
      EXPECT_EQ(look.focusDots, id == focused);
    }
  };
  RunDialog([&](QWidget* dialog) {
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog)) << "the focus shows in the active window";
    check(dialog, 1003);  // the first control has the focus when the dialog opens
    Click(dialog, 1911);
    check(dialog, 1911);
    QTest::mouseClick(Field(dialog, 1005), Qt::LeftButton);
    check(dialog, 1005);
    // The field shows it has the focus (its caret, steady here) and loses the mark with it.
    const int flashTime = QApplication::cursorFlashTime();
    QApplication::setCursorFlashTime(0);
    const QImage focusedField = Field(dialog, 1005)->grab().toImage();
    Click(dialog, 1912);
    EXPECT_TRUE(Field(dialog, 1005)->grab().toImage() != focusedField);
    QApplication::setCursorFlashTime(flashTime);
  });
}

TEST(MainDialog, QuitAndTheCloseBoxEndWithZero) {
  EXPECT_EQ(RunDialog([](QWidget* dialog) { Click(dialog, 1004); }), 0);
  EXPECT_EQ(RunDialog([](QWidget* dialog) { dialog->close(); }), 0);
}

TEST(MainDialog, InfoShowsTheAboutText) {
  QString shownText, shownTitle;
  RunDialog([&](QWidget* dialog) {
    QTimer::singleShot(0, [&] {
      auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
      ASSERT_NE(box, nullptr);
      shownText = box->text();
      shownTitle = box->windowTitle();
      EXPECT_EQ(box->buttons().size(), 1);
      box->button(QMessageBox::Ok)->click();
    });
    Click(dialog, 1001);
    EXPECT_TRUE(FindDialog());
  });
  EXPECT_EQ(shownText, QString::fromLatin1(quandrel::aboutText));
  EXPECT_EQ(shownTitle, "Info");
}

TEST(MainDialog, TheSongPlaysWhileTheDialogIsOpen) {
  std::string title;
  uint32_t elapsed = 0;
  RunDialog([&](QWidget*) {
    title = quandrel::GetSongTitle();
    QTest::qWait(300);
    elapsed = quandrel::GetElapsedMs();
  });
  quandrel::StopPlayback();
  EXPECT_EQ(title, "Quandrel") << "started at WM_INITDIALOG, before the window showed";
  EXPECT_GT(elapsed, 0u);
}

struct MainDialogWithoutSound : testing::Test {
  std::filesystem::path directory =
      std::filesystem::path(testing::TempDir()) / ("quandrel-dialog-sound-test-" + std::to_string(getpid()));
  void SetUp() override {
    std::filesystem::remove_all(directory);
    std::filesystem::create_directories(directory);
  }
  void TearDown() override {
    quandrel::StopPlayback();
    std::filesystem::remove_all(directory);
  }
};

std::string SoundFault() {
  char text[256];
  platform::GetWaveformFault(text, sizeof text);
  return text;
}

double ProcessCpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

TEST_F(MainDialogWithoutSound, TheWindowWorksAndOneLineSaysWhy) {
  const sound_faults::NoSoundDevice noDevice(directory);
  sound_faults::CapturedStandardError errors(directory);
  std::string shown;
  const intptr_t result = RunDialog([&](QWidget* dialog) {
    Field(dialog, 1005)->setText("abc");
    Click(dialog, 1911);
    shown = Bytes(Field(dialog, 1005));
    Click(dialog, 1004);
  });
  EXPECT_EQ(result, 0);
  EXPECT_EQ(shown.size(), 4u);
  EXPECT_EQ(errors.Take(), std::string(program_invocation_short_name) + ": music is off: no sound card was found\n");
}

// The sound server stops while the song plays: the window goes on working, the rendering thread
// waits without using the processor, and the song goes on where it stopped once a server is back.
TEST_F(MainDialogWithoutSound, TheSongWaitsForAServerThatWentAwayAndTheWindowGoesOn) {
  sound_faults::PrivateSoundServer server(directory);
  ASSERT_TRUE(server.Start()) << "see pulse.log in " << directory;
  const sound_faults::ScopedEnvironment driver("SDL_AUDIODRIVER", "pulseaudio");
  const sound_faults::ScopedEnvironment address("PULSE_SERVER", server.Address());
  sound_faults::CapturedStandardError errors(directory);  // the platform's lines; its own test reads them
  uint32_t held = 0;
  double cpuSeconds = -1;
  bool played = false, noticed = false, resumed = false;
  std::string shown;
  RunDialog([&](QWidget* dialog) {
    played = QTest::qWaitFor([] { return quandrel::GetElapsedMs() > 0; }, 10000);
    server.Stop();
    noticed = QTest::qWaitFor([] { return !SoundFault().empty(); }, 5000);
    QTest::qWait(100);  // the blocks up to where the device stopped
    held = quandrel::GetElapsedMs();
    const double cpuBefore = ProcessCpuSeconds();
    Field(dialog, 1005)->setText("abc");
    Click(dialog, 1911);
    shown = Bytes(Field(dialog, 1005));
    QTest::qWait(1000);
    cpuSeconds = ProcessCpuSeconds() - cpuBefore;
    EXPECT_EQ(quandrel::GetElapsedMs(), held) << "nothing is rendered while nothing plays";
    ASSERT_TRUE(server.Start());
    resumed = QTest::qWaitFor([&] { return quandrel::GetElapsedMs() > held; }, 15000);
  });
  EXPECT_TRUE(played);
  EXPECT_TRUE(noticed);
  EXPECT_EQ(shown.size(), 4u) << "the window answers while the sound is gone";
  // A thread that spun would take the whole second.
  EXPECT_LT(cpuSeconds, 0.5);
  EXPECT_TRUE(resumed);
}

TEST(MainDialog, UnknownTemplateFails) {
  EXPECT_EQ(platform::DialogBoxParam(platform::GetOwnModule(), 999, quandrel::MainDialogProc, 0), -1);
}

}  // namespace

int main(int argc, char** argv) {
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  QApplication application(argc, argv);
  quandrel::moduleHandle = platform::GetOwnModule();
  testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
