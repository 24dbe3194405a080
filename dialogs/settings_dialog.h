// The settings dialogs: one message handler driven by a filter's parameter rows
// (framework/parameter_facts.h), the view of the controls it works on, one parameter
// read or written by name, and the modal run with undo on Cancel. The handler writes
// parameters only through IParameterCtrl, so every write takes the registry's path
// (conversion, clamping, the stale flag) as a host's write does. It knows no filter
// class: the plug-in hands it the object, its rows and the names they are registered
// under.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "framework/host_names.h"
#include "framework/numerics.h"
#include "framework/parameter_facts.h"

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

// The message handler of one filter's dialog (template `rows.dialogTemplate`): the
// check box of the Boolean row, and for every other row a track bar with a label of
// its position.
class SettingsDialog {
public:
    // `names`: the name each row is registered under, in the rows' order.
    SettingsDialog(IParameterCtrl& parameters, const FilterParameters& rows, std::vector<WideString> names);

    int templateId() const { return rows_.dialogTemplate; }
    int enableCheckBox() const;

    // The dialog opens: every control shows the filter's current values. A value beyond
    // a track bar's range (the setters may store any value) shows in its label, while
    // the bar stops at its end; the parameter changes only when the bar moves.
    void initialize(DialogControls& controls);
    // A track bar sent a scroll notification, whatever its code: while it is dragged
    // and once more when it is released. It writes its position, scaled, and its label
    // shows the position; a row that keeps a sum with another shows the other as the
    // filter has it now. Other ids are ignored.
    void trackBarMoved(DialogControls& controls, int id);
    // The enable check box was clicked: writes Enable and enables or disables the
    // track bars and value labels; name labels and buttons stay enabled.
    void enableClicked(DialogControls& controls);
    // The rows' Load... button, 0 for none.
    int loadButton() const { return rows_.loadButton; }
    // A picked file's bytes loaded as the filter's state (through the rows' reader), and
    // every control showing the values it left. False when the rows read no such file
    // (nothing changes) or the state text was refused.
    bool loadFile(DialogControls& controls, const std::string& bytes);

private:
    // Shows row `row`'s current value on its track bar and its label.
    void show(DialogControls& controls, size_t row, bool enable);
    // The Enable parameter; false when it cannot be read.
    bool enabled();
    // Rows without a control (0) are not in the dialog.
    bool isTrackBar(size_t row) const { return rows_[row].kind != ValueKind::Boolean && rows_[row].dialog.control != 0; }

    IParameterCtrl& parameters_;
    const FilterParameters& rows_;
    std::vector<WideString> names_;
    size_t enableRow_;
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
