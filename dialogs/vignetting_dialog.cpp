#include "dialogs/vignetting_dialog.h"

#include <iterator>

#include "resources/resource_ids.h"

namespace optifix {

namespace {

constexpr int kValueControls[] = {
    IDC_VIGNETTING_AMOUNT, IDC_VIGNETTING_AMOUNT_VALUE, IDC_VIGNETTING_POWER, IDC_VIGNETTING_POWER_VALUE,
    IDC_VIGNETTING_INNER,  IDC_VIGNETTING_INNER_VALUE,  IDC_VIGNETTING_OUTER, IDC_VIGNETTING_OUTER_VALUE,
};

}  // namespace

VignettingDialog::VignettingDialog(Vignetting& filter)
    : SettingsDialog(filter, IDD_VIGNETTING, IDC_VIGNETTING_ENABLE, kValueControls, std::size(kValueControls)),
      filter_(filter)
{
}

void VignettingDialog::show(DialogControls& controls, int trackBar, int label, const WideString& name,
                            float lowerLimit, float upperLimit, bool enable)
{
    float value = 0.0f;
    getParameter(parameters_, name, &value);
    controls.initTrackBar(trackBar, hundredths(value), hundredths(lowerLimit), hundredths(upperLimit), enable);
    setValueLabel(controls, label, hundredths(value), enable);
}

void VignettingDialog::initialize(DialogControls& controls)
{
    const bool enable = enabled();
    controls.setChecked(IDC_VIGNETTING_ENABLE, enable);
    // Amount is stored as its complement; its limits are the complement's, 0 and 1,
    // which are Amount's own as well.
    show(controls, IDC_VIGNETTING_AMOUNT, IDC_VIGNETTING_AMOUNT_VALUE, filter_.amountName(),
         filter_.amountLowerLimit, filter_.amountUpperLimit, enable);
    show(controls, IDC_VIGNETTING_POWER, IDC_VIGNETTING_POWER_VALUE, filter_.powerName(), filter_.powerLowerLimit,
         filter_.powerUpperLimit, enable);
    show(controls, IDC_VIGNETTING_INNER, IDC_VIGNETTING_INNER_VALUE, filter_.innerOffsetName(),
         filter_.innerOffsetLowerLimit, filter_.innerOffsetUpperLimit, enable);
    show(controls, IDC_VIGNETTING_OUTER, IDC_VIGNETTING_OUTER_VALUE, filter_.outerOffsetName(),
         filter_.outerOffsetLowerLimit, filter_.outerOffsetUpperLimit, enable);
}

void VignettingDialog::trackBarMoved(DialogControls& controls, int id)
{
    const WideString* name;
    int label;
    switch (id) {
    case IDC_VIGNETTING_AMOUNT: name = &filter_.amountName(), label = IDC_VIGNETTING_AMOUNT_VALUE; break;
    case IDC_VIGNETTING_POWER: name = &filter_.powerName(), label = IDC_VIGNETTING_POWER_VALUE; break;
    case IDC_VIGNETTING_INNER: name = &filter_.innerOffsetName(), label = IDC_VIGNETTING_INNER_VALUE; break;
    case IDC_VIGNETTING_OUTER: name = &filter_.outerOffsetName(), label = IDC_VIGNETTING_OUTER_VALUE; break;
    default: return;
    }
    // Results are not checked: a refused write leaves the parameter, while the bar and
    // its label show where the user put it.
    const int32_t position = controls.trackBarPosition(id);
    setParameter(parameters_, *name, fromHundredths(position));
    setValueLabel(controls, label, position, true);

    // The filter keeps Inner + Outer at or below 0.95 by lowering the other offset:
    // show the other one as the filter has it now.
    if (id == IDC_VIGNETTING_INNER) {
        show(controls, IDC_VIGNETTING_OUTER, IDC_VIGNETTING_OUTER_VALUE, filter_.outerOffsetName(),
             filter_.outerOffsetLowerLimit, filter_.outerOffsetUpperLimit, enabled());
    } else if (id == IDC_VIGNETTING_OUTER) {
        show(controls, IDC_VIGNETTING_INNER, IDC_VIGNETTING_INNER_VALUE, filter_.innerOffsetName(),
             filter_.innerOffsetLowerLimit, filter_.innerOffsetUpperLimit, enabled());
    }
}

bool showVignettingDialog(Vignetting& filter, HWND parent) noexcept
{
    VignettingDialog dialog(filter);
    return runSettingsDialog(filter, dialog, parent);
}

}  // namespace optifix
