#include "dialogs/dialog_session.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <commctrl.h>

namespace dialogs {

namespace {

// ---- Input -------------------------------------------------------------------------

// What the host thread took from its queue, by kind: once a key or button release is
// counted, the press before it has been taken too, and a message sent afterwards is
// handled only when the dialog is done with both.
enum InputKind { kKeyRelease, kButtonRelease, kMouseMove, kInputKinds };
// Written by the hook on the host thread and read by the test thread. The counts run on from one
// dialog to the next and are not reset, so a caller compares with a value read just before its
// input.
std::atomic<unsigned> inputTaken[kInputKinds];

LRESULT CALLBACK countInput(int code, WPARAM removal, LPARAM message)
{
    // A message that is only peeked at stays in the queue and passes the hook again; counting
    // removals alone counts it once.
    if (code == HC_ACTION && removal == PM_REMOVE) {
        switch (reinterpret_cast<const MSG*>(message)->message) {
        case WM_KEYUP:
        case WM_SYSKEYUP: ++inputTaken[kKeyRelease]; break;
        case WM_LBUTTONUP:
        case WM_NCLBUTTONUP: ++inputTaken[kButtonRelease]; break;
        case WM_MOUSEMOVE:
        case WM_NCMOUSEMOVE: ++inputTaken[kMouseMove]; break;
        default: break;
        }
    }
    return CallNextHookEx(nullptr, code, removal, message);
}

INPUT keyInput(WORD key, bool release)
{
    INPUT input{};
    input.type = INPUT_KEYBOARD;
    input.ki.wVk = key;
    input.ki.wScan = static_cast<WORD>(MapVirtualKeyW(key, MAPVK_VK_TO_VSC));
    input.ki.dwFlags = release ? KEYEVENTF_KEYUP : 0;
    return input;
}

INPUT mouseInput(DWORD flags)
{
    INPUT input{};
    input.type = INPUT_MOUSE;
    input.mi.dwFlags = flags;
    return input;
}

// A button event that carries its point (the middle of that pixel on the 0 ... 65535
// scale): where X reports an older pointer position behind a move, the press and the
// release still land where they were sent.
INPUT mouseInputAt(DWORD flags, POINT screen)
{
    INPUT input = mouseInput(flags | MOUSEEVENTF_MOVE | MOUSEEVENTF_ABSOLUTE);
    const LONG width = GetSystemMetrics(SM_CXSCREEN), height = GetSystemMetrics(SM_CYSCREEN);
    input.mi.dx = LONG((int64_t(2 * screen.x + 1) << 16) / (2 * int64_t(width)));
    input.mi.dy = LONG((int64_t(2 * screen.y + 1) << 16) / (2 * int64_t(height)));
    return input;
}

LRESULT CALLBACK hostWindowProcedure(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProcW(window, message, wParam, lParam);
}

const wchar_t* hostWindowClass()
{
    // A window class can be registered only once under its name in a process, so the result is
    // kept for later dialogs.
    static const ATOM atom = [] {
        WNDCLASSW windowClass{};
        windowClass.lpfnWndProc = hostWindowProcedure;
        windowClass.hInstance = GetModuleHandleW(nullptr);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_APPWORKSPACE + 1);
        windowClass.lpszClassName = L"OptifixTestHost";
        return RegisterClassW(&windowClass);
    }();
    return atom ? L"OptifixTestHost" : nullptr;
}

struct FindDialog {
    HWND owner;
    HWND found;
};

BOOL CALLBACK findDialog(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<FindDialog*>(context);
    wchar_t name[16] = {};
    GetClassNameW(window, name, 16);
    // #32770 is the system's class for dialog boxes. The owner tells this dialog from others of
    // the thread, and the visibility test skips it until it is on the screen.
    if (std::wstring(name) == L"#32770" && IsWindowVisible(window) && GetWindow(window, GW_OWNER) == search->owner) {
        search->found = window;
        // FALSE ends the enumeration at the first match.
        return FALSE;
    }
    return TRUE;
}

}  // namespace

