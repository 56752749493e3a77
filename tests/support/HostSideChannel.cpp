/*
 * Creates the named events and shared text area the way the host does, and reads the texts written
 * into it. The write event starts signalled and the read event unsignalled. Take waits on the read
 * event, resets it, copies the text, zeroes the area and signals the write event so the writer may
 * write again; Peek only waits and copies.
 */
#include "tests/support/HostSideChannel.h"

#include <cstring>
#include <cwchar>

namespace telora::tests {
namespace {
constexpr DWORD kAreaBytes = 0x8000;
// On Windows, 0x8000 bytes hold 16384 two-byte units, the text's NUL included.
constexpr size_t kAreaUnits = kAreaBytes / sizeof(wchar_t);
}  // namespace

HostSideChannel::HostSideChannel()
    : writeEvent_(::CreateEventW(nullptr, TRUE, TRUE, L"PPTEVENTWRITE")),
      readEvent_(::CreateEventW(nullptr, TRUE, FALSE, L"PPTEVENTREAD")),
      mapping_(::CreateFileMappingW(INVALID_HANDLE_VALUE, nullptr, PAGE_READWRITE, 0, kAreaBytes, L"PPTTEXT")) {
    if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_ALL_ACCESS, 0, 0, kAreaBytes));
}

std::optional<std::wstring> HostSideChannel::Take(DWORD timeoutMs) {
    if (!WaitForText(timeoutMs)) return std::nullopt;
    ::ResetEvent(readEvent_.get());
    std::wstring text = AreaText();
    std::memset(view_.get(), 0, kAreaBytes);
    ::SetEvent(writeEvent_.get());
    return text;
}

std::optional<std::wstring> HostSideChannel::Peek(DWORD timeoutMs) const {
    if (!WaitForText(timeoutMs)) return std::nullopt;
    return AreaText();
}

bool HostSideChannel::WaitForText(DWORD timeoutMs) const {
    return ::WaitForSingleObject(readEvent_.get(), timeoutMs) == WAIT_OBJECT_0;
}

std::wstring HostSideChannel::AreaText() const {
    const auto* units = static_cast<const wchar_t*>(view_.get());
    // wcsnlen stops at the area's end when there is no NUL, so a full area is read without running
    // past it.
    return std::wstring(units, ::wcsnlen(units, kAreaUnits));
}

}  // namespace telora::tests
