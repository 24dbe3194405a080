// The settings dialog of PerspectiveDistortion (template 102): the Enable check box and
// track bars for Strength and the two offsets, each with a label showing its position.
#pragma once

#include "dialogs/settings_dialog.h"
#include "filters/distortion/perspective_distortion.h"

namespace optifix {

// The control ids of template 102 (resources/optifix.rc).
enum DistortionDialogControl : int {
    IDC_DISTORTION_ENABLE = 1020,
    IDC_DISTORTION_STRENGTH = 1021,
    IDC_DISTORTION_STRENGTH_VALUE = 1022,
    IDC_DISTORTION_XOFFSET = 1003,
    IDC_DISTORTION_XOFFSET_VALUE = 1017,
    IDC_DISTORTION_YOFFSET = 1004,
    IDC_DISTORTION_YOFFSET_VALUE = 1018,
};

// Strength moves in whole steps over its limits; the offsets in hundredths.
class DistortionDialog final : public SettingsDialog {
public:
    explicit DistortionDialog(PerspectiveDistortion& filter);

    void initialize(DialogControls& controls) override;
    void trackBarMoved(DialogControls& controls, int id) override;

private:
    PerspectiveDistortion& filter_;
};

// The filter's showDialog.
bool showDistortionDialog(PerspectiveDistortion& filter, HWND parent) noexcept;

}  // namespace optifix