const optifix::host::Plugin& plugin()
{
    static const optifix::host::Plugin file(OPTIFIX_PLUGIN_FILE);
    return file;
}

// ---- OpenDialog ----------------------------------------------------------------------

bool waitFor(const std::function<bool()>& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested before the clock, so one that already holds costs no sleep. It runs
    // on the calling thread, about every 5 milliseconds, for up to ten seconds.
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        Sleep(5);
    }
    return true;
}

std::string& OpenDialog::screenshotFolder()
{
    static std::string folder;
    return folder;
}

OpenDialog::OpenDialog(Filter& filter) : filter_(filter)
{
    HWND host = nullptr;
    std::atomic<HWND> hostWindow{nullptr};
    host_ = std::thread([this, &hostWindow] {
        hostThreadId_ = GetCurrentThreadId();
        const HHOOK hook = SetWindowsHookExW(WH_GETMESSAGE, countInput, nullptr, GetCurrentThreadId());
        // The host's own window, the dialog's parent; the dialog opens at its client
        // area's top left corner.
        const HWND window = CreateWindowExW(0, hostWindowClass(), L"Capture host", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                            16, 16, 640, 400, nullptr, nullptr, GetModuleHandleW(nullptr), nullptr);
        hostWindow = window;
        shown_ = window && filter_.showDialog(window);
        returned_ = true;
        if (window) DestroyWindow(window);
        if (hook) UnhookWindowsHookEx(hook);
    });
    if (!waitFor([&] { return hostWindow.load() != nullptr || returned_; })) return;
    host = hostWindow;
    FindDialog search{host, nullptr};
    waitFor([&] {
        search.found = nullptr;
        EnumThreadWindows(hostThreadId_, findDialog, reinterpret_cast<LPARAM>(&search));
        return search.found != nullptr || returned_;
    });
    dialog_ = search.found;
    if (dialog_) {
        EXPECT_TRUE(waitFor([&] { return GetForegroundWindow() == dialog_; })) << "the dialog is not in the foreground";
        sync();
    }
}

OpenDialog::~OpenDialog()
{
    // Posted rather than sent, so the destructor does not wait for the handler; the join below
    // does the waiting. The command is the one a Cancel button sends.
    if (!returned_ && dialog_) PostMessageW(dialog_, WM_COMMAND, IDCANCEL, 0);
    // The thread uses this object's members, and destroying a std::thread that is still joinable
    // ends the process.
    host_.join();
}

void OpenDialog::sync() const
{
    // Handled by the host thread only once it is done with everything taken before.
    DWORD_PTR ignored;
    // The time limit keeps a dialog that no longer answers from blocking the test thread for good.
    SendMessageTimeoutW(dialog_, WM_NULL, 0, 0, SMTO_NORMAL, 10000, &ignored);
}

void OpenDialog::sendInput(INPUT* inputs, UINT count, int kind)
{
    // Read before the input goes out; read later, it could already include the release, and the
    // wait would then run to its timeout.
    const unsigned before = inputTaken[kind];
    ASSERT_EQ(SendInput(count, inputs, sizeof(INPUT)), count);
    EXPECT_TRUE(waitFor([&] { return inputTaken[kind] != before || returned_; })) << "the dialog took no input of kind " << kind;
    // Once showDialog has returned, for instance after Enter on OK, there is no dialog left to
    // answer.
    if (!returned_) sync();
}

void OpenDialog::press(WORD key, int times)
{
    for (int i = 0; i < times; ++i) {
        // Both halves go in one call, so no other input can come between them. Each repetition is
        // handled before the next is sent.
        INPUT inputs[] = {keyInput(key, false), keyInput(key, true)};
        sendInput(inputs, 2, kKeyRelease);
    }
}

