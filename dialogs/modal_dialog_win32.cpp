// The settings dialogs as Win32 modal dialogs: the dialog procedure that hands each
// message to the filter's handler, and the controls as the handlers see them.
#include "dialogs/settings_dialog.h"

#include <commctrl.h>
#include <commdlg.h>

#include <string>

#include "framework/filter_info.h"

namespace optifix {

namespace {

class Win32Controls final : public DialogControls {
public:
    explicit Win32Controls(HWND dialog) : dialog_(dialog) {}

    void initTrackBar(int id, int32_t position, int32_t minimum, int32_t maximum, bool enabled) override
    {
        const HWND trackBar = GetDlgItem(dialog_, id);
        SendMessageW(trackBar, TBM_SETRANGEMIN, TRUE, minimum);
        SendMessageW(trackBar, TBM_SETRANGEMAX, TRUE, maximum);
        SendMessageW(trackBar, TBM_SETPOS, TRUE, position);
        EnableWindow(trackBar, enabled);
    }

    int32_t trackBarPosition(int id) override
    {
        return static_cast<int32_t>(SendMessageW(GetDlgItem(dialog_, id), TBM_GETPOS, 0, 0));
    }

    void setText(int id, const WideString& text) override { SetWindowTextW(GetDlgItem(dialog_, id), text.c_str()); }

    void enable(int id, bool enabled) override { EnableWindow(GetDlgItem(dialog_, id), enabled); }

    void setChecked(int id, bool checked) override
    {
        SendMessageW(GetDlgItem(dialog_, id), BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
    }

    bool isChecked(int id) override { return SendMessageW(GetDlgItem(dialog_, id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

private:
    HWND dialog_;
};

// The bytes of a file of at most 4 MB, or false.
bool readSmallFile(const WCHAR* path, std::string& bytes)
{
    const HANDLE file = CreateFileW(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                                    nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    LARGE_INTEGER size;
    bool read = GetFileSizeEx(file, &size) && size.QuadPart >= 0 && size.QuadPart <= (4 << 20);
    if (read) {
        bytes.resize(size_t(size.QuadPart));
        DWORD got = 0;
        read = bytes.empty() || (ReadFile(file, &bytes[0], DWORD(bytes.size()), &got, nullptr) && got == bytes.size());
    }
    CloseHandle(file);
    return read;
}

// The Load... button: a file picked in the common file dialog, loaded into the filter;
// a file that is not one the filter reads says so and changes nothing.
void loadFromFile(SettingsDialog& dialog, DialogControls& controls, HWND window)
{
    WCHAR path[MAX_PATH] = {};
    OPENFILENAMEW choice = {};
    choice.lStructSize = sizeof choice;
    choice.hwndOwner = window;
    choice.lpstrFilter = L"Settings and OpenCV calibrations (*.txt;*.yml;*.yaml;*.xml)\0*.txt;*.yml;*.yaml;*.xml\0"
                         L"All files (*.*)\0*.*\0";
    choice.lpstrFile = path;
    choice.nMaxFile = MAX_PATH;
    choice.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_HIDEREADONLY | OFN_NOCHANGEDIR;
    if (!GetOpenFileNameW(&choice)) return;
    std::string bytes;
    if (!readSmallFile(path, bytes) || !dialog.loadFile(controls, bytes)) {
        MessageBoxW(window, L"The file is neither a settings text nor an OpenCV calibration this filter reads.",
                    L"Load", MB_OK | MB_ICONWARNING);
    }
}

void handleMessage(SettingsDialog& dialog, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    Win32Controls controls(window);
    switch (message) {
    case WM_INITDIALOG: dialog.initialize(controls); break;
    case WM_HSCROLL: {
        // lParam is the track bar that scrolled; only the dialog's own controls count.
        const HWND source = reinterpret_cast<HWND>(lParam);
        const int id = source ? GetDlgCtrlID(source) : 0;
        if (id != 0 && GetDlgItem(window, id) == source) dialog.trackBarMoved(controls, id);
        break;
    }
    case WM_COMMAND:
        // Clicks and the keys that stand for them; other notifications are ignored.
        if (HIWORD(wParam) != 0) break;
        if (LOWORD(wParam) == IDOK) {
            EndDialog(window, kDialogOk);
        } else if (LOWORD(wParam) == IDCANCEL) {  // also the Escape key
            EndDialog(window, kDialogCancel);
        } else if (LOWORD(wParam) == dialog.enableCheckBox()) {
            dialog.enableClicked(controls);
        } else if (dialog.loadButton() != 0 && LOWORD(wParam) == dialog.loadButton()) {
            loadFromFile(dialog, controls, window);
        }
        break;
    case WM_CLOSE:
        // The close box keeps the changes, as OK does.
        EndDialog(window, kDialogOk);
        break;
    default: break;
    }
}

// The dialog's handler rides in the window's user-data slot from WM_INITDIALOG on;
// messages before it are left to the system. Every message answers 0: for
// WM_INITDIALOG that leaves the keyboard focus unset, for the others the dialog
// manager's default processing follows.
INT_PTR CALLBACK dialogProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) SetWindowLongPtrW(window, GWLP_USERDATA, lParam);
    auto* dialog = reinterpret_cast<SettingsDialog*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!dialog) return FALSE;
    try {
        handleMessage(*dialog, window, message, wParam, lParam);
    } catch (...) {
        // Nothing may unwind through the dialog manager, which another compiler built;
        // the message is dropped and the dialog stays usable.
    }
    return FALSE;
}

}  // namespace

bool settingsDialogsAvailable() { return true; }

intptr_t runModalDialog(SettingsDialog& dialog, HWND parent)
{
    // A host need not have registered the common controls: the track bars' class must
    // exist before the dialog is created, or the dialog cannot be made.
    INITCOMMONCONTROLSEX classes{sizeof(classes), ICC_BAR_CLASSES};
    InitCommonControlsEx(&classes);
    return DialogBoxParamW(moduleInstance, MAKEINTRESOURCEW(dialog.templateId()), parent, dialogProcedure,
                           reinterpret_cast<LPARAM>(&dialog));
}

}  // namespace optifix
