/*
 * Pure functions that compute a centred form's corner, the fate of a typed Enter and the next
 * control to focus.
 */
#include "forms/model/FormLogic.h"

namespace kestrane::forms {

TPoint32 CenterInRect(const TRect32& rect, int32_t formWidth, int32_t formHeight) {
    // int64 for the differences so that no extreme rectangle overflows; C++ division already
    // truncates toward zero.
    const int64_t dx = (int64_t{rect.Right} - rect.Left - formWidth) / 2;
    const int64_t dy = (int64_t{rect.Bottom} - rect.Top - formHeight) / 2;
    return {static_cast<int32_t>(rect.Left + dx), static_cast<int32_t>(rect.Top + dy)};
}

TKeyPreview DialogKeyPress(char key, bool hasActiveControl) {
    if (hasActiveControl && key == CarriageReturn)
        return {0, true};
    return {key, false};
}

int NextTabStop(const std::vector<TTabStop>& controls, int active, bool forward) {
    const int n = int(controls.size());
    if (n == 0)
        return -1;
    int i = active;
    // The count ends the search when active is -1, since i never equals it then. With four
    // controls, active 3 and forward, i goes to 0; if that one is disabled, 1 is tried next.
    for (int tried = 0; tried < n; ++tried) {
        if (forward)
            i = i < 0 || i >= n - 1 ? 0 : i + 1;
        else
            i = i <= 0 ? n - 1 : i - 1;
        // Back at the start: no other control qualifies.
        if (i == active)
            return -1;
        const TTabStop& c = controls[size_t(i)];
        if (c.TabStop && c.Visible && c.Enabled)
            return i;
    }
    return -1;
}

}  // namespace kestrane::forms
