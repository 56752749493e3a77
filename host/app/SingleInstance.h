// One copy of the program at a time: the first copy holds a named mutex, and
// a later start shows the first copy's dialog instead of running itself.
#pragma once

#include <windows.h>

#include "common/Handles.h"

namespace telora {

class SingleInstance {
public:
    // true for the first copy. The mutex stays while this object lives; it is
    // owned by nobody, only its existence counts.
    bool Claim();

private:
    UniqueHandle mutex_;
};

// Asks the first copy's main dialog (found by its own property, whatever the
// titles of other windows) to come back from the tray into the foreground;
// false when no such dialog was found.
bool ShowFirstInstance();

}  // namespace telora
