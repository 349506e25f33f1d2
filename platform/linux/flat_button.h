// A BS_FLAT push button drawn as the Windows dialog draws it: a thin shadow frame with a light
// line inside, two frame lines for the dialog's default button, and a dotted focus rectangle
// while it has the keyboard focus.
#pragma once

#include <QPushButton>

namespace platform::linux_impl {

class FlatButton : public QPushButton {
 public:
  using QPushButton::QPushButton;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace platform::linux_impl
