// The base forms' centring arithmetic and the dialog's Enter key, without windows.
#include <gtest/gtest.h>

#include "forms/model/FormLogic.h"

namespace kestrane::forms {
namespace {

TEST(FormsCentre, AFormWiderThanTheWindowSticksOutOnBothSides) {
    // Window 100..300, form 305 wide: (200 - 305) / 2 = -52 (toward zero), left 48.
    const TPoint32 p = CenterInRect({100, 50, 300, 250}, 305, 100);
    EXPECT_EQ(p.X, 48);
    // Down the other axis the form fits: (200 - 100) / 2 = 50, plus the top edge at 50, gives 100.
    EXPECT_EQ(p.Y, 100);
}

// An odd negative difference tells truncation from flooring: (0 - 105) / 2 is -52 here, where
// rounding down would give -53, and (0 - 1) / 2 is 0 rather than -1.
TEST(FormsCentre, DivisionTruncatesTowardZero) {
    EXPECT_EQ(CenterInRect({0, 0, 0, 0}, 105, 105).X, -52);
    EXPECT_EQ(CenterInRect({0, 0, 0, 0}, 1, 1).X, 0);
    EXPECT_EQ(CenterInRect({0, 0, 101, 101}, 0, 0).X, 50);
}

TEST(FormsCentre, CentresInTheRectangle) {
    const TPoint32 p = CenterInRect({0, 0, 1024, 768}, 441, 310);
    EXPECT_EQ(p.X, 291);
    EXPECT_EQ(p.Y, 229);
    // A rectangle left of and above the origin: -1280 + (1280 - 400) / 2 = -840 and -200 + (1024 -
    // 300) / 2 = 162.
    const TPoint32 q = CenterInRect({-1280, -200, 0, 824}, 400, 300);
    EXPECT_EQ(q.X, -840);
    EXPECT_EQ(q.Y, 162);
}

// The width here is 2^32 - 1, which no int32_t holds, so the subtraction has to be done in a wider
// type before halving.
TEST(FormsCentre, NoOverflowAtTheExtremes) {
    const TPoint32 p = CenterInRect({INT32_MIN, 0, INT32_MAX, 0}, 0, 0);
    EXPECT_EQ(p.X, -1);  // INT32_MIN + (2^32 - 1) / 2
}

TEST(FormsKeys, EnterWithAnActiveControlIsConsumedAndMovesTheFocus) {
    const TKeyPreview k = DialogKeyPress('\r', true);
    EXPECT_EQ(k.Key, 0);
    EXPECT_TRUE(k.MoveFocus);
}

TEST(FormsKeys, EnterWithoutAnActiveControlPassesThrough) {
    const TKeyPreview k = DialogKeyPress('\r', false);
    EXPECT_EQ(k.Key, '\r');
    EXPECT_FALSE(k.MoveFocus);
}

TEST(FormsKeys, OtherCharactersPassThrough) {
    // 0xA3 is negative where char is signed and must still come back unchanged.
    for (const char c : {'a', '\n', '\t', '\x1b', ' ', char(0xA3)}) {
        const TKeyPreview k = DialogKeyPress(c, true);
        EXPECT_EQ(k.Key, c);
        EXPECT_FALSE(k.MoveFocus);
    }
}

// The property dialog's controls: label, combo, label, memo, label, memo, button.
std::vector<TTabStop> DialogControls() {
    // The first flag marks a tab stop, so the labels at 0, 2 and 4 are passed over and focus can
    // rest on 1, 3, 5 and 6.
    return {{false, true, true}, {true, true, true}, {false, true, true}, {true, true, true},
            {false, true, true}, {true, true, true}, {true, true, true}};
}

TEST(FormsKeys, NextTabStopGoesForwardAndWraps) {
    const auto c = DialogControls();
    EXPECT_EQ(NextTabStop(c, 1, true), 3);
    EXPECT_EQ(NextTabStop(c, 3, true), 5);
    EXPECT_EQ(NextTabStop(c, 5, true), 6);
    EXPECT_EQ(NextTabStop(c, 6, true), 1);  // wraps to the first
    // An index of -1 means nothing has the focus yet, and the search then starts at the first
    // control.
    EXPECT_EQ(NextTabStop(c, -1, true), 1);
}

TEST(FormsKeys, NextTabStopBackward) {
    const auto c = DialogControls();
    EXPECT_EQ(NextTabStop(c, 1, false), 6);
    EXPECT_EQ(NextTabStop(c, 6, false), 5);
}

TEST(FormsKeys, DisabledAndHiddenControlsAreSkipped) {
    auto c = DialogControls();
    c[6].Enabled = false;  // the button during a run
    // With 6 disabled, going on from 5 wraps to 1. The button stays disabled for the next check
    // too.
    EXPECT_EQ(NextTabStop(c, 5, true), 1);
    c[3].Visible = false;
    EXPECT_EQ(NextTabStop(c, 1, true), 5);
}

// The control that already has the focus is not offered as its own successor: -1 tells the caller
// to leave the focus alone, also for an empty list.
TEST(FormsKeys, NoOtherTabStopLeavesTheFocus) {
    const std::vector<TTabStop> one = {{false, true, true}, {true, true, true}};
    EXPECT_EQ(NextTabStop(one, 1, true), -1);
    EXPECT_EQ(NextTabStop({}, -1, true), -1);
}

}  // namespace
}  // namespace kestrane::forms
