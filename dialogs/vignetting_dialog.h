// The settings dialog of Vignetting (template 101): the Enable check box and track bars
// for Amount, Power and the inner and outer offsets, in hundredths, each with a label
// showing its position.
#pragma once

#include "dialogs/settings_dialog.h"
#include "filters/vignetting/vignetting.h"

namespace optifix {

// The control ids of template 101 (resources/optifix.rc).
enum VignettingDialogControl : int {
    IDC_VIGNETTING_ENABLE = 1007,
    IDC_VIGNETTING_AMOUNT = 1002,
    IDC_VIGNETTING_AMOUNT_VALUE = 1016,
    IDC_VIGNETTING_POWER = 1003,
    IDC_VIGNETTING_POWER_VALUE = 1017,
    IDC_VIGNETTING_INNER = 1004,
    IDC_VIGNETTING_INNER_VALUE = 1018,
    IDC_VIGNETTING_OUTER = 1005,
    IDC_VIGNETTING_OUTER_VALUE = 1019,
};

// The numeric parameters are addressed by the names the filter registered them under,
// which depend on the user-interface language.
class VignettingDialog final : public SettingsDialog {
public:
    explicit VignettingDialog(Vignetting& filter);

    void initialize(DialogControls& controls) override;
    void trackBarMoved(DialogControls& controls, int id) override;

private:
    // Shows the filter's current value on one track bar and its label.
    void show(DialogControls& controls, int trackBar, int label, const WideString& name, float lowerLimit,
              float upperLimit, bool enable);

    Vignetting& filter_;
};

// The filter's showDialog.
bool showVignettingDialog(Vignetting& filter, HWND parent) noexcept;

}  // namespace optifix
