// A host for the settings dialogs on the host session: loads the plug-in file as a
// capture host does, opens a filter's dialog through showDialog on its own
// user-interface thread over a host window, and drives it as a person does, with
// keyboard and mouse input through SendInput. The test thread reads back the controls
// and, through the session, the filter's parameters.
#pragma once

#include <atomic>
#include <functional>
#include <string>
#include <thread>

#include "host/host_session.h"

namespace dialogs {

// The plug-in file, loaded once for the process through the host session, as a capture
// host loads it; its filters are made by kind (their display names follow the
// user-interface language).
const optifix::host::Plugin& plugin();

using optifix::host::Filter;
using optifix::host::FilterKind;
using optifix::host::Variant;

// Waits up to a few seconds for `condition`; whether it came true.
bool waitFor(const std::function<bool()>& condition);

// A filter's dialog while showDialog runs. The constructor returns once the dialog is
// open and in the foreground, or failed to open (then window() is null); the destructor
// cancels a dialog a failed test left open and waits for showDialog to return.
class OpenDialog {
public:
    explicit OpenDialog(Filter& filter);
    ~OpenDialog();
    OpenDialog(const OpenDialog&) = delete;
    OpenDialog& operator=(const OpenDialog&) = delete;

    HWND window() const { return dialog_; }
    HWND item(int id) const { return GetDlgItem(dialog_, id); }

    // ---- Input, each step handled by the dialog before it returns ----
    // A key pressed and released, `times` times, to the control with the focus.
    void press(WORD key, int times = 1);
    // The left button clicked at a point of the screen.
    void click(POINT screen);
    // A track bar's thumb dragged with the mouse by `pixels` (negative: to the left) in
    // steps of `step` pixels, the button held down between; `afterStep` runs after each
    // step has been handled.
    void dragThumb(int id, int pixels, int step, const std::function<void()>& afterStep = {});
    // The middle of a control clicked.
    void clickControl(int id);
    // The close box in the caption clicked.
    void clickCloseBox();

    // ---- The controls ----
    int32_t position(int id) const;
    int32_t rangeMin(int id) const;
    int32_t rangeMax(int id) const;
    std::wstring text(int id) const;
    bool enabled(int id) const;
    bool checked(int id) const;
    // The id of the control with the keyboard focus; 0 for none, -1 for the dialog itself.
    int focus() const;

    // A PNG of the dialog as the virtual display shows it, when the test run asked for
    // screenshots (--screenshots=<folder>); its path, or empty.
    std::string screenshot(const std::string& name) const;

    // Waits until showDialog has returned (the dialog closed); false on timeout.
    bool waitUntilClosed();
    // showDialog's answer, once it returned.
    bool shown() const { return shown_; }

    // The folder screenshots go to; empty when none are wanted.
    static std::string& screenshotFolder();

private:
    void runHost();
    void sync() const;
    void sendInput(INPUT* inputs, UINT count, int kind);
    void moveMouse(POINT screen);

    Filter& filter_;
    std::thread host_;
    std::atomic<DWORD> hostThreadId_{0};
    std::atomic<bool> returned_{false};
    std::atomic<bool> shown_{false};
    HWND dialog_ = nullptr;
};

}  // namespace dialogs
