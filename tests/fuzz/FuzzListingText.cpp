// The listing's text rules over any share folder, type list and file path.
#include "host/protocol/ListingFormat.h"
#include "tests/fuzz/FuzzInput.h"

// Runs one input through the listing text functions and traps on any broken rule; results left
// unused are checked only for not failing.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace telora;
    // Splits at each U+0001 into exactly three texts, with empty ones filling in when fewer
    // separators come; for example "a\1b" gives share "a", types "b" and path "".
    const auto parts = fuzz::Parts(fuzz::Units(data, size), 3);
    const std::wstring& share = parts[0];
    const std::wstring typeList = fuzz::UpToNul(parts[1]);
    const std::wstring& path = parts[2];

    ListingHeader(share);
    const std::wstring joined = JoinPath(share, path);
    // The folder comes first, whole.
    if (joined.compare(0, share.size(), share) != 0) __builtin_trap();
    const std::wstring entry = ListingEntry(path);
    size_t backslashes = 0;
    for (wchar_t unit : path) backslashes += unit == L'\\';
    // An entry is 9 units of prefix plus the path with each backslash doubled; for example "a\b"
    // (3 units, one backslash) gives 13.
    if (entry.size() != 9 + path.size() + backslashes) __builtin_trap();

    const auto tokens = SplitTypeList(typeList);
    const auto distinct = DistinctTokens(tokens);
    if (distinct.size() > tokens.size()) __builtin_trap();
    for (const auto& token : distinct) {
        // Each distinct token, appended to any path, must then be found as its ending.
        if (!EndsWithToken(path + token, token)) __builtin_trap();
    }
    return 0;
}
