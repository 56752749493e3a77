/*
 * Looks a request path up in the page table and returns that file's bytes and content type from
 * the program's own RCDATA resources.
 */
#include "host/app/PhonePageFiles.h"

#include <windows.h>

#include "PhonePageTable.h"

namespace telora {

std::optional<PageFile> PhonePageFile(const std::string& path) {
    for (const PhonePageEntry& entry : kPhonePageFiles) {
        if (path != entry.path) continue;
        const HMODULE program = ::GetModuleHandleW(nullptr);
        const HRSRC found = ::FindResourceW(program, MAKEINTRESOURCEW(entry.id), RT_RCDATA);
        // A table entry whose resource is missing gives nothing, the same as an unknown path.
        if (!found) return std::nullopt;
        const HGLOBAL loaded = ::LoadResource(program, found);
        const void* bytes = loaded ? ::LockResource(loaded) : nullptr;
        if (!bytes) return std::nullopt;
        std::string type = entry.contentType;
        // Every text file of the page is UTF-8.
        if (type.rfind("text/", 0) == 0) type += "; charset=utf-8";
        // The bytes are copied by the resource's size, with no terminator needed; "text/html"
        // becomes "text/html; charset=utf-8".
        return PageFile{type, std::string(static_cast<const char*>(bytes), ::SizeofResource(program, found))};
    }
    return std::nullopt;
}

}  // namespace telora
