// The listing's text rules over any share folder, type list and file path.
#include "host/protocol/ListingFormat.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace telora;
    const auto parts = fuzz::Parts(fuzz::Units(data, size), 3);
    const std::wstring& share = parts[0];
    const std::wstring typeList = fuzz::UpToNul(parts[1]);
    const std::wstring& path = parts[2];

    ListingHeader(share);
    const std::wstring pattern = SearchPatternOf(share);
    if (FolderOfPattern(pattern) != share && share.find(L'\\') == std::wstring::npos) {
        // Without a backslash of its own the folder comes back whole.
        __builtin_trap();
    }
    JoinPath(share, path);
    const std::wstring entry = ListingEntry(path);
    size_t backslashes = 0;
    for (wchar_t unit : path) backslashes += unit == L'\\';
    if (entry.size() != 9 + path.size() + backslashes) __builtin_trap();

    const auto tokens = SplitTypeList(typeList);
    const auto distinct = DistinctTokens(tokens);
    if (distinct.size() > tokens.size()) __builtin_trap();
    for (const auto& token : distinct) {
        if (!EndsWithToken(path + token, token)) __builtin_trap();
    }
    return 0;
}
