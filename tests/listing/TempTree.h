// A folder tree below the temp folder, removed again with everything in it,
// including paths beyond the system's usual length limit.
#pragma once

#include <string>

namespace telora::testing {

class TempTree {
public:
    TempTree();
    ~TempTree();
    TempTree(const TempTree&) = delete;
    TempTree& operator=(const TempTree&) = delete;

    // The tree's root, without trailing backslash; empty when it could not be made.
    const std::wstring& root() const { return root_; }
    // Creates an empty file at root\relative (relative may name subfolders,
    // which are created). Works for paths of any length. False on failure.
    bool AddFile(const std::wstring& relative);
    std::wstring PathOf(const std::wstring& relative) const { return root_ + L"\\" + relative; }

private:
    std::wstring root_;
};

}  // namespace telora::testing
