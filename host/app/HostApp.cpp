#include "host/app/HostApp.h"

#include <windows.h>
#include <commctrl.h>

#include <memory>

#include "common/Handles.h"
#include "common/ProgramFolder.h"
#include "host/connection/FixedPortLink.h"
#include "host/core/ErrorReport.h"
#include "host/app/LanguageChoice.h"
#include "host/app/PhonePageFiles.h"
#include "host/app/SingleInstance.h"
#include "host/core/AppMessages.h"
#include "host/connection/LinkControl.h"
#include "host/ui/HostDialog.h"
#include "host/web/LanAddresses.h"
#include "host/web/NetworkFactsReader.h"
#include "host/web/PhoneRemote.h"

namespace telora {
namespace {

// Shown before any language module (or without one), so in plain words.
constexpr wchar_t kNoLanguageModule[] = L"Load DLL error!";
constexpr wchar_t kNoOle[] = L"Init Fail!";
constexpr wchar_t kProgramName[] = L"Telora";

// Cleared again when the program ends, so nothing uses a freed module.
class LanguageInUse {
public:
    LanguageInUse(HMODULE module, LanguageFamily family) {
        SetLanguageModule(module);
        SetLanguageFamily(family);
    }
    ~LanguageInUse() { SetLanguageModule(nullptr); }
    LanguageInUse(const LanguageInUse&) = delete;
    LanguageInUse& operator=(const LanguageInUse&) = delete;
};

}  // namespace

int RunHostApp(const HostOptions& options) {
    const std::wstring directory = ProgramFolder();
    LoadedLanguage language = LoadLanguageFor(::GetSystemDefaultLangID(), directory);
    if (!language.module) {
        ShowAppMessage({nullptr, 0, 0, MB_OK, kNoLanguageModule, kProgramName});
        return kExitFailed;
    }
    const LanguageInUse inUse(language.module.get(), language.family);

    // A run on a port of the command line stands beside the user's copy
    // (tests, demos and benchmarks start several), so only the plain start
    // takes part in the one-copy rule.
    const bool plainStart = options.port == 0;
    SingleInstance instance;
    if (plainStart && !instance.Claim()) {
        ShowFirstInstance();
        return kExitClosed;
    }

    INITCOMMONCONTROLSEX controls{sizeof controls, ICC_STANDARD_CLASSES | ICC_WIN95_CLASSES};
    ::InitCommonControlsEx(&controls);
    const OleSession ole;
    // The settings file and the folder picker need COM; the rest runs without.
    if (!ole.ok()) ShowAppMessage({nullptr, 0, 0, MB_OK | MB_ICONWARNING, kNoOle, kProgramName});

    // The plain start finds the handset's port itself; a port of the
    // command line is taken as it is.
    std::unique_ptr<ConnectionControl> connection;
    if (plainStart) {
        connection = std::make_unique<LinkControl>();
    } else {
        connection = std::make_unique<FixedPortLink>(options.port);
    }
    // The phone remote listens for the user's phone on every plain start; a
    // run on a port of the command line has it only when asked (its tests).
    std::unique_ptr<PhoneRemote> phone;
    if (plainStart || options.phonePort != 0) {
        PhoneRemoteOptions phoneOptions;
        if (options.phonePort != 0) {
            phoneOptions.firstPort = options.phonePort;
            phoneOptions.lastPort = options.phonePort + 7;
        }
        phoneOptions.files = &PhonePageFile;
        phoneOptions.lanAddresses = &LanAddresses;
        phoneOptions.viewKey = options.phoneViewKey;
        auto networkFacts = std::make_shared<NetworkFactsReader>();
        phoneOptions.networkFacts = [networkFacts] { return networkFacts->Read(); };
        phone = std::make_unique<PhoneRemote>(std::move(phoneOptions));
    }
    HostDialogOptions dialogOptions;
    dialogOptions.connection = connection.get();
    dialogOptions.phone = phone.get();
    // A port of the command line wins over the one kept from the last run.
    dialogOptions.remembersPhonePort = options.phonePort == 0;
    if (options.shareGiven) dialogOptions.shareRoot = options.shareRoot;
    dialogOptions.answersActivation = plainStart;

    HostDialog dialog(std::move(dialogOptions));
    const int exitCode = dialog.Run();
    if (exitCode < 0) {
        ReportError(L"cannot create the main dialog");
        return kExitFailed;
    }
    return exitCode;
}

}  // namespace telora
