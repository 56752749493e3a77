// How a second start of the program shows the first one: the first copy's
// main dialog carries a window property and answers a registered message by
// coming back from the tray into the foreground. A message box or any other
// window that happens to share the title carries neither.
#pragma once

#include <windows.h>

namespace telora {

inline constexpr wchar_t kMainDialogProperty[] = L"Telora.MainDialog.{EC1A2126-156D-4f6e-A21C-C80D084DBD6E}";

// Every main dialog carries this one, however the program was started: the
// installer and the uninstaller find each running copy by it and ask it to
// end with WM_CLOSE, which runs the exit sequence (a link is taken down
// cleanly, never cut by a killed process). installer/RunningCopies.nsh spells
// the same name.
inline constexpr wchar_t kProgramDialogProperty[] = L"Telora.Program.{EC1A2126-156D-4f6e-A21C-C80D084DBD6E}";

// The registered message a main dialog answers by showing itself; 0 when the
// system cannot register it.
UINT ShowMainDialogMessage();

}  // namespace telora
