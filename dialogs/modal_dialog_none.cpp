// The Linux build has no dialog toolkit: the filters offer no dialog, so a host shows
// no settings button.
#include "dialogs/settings_dialog.h"

namespace optifix {

bool settingsDialogsAvailable() { return false; }

intptr_t runModalDialog(SettingsDialog&, HWND) { return 0; }

}  // namespace optifix
