// Finding PowerPoint by its window classes.
#pragma once

#include <windows.h>

namespace telora {

// The first frame class of the probe order that has a window, or null.
const wchar_t* FindFrameClass();

}  // namespace telora
