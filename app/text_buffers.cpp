/*
 * Defines the storage that the dialog's text commands share, and the reset of its text buffers.
 */
#include "app/text_buffers.h"

#include <cstring>
#include <initializer_list>

namespace quandrel {

TextBuffer leetText;
TextBuffer xor1Text;
TextBuffer xor2Text;
TextBuffer xor3Text;
TextBuffer shiftText;
char keyChar[2];
uint32_t textLength;

void ClearBuffers() {
  for (TextBuffer* buffer : {&leetText, &xor1Text, &xor2Text, &xor3Text, &shiftText}) {
    // Sized by text alone, since the const byte after it must not be written.
    std::memset(buffer->text, 0, sizeof buffer->text);
  }
}

}  // namespace quandrel
