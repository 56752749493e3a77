#include "tests/support/ScratchFolder.h"

#include <windows.h>

#include "common/Handles.h"

namespace telora::tests {

namespace {

// The extended-length form, so creation and removal are not held to MAX_PATH.
std::wstring Extended(const std::wstring& path) { return L"\\\\?\\" + path; }

void RemoveTree(const std::wstring& folder) {
    WIN32_FIND_DATAW entry{};
    // If the search cannot start, the loop is skipped and only the folder itself is removed.
    UniqueFind search(::FindFirstFileW(Extended(folder + L"\\*").c_str(), &entry));
    if (search) {
        do {
            const std::wstring name = entry.cFileName;
            if (name == L"." || name == L"..") continue;
            const std::wstring path = folder + L"\\" + name;
            if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesW(Extended(path).c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileW(Extended(path).c_str());
            }
        } while (::FindNextFileW(search.get(), &entry));
    }
    // Closing the search handle first keeps it from holding the folder while RemoveDirectoryW
    // runs.
    search.reset();
    ::RemoveDirectoryW(Extended(folder).c_str());
}

}  // namespace

ScratchFolder::ScratchFolder(const std::wstring& name) {
    wchar_t temp[MAX_PATH] = {};
    const DWORD length = ::GetTempPathW(MAX_PATH, temp);
    // Zero means failure, and a length at or above MAX_PATH means the buffer was too small for the
    // path.
    if (length == 0 || length >= MAX_PATH) return;
    std::wstring base(temp, length);
    if (!base.empty() && base.back() == L'\\') base.pop_back();
    for (int attempt = 0; attempt < 100; ++attempt) {
        const std::wstring candidate =
            base + L"\\" + name + L"-" + std::to_wstring(::GetCurrentProcessId()) + L"-" + std::to_wstring(attempt);
        if (::CreateDirectoryW(candidate.c_str(), nullptr)) {
            path_ = candidate;
            return;
        }
    }
}

ScratchFolder::~ScratchFolder() {
    if (!path_.empty()) RemoveTree(path_);
}

bool ScratchFolder::AddFile(const std::wstring& relative, const std::string& content) {
    if (path_.empty()) return false;
    const std::wstring path = PathOf(relative);
    // The search starts past path_'s own separator, so only folders inside the scratch folder are
    // made; relative a\b\c.txt creates path_\a, then path_\a\b.
    for (size_t slash = path.find(L'\\', path_.size() + 1); slash != std::wstring::npos;
         slash = path.find(L'\\', slash + 1)) {
        const std::wstring folder = Extended(path.substr(0, slash));
        if (!::CreateDirectoryW(folder.c_str(), nullptr) && ::GetLastError() != ERROR_ALREADY_EXISTS) return false;
    }
    UniqueHandle file(::CreateFileW(Extended(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                                    FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    DWORD written = 0;
    // Empty content needs no write, because CREATE_NEW already made the file empty.
    return content.empty() ||
           (::WriteFile(file.get(), content.data(), static_cast<DWORD>(content.size()), &written, nullptr) &&
            written == content.size());
}

std::string FileText(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(Extended(path).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                    OPEN_EXISTING, 0, nullptr));
    std::string text;
    char buffer[4096];
    DWORD got = 0;
    while (file && ::ReadFile(file.get(), buffer, sizeof buffer, &got, nullptr) && got > 0) text.append(buffer, got);
    return text;
}

}  // namespace telora::tests
