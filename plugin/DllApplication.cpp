#include "plugin/DllApplication.h"

namespace telora {
namespace {

DllApplication* g_application = nullptr;

}  // namespace

DllApplication::DllApplication() noexcept { g_application = this; }

DllApplication::~DllApplication() {
    if (g_application == this) g_application = nullptr;
}

BOOL DllApplication::ProcessAttach(HINSTANCE instance) noexcept {
    if (!g_application) return TRUE;
    g_application->instance_ = instance;
    try {
        return g_application->InitInstance();
    } catch (...) {
        return FALSE;
    }
}

void DllApplication::ProcessDetach(bool processTerminating) noexcept {
    if (!g_application) return;
    g_application->processTerminating_ = processTerminating;
    try {
        g_application->ExitInstance();
    } catch (...) {
    }
}

}  // namespace telora

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved) {
    switch (reason) {
    case DLL_PROCESS_ATTACH:
        return telora::DllApplication::ProcessAttach(instance);
    case DLL_PROCESS_DETACH:
        // A non-null reserved pointer means the process is ending, not FreeLibrary.
        telora::DllApplication::ProcessDetach(reserved != nullptr);
        return TRUE;
    default:
        return TRUE;
    }
}
