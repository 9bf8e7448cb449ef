// The arithmetic and key rules of the base forms, without a window system: centring a form
// in a rectangle, and the dialog's Enter key, which moves the focus to the next field.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrane::forms {

// Screen pixels: left, top, right, bottom.
struct TRect32 {
    int32_t Left, Top, Right, Bottom;
};
struct TPoint32 {
    int32_t X, Y;
};

// The form's new top-left corner: rectangle origin + (rectangle size - form size) / 2, the
// division signed and truncating toward zero, so a form wider than the rectangle sticks out
// on both sides (window 100..300, form 305 wide: left 48). Not clamped to any screen.
TPoint32 CenterInRect(const TRect32& rect, int32_t formWidth, int32_t formHeight);

// A typed character seen by the dialog before its control. Carriage return, while a control
// has the focus, is consumed (Key becomes 0) and asks for the focus to move on.
struct TKeyPreview {
    char Key;
    bool MoveFocus;
};
inline constexpr char CarriageReturn = 13;
TKeyPreview DialogKeyPress(char key, bool hasActiveControl);

// One control of a form, in tab order.
struct TTabStop {
    bool TabStop;
    bool Visible;
    bool Enabled;
};
// The control that gets the focus after the one at active (-1: none): the next tab stop that
// can take the focus, wrapping from the last to the first; backward when forward is false.
// -1 when no other control qualifies.
int NextTabStop(const std::vector<TTabStop>& controls, int active, bool forward);

}  // namespace kestrane::forms
