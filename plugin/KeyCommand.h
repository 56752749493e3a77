// Key commands: focus a PowerPoint window (or leave the focus alone) and
// press keys, with the special cases of the show toggle, slide jumps and
// black or white screen.
#pragma once

#include <string>

namespace telora {

// target: a window class, the frame alias or "OS"; keys: "0X27",
// "0X11+0X50", "GOTO5" ... Both upper-case. 1 when the keys were sent (or,
// for a jump, both jumps were made), 0 otherwise.
int HandleKeyCommand(std::wstring target, std::wstring keys);

}  // namespace telora
