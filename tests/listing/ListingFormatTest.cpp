// The text rules of a listing: what the handset sees as the folder name and
// the entries, how its type list splits, and which names a token matches.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/protocol/ListingFormat.h"

namespace telora {
namespace {

TEST(ListingFormat, HeaderNamesTheShareFolder) {
    const struct {
        const wchar_t* shareRoot;
        const wchar_t* header;
    } cases[] = {
        {L"C:\\Users\\ann\\Talks", L"SHAREPATH:Talks"},
        {L"C:\\", L"SHAREPATH:C:\\"},  // drive root: nothing after the backslash
        {L"Talks", L"SHAREPATH:Talks"},
        {L"", L"SHAREPATH:"},
        {L"\\\\server\\share", L"SHAREPATH:share"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ListingHeader(c.shareRoot), c.header) << c.shareRoot;
    }
}

TEST(ListingFormat, EntryDoublesEveryBackslash) {
    EXPECT_EQ(ListingEntry(L"C:\\Talks\\a.ppt"), L"FILEPATH:C:\\\\Talks\\\\a.ppt");
    EXPECT_EQ(ListingEntry(L"\\\\srv\\x.ppt"), L"FILEPATH:\\\\\\\\srv\\\\x.ppt");
    EXPECT_EQ(ListingEntry(L"no-slash.ppt"), L"FILEPATH:no-slash.ppt");
}

TEST(ListingFormat, JoiningToTheShareRootTakesOneBackslash) {
    const struct {
        const wchar_t* shareRoot;
        const wchar_t* entryPath;  // a file "a.ppt" right below the root
    } cases[] = {
        {L"D:\\Talks", L"D:\\Talks\\a.ppt"},
        {L"C:\\", L"C:\\a.ppt"},
        {L"", L"\\a.ppt"},  // the root folder of the current drive
    };
    for (const auto& c : cases) EXPECT_EQ(JoinPath(c.shareRoot, L"a.ppt"), c.entryPath) << c.shareRoot;
}

TEST(ListingFormat, TypeListSplitsIntoSemicolonEndedTokens) {
    using Tokens = std::vector<std::wstring>;
    const struct {
        const wchar_t* typeList;
        Tokens tokens;
    } cases[] = {
        {L".PPT;.PPS;", Tokens{L".PPT", L".PPS"}},
        {L".PPT;.PPS", Tokens{L".PPT"}},  // text after the last ";" is no token
        {L".PPT", Tokens{}},
        {L"", Tokens{}},
        {L";", Tokens{L""}},
        {L".PPT;;", Tokens{L".PPT", L""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(SplitTypeList(c.typeList), c.tokens) << c.typeList;
    }
}

TEST(ListingFormat, TokenMatchesTheEndOfTheNameFoldingOnlyAsciiLetters) {
    const struct {
        const wchar_t* name;
        const wchar_t* token;
        bool matches;
    } cases[] = {
        {L"C:\\T\\a.ppt", L".PPT", true},
        {L"C:\\T\\b.PPT", L".PPT", true},
        {L"C:\\T\\b.PpT", L".ppt", true},
        {L"C:\\T\\xppt", L"PPT", true},  // no dot needed
        {L"C:\\T\\a.pps", L".PPT", false},
        {L"C:\\T\\a.pptx", L".PPT", false},
        {L"C:\\T\\anything", L"", true},
        {L"ppt", L"X.PPT", false},  // token longer than the name
        {L"C:\\T\\r\u00e9", L"R\u00c9", false},  // only a to z change case
        {L"C:\\T\\r\u00e9", L"R\u00e9", true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EndsWithToken(c.name, c.token), c.matches) << c.name << L" / " << c.token;
    }
}

}  // namespace
}  // namespace telora
