// The text side of a folder listing: the share name in the header, the entry
// form, the handset's type list and the suffix match. Pure functions, no
// file system and no port.
#pragma once

#include <string>
#include <vector>

namespace telora {

inline constexpr wchar_t kShareHeaderPrefix[] = L"SHAREPATH:";
inline constexpr wchar_t kEntryPrefix[] = L"FILEPATH:";
inline constexpr wchar_t kBatchEnd[] = L"FILEPATH:FIVEEND";
inline constexpr wchar_t kListingEnd[] = L"FILEPATH:END";
inline constexpr wchar_t kAllFiles[] = L"*.*";

// The name the handset shows for the shared folder: the text after the last
// backslash, or the whole root when that is empty or there is no backslash
// (a drive root such as C:\ stays as it is).
std::wstring ShareFolderName(const std::wstring& shareRoot);
// "SHAREPATH:" + the share folder name.
std::wstring ListingHeader(const std::wstring& shareRoot);

// folder + "\" + name, without doubling the backslash of a drive root.
std::wstring JoinPath(const std::wstring& folder, const std::wstring& name);

// Every backslash doubled: C:\Talks\a.ppt becomes C:\\Talks\\a.ppt.
std::wstring DoubleBackslashes(const std::wstring& path);
// "FILEPATH:" + the path with doubled backslashes.
std::wstring ListingEntry(const std::wstring& path);

// The tokens of a type list, each ended by ";"; text after the last ";" is
// not a token. ".PPT;;PPS" gives ".PPT" and "".
std::vector<std::wstring> SplitTypeList(const std::wstring& typeList);

// The tokens without repeats, in the order of their first appearance; two
// tokens are the same when they match the same names.
std::vector<std::wstring> DistinctTokens(const std::vector<std::wstring>& tokens);

// True when the last units of the name equal the token, both with a to z
// upper-cased as the command reader does with the handset's text. The empty
// token matches every name.
bool EndsWithToken(const std::wstring& name, const std::wstring& token);

}  // namespace telora
