// The Linux build: no dialog toolkit, so no dialog is offered; and the dialog's message
// handler over a stand-in of the controls: every row of both filters wired to its own
// controls, and the values the host can write that no track bar can show (the real
// dialogs run under Wine, tests/dialogs/dialog_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "dialogs/settings_dialog.h"
#include "filters/distortion/perspective_distortion.h"
#include "filters/vignetting/vignetting.h"
#include "plugin/filter_factory.h"
#include "support/variants.h"

using namespace optifix;

namespace {

// Track bars keep their position inside their range, as the real control does.
class StandInControls final : public DialogControls {
public:
    struct TrackBar {
        int32_t position = 0, minimum = 0, maximum = 100;
    };

    void initTrackBar(int id, int32_t position, int32_t minimum, int32_t maximum, bool enabled) override
    {
        bars[id] = TrackBar{std::max(minimum, std::min(maximum, position)), minimum, maximum};
        this->enabled[id] = enabled;
    }
    int32_t trackBarPosition(int id) override { return bars.at(id).position; }
    void setText(int id, const WideString& text) override { texts[id] = text; }
    void enable(int id, bool enabled) override
    {
        this->enabled[id] = enabled;
        switched.insert(id);
    }
    void setChecked(int id, bool checked) override { this->checked[id] = checked; }
    bool isChecked(int id) override { return checked.at(id); }

