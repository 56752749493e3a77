/*
 * Builds the text of a folder listing without touching the file system: the header takes the share
 * root's last folder name, each entry doubles its backslashes, and the handset's type list is
 * split on ";" and freed of repeats. Repeats and suffix matches both compare names with a to z
 * upper-cased, so ".ppt" and ".PPT" count as one token.
 */
#include "host/protocol/ListingFormat.h"

#include "common/WideText.h"

namespace telora {

std::wstring ShareFolderName(const std::wstring& shareRoot) {
    const auto slash = shareRoot.find_last_of(L'\\');
    // "C:\Talks" gives "Talks"; for "C:\" the text after the slash is empty, so the whole root is
    // kept.
    if (slash == std::wstring::npos) return shareRoot;
    std::wstring name = shareRoot.substr(slash + 1);
    return name.empty() ? shareRoot : name;
}

std::wstring ListingHeader(const std::wstring& shareRoot) {
    return kShareHeaderPrefix + ShareFolderName(shareRoot);
}

std::wstring JoinPath(const std::wstring& folder, const std::wstring& name) {
    // "C:\" + "\a.ppt" would name C:\\a.ppt, which the handset then hands back
    // to the plug-in; an empty folder still means the root of the current drive.
    if (!folder.empty() && folder.back() == L'\\') return folder + name;
    return folder + L"\\" + name;
}

std::wstring DoubleBackslashes(const std::wstring& path) {
    std::wstring doubled;
    doubled.reserve(path.size() + 8);
    for (wchar_t unit : path) {
        doubled.push_back(unit);
        if (unit == L'\\') doubled.push_back(L'\\');
    }
    return doubled;
}

std::wstring ListingEntry(const std::wstring& path) { return kEntryPrefix + DoubleBackslashes(path); }

std::vector<std::wstring> SplitTypeList(const std::wstring& typeList) {
    std::vector<std::wstring> tokens;
    size_t start = 0;
    // ".PPT;;PPS": the first ";" gives ".PPT" and the second gives "", and "PPS" has no closing
    // ";" after it, so it is dropped.
    for (size_t end = typeList.find(L';'); end != std::wstring::npos; end = typeList.find(L';', start)) {
        tokens.push_back(typeList.substr(start, end - start));
        start = end + 1;
    }
    return tokens;
}

std::vector<std::wstring> DistinctTokens(const std::vector<std::wstring>& tokens) {
    std::vector<std::wstring> distinct;
    std::vector<std::wstring> seen;
    for (const std::wstring& token : tokens) {
        std::wstring key = UpperAsciiLetters(token);
        bool repeated = false;
        // The first spelling of a token is kept; later ones that upper-case to the same key are
        // skipped.
        for (const std::wstring& earlier : seen) repeated = repeated || earlier == key;
        if (repeated) continue;
        seen.push_back(std::move(key));
        distinct.push_back(token);
    }
    return distinct;
}

bool EndsWithToken(const std::wstring& name, const std::wstring& token) {
    // A token longer than the name cannot be its suffix, and the substr below needs the size
    // check.
    if (token.size() > name.size()) return false;
    return UpperAsciiLetters(name.substr(name.size() - token.size())) == UpperAsciiLetters(token);
}

}  // namespace telora
