/*
 * Connects a dialog's controls to a filter's parameters, using the filter's table of rows. Opening
 * the dialog reads each shown parameter, scales it to a whole track bar position and sets bar and
 * label; moving a bar divides the position by the same scale and writes it back at once. Because
 * edits take effect while the dialog is open, runSettingsDialog saves the state text first and
 * loads it back on Cancel. Parameters are found by name, so the names must stand in the same order
 * as the rows.
 */
#include "dialogs/settings_dialog.h"

#include <string>
#include <utility>

#include "framework/parameter_values.h"
#include "framework/text.h"

namespace optifix {

void setValueLabel(DialogControls& controls, int id, int32_t value, bool enabled)
{
    // The digits and the minus sign are ASCII, so widening them one character at a time is enough.
    const std::string digits = std::to_string(value);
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
    // Gives the variant the wanted kind before the registry fills it.
    storeParameterValue(&variant, U{});
    const int result = parameters.getParameterValue(name.c_str(), &variant);
    // After a failed read the caller's own initial value stands, so callers set 0 or false
    // beforehand.
    if (result == PARAM_OK) *value = parameterValueFrom<U>(variant);
    return result;
}

// The template bodies exist only in this file, so other files can link only to these three types;
// a further type needs its own pair of lines.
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
    return text ? WideString(text) : WideString();
}

namespace {

// Positions are the value times the row's scale, truncated toward zero (what does not
// fit 32 bits gives INT32_MIN); products and quotients of floats in single precision.
int32_t positionOf(float value, int32_t scale) { return truncToInt32(value * float(scale)); }

int32_t positionOf(int32_t value, int32_t scale)
{
    // The product is formed in 64 bits so that it cannot overflow: 30,000,000 at scale 100 is
    // 3,000,000,000, which is above INT32_MAX and gives INT32_MIN.
    const int64_t position = int64_t(value) * scale;
    return position < INT32_MIN || position > INT32_MAX ? INT32_MIN : int32_t(position);
}

}  // namespace

// Both references are kept, not copied, so the filter and its rows must outlive the dialog. An
// enableRow_ equal to rows.size means that there is no Boolean row; with several, the last one
// wins.
SettingsDialog::SettingsDialog(IParameterCtrl& parameters, const FilterParameters& rows,
                               std::vector<WideString> names)
    : parameters_(parameters), rows_(rows), names_(std::move(names)), enableRow_(rows.size)
{
    for (size_t row = 0; row < rows_.size; ++row) {
        if (rows_[row].kind == ValueKind::Boolean) enableRow_ = row;
    }
}

int SettingsDialog::enableCheckBox() const { return enableRow_ < rows_.size ? rows_[enableRow_].dialog.control : 0; }

bool SettingsDialog::enabled()
{
    bool value = false;
    if (enableRow_ < rows_.size) getParameter(parameters_, names_[enableRow_], &value);
    return value;
}

// Only reads the parameter, so rounding in the display does not alter it: at scale 100 a value of
// 0.756 shows as 75 and stays 0.756 until the bar moves.
void SettingsDialog::show(DialogControls& controls, size_t row, bool enable)
{
    const DialogRow& dialog = rows_[row].dialog;
    int32_t position = 0;
    if (rows_[row].kind == ValueKind::Integer) {
        int32_t value = 0;
        getParameter(parameters_, names_[row], &value);
        position = positionOf(value, dialog.scale);
    } else {
        float value = 0.0f;
        getParameter(parameters_, names_[row], &value);
        position = positionOf(value, dialog.scale);
    }
    controls.initTrackBar(dialog.control, position, positionOf(dialog.minimum, dialog.scale),
                          positionOf(dialog.maximum, dialog.scale), enable);
    setValueLabel(controls, dialog.valueLabel, position, enable);
}

void SettingsDialog::initialize(DialogControls& controls)
{
    const bool enable = enabled();
    if (enableRow_ < rows_.size) controls.setChecked(rows_[enableRow_].dialog.control, enable);
    for (size_t row = 0; row < rows_.size; ++row) {
        if (isTrackBar(row)) show(controls, row, enable);
    }
}

bool SettingsDialog::loadFile(DialogControls& controls, const std::string& bytes)
{
    const std::string text = rows_.stateFromFile ? rows_.stateFromFile(bytes) : std::string();
    if (text.empty()) return false;
    const int result = parameters_.loadState(utf8ToWide(text).c_str());
    // Runs before the result is judged, so the controls match the parameters after a refused load
    // too.
    initialize(controls);
    return result == PARAM_OK;
}

void SettingsDialog::trackBarMoved(DialogControls& controls, int id)
{
    // The isTrackBar test keeps the check box and rows without a control from matching.
    size_t row = 0;
    while (row < rows_.size && !(isTrackBar(row) && rows_[row].dialog.control == id)) ++row;
    if (row == rows_.size) return;
    const ParameterFacts& facts = rows_[row];

    // Results are not checked: a refused write leaves the parameter, while the bar and
    // its label show where the user put it.
    const int32_t position = controls.trackBarPosition(id);
    if (facts.kind == ValueKind::Integer) {
        // Whole-number division drops the remainder: position 7 at scale 2 writes 3 while the
        // label shows 7. The scale must not be 0.
        setParameter(parameters_, names_[row], int32_t(position / facts.dialog.scale));
    } else {
        setParameter(parameters_, names_[row], float(position) / float(facts.dialog.scale));
    }
    setValueLabel(controls, facts.dialog.valueLabel, position, true);

    // The filter keeps the sum by lowering the other one: show it as the filter has it.
    if (facts.partner != kNoRow) show(controls, size_t(facts.partner), enabled());
}

void SettingsDialog::enableClicked(DialogControls& controls)
{
    if (enableRow_ == rows_.size) return;
    const bool checked = controls.isChecked(rows_[enableRow_].dialog.control);
    // The bars and labels below follow the check box, even if this write is refused.
    setParameter(parameters_, names_[enableRow_], checked);
    for (size_t row = 0; row < rows_.size; ++row) {
        if (!isTrackBar(row)) continue;
        controls.enable(rows_[row].dialog.control, checked);
        controls.enable(rows_[row].dialog.valueLabel, checked);
    }
}

bool runSettingsDialog(IParameterCtrl& parameters, SettingsDialog& dialog, HWND parent) noexcept
{
    if (!settingsDialogsAvailable()) return false;
    try {
        // Must come before the dialog runs, since its handlers change the parameters directly.
        const WideString undo = captureStateText(parameters);
        const intptr_t result = runModalDialog(dialog, parent);
        if (result == kDialogCancel) parameters.loadState(undo.c_str());
        // OK and Cancel both count as having run; 0 or a negative result means that no dialog was
        // created.
        return result >= 1;
    } catch (...) {
        // An exception leaving a noexcept function would end the process, so it becomes false
        // here.
        return false;
    }
}

}  // namespace optifix
