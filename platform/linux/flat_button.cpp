/*
 * Paints the button entirely from its palette and its default, pressed and focus states, working
 * from the edge inwards: background, dark frame, light line, label, then focus dots. Each inset
 * follows from the frame's width.
 */
#include "platform/linux/flat_button.h"

#include <QPainter>

namespace platform::linux_impl {

namespace {

// The outline `inset` pixels in from the edge, `width` pixels wide.
void FillOutline(QPainter& painter, const QRect& area, int inset, int width, const QColor& color) {
  const QRect outer = area.adjusted(inset, inset, -inset, -inset);
  // Skips an outline whose opposite strips would leave no gap: at width 1, anything under 3 pixels
  // either way.
  if (outer.width() <= 2 * width || outer.height() <= 2 * width) return;
  painter.fillRect(QRect(outer.left(), outer.top(), outer.width(), width), color);
  // QRect's bottom() is the last row inside, so a strip 2 wide starts at bottom() - 1.
  painter.fillRect(QRect(outer.left(), outer.bottom() - width + 1, outer.width(), width), color);
  painter.fillRect(QRect(outer.left(), outer.top(), width, outer.height()), color);
  painter.fillRect(QRect(outer.right() - width + 1, outer.top(), width, outer.height()), color);
}

// Every other pixel of the outline, as DrawFocusRect leaves it.
void DrawFocusDots(QPainter& painter, const QRect& area, const QColor& color) {
  painter.setPen(color);
  for (int x = area.left(); x <= area.right(); ++x) {
    for (int y : {area.top(), area.bottom()}) {
      if ((x - area.left() + y - area.top()) % 2 == 0) painter.drawPoint(x, y);
    }
  }
  // The corners belong to the rows above, so the sides start and stop one pixel short.
  for (int y = area.top() + 1; y < area.bottom(); ++y) {
    for (int x : {area.left(), area.right()}) {
      if ((x - area.left() + y - area.top()) % 2 == 0) painter.drawPoint(x, y);
    }
  }
}

}  // namespace

void FlatButton::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  const QPalette& colors = palette();
  const QRect area = rect();
  const int frame = isDefault() ? 2 : 1;
  painter.fillRect(area, colors.color(isDown() ? QPalette::Mid : QPalette::Button));
  FillOutline(painter, area, 0, frame, colors.color(QPalette::Dark));
  FillOutline(painter, area, frame, 1, colors.color(QPalette::Light));
  painter.setPen(colors.color(QPalette::ButtonText));
  painter.drawText(isDown() ? area.translated(1, 1) : area, Qt::AlignCenter, text());
  if (hasFocus()) {
    // The dots sit just inside the light line: a default button has its frame at 0 and 1, light at
    // 2, dots at 3.
    const int inset = frame + 1;
    DrawFocusDots(painter, area.adjusted(inset, inset, -inset, -inset), colors.color(QPalette::ButtonText));
  }
}

}  // namespace platform::linux_impl
