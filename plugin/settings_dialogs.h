// What connects a filter to its settings dialog: the handler of dialogs/ over the
// filter's parameter rows, under the names the object registered them with.
#pragma once

#include <vector>

#include "dialogs/settings_dialog.h"
#include "framework/parameter_facts.h"

namespace optifix {

// Shows `filter`'s dialog over `parent`; a FrameFilterImpl<T>::SettingsDialog.
template <class T, const FilterParameters& Rows>
bool showSettingsDialog(T& filter, HWND parent) noexcept
{
    try {
        std::vector<WideString> names;
        for (size_t row = 0; row < Rows.size; ++row) names.push_back(filter.parameterName(row));
        SettingsDialog dialog(filter, Rows, std::move(names));
        return runSettingsDialog(filter, dialog, parent);
    } catch (...) {
        return false;
    }
}

// Connects the dialog over `Rows` where this build shows dialogs; elsewhere, and for a
// class without rows, the object offers none.
template <class T, const FilterParameters* Rows>
struct DialogConnection {
    static void connect(T& filter) noexcept
    {
        if (settingsDialogsAvailable()) filter.connectSettingsDialog(&showSettingsDialog<T, *Rows>);
    }
};

template <class T>
struct DialogConnection<T, nullptr> {
    static void connect(T&) noexcept {}
};

}  // namespace optifix
