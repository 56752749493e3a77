// A fresh folder below the temporary folder, removed with everything in it
// when the object goes away, including paths beyond the system's usual
// length limit.
#pragma once

#include <string>

namespace telora::tests {

class ScratchFolder {
public:
    // The folder is named after name, the process and a counter, so two
    // folders of one name may live side by side.
    explicit ScratchFolder(const std::wstring& name);
    ~ScratchFolder();
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    // The folder, without trailing backslash; empty when it could not be made.
    const std::wstring& path() const { return path_; }
    std::wstring PathOf(const std::wstring& relative) const { return path_ + L"\\" + relative; }
    // Creates a new file at path\relative with the given content, and the
    // folders on its way. Works for paths of any length. False on failure,
    // also when the file exists already.
    bool AddFile(const std::wstring& relative, const std::string& content = std::string());

private:
    std::wstring path_;
};

// The whole content of a file; empty when it cannot be read.
std::string FileText(const std::wstring& path);

}  // namespace telora::tests
