// How a second start of the program shows the first one: the first copy's
// main dialog carries a window property and answers a registered message by
// coming back from the tray into the foreground. A message box or any other
// window that happens to share the title carries neither.
#pragma once

#include <windows.h>

namespace telora {

inline constexpr wchar_t kMainDialogProperty[] = L"Telora.MainDialog.{EC1A2126-156D-4f6e-A21C-C80D084DBD6E}";

// The registered message a main dialog answers by showing itself; 0 when the
// system cannot register it.
UINT ShowMainDialogMessage();

}  // namespace telora
