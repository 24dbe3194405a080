#include "dialogs/distortion_dialog.h"

#include <iterator>

#include "resources/resource_ids.h"

namespace optifix {

namespace {

constexpr int kValueControls[] = {
    IDC_DISTORTION_STRENGTH, IDC_DISTORTION_STRENGTH_VALUE, IDC_DISTORTION_XOFFSET,
    IDC_DISTORTION_XOFFSET_VALUE, IDC_DISTORTION_YOFFSET, IDC_DISTORTION_YOFFSET_VALUE,
};

}  // namespace

DistortionDialog::DistortionDialog(PerspectiveDistortion& filter)
    : SettingsDialog(filter, IDD_DISTORTION, IDC_DISTORTION_ENABLE, kValueControls, std::size(kValueControls)),
      filter_(filter)
{
}

void DistortionDialog::initialize(DialogControls& controls)
{
    const bool enable = enabled();
    controls.setChecked(IDC_DISTORTION_ENABLE, enable);

    // A value beyond the limits (the setters store any value) shows in its label, while
    // the track bar stops at its end; the parameter changes only when the bar moves.
    int32_t strength = 0;
    getParameter(parameters_, WIDE("Strength"), &strength);
    controls.initTrackBar(IDC_DISTORTION_STRENGTH, strength, filter_.strengthLowerLimit, filter_.strengthUpperLimit,
                          enable);
    setValueLabel(controls, IDC_DISTORTION_STRENGTH_VALUE, strength, enable);

    const int32_t lower = hundredths(filter_.offsetLowerLimit), upper = hundredths(filter_.offsetUpperLimit);
    float offset = 0.0f;
    getParameter(parameters_, WIDE("XOffset"), &offset);
    controls.initTrackBar(IDC_DISTORTION_XOFFSET, hundredths(offset), lower, upper, enable);
    setValueLabel(controls, IDC_DISTORTION_XOFFSET_VALUE, hundredths(offset), enable);

    offset = 0.0f;
    getParameter(parameters_, WIDE("YOffset"), &offset);
    controls.initTrackBar(IDC_DISTORTION_YOFFSET, hundredths(offset), lower, upper, enable);
    setValueLabel(controls, IDC_DISTORTION_YOFFSET_VALUE, hundredths(offset), enable);
}

void DistortionDialog::trackBarMoved(DialogControls& controls, int id)
{
    int label;
    switch (id) {
    case IDC_DISTORTION_STRENGTH: label = IDC_DISTORTION_STRENGTH_VALUE; break;
    case IDC_DISTORTION_XOFFSET: label = IDC_DISTORTION_XOFFSET_VALUE; break;
    case IDC_DISTORTION_YOFFSET: label = IDC_DISTORTION_YOFFSET_VALUE; break;
    default: return;
    }
    // Results are not checked: a refused write leaves the parameter, while the bar and
    // its label show where the user put it.
    const int32_t position = controls.trackBarPosition(id);
    if (id == IDC_DISTORTION_STRENGTH) {
        setParameter(parameters_, WIDE("Strength"), position);
    } else {
        setParameter(parameters_, id == IDC_DISTORTION_XOFFSET ? WIDE("XOffset") : WIDE("YOffset"),
                     fromHundredths(position));
    }
    setValueLabel(controls, label, position, true);
}

bool showDistortionDialog(PerspectiveDistortion& filter, HWND parent) noexcept
{
    DistortionDialog dialog(filter);
    return runSettingsDialog(filter, dialog, parent);
}

}  // namespace optifix
