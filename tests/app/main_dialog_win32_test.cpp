// The real dialog template through the real MainDialogProc under user32, driven from a second
// thread as a user's input would reach it: field texts, button clicks, keys, the close box.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <iterator>
#include <string>
#include <thread>

#include "app/about_text.h"
#include "app/main_dialog.h"
#include "platform/dialog.h"
#include "platform/process.h"
#include "platform/win32/windows_api.h"
#include "player/player.h"
#include "resources/main_dialog.h"

namespace {

HWND WaitForWindow(const char* windowClass, const char* title) {
  for (int i = 0; i < 1000; ++i) {
    HWND window = FindWindowA(windowClass, title);
    if (window && IsWindowVisible(window)) return window;
    Sleep(10);
  }
  return nullptr;
}

std::string Text(HWND dialog, int id) {
  char buffer[1024] = {};
  GetDlgItemTextA(dialog, id, buffer, sizeof buffer);
  return buffer;
}

void Click(HWND dialog, int id) { SendMessageA(GetDlgItem(dialog, id), BM_CLICK, 0, 0); }

// Waits until the field shows something other than `before`; false on timeout.
bool WaitForChange(HWND dialog, int id, const std::string& before) {
  for (int i = 0; i < 500; ++i) {
    if (Text(dialog, id) != before) return true;
    Sleep(10);
  }
  return false;
}

// Runs the dialog on this thread while `drive` acts on it from another; returns the dialog's
// result. `drive` records what it saw; the checks run here, after the dialog has ended.
intptr_t RunDialog(const std::function<void(HWND)>& drive, bool& dialogFound) {
  dialogFound = false;
  std::thread driver([&] {
    HWND dialog = WaitForWindow("#32770", MAIN_DIALOG_TITLE);
    dialogFound = dialog != nullptr;
    if (!dialog) return;
    drive(dialog);
    if (IsWindow(dialog)) PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);  // never leave it open
  });
  const intptr_t result =
      platform::DialogBoxParam(platform::GetOwnModule(), MAIN_DIALOG_ID, quandrel::MainDialogProc, 0);
  driver.join();
  return result;
}

TEST(MainDialogWin32, LayoutIsTheTemplatesInPixels) {
  RECT client{}, leet{}, key{}, field{};
  bool found;
  RunDialog(
      [&](HWND dialog) {
        GetClientRect(dialog, &client);
        for (auto [id, rect] : {std::pair{1003, &leet}, {1008, &key}, {1009, &field}}) {
          GetWindowRect(GetDlgItem(dialog, id), rect);
          MapWindowPoints(HWND_DESKTOP, dialog, reinterpret_cast<POINT*>(rect), 2);
        }
      },
      found);
  ASSERT_TRUE(found);
  EXPECT_EQ(client.right, 372);
  EXPECT_EQ(client.bottom, 385);
  const struct {
    RECT* actual;
    RECT expected;
  } cases[] = {{&leet, {296, 60, 371, 83}}, {&key, {245, 180, 286, 200}}, {&field, {11, 215, 287, 235}}};
  for (const auto& c : cases) {
    EXPECT_EQ(c.actual->left, c.expected.left);
    EXPECT_EQ(c.actual->top, c.expected.top);
    EXPECT_EQ(c.actual->right, c.expected.right);
    EXPECT_EQ(c.actual->bottom, c.expected.bottom);
  }
}