void OpenDialog::moveMouse(POINT screen)
{
    // SetCursorPos moves the display's own pointer too. X can still report an older
    // place of its pointer behind the move (Wine then puts the cursor there): the move
    // is made again until the cursor stays where it was sent.
    for (int attempt = 0; attempt < 5; ++attempt) {
        POINT before{}, after{};
        GetCursorPos(&before);
        // Taken before the move, for the same reason as in sendInput.
        const unsigned taken = inputTaken[kMouseMove];
        ASSERT_TRUE(SetCursorPos(screen.x, screen.y));
        // A move makes a message only where the pointer lands elsewhere.
        if (before.x != screen.x || before.y != screen.y) {
            EXPECT_TRUE(waitFor([&] { return inputTaken[kMouseMove] != taken || returned_; })) << "the dialog took no move";
        }
        if (returned_) return;
        sync();
        GetCursorPos(&after);
        // Success is judged by where the cursor is after the dialog has handled the move, not by
        // the call's answer.
        if (after.x == screen.x && after.y == screen.y) return;
    }
    ADD_FAILURE() << "the pointer does not stay at " << screen.x << "," << screen.y;
}

void OpenDialog::click(POINT screen)
{
    moveMouse(screen);
    INPUT press[] = {mouseInputAt(MOUSEEVENTF_LEFTDOWN, screen), mouseInputAt(MOUSEEVENTF_LEFTUP, screen)};
    sendInput(press, 2, kButtonRelease);
}

void OpenDialog::dragThumb(int id, int pixels, int step, const std::function<void()>& afterStep)
{
    RECT thumb{};
    SendMessageW(item(id), TBM_GETTHUMBRECT, 0, reinterpret_cast<LPARAM>(&thumb));
    // The thumb's rectangle is in the track bar's client coordinates; its middle is converted to
    // screen coordinates before the pointer goes there.
    POINT at{(thumb.left + thumb.right) / 2, (thumb.top + thumb.bottom) / 2};
    ClientToScreen(item(id), &at);
    moveMouse(at);
    // The press is taken before the first move that follows it.
    INPUT down = mouseInput(MOUSEEVENTF_LEFTDOWN);
    // Sent without sendInput, which would wait for a button release that comes only at the end of
    // the drag.
    ASSERT_EQ(SendInput(1, &down, sizeof(INPUT)), 1u);
    for (int moved = 0; moved != pixels;) {
        // The last step is cut to end exactly at the distance: 10 pixels in steps of 4 go to 4, 8
        // and 10, and -60 in steps of 6 takes ten moves. step must be positive, or the loop does
        // not reach its end.
        moved = pixels > 0 ? std::min(pixels, moved + step) : std::max(pixels, moved - step);
        // Each target is measured from the point of the press, so errors of single moves do not
        // add up.
        moveMouse(POINT{at.x + moved, at.y});
        if (afterStep) afterStep();
    }
    INPUT up = mouseInput(MOUSEEVENTF_LEFTUP);
    sendInput(&up, 1, kButtonRelease);
}

void OpenDialog::clickCloseBox()
{
    // The close box is the point of the caption where the window answers HTCLOSE.
    RECT frame{};
    GetWindowRect(dialog_, &frame);
    const int y = frame.top + GetSystemMetrics(SM_CYFIXEDFRAME) + GetSystemMetrics(SM_CYCAPTION) / 2;
    // Searches leftwards from the right edge at half the caption's height, through at most 79
    // points.
    for (int x = frame.right - 1; x > frame.right - 80; --x) {
        if (SendMessageW(dialog_, WM_NCHITTEST, 0, MAKELPARAM(x, y)) == HTCLOSE) {
            // The first hit is the box's rightmost point; two pixels further left the click is
            // clear of its edge.
            click(POINT{x - 2, y});
            return;
        }
    }
    ADD_FAILURE() << "no close box in the caption";
}

int32_t OpenDialog::position(int id) const { return int32_t(SendMessageW(item(id), TBM_GETPOS, 0, 0)); }
int32_t OpenDialog::rangeMin(int id) const { return int32_t(SendMessageW(item(id), TBM_GETRANGEMIN, 0, 0)); }
int32_t OpenDialog::rangeMax(int id) const { return int32_t(SendMessageW(item(id), TBM_GETRANGEMAX, 0, 0)); }