    std::map<int, TrackBar> bars;
    std::map<int, WideString> texts;
    std::map<int, bool> enabled, checked;
    std::set<int> switched;  // the ids enable() was called for
};

WideString wide(const char* text) { return WideString(text, text + std::char_traits<char>::length(text)); }

WideString wide(int32_t value) { return wide(std::to_string(value).c_str()); }

template <class Filter>
std::vector<WideString> namesOf(const Filter& filter, const FilterParameters& rows)
{
    std::vector<WideString> names;
    for (size_t row = 0; row < rows.size; ++row) names.push_back(filter.parameterName(row));
    return names;
}

template <class Filter>
SettingsDialog dialogOf(Filter& filter, const FilterParameters& rows)
{
    return SettingsDialog(filter, rows, namesOf(filter, rows));
}

// Writes row `row` through the interface as the value of track bar position `position`.
template <class Filter>
void writePosition(Filter& filter, const FilterParameters& rows, size_t row, int32_t position)
{
    const WideString& name = filter.parameterName(row);
    const int32_t scale = rows[row].dialog.scale;
    if (rows[row].kind == ValueKind::Integer) {
        ASSERT_EQ(setParameter(filter, name, int32_t(position / scale)), PARAM_OK);
    } else {
        ASSERT_EQ(setParameter(filter, name, float(position) / float(scale)), PARAM_OK);
    }
}

// The position row `row`'s value stands at as the interface reads it (Amount's
// complement may read back a float below what was written).
template <class Filter>
int32_t readPosition(Filter& filter, const FilterParameters& rows, size_t row)
{
    const WideString& name = filter.parameterName(row);
    const int32_t scale = rows[row].dialog.scale;
    if (rows[row].kind == ValueKind::Integer) {
        int32_t value = 0;
        EXPECT_EQ(getParameter(filter, name, &value), PARAM_OK);
        return value * scale;
    }
    float value = 0.0f;
    EXPECT_EQ(getParameter(filter, name, &value), PARAM_OK);
    return truncToInt32(value * float(scale));
}

// A position for each track bar row, inside its range and at least 4 from every other
// row's, and small enough that no coupling changes another row.
int32_t distinctPosition(const ParameterFacts& row, size_t index)
{
    return int32_t(std::ceil(row.dialog.minimum * float(row.dialog.scale))) + 11 + 5 * int32_t(index);
}

// Every row of a filter's table drives its own controls: each track bar writes its own
// parameter with its scale and nothing else, each label shows its own value, and Enable
// switches exactly the track bars and labels of the rows. A crossed wire (one bar
// writing another row's parameter, a label of another row) fails here.
template <class Filter>
void checkEveryRowIsWiredToItsControls(const FilterParameters& rows)
{
    {
        // Opening: every bar and label shows its own row's value.
        Filter filter;
        for (size_t row = 0; row < rows.size; ++row) {
            if (rows[row].kind != ValueKind::Boolean) writePosition(filter, rows, row, distinctPosition(rows[row], row));
        }
        StandInControls controls;
        SettingsDialog dialog = dialogOf(filter, rows);
        dialog.initialize(controls);
        for (size_t row = 0; row < rows.size; ++row) {
            SCOPED_TRACE(row);
            const DialogRow& wiring = rows[row].dialog;
            if (rows[row].kind == ValueKind::Boolean) {
                EXPECT_EQ(dialog.enableCheckBox(), wiring.control);
                EXPECT_TRUE(controls.checked.at(wiring.control));
                continue;
            }
            const int32_t position = readPosition(filter, rows, row);
            EXPECT_LE(std::abs(position - distinctPosition(rows[row], row)), 1);
            EXPECT_EQ(controls.bars.at(wiring.control).position, position);
            EXPECT_EQ(controls.bars.at(wiring.control).minimum, truncToInt32(wiring.minimum * float(wiring.scale)));
            EXPECT_EQ(controls.bars.at(wiring.control).maximum, truncToInt32(wiring.maximum * float(wiring.scale)));
            EXPECT_EQ(controls.texts.at(wiring.valueLabel), wide(position));
        }
    }
    for (size_t moved = 0; moved < rows.size; ++moved) {
        if (rows[moved].kind == ValueKind::Boolean) continue;
        SCOPED_TRACE(rows[moved].name);
        // The bar moved on one object, the parameter written through the interface on
        // another: both end in the same state.
        Filter viaDialog, viaInterface, untouched;
        StandInControls controls;
        SettingsDialog dialog = dialogOf(viaDialog, rows);
        dialog.initialize(controls);
        const std::map<int, WideString> labelsBefore = controls.texts;
        const int32_t position = distinctPosition(rows[moved], moved);
        controls.bars.at(rows[moved].dialog.control).position = position;
        dialog.trackBarMoved(controls, rows[moved].dialog.control);
        writePosition(viaInterface, rows, moved, position);
        EXPECT_EQ(captureStateText(viaDialog), captureStateText(viaInterface));
        EXPECT_NE(captureStateText(viaDialog), captureStateText(untouched)) << "the move wrote something";
        for (const auto& [label, text] : labelsBefore) {
            EXPECT_EQ(controls.texts.at(label), label == rows[moved].dialog.valueLabel ? wide(position) : text)
                << "label " << label;
        }
    }
    {
        // Enable: off, then on again.
        Filter filter;
        StandInControls controls;
        SettingsDialog dialog = dialogOf(filter, rows);
        dialog.initialize(controls);
        std::set<int> valueControls;
        for (const ParameterFacts& row : rows) {
            if (row.kind != ValueKind::Boolean) valueControls.insert({row.dialog.control, row.dialog.valueLabel});
        }
        for (bool on : {false, true}) {
            controls.switched.clear();
            controls.checked.at(dialog.enableCheckBox()) = on;
            dialog.enableClicked(controls);
            EXPECT_EQ(controls.switched, valueControls);
            for (int id : valueControls) EXPECT_EQ(controls.enabled.at(id), on) << id;
            bool enabled = !on;
            ASSERT_EQ(getParameter(filter, WIDE("Enable"), &enabled), PARAM_OK);
            EXPECT_EQ(enabled, on);
        }
    }
}

TEST(DialogHandler, EveryDistortionRowIsWiredToItsControls)
{
    checkEveryRowIsWiredToItsControls<PerspectiveDistortion>(kDistortionParameters);
}

TEST(DialogHandler, EveryVignettingRowIsWiredToItsControls)
{
    checkEveryRowIsWiredToItsControls<Vignetting>(kVignettingParameters);
}

TEST(DialogsOnLinux, NoFilterOffersOne)
{
    // As the plug-in's factory makes them, with their dialogs connected where there are.
    IFrameFilter* distortion = CFilterFactory::FilterItem<PerspectiveDistortion, &kDistortionParameters>().createFilter();
    IFrameFilter* vignetting = CFilterFactory::FilterItem<Vignetting, &kVignettingParameters>().createFilter();
    for (IParameterCtrl* parameters : {static_cast<IParameterCtrl*>(static_cast<PerspectiveDistortion*>(distortion)),
                                       static_cast<IParameterCtrl*>(static_cast<Vignetting*>(vignetting))}) {
        WCHAR* before = nullptr;
        ASSERT_EQ(parameters->saveState(&before), PARAM_OK);
        EXPECT_FALSE(parameters->hasDialog());
        EXPECT_FALSE(parameters->showDialog(nullptr));
        WCHAR* after = nullptr;
        ASSERT_EQ(parameters->saveState(&after), PARAM_OK);
        EXPECT_EQ(WideString(before), WideString(after));
        CoTaskMemFree(before);
        CoTaskMemFree(after);
    }
    distortion->Release();
    vignetting->Release();
}

// Offsets the setters store unchanged, however far out: the position is their truncated
// hundredths (what does not fit 32 bits gives INT32_MIN), the bar stops at its end, and
// nothing is written back until a bar moves.
TEST(DistortionDialogHandler, OpensOnAnyOffset)
{
    const float inf = std::numeric_limits<float>::infinity();
    const struct {
        float offset;
        const char* label;
        int32_t at;
    } cases[] = {
        {1e9f, "-2147483648", -50},  // 1e11 hundredths do not fit
        {-21474836.0f, "-2147483648", -50},
        {20000000.0f, "2000000000", 50},
        {inf, "-2147483648", -50},
        {std::nanf(""), "-2147483648", -50},
        {-0.009f, "0", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        PerspectiveDistortion filter;
        TestVariant offset = TestVariant(VariantValues::r4(c.offset));
        ASSERT_EQ(filter.setParameterValue(WIDE("XOffset"), offset.get()), PARAM_OK);
        StandInControls controls;
        SettingsDialog dialog = dialogOf(filter, kDistortionParameters);
        dialog.initialize(controls);
        EXPECT_EQ(controls.texts[IDC_DISTORTION_XOFFSET_VALUE], wide(c.label));
        EXPECT_EQ(controls.bars[IDC_DISTORTION_XOFFSET].position, c.at);
        EXPECT_EQ(controls.texts[IDC_DISTORTION_YOFFSET_VALUE], wide("0"));
        float stored = 0.0f;
        ASSERT_EQ(getParameter(filter, WIDE("XOffset"), &stored), PARAM_OK);
        EXPECT_TRUE(stored == c.offset || (std::isnan(stored) && std::isnan(c.offset)));

        // A move writes the bar's position, a multiple of a hundredth.
        controls.bars[IDC_DISTORTION_XOFFSET].position = -7;
        dialog.trackBarMoved(controls, IDC_DISTORTION_XOFFSET);
        ASSERT_EQ(getParameter(filter, WIDE("XOffset"), &stored), PARAM_OK);
        EXPECT_EQ(stored, -0.07f);
        EXPECT_EQ(controls.texts[IDC_DISTORTION_XOFFSET_VALUE], wide("-7"));
    }
}

// The handlers read and write through the parameter interface under the names the
// filter registered; a name that is not registered is not found and leaves the output.
TEST(DialogParameters, ReadAndWriteByName)
{
    Vignetting filter;
    float value = 0.25f;
    EXPECT_EQ(getParameter(filter, WIDE("Amount "), &value), PARAM_NOT_FOUND);
    EXPECT_EQ(value, 0.25f);
    EXPECT_EQ(setParameter(filter, filter.parameterName(kVignettingInner), 0.6f), PARAM_OK);
    EXPECT_EQ(setParameter(filter, filter.parameterName(kVignettingOuter), 0.4f), PARAM_OK);
    ASSERT_EQ(getParameter(filter, filter.parameterName(kVignettingInner), &value), PARAM_OK);
    EXPECT_EQ(value, 0.95f - 0.4f);
    bool enable = true;
    EXPECT_EQ(setParameter(filter, WIDE("Enable"), false), PARAM_OK);
    ASSERT_EQ(getParameter(filter, WIDE("Enable"), &enable), PARAM_OK);
    EXPECT_FALSE(enable);

    // The outer bar moved: its label shows the position, the inner one what the filter has.
    StandInControls controls;
    SettingsDialog dialog = dialogOf(filter, kVignettingParameters);
    dialog.initialize(controls);
    EXPECT_FALSE(controls.checked[IDC_VIGNETTING_ENABLE]);
    controls.bars[IDC_VIGNETTING_OUTER].position = 90;
    dialog.trackBarMoved(controls, IDC_VIGNETTING_OUTER);
    EXPECT_EQ(controls.texts[IDC_VIGNETTING_OUTER_VALUE], wide("90"));
    EXPECT_EQ(controls.texts[IDC_VIGNETTING_INNER_VALUE], wide("5"));
    EXPECT_EQ(controls.bars[IDC_VIGNETTING_INNER].position, 5);
    EXPECT_FALSE(controls.enabled[IDC_VIGNETTING_INNER]) << "shown as the disabled filter has it";
}

}  // namespace