TEST(MainDialogWin32, CommandsTransformTheirFieldsAndUndoThemselves) {
  std::string leet, xor1Once, xor1Twice, key, xor3Twice, sub, unsubAfterSub, untouched, longField;
  bool found;
  const intptr_t result = RunDialog(
      [&](HWND dialog) {
        SetDlgItemTextA(dialog, 1002, "testing");
        Click(dialog, 1003);
        leet = Text(dialog, 1002);
        SetDlgItemTextA(dialog, 1005, "Hello");
        Click(dialog, 1911);
        xor1Once = Text(dialog, 1005);
        Click(dialog, 1911);
        xor1Twice = Text(dialog, 1005);
        SendDlgItemMessageA(dialog, 1008, WM_CHAR, 'k', 1);  // typed: ES_UPPERCASE makes it K
        key = Text(dialog, 1008);
        SetDlgItemTextA(dialog, 1007, "Hello");
        Click(dialog, 1913);
        Click(dialog, 1913);
        xor3Twice = Text(dialog, 1007);
        SetDlgItemTextA(dialog, 1009, "abc");
        Click(dialog, 1914);
        sub = Text(dialog, 1009);
        Click(dialog, 1915);
        unsubAfterSub = Text(dialog, 1009);
        untouched = Text(dialog, 1002) + "|" + Text(dialog, 1005) + "|" + Text(dialog, 1007);
        SetDlgItemTextA(dialog, 1006, std::string(600, 'b').c_str());
        Click(dialog, 1912);
        Click(dialog, 1912);
        longField = Text(dialog, 1006);
        Click(dialog, 1004);
      },
      found);
  ASSERT_TRUE(found);
  EXPECT_EQ(result, 0);
  EXPECT_EQ(leet, "73571n9");
  EXPECT_EQ(xor1Once.size(), 6u);
  EXPECT_EQ(xor1Twice, "Hello");
  EXPECT_EQ(key, "K");
  EXPECT_EQ(xor3Twice, "Hello");
  EXPECT_EQ(sub, "\xe1\xe2\xe3\x80");
  EXPECT_EQ(unsubAfterSub, "abc");
  EXPECT_EQ(untouched, "73571n9|Hello|Hello");
  EXPECT_EQ(longField, std::string(511, 'b') + std::string(1, '\x8b'));  // the rest is lost; the zero's image stays
}

TEST(MainDialogWin32, EveryByteSurvivesTheFieldsRoundTrip) {
  std::string allBytes, once, twice;
  bool found;
  RunDialog(
      [&](HWND dialog) {
        Click(dialog, 1911);  // on the empty field: the zero's image, the byte XOR # 1 maps to zero
        const std::string cut = Text(dialog, 1005);
        for (int b = 1; b < 256; ++b) {
          if (cut.size() == 1 && b != static_cast<uint8_t>(cut[0])) allBytes.push_back(static_cast<char>(b));
        }
        SetDlgItemTextA(dialog, 1005, allBytes.c_str());
        Click(dialog, 1911);
        once = Text(dialog, 1005);
        Click(dialog, 1911);
        twice = Text(dialog, 1005);
      },
      found);
  ASSERT_TRUE(found);
  ASSERT_EQ(allBytes.size(), 254u);
  EXPECT_EQ(once.size(), allBytes.size() + 1);
  EXPECT_EQ(twice, allBytes);
}

// The clipboard as another program sees it: ANSI text (CF_TEXT), the conversion to and from the
// edit control's Unicode included; empty when the clipboard holds no text.
std::string ClipboardText(HWND owner) {
  std::string text;
  if (!OpenClipboard(owner)) return text;
  if (HANDLE memory = GetClipboardData(CF_TEXT)) {
    if (const char* bytes = static_cast<const char*>(GlobalLock(memory))) {
      text = bytes;
      GlobalUnlock(memory);
    }
  }
  CloseClipboard();
  return text;
}

bool SetClipboardText(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return false;
  EmptyClipboard();
  HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
  bool placed = false;
  if (void* bytes = memory ? GlobalLock(memory) : nullptr) {
    std::memcpy(bytes, text.c_str(), text.size() + 1);
    GlobalUnlock(memory);
    placed = SetClipboardData(CF_TEXT, memory) != nullptr;  // the clipboard owns it from here on
  }
  if (memory && !placed) GlobalFree(memory);
  CloseClipboard();
  return placed;
}

