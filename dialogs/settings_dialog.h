// What the two settings dialogs share: the view of the controls their message handlers
// work on, one parameter read or written by name, and the modal run with undo on Cancel.
// The handlers write parameters only through IParameterCtrl, so every write takes the
// registry's path (conversion, clamping, the stale flag) as a host's write does.
#pragma once

#include <cstddef>
#include <cstdint>

#include "framework/host_names.h"
#include "framework/numerics.h"

namespace optifix {

// What a dialog ends with: OK, also the close box; Cancel, also the Escape key.
constexpr int kDialogOk = 1;
constexpr int kDialogCancel = 2;

// The controls of an open dialog, addressed by control id: the real Win32 controls,
// or a stand-in in the native tests.
class DialogControls {
public:
    // Sets the range's lower end, then its upper end, then the position, each redrawn;
    // then enables or disables the track bar.
    virtual void initTrackBar(int id, int32_t position, int32_t minimum, int32_t maximum, bool enabled) = 0;
    virtual int32_t trackBarPosition(int id) = 0;
    virtual void setText(int id, const WideString& text) = 0;
    virtual void enable(int id, bool enabled) = 0;
    virtual void setChecked(int id, bool checked) = 0;
    virtual bool isChecked(int id) = 0;

protected:
    ~DialogControls() = default;
};

// Float parameters are shown and moved in hundredths, truncated toward zero; products
// and quotients in single precision.
inline int32_t hundredths(float value) { return truncToInt32(value * 100.0f); }
inline float fromHundredths(int32_t position) { return float(position) / 100.0f; }

// Shows `value` in decimal ("-" before negative values, no grouping), then enables or
// disables the label.
void setValueLabel(DialogControls& controls, int id, int32_t value, bool enabled);

// Writes or reads one parameter by name with a VARIANT of the value's kind (VT_BOOL,
// VT_I4 or VT_R4) and returns the registry's code. A read stores into *value only on
// PARAM_OK; a value of another type is converted by VariantChangeType (a failure
// raises _com_error).
template <class U>
int setParameter(IParameterCtrl& parameters, const WideString& name, U value);
template <class U>
int getParameter(IParameterCtrl& parameters, const WideString& name, U* value);

// The parameters' state text, or an empty text (which restores nothing) when it cannot
// be saved.
WideString captureStateText(IParameterCtrl& parameters);

// The message handler of one filter's dialog.
class SettingsDialog {
public:
    int templateId() const { return templateId_; }
    int enableCheckBox() const { return enableCheckBox_; }

    // The dialog opens: every control shows the filter's current values.
    virtual void initialize(DialogControls& controls) = 0;
    // A track bar sent a scroll notification, whatever its code: while it is dragged
    // and once more when it is released. Other ids are ignored.
    virtual void trackBarMoved(DialogControls& controls, int id) = 0;
    // The enable check box was clicked: writes Enable and enables or disables the
    // track bars and value labels; name labels and buttons stay enabled.
    void enableClicked(DialogControls& controls);

protected:
    // `valueControls`: the track bars and value labels, in the order they are switched.
    SettingsDialog(IParameterCtrl& parameters, int templateId, int enableCheckBox, const int* valueControls,
                   size_t valueControlCount)
        : parameters_(parameters), templateId_(templateId), enableCheckBox_(enableCheckBox),
          valueControls_(valueControls), valueControlCount_(valueControlCount)
    {
    }
    ~SettingsDialog() = default;

    bool enabled();

    IParameterCtrl& parameters_;

private:
    int templateId_;
    int enableCheckBox_;
    const int* valueControls_;
    size_t valueControlCount_;
};

// Whether this build shows dialogs: the Windows files do, the Linux build does not.
bool settingsDialogsAvailable();

// Runs `dialog` modally over `parent`; on Cancel the state taken just before it opened
// is loaded back. True when the dialog ran and was closed; false when it could not be
// created (then nothing has changed), in a build without dialogs, or when something
// failed on the way (nothing thrown leaves this function).
bool runSettingsDialog(IParameterCtrl& parameters, SettingsDialog& dialog, HWND parent) noexcept;

// The platform's modal dialog: the result it ended with, or 0 when it could not be
// created. Part of runSettingsDialog; defined per platform.
intptr_t runModalDialog(SettingsDialog& dialog, HWND parent);

}  // namespace optifix