std::wstring OpenDialog::text(int id) const
{
    // Text longer than 255 characters is cut to fit, with its terminating null.
    wchar_t text[256] = {};
    GetWindowTextW(item(id), text, 256);
    return text;
}

bool OpenDialog::enabled(int id) const { return IsWindowEnabled(item(id)) != FALSE; }
bool OpenDialog::checked(int id) const { return SendMessageW(item(id), BM_GETCHECK, 0, 0) == BST_CHECKED; }

int OpenDialog::focus() const
{
    GUITHREADINFO info{};
    info.cbSize = sizeof info;
    // GetFocus knows only the calling thread's focus, so the host thread's is asked for by its id.
    if (!GetGUIThreadInfo(hostThreadId_, &info) || !info.hwndFocus) return 0;
    if (info.hwndFocus == dialog_) return -1;
    return GetDlgCtrlID(info.hwndFocus);
}

std::string OpenDialog::screenshot(const std::string& name) const
{
    if (screenshotFolder().empty()) return std::string();
    // Wine's track bar keeps its thumb where it was when only the range changes (the
    // position it reports is right): setting each position again, which notifies no one,
    // draws the thumb where the position is, as Windows does.
    for (HWND child = GetWindow(dialog_, GW_CHILD); child; child = GetWindow(child, GW_HWNDNEXT)) {
        wchar_t name[32] = {};
        GetClassNameW(child, name, 32);
        if (lstrcmpiW(name, TRACKBAR_CLASSW) != 0) continue;
        const LRESULT at = SendMessageW(child, TBM_GETPOS, 0, 0);
        // Steps to a neighbour inside the range: with an end at 50, position 50 goes to 49 and
        // back, and 20 goes to 21 and back.
        const LRESULT other = at < SendMessageW(child, TBM_GETRANGEMAX, 0, 0) ? at + 1 : at - 1;
        SendMessageW(child, TBM_SETPOS, TRUE, other);
        SendMessageW(child, TBM_SETPOS, TRUE, at);
    }
    // Painted, and handed to the X server once the host thread is idle again.
    RedrawWindow(dialog_, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
    sync();
    RECT frame{};
    GetWindowRect(dialog_, &frame);
    // The virtual display's X server, read by ImageMagick's import, a program of the
    // machine Wine runs on; written under a temporary name and renamed when complete.
    const std::string path = screenshotFolder() + "/" + name + ".png";
    // A picture left from an earlier run would satisfy the wait below at once.
    DeleteFileA(path.c_str());
    // Width, height and offset in ImageMagick's form: a frame from (20,40) to (320,240) gives
    // 300x200+20+40.
    const std::string geometry = std::to_string(frame.right - frame.left) + "x" + std::to_string(frame.bottom - frame.top) +
                                 "+" + std::to_string(frame.left) + "+" + std::to_string(frame.top);
    std::string command = "/bin/sh -c \"import -window root -crop " + geometry + " +repage png:'" + path +
                          ".part' && mv '" + path + ".part' '" + path + "'\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!CreateProcessA("/bin/sh", &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        ADD_FAILURE() << "cannot start import";
        return std::string();
    }
    // Closing the handles does not stop the program; it only gives up this process's hold on it.
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    // Wine cannot wait for a program of the host system: wait for the file instead.
    const bool written = waitFor([&] { return GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES; });
    EXPECT_TRUE(written) << "no screenshot " << path;
    return written ? path : std::string();
}

void OpenDialog::clickControl(int id)
{
    RECT bounds{};
    GetWindowRect(item(id), &bounds);
    // The window rectangle is already in screen coordinates, as click expects.
    click(POINT{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2});
}

bool OpenDialog::waitUntilClosed()
{
    // Only watches the flag and closes nothing itself: the test must have sent the closing input
    // before.
    return waitFor([&] { return returned_.load(); });
}

}  // namespace dialogs
