// The printer property and test dialog as designed: its caption, client size and controls
// (name, kind, place and size in pixels at 96 dpi relative to the client area, tab order,
// text). Every view builds the dialog from this one table and scales it to its screen.
#pragma once

#include <cstdint>

namespace kestrane::forms {

inline constexpr char PropertyFormCaption[] = "厨房打印机设备配置";
inline constexpr int PropertyClientWidth = 433;
inline constexpr int PropertyClientHeight = 281;
inline constexpr int PropertyDesignLeft = 392;
inline constexpr int PropertyDesignTop = 267;
inline constexpr int DesignDpi = 96;

enum class TControlKind { Label, DropDownList, Memo, BitmapButton };

struct TControlLayout {
    const char* Name;
    TControlKind Kind;
    int Left, Top, Width, Height;
    int TabOrder;  // -1: not a tab stop
    const char* Text;
};

// In field order, which is also creation (and, for the tab stops, tab) order.
enum TPropertyControl : int {
    CtlLabel1,
    CtlCbboxPort,
    CtlLabel2,
    CtlMemoTest,
    CtlLabel3,
    CtlMemoResult,
    CtlBtnTest,
    PropertyControlCount
};
inline constexpr TControlLayout PropertyControls[PropertyControlCount] = {
    {"Label1", TControlKind::Label, 8, 16, 72, 12, -1, "打印机端口："},
    {"cbboxPort", TControlKind::DropDownList, 88, 12, 65, 20, 0, ""},
    {"Label2", TControlKind::Label, 8, 40, 60, 12, -1, "测试内容："},
    {"memoTest", TControlKind::Memo, 8, 56, 201, 217, 1, ""},
    {"Label3", TControlKind::Label, 224, 40, 60, 12, -1, "测试结果："},
    {"memoResult", TControlKind::Memo, 224, 55, 201, 218, 2, ""},
    {"btnTest", TControlKind::BitmapButton, 336, 16, 89, 25, 3, "测试！"},
};
inline constexpr int PortItemHeight = 12;
inline constexpr TPropertyControl InitiallyActiveControl = CtlCbboxPort;

// Windows: the control id of each control is ControlIdBase + its index above, so that a
// program that drives the dialog (a test) finds them with GetDlgItem.
inline constexpr int ControlIdBase = 1001;

// Design pixels to pixels at dpi, rounded like MulDiv.
inline int ScaleToDpi(int designPixels, int dpi) {
    const int64_t p = int64_t{designPixels} * dpi;
    return static_cast<int>((p >= 0 ? p + DesignDpi / 2 : p - DesignDpi / 2) / DesignDpi);
}

}  // namespace kestrane::forms
