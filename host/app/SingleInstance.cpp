/*
 * Claim tests a named mutex to tell the first copy from later ones; a later copy calls
 * ShowFirstInstance, which posts the show message to every dialog carrying the main-dialog
 * property.
 */
#include "host/app/SingleInstance.h"

#include <string>

#include "host/ui/Activation.h"

namespace telora {
namespace {

constexpr wchar_t kMutexName[] = L"{EC1A2126-156D-4f6e-A21C-C80D084DBD6E}";
constexpr wchar_t kDialogClass[] = L"#32770";

BOOL CALLBACK AskToShow(HWND window, LPARAM found) {
    wchar_t className[16] = {};
    ::GetClassNameW(window, className, 16);
    // Returning TRUE keeps the enumeration going, so every matching dialog is asked and found
    // counts the accepted posts.
    if (std::wstring(className) != kDialogClass || !::GetPropW(window, kMainDialogProperty)) return TRUE;
    DWORD process = 0;
    ::GetWindowThreadProcessId(window, &process);
    // This start came from the user: the first copy may take the foreground.
    ::AllowSetForegroundWindow(process);
    if (::PostMessageW(window, ShowMainDialogMessage(), 0, 0)) ++*reinterpret_cast<int*>(found);
    return TRUE;
}

}  // namespace

bool SingleInstance::Claim() {
    mutex_.reset(::CreateMutexW(nullptr, TRUE, kMutexName));
    // Read before ReleaseMutex can change the last error; only ERROR_ALREADY_EXISTS marks a later
    // copy.
    const DWORD error = ::GetLastError();
    if (mutex_) ::ReleaseMutex(mutex_.get());
    return error != ERROR_ALREADY_EXISTS;
}

bool ShowFirstInstance() {
    if (!ShowMainDialogMessage()) return false;
    int found = 0;
    ::EnumWindows(&AskToShow, reinterpret_cast<LPARAM>(&found));
    return found > 0;
}

}  // namespace telora
