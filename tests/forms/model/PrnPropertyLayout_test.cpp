// The dialog's layout as designed, and its scaling to the screen's DPI.
#include <gtest/gtest.h>

#include "forms/model/PrnPropertyLayout.h"

namespace kestrane::forms::test {
namespace {

TEST(FormsLayout, TheDesignedDialog) {
    EXPECT_STREQ(PropertyFormCaption, "厨房打印机设备配置");
    EXPECT_EQ(PropertyClientWidth, 433);
    EXPECT_EQ(PropertyClientHeight, 281);
    EXPECT_STREQ(PropertyControls[CtlBtnTest].Name, "btnTest");
    EXPECT_STREQ(PropertyControls[CtlBtnTest].Text, "测试！");
    EXPECT_EQ(PropertyControls[CtlMemoResult].Top, 55);
    // Tab order follows the field order among the tab stops.
    int order = 0;
    for (const TControlLayout& c : PropertyControls) {
        if (c.TabOrder >= 0) {
            EXPECT_EQ(c.TabOrder, order++) << c.Name;
        }
    }
    EXPECT_EQ(order, 4);
    EXPECT_EQ(ScaleToDpi(433, 96), 433);
    EXPECT_EQ(ScaleToDpi(433, 120), 541);
    EXPECT_EQ(ScaleToDpi(25, 144), 38);
}

}  // namespace
}  // namespace kestrane::forms::test
