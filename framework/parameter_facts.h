// What a filter's parameters are, as plain data: one row per parameter with its
// name, kind, default, what a write does, and how the settings dialog shows and moves
// it. The filter objects' registries, their defaults, the state text and the dialogs
// all read these rows, and so may a program outside the plug-in: this header includes
// nothing of the framework, nor do the filters' row headers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace optifix {

enum class ValueKind { Boolean, Integer, Float };

// How the settings dialog shows one parameter: a check box for a Boolean, a track bar
// with a label of its position for the others. A position is value * scale truncated
// toward zero (in single precision for floats); a moved bar writes position / scale.
struct DialogRow {
    int control;     // the check box or the track bar
    int valueLabel;  // 0 for a check box
    int32_t scale;
    // The track bar's range in the parameter's units. The parameter itself may hold
    // any value its clamp allows: a value outside shows in the label while the bar
    // stops at its end.
    float minimum, maximum;
};

constexpr int kNoRow = -1;

// One parameter. Rows are written as a chain from one of the makers below, e.g.
//   intParameter("Strength", 0).markingStale().trackBar(bar, label, 1, -64, 128)
struct ParameterFacts {
    // The registered name: fixed, or the text of string resource `stringId` in the
    // user-interface language at the object's construction, `name` standing in when
    // the string cannot be loaded.
    const char* name;
    unsigned stringId;
    ValueKind kind;
    // Bools as 0 or 1; integers exactly.
    float defaultValue;

    // A write clamps to [lower, upper] (upper first) when `clamped`.
    bool clamped = false;
    float lower = 0.0f, upper = 0.0f;
    // The field holds 1 - value; a clamp applies to what is stored.
    bool storedAsComplement = false;
    // A value that is not a number is refused and changes nothing.
    bool refusesNaN = false;
    // After a write, the row `partner` is lowered so that the two add up to at most
    // `maximumSum` (never below 0).
    int partner = kNoRow;
    float maximumSum = 0.0f;
    // Every write, also one that changes nothing, marks the filter's cached map stale.
    bool marksStale = false;

    DialogRow dialog{};
    // One line on what it does, for the tool's listing and the GStreamer properties.
    const char* description = "";

    constexpr ParameterFacts(const char* name, ValueKind kind, float defaultValue)
        : name(name), stringId(0), kind(kind), defaultValue(defaultValue)
    {
    }

    // Each returns this row with one fact added. (Spelt out member by member: clang 14
    // cannot evaluate a member template of the class in these constant expressions.)
    constexpr ParameterFacts namedByString(unsigned id) const
    {
        ParameterFacts row = *this;
        row.stringId = id;
        return row;
    }
    constexpr ParameterFacts clampedTo(float lowest, float highest) const
    {
        ParameterFacts row = *this;
        row.clamped = true;
        row.lower = lowest;
        row.upper = highest;
        return row;
    }
    constexpr ParameterFacts complemented() const
    {
        ParameterFacts row = *this;
        row.storedAsComplement = true;
        return row;
    }
    constexpr ParameterFacts refusingNaN() const
    {
        ParameterFacts row = *this;
        row.refusesNaN = true;
        return row;
    }
    constexpr ParameterFacts keepingSumWith(int otherRow, float maximum) const
    {
        ParameterFacts row = *this;
        row.partner = otherRow;
        row.maximumSum = maximum;
        return row;
    }
    constexpr ParameterFacts describedAs(const char* text) const
    {
        ParameterFacts row = *this;
        row.description = text;
        return row;
    }
    constexpr ParameterFacts markingStale() const
    {
        ParameterFacts row = *this;
        row.marksStale = true;
        return row;
    }
    constexpr ParameterFacts checkBox(int control) const { return withDialog(DialogRow{control, 0, 1, 0.0f, 1.0f}); }
    constexpr ParameterFacts trackBar(int control, int valueLabel, int32_t scale, float minimum, float maximum) const
    {
        return withDialog(DialogRow{control, valueLabel, scale, minimum, maximum});
    }
    // A track bar over the clamp's range.
    constexpr ParameterFacts trackBar(int control, int valueLabel, int32_t scale) const
    {
        return trackBar(control, valueLabel, scale, lower, upper);
    }

private:
    constexpr ParameterFacts withDialog(DialogRow shown) const
    {
        ParameterFacts row = *this;
        row.dialog = shown;
        return row;
    }
};

constexpr ParameterFacts boolParameter(const char* name, bool defaultValue)
{
    return ParameterFacts(name, ValueKind::Boolean, defaultValue ? 1.0f : 0.0f);
}
constexpr ParameterFacts intParameter(const char* name, int32_t defaultValue)
{
    return ParameterFacts(name, ValueKind::Integer, float(defaultValue));
}
constexpr ParameterFacts floatParameter(const char* name, float defaultValue)
{
    return ParameterFacts(name, ValueKind::Float, defaultValue);
}

// A filter's rows and its settings dialog's template.
struct FilterParameters {
    const ParameterFacts* rows;
    size_t size;
    int dialogTemplate;
    // A "Load..." button of the dialog (0: none) and what makes a state text (UTF-8) of
    // the bytes of the file it picks; an empty text: not a file it reads.
    int loadButton = 0;
    std::string (*stateFromFile)(const std::string& bytes) = nullptr;

    constexpr const ParameterFacts* begin() const { return rows; }
    constexpr const ParameterFacts* end() const { return rows + size; }
    constexpr const ParameterFacts& operator[](size_t row) const { return rows[row]; }
};

// Whether `value`, as a dialog would take it, lies outside the range its track bar
// can show.
constexpr bool outsideDialogRange(const ParameterFacts& row, float value)
{
    return row.kind != ValueKind::Boolean && !(value >= row.dialog.minimum && value <= row.dialog.maximum);
}

}  // namespace optifix
