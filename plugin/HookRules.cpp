#include "plugin/HookRules.h"

namespace telora {

HookSignal KeyboardHookSignal(int code, WPARAM virtualKey, LPARAM keyInfo) {
    constexpr LPARAM kKeyWasDown = LPARAM(1) << 30;
    if (code != HC_ACTION || (keyInfo & kKeyWasDown) == 0) return HookSignal::None;
    switch (virtualKey) {
    case VK_UP:
    case VK_DOWN:
    case VK_LEFT:
    case VK_RIGHT:
    case VK_NEXT:
    case VK_PRIOR:
    case VK_HOME:
    case VK_END:
    case 'N':
    case 'P':
        return HookSignal::Capture;
    case VK_F5:
        return HookSignal::CaptureFromFirstSlide;
    default:
        return HookSignal::None;
    }
}

}  // namespace telora
