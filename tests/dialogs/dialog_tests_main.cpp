// The main of the dialog tests: --screenshots=<folder> (a path of the machine Wine runs
// on) asks for pictures of the dialogs.
#include <gtest/gtest.h>

#include <cstring>

#include "dialogs/dialog_session.h"

int main(int argc, char** argv)
{
    testing::InitGoogleTest(&argc, argv);
    const char option[] = "--screenshots=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], option, sizeof option - 1) == 0) {
            dialogs::OpenDialog::screenshotFolder() = argv[i] + sizeof option - 1;
        }
    }
    // The pointer of a new display sits in its middle, where the host windows open; X
    // would report it there, behind the moves the tests send. Parked in a corner no
    // window covers, it is where Wine has it.
    SetCursorPos(0, 0);
    Sleep(200);
    return RUN_ALL_TESTS();
}
