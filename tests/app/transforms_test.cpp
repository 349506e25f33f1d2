#include "app/transforms.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

#include "app/text_buffers.h"

namespace {

using quandrel::TextBuffer;
using quandrel::TextBufferSize;

// A transform as the dialog runs it: clear, fill the buffer as a field read would, transform,
// and take what the field then shows (the buffer up to its first zero).
struct Transform {
  const char* name;
  TextBuffer* buffer;
  std::function<int(uint32_t)> run;
  std::function<int(uint32_t)> undo;  // the transform that gives the text back
};

const Transform transforms[] = {
    {"XOR # 1", &quandrel::xor1Text, quandrel::TransformXor1, quandrel::TransformXor1},
    {"XOR # 2", &quandrel::xor2Text, quandrel::TransformXor2, quandrel::TransformXor2},
    {"XOR # 3 key 'K'", &quandrel::xor3Text, [](uint32_t n) { return quandrel::TransformXor3('K', n); },
     [](uint32_t n) { return quandrel::TransformXor3('K', n); }},
    {"XOR # 3 key 0", &quandrel::xor3Text, [](uint32_t n) { return quandrel::TransformXor3(0, n); },
     [](uint32_t n) { return quandrel::TransformXor3(0, n); }},
    {"SUB", &quandrel::shiftText, [](uint32_t n) { return quandrel::TransformShift(n, quandrel::ShiftDown); },
     [](uint32_t n) { return quandrel::TransformShift(n, quandrel::ShiftUp); }},
    {"UNSUB", &quandrel::shiftText, [](uint32_t n) { return quandrel::TransformShift(n, quandrel::ShiftUp); },
     [](uint32_t n) { return quandrel::TransformShift(n, quandrel::ShiftDown); }},
};

std::string Apply(TextBuffer& buffer, const std::function<int(uint32_t)>& transform, const std::string& text) {
  quandrel::ClearBuffers();
  const size_t length = std::min<size_t>(text.size(), TextBufferSize - 1);  // what a 512-byte read keeps
  std::memcpy(buffer.text, text.data(), length);
  EXPECT_EQ(transform(static_cast<uint32_t>(length)), 1);
  EXPECT_EQ(buffer.end, 0) << "the zero after the buffer was written";
  return std::string(buffer.text, strnlen(buffer.text, TextBufferSize));
}

std::string AllBytes() {
  std::string bytes;
  for (int b = 1; b < 256; ++b) bytes.push_back(static_cast<char>(b));
  return bytes;
}

// The byte a transform turns into zero: the text is cut there.
char ByteMappedToZero(const Transform& t) {
  for (int b = 1; b < 256; ++b) {
    if (Apply(*t.buffer, t.run, std::string(1, static_cast<char>(b))).front() == '\0') return static_cast<char>(b);
  }
  return '\0';
}

TEST(Transforms, LeetRewritesSevenLowerCaseLetters) {
  const struct {
    const char* text;
    const char* shown;
  } cases[] = {
      {"", ""},
      {"aegiost", "4391057"},
      {"AEGIOST bcdf", "AEGIOST bcdf"},
      {"testing 123", "73571n9 123"},
      {"\xe9"
       "t\xe9",
       "\xe9"
       "7\xe9"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(Apply(quandrel::leetText, quandrel::TransformLeet, c.text), c.shown);
  }
}

TEST(Transforms, EachUndoesItselfOrItsPartnerForEveryByte) {
  const std::string texts[] = {"", "Hello, world", AllBytes().substr(0, 200), AllBytes().substr(55)};
  for (const Transform& t : transforms) {
    const char cut = ByteMappedToZero(t);
    for (const std::string& text : texts) {
      SCOPED_TRACE(std::string(t.name) + " on " + std::to_string(text.size()) + " bytes");
      const std::string shown = Apply(*t.buffer, t.run, text);
      const size_t cutAt = text.find(cut);
      if (cutAt == std::string::npos) {
        EXPECT_EQ(shown.size(), text.size() + 1) << "the image of the terminating zero follows the text";
        EXPECT_EQ(Apply(*t.buffer, t.undo, shown), text);
      } else {
        // Only the part before the cut comes back, followed by the undo's image of zero.
        EXPECT_EQ(Apply(*t.buffer, t.undo, shown), text.substr(0, cutAt) + Apply(*t.buffer, t.undo, ""));
      }
    }
  }
}

// Whether Windows-1252 gives the byte a character that a field shows: no control character and
// none of the five bytes the code page leaves undefined.
bool ShownInWindows1252(uint8_t byte) {
  return byte >= 0x20 && byte != 0x7F && byte != 0x81 && byte != 0x8D && byte != 0x8F && byte != 0x90 && byte != 0x9D;
}

// A result pasted into another program or a single-line field elsewhere must come back whole.
TEST(Transforms, EveryPrintableCharacterAndTheZeroBecomeShownCharacters) {
  std::string printable;
  for (int b = 0x20; b <= 0x7E; ++b) printable.push_back(static_cast<char>(b));
  for (const Transform& t : transforms) {
    if (t.buffer == &quandrel::xor3Text) continue;  // its key is typed: the user's choice
    SCOPED_TRACE(t.name);
    const std::string shown = Apply(*t.buffer, t.run, printable);
    ASSERT_EQ(shown.size(), printable.size() + 1) << "the zero's image follows the text";
    for (size_t i = 0; i < shown.size(); ++i) {
      SCOPED_TRACE(i < printable.size() ? std::string("character ") + printable[i] : std::string("the zero"));
      EXPECT_TRUE(ShownInWindows1252(static_cast<uint8_t>(shown[i])))
          << std::hex << int{static_cast<uint8_t>(shown[i])};
    }
    EXPECT_EQ(Apply(*t.buffer, t.undo, shown), printable);
  }
  SCOPED_TRACE("LEET");
  const std::string leet = Apply(quandrel::leetText, quandrel::TransformLeet, printable);
  ASSERT_EQ(leet.size(), printable.size());
  for (char c : leet) EXPECT_TRUE(c >= 0x20 && c <= 0x7E) << int{c};
}

TEST(Transforms, EmptyTextBecomesTheImageOfZero) {
  for (const Transform& t : transforms) {
    SCOPED_TRACE(t.name);
    const std::string shown = Apply(*t.buffer, t.run, "");
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(Apply(*t.buffer, t.undo, shown), "");
  }
}

TEST(Transforms, ByteMappedToZeroCutsTheText) {
  for (const Transform& t : transforms) {
    SCOPED_TRACE(t.name);
    const char cut = ByteMappedToZero(t);
    ASSERT_NE(cut, '\0');
    const std::string shown = Apply(*t.buffer, t.run, std::string("abc") + cut + "def");
    EXPECT_EQ(shown.size(), 3u);
    EXPECT_EQ(Apply(*t.buffer, t.undo, shown), "abc" + Apply(*t.buffer, t.undo, ""));
  }
}

TEST(Transforms, LongestTextsFillTheBufferExactly) {
  for (const Transform& t : transforms) {
    SCOPED_TRACE(t.name);
    const char cut = ByteMappedToZero(t);
    const char filler = cut == 'x' ? 'y' : 'x';
    const std::string text511(511, filler);
    const std::string shown = Apply(*t.buffer, t.run, text511);
    EXPECT_EQ(shown.size(), 512u);
    // Read back, only 511 of the 512 characters fit: the text returns with one extra character.
    const std::string back = Apply(*t.buffer, t.undo, shown);
    EXPECT_EQ(back.substr(0, 511), text511);
    EXPECT_EQ(back.size(), 512u);
  }
}

TEST(Transforms, BytesAboveSevenBitsWrapAround) {
  const std::string high = "\xa0\xfe\xff";
  for (const Transform& t : transforms) {
    SCOPED_TRACE(t.name);
    const std::string shown = Apply(*t.buffer, t.run, high);
    EXPECT_NE(shown.substr(0, 3), high);
    EXPECT_EQ(Apply(*t.buffer, t.undo, shown), high);
  }
}

TEST(Transforms, ClearBuffersLeavesTheKey) {
  quandrel::keyChar[0] = 'Q';
  std::memset(quandrel::leetText.text, 'a', TextBufferSize);
  std::memset(quandrel::shiftText.text, 'a', TextBufferSize);
  quandrel::ClearBuffers();
  EXPECT_EQ(quandrel::keyChar[0], 'Q');
  for (const TextBuffer* b :
       {&quandrel::leetText, &quandrel::xor1Text, &quandrel::xor2Text, &quandrel::xor3Text, &quandrel::shiftText}) {
    EXPECT_EQ(strnlen(b->text, TextBufferSize), 0u);
    EXPECT_EQ(b->text[TextBufferSize - 1], 0);
  }
}

}  // namespace
