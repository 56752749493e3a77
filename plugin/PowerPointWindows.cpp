#include "plugin/PowerPointWindows.h"

#include "plugin/CommandText.h"

namespace telora {

const wchar_t* FindFrameClass() {
    for (const wchar_t* frameClass : kFrameProbeOrder) {
        if (::FindWindowW(frameClass, nullptr)) return frameClass;
    }
    return nullptr;
}

}  // namespace telora
