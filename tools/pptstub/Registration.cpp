#include "tools/pptstub/Registration.h"

#include <windows.h>
#include <shellapi.h>

#include "common/Handles.h"
#include "tools/pptstub/PptStubConstants.h"

namespace telora::pptstub {
namespace {

const std::wstring kClassesRoot = L"Software\\Classes\\";
const std::wstring kClsidKey = kClassesRoot + L"CLSID\\" + kClsidText;
const std::wstring kProgIdKey = kClassesRoot + kProgId;
const std::wstring kAppPathKey =
    std::wstring(L"Software\\Microsoft\\Windows\\CurrentVersion\\App Paths\\") + kProgramName;

// Wine only (the key means nothing to Windows). Without a window manager, as
// on the test bed, Wine waits 2 s for one each time a window it handed to the
// window manager is hidden; the stand-in hides its show window at every show
// end and its frame at exit, so its windows stay Wine's own.
const std::wstring kWineWindowKey = std::wstring(L"Software\\Wine\\AppDefaults\\") + kProgramName + L"\\X11 Driver";

bool IsOption(const std::wstring& arg, const wchar_t* name) {
    return (arg[0] == L'/' || arg[0] == L'-') && ::_wcsicmp(arg.c_str() + 1, name) == 0;
}

// The machine-wide keys are written to both registry views, whatever the
// stand-in's own bitness: a 64-bit client looks the ProgID up in the 64-bit
// view only, a 32-bit one in its own view first, and the shell of either
// bitness finds App Paths in its own. The last registration, of whichever
// bitness, then serves every client.
constexpr REGSAM kBothViews[] = {KEY_WOW64_64KEY, KEY_WOW64_32KEY};

bool SetText(HKEY root, const std::wstring& keyPath, const wchar_t* name, const std::wstring& value,
             REGSAM view = 0) {
    HKEY raw = nullptr;
    if (::RegCreateKeyExW(root, keyPath.c_str(), 0, nullptr, 0, KEY_SET_VALUE | view, nullptr, &raw, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    UniqueRegKey key(raw);
    return ::RegSetValueExW(key.get(), name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                            static_cast<DWORD>((value.size() + 1) * sizeof(wchar_t))) == ERROR_SUCCESS;
}

bool SetDefault(const std::wstring& keyPath, const std::wstring& value) {
    bool ok = true;
    for (REGSAM view : kBothViews) ok = SetText(HKEY_LOCAL_MACHINE, keyPath, nullptr, value, view) && ok;
    return ok;
}

// The value in the 64-bit view, which every registration writes.
std::wstring GetDefault(const std::wstring& keyPath) {
    HKEY raw = nullptr;
    if (::RegOpenKeyExW(HKEY_LOCAL_MACHINE, keyPath.c_str(), 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &raw) !=
        ERROR_SUCCESS) {
        return {};
    }
    UniqueRegKey key(raw);
    wchar_t value[2048] = {};
    DWORD size = sizeof value - sizeof(wchar_t);
    if (::RegGetValueW(key.get(), nullptr, nullptr, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS) return {};
    return value;
}

bool DeleteTree(HKEY root, const std::wstring& keyPath, REGSAM view) {
    HKEY raw = nullptr;
    const LSTATUS opened = ::RegOpenKeyExW(root, keyPath.c_str(), 0, KEY_ALL_ACCESS | view, &raw);
    if (opened == ERROR_FILE_NOT_FOUND) return true;
    if (opened != ERROR_SUCCESS) return false;
    UniqueRegKey key(raw);
    // RegDeleteTreeW empties the key; the key itself goes with RegDeleteKeyExW.
    if (::RegDeleteTreeW(key.get(), nullptr) != ERROR_SUCCESS) return false;
    key.reset();
    const LSTATUS gone = ::RegDeleteKeyExW(root, keyPath.c_str(), view, 0);
    return gone == ERROR_SUCCESS || gone == ERROR_FILE_NOT_FOUND;
}

bool DeleteMachineTree(const std::wstring& keyPath) {
    bool ok = true;
    for (REGSAM view : kBothViews) ok = DeleteTree(HKEY_LOCAL_MACHINE, keyPath, view) && ok;
    return ok;
}

}  // namespace

std::vector<std::wstring> SplitCommandLine(const std::wstring& commandLine) {
    std::vector<std::wstring> args;
    if (commandLine.empty()) return args;
    int count = 0;
    LPWSTR* argv = ::CommandLineToArgvW(commandLine.c_str(), &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
    ::LocalFree(argv);
    return args;
}

std::wstring NormalizeFrameClass(const std::wstring& text) {
    for (const wchar_t* known :
         {L"PP9FRAMECLASS", L"PP10FRAMECLASS", L"PP11FRAMECLASS", L"PP12FRAMECLASS", L"PPTFrameClass"}) {
        if (::_wcsicmp(text.c_str(), known) == 0) return known;
    }
    return {};
}

StubOptions ParseStubOptions(const std::vector<std::wstring>& args) {
    StubOptions options;
    for (size_t i = 0; i < args.size(); ++i) {
        const std::wstring& arg = args[i];
        if (arg.empty()) continue;
        if (IsOption(arg, L"regserver")) {
            options.action = StubOptions::Action::Register;
        } else if (IsOption(arg, L"unregserver")) {
            options.action = StubOptions::Action::Unregister;
        } else if (IsOption(arg, L"embedding") || IsOption(arg, L"automation")) {
            options.embedding = true;
        } else if (IsOption(arg, L"saveprompt")) {
            options.savePrompt = true;
        } else if (IsOption(arg, L"frameclass")) {
            if (i + 1 >= args.size()) {
                options.error = L"/frameclass needs a class name";
                return options;
            }
            options.frameClass = NormalizeFrameClass(args[++i]);
            if (options.frameClass.empty()) {
                options.error = L"unknown frame class " + args[i];
                return options;
            }
        } else if (arg[0] == L'/' || arg[0] == L'-') {
            options.error = L"unknown option " + arg;
            return options;
        } else {
            options.files.push_back(arg);
        }
    }
    return options;
}

std::wstring ServerCommandLine(const std::wstring& programPath, const std::wstring& frameClass) {
    std::wstring line = L"\"" + programPath + L"\"";
    if (!frameClass.empty()) line += L" /frameclass " + frameClass;
    return line;
}

bool RegisterServer(const std::wstring& programPath, const std::wstring& frameClass) {
    return SetDefault(kProgIdKey, L"Microsoft PowerPoint Application") &&
           SetDefault(kProgIdKey + L"\\CLSID", kClsidText) &&
           SetDefault(kClsidKey, L"Microsoft PowerPoint Application") &&
           SetDefault(kClsidKey + L"\\ProgID", kProgId) &&
           SetDefault(kClsidKey + L"\\LocalServer32", ServerCommandLine(programPath, frameClass)) &&
           SetDefault(kAppPathKey, programPath) &&
           SetText(HKEY_CURRENT_USER, kWineWindowKey, L"Managed", L"N");
}

bool UnregisterServer(const std::wstring& programPath) {
    bool ok = DeleteMachineTree(kClsidKey);
    if (::_wcsicmp(GetDefault(kProgIdKey + L"\\CLSID").c_str(), kClsidText) == 0) ok = DeleteMachineTree(kProgIdKey) && ok;
    if (::_wcsicmp(GetDefault(kAppPathKey).c_str(), programPath.c_str()) == 0) ok = DeleteMachineTree(kAppPathKey) && ok;
    return DeleteTree(HKEY_CURRENT_USER, kWineWindowKey, 0) && ok;
}

std::wstring RegisteredFrameClass() {
    const auto args = SplitCommandLine(GetDefault(kClsidKey + L"\\LocalServer32"));
    if (args.size() < 2) return {};
    const StubOptions options = ParseStubOptions({args.begin() + 1, args.end()});
    return options.error.empty() ? options.frameClass : std::wstring();
}

}  // namespace telora::pptstub