// A result copied out of its field, through another program's hands and pasted back comes back
// whole, and the command's undo then gives the text back.
TEST(MainDialogWin32, ResultsSurviveTheClipboard) {
  std::string text;
  for (int b = 0x20; b <= 0x7E; ++b) text.push_back(static_cast<char>(b));  // spaces, digits, punctuation
  const struct {
    int field, button, undo;
  } cases[] = {{1005, 1911, 1911}, {1006, 1912, 1912}, {1009, 1914, 1915}, {1009, 1915, 1914}};
  struct Seen {
    std::string result, copied, pasted, back;
    bool placed = false;
  } seen[std::size(cases)];
  bool found;
  RunDialog(
      [&](HWND dialog) {
        for (size_t i = 0; i < std::size(cases); ++i) {
          const auto& c = cases[i];
          HWND edit = GetDlgItem(dialog, c.field);
          SetDlgItemTextA(dialog, c.field, text.c_str());
          Click(dialog, c.button);
          seen[i].result = Text(dialog, c.field);
          SendMessageA(edit, EM_SETSEL, 0, -1);
          SendMessageA(edit, WM_COPY, 0, 0);
          seen[i].copied = ClipboardText(dialog);
          seen[i].placed = SetClipboardText(dialog, seen[i].copied);
          SetDlgItemTextA(dialog, c.field, "");
          SendMessageA(edit, WM_PASTE, 0, 0);
          seen[i].pasted = Text(dialog, c.field);
          Click(dialog, c.undo);
          seen[i].back = Text(dialog, c.field);
        }
      },
      found);
  ASSERT_TRUE(found);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].button);
    EXPECT_EQ(seen[i].result.size(), text.size() + 1);
    EXPECT_EQ(seen[i].copied, seen[i].result);
    EXPECT_TRUE(seen[i].placed);
    EXPECT_EQ(seen[i].pasted, seen[i].result);
    EXPECT_EQ(seen[i].back, text);
  }
}

TEST(MainDialogWin32, EscapeIsIgnoredAndEnterPressesUnsub) {
  std::string afterEnter;
  bool changed = false, openAfterKeys = false;
  bool found;
  const intptr_t result = RunDialog(
      [&](HWND dialog) {
        SetDlgItemTextA(dialog, 1009, "abc");
        HWND edit = GetDlgItem(dialog, 1002);
        PostMessageA(edit, WM_KEYDOWN, VK_ESCAPE, 1);
        PostMessageA(edit, WM_KEYDOWN, VK_RETURN, 1);  // handled after the Escape
        changed = WaitForChange(dialog, 1009, "abc");
        afterEnter = Text(dialog, 1009);
        openAfterKeys = IsWindowVisible(dialog);
        PostMessageA(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);  // the close box
      },
      found);
  ASSERT_TRUE(found);
  EXPECT_TRUE(changed);
  EXPECT_EQ(afterEnter, "\xe1\xe2\xe3\x80");
  EXPECT_TRUE(openAfterKeys);
  EXPECT_EQ(result, 0);
}

TEST(MainDialogWin32, TheSongPlaysWhileTheDialogIsOpen) {
  std::string title;
  uint32_t elapsed = 0;
  bool found;
  quandrel::moduleHandle = platform::GetOwnModule();
  RunDialog(
      [&](HWND) {
        title = quandrel::GetSongTitle();
        Sleep(400);
        elapsed = quandrel::GetElapsedMs();
      },
      found);
  quandrel::StopPlayback();
  ASSERT_TRUE(found);
  EXPECT_EQ(title, "Quandrel") << "started at WM_INITDIALOG, before the window showed";
  EXPECT_GT(elapsed, 0u) << "the rendering thread runs while the dialog is open";
}

TEST(MainDialogWin32, InfoShowsTheAboutText) {
  std::string shown;
  bool found;
  RunDialog(
      [&](HWND dialog) {
        PostMessageA(GetDlgItem(dialog, 1001), BM_CLICK, 0, 0);  // the box blocks the dialog's thread
        HWND box = WaitForWindow("#32770", "Info");
        if (!box) return;
        for (HWND child = GetWindow(box, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
          char text[1024] = {};
          GetWindowTextA(child, text, sizeof text);
          if (std::string(text).size() > shown.size()) shown = text;
        }
        SendMessageA(box, WM_COMMAND, IDOK, 0);
      },
      found);
  ASSERT_TRUE(found);
  // The message box shows the line feeds as line breaks; its text is the about text.
  std::string expected = quandrel::aboutText;
  std::string normalised;
  for (char c : shown) {
    if (c != '\r') normalised.push_back(c);
  }
  EXPECT_EQ(normalised, expected);
}

}  // namespace
