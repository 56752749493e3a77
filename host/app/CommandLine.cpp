/*
 * Checks the host's switches as name and value pairs, filling a freshly reset HostOptions, and
 * stops at the first problem with a message in error. Each switch is accepted once. After the
 * loop, two checks tie --phone-view-key to --phone-port and --share to --port.
 */
#include "host/app/CommandLine.h"

#include <cwchar>

namespace telora {
namespace {

// COM port numbers as Windows hands them out.
constexpr long kHighestPort = 255;

// Only plain digits pass the first loop, so the signs and leading spaces that wcstol would allow
// are refused.
bool ReadPortNumber(const wchar_t* text, int& port) {
    if (!text || !*text) return false;
    for (const wchar_t* c = text; *c; ++c) {
        if (*c < L'0' || *c > L'9') return false;
    }
    wchar_t* end = nullptr;
    const long value = std::wcstol(text, &end, 10);
    // More than three digits is refused even when the value is in range: "007" gives 7, but "0042"
    // is refused.
    if (value < 1 || value > kHighestPort || std::wcslen(text) > 3) return false;
    port = static_cast<int>(value);
    return true;
}

}  // namespace

bool ParseHostArguments(int count, const wchar_t* const* arguments, HostOptions& options, std::wstring& error) {
    // Resetting first means nothing from an earlier call survives into this parse.
    options = HostOptions();
    bool portGiven = false;
    for (int i = 0; i < count; ++i) {
        const std::wstring name = arguments[i] ? arguments[i] : L"";
        const bool isPort = name == L"--port";
        const bool isPhonePort = name == L"--phone-port";
        const bool isViewKey = name == L"--phone-view-key";
        // Anything that is not one of the four switch names is unknown, including a stray value in
        // a switch's place.
        if (!isPort && !isPhonePort && !isViewKey && name != L"--share") {
            error = L"unknown argument \"" + name + L"\"";
            return false;
        }
        // A switch as the last argument has no value after it.
        if (i + 1 >= count) {
            error = name + L" needs a value";
            return false;
        }
        const wchar_t* value = arguments[++i];
        // Repeats are found from what is already stored: phonePort is nonzero and phoneViewKey
        // non-empty only after an accepted value, and port needs its own portGiven flag.
        if ((isPort && portGiven) || (isPhonePort && options.phonePort != 0) ||
            (isViewKey && !options.phoneViewKey.empty()) || (!isPort && !isPhonePort && !isViewKey && options.shareGiven)) {
            error = name + L" is given twice";
            return false;
        }
        if (isViewKey) {
            const std::wstring key = value ? value : L"";
            // Exactly 32 units, each 0 to 9 or a to f, so upper-case hex is refused.
            bool hex = key.size() == 32;
            for (wchar_t c : key) hex = hex && ((c >= L'0' && c <= L'9') || (c >= L'a' && c <= L'f'));
            if (!hex) {
                error = L"--phone-view-key needs 32 lower-case hex digits";
                return false;
            }
            // Every accepted unit is ASCII, so narrowing each one to char keeps it unchanged.
            options.phoneViewKey.assign(key.begin(), key.end());
        } else if (isPhonePort) {
            wchar_t* end = nullptr;
            const long number = value ? std::wcstol(value, &end, 10) : 0;
            // wcstol must consume the whole value, so "5000x" is refused; the highest allowed port
            // is 65535 - 8, that is 65527.
            if (!value || end == value || *end != L'\0' || number < 1024 || number > 65535 - 8) {
                error = L"--phone-port needs a TCP port from 1024 to 65527, not \"" + std::wstring(value ? value : L"") + L"\"";
                return false;
            }
            options.phonePort = static_cast<int>(number);
        } else if (isPort) {
            if (!ReadPortNumber(value, options.port)) {
                error = L"--port needs a COM port number from 1 to 255, not \"" + std::wstring(value) + L"\"";
                return false;
            }
            portGiven = true;
        } else {
            if (!value || !*value) {
                error = L"--share needs a folder";
                return false;
            }
            options.shareGiven = true;
            options.shareRoot = value;
        }
    }
    // A plain start's pairing view opens only with the key that run made.
    if (!options.phoneViewKey.empty() && options.phonePort == 0) {
        error = L"--phone-view-key needs --phone-port";
        return false;
    }
    // The shared folder of a plain start is the user's to choose.
    if (options.shareGiven && !portGiven) {
        error = L"--share needs --port";
        return false;
    }
    return true;
}

}  // namespace telora
