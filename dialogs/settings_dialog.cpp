/*
 * Gives the settings dialogs typed parameter access, value labels and an undoable modal run. While
 * a dialog is open its handlers write each change straight to the parameters, so there is no
 * separate apply step: OK just leaves them, and Cancel loads back a state text captured
 * beforehand. Reads and writes each go through a VARIANT that lives for that one call.
 */
#include "dialogs/settings_dialog.h"

#include <string>

#include "framework/parameter_values.h"

namespace optifix {

void setValueLabel(DialogControls& controls, int id, int32_t value, bool enabled)
{
    const std::string digits = std::to_string(value);
    // Widening char by char is enough because to_string yields only ASCII digits and a minus sign.
    controls.setText(id, WideString(digits.begin(), digits.end()));
    controls.enable(id, enabled);
}

template <class U>
int setParameter(IParameterCtrl& parameters, const WideString& name, U value)
{
    VARIANT variant;
    VariantInit(&variant);
    VariantGuard guard(variant);
    storeParameterValue(&variant, value);
    return parameters.setParameterValue(name.c_str(), &variant);
}

template <class U>
int getParameter(IParameterCtrl& parameters, const WideString& name, U* value)
{
    VARIANT variant;
    VariantInit(&variant);
    VariantGuard guard(variant);
    storeParameterValue(&variant, U{});
    const int result = parameters.getParameterValue(name.c_str(), &variant);
    if (result == PARAM_OK) *value = parameterValueFrom<U>(variant);
    return result;
}

// The template bodies are visible only here, so other files can link just these three types;
// another type needs its own pair of lines.
template int setParameter<bool>(IParameterCtrl&, const WideString&, bool);
template int setParameter<int32_t>(IParameterCtrl&, const WideString&, int32_t);
template int setParameter<float>(IParameterCtrl&, const WideString&, float);
template int getParameter<bool>(IParameterCtrl&, const WideString&, bool*);
template int getParameter<int32_t>(IParameterCtrl&, const WideString&, int32_t*);
template int getParameter<float>(IParameterCtrl&, const WideString&, float*);

WideString captureStateText(IParameterCtrl& parameters)
{
    WCHAR* text = nullptr;
    if (parameters.saveState(&text) != PARAM_OK) return WideString();
    // The block is ours now; freed on every way out, a failed copy included.
    struct TaskMemory {
        WCHAR* block;
        ~TaskMemory() { CoTaskMemFree(block); }
    } owner{text};
    // The returned string is copied before owner's destructor frees the block.
    return text ? WideString(text) : WideString();
}

bool SettingsDialog::enabled()
{
    // Stays false when the read does not return PARAM_OK, so the dialog then opens unchecked with
    // its value controls disabled.
    bool value = false;
    getParameter(parameters_, WIDE("Enable"), &value);
    return value;
}

void SettingsDialog::enableClicked(DialogControls& controls)
{
    const bool checked = controls.isChecked(enableCheckBox_);
    setParameter(parameters_, WIDE("Enable"), checked);
    for (size_t i = 0; i < valueControlCount_; ++i) controls.enable(valueControls_[i], checked);
}

bool runSettingsDialog(IParameterCtrl& parameters, SettingsDialog& dialog, HWND parent) noexcept
{
    if (!settingsDialogsAvailable()) return false;
    try {
        // Must precede the run, since handlers change parameters immediately.
        const WideString undo = captureStateText(parameters);
        const intptr_t result = runModalDialog(dialog, parent);
        if (result == kDialogCancel) parameters.loadState(undo.c_str());
        // OK (1) and Cancel (2) both give true; 0 or DialogBoxParamW's -1 gives false.
        return result >= 1;
    } catch (...) {
        return false;
    }
}

}  // namespace optifix
