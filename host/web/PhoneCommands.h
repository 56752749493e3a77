// What a phone may ask of Telora. A serial handset is paired by the
// presenter's own hands and may do whatever a keyboard could; a phone comes
// over the network, so it gets only what the remote page needs: the window
// query for PowerPoint's windows, the listing of presentation files, binding
// Telora's own plug-in, following the show, the presentation keys to
// PowerPoint's windows, and opening a file that the listing showed it in
// PowerPoint. Pure apart from one lock.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_set>
#include <vector>

namespace telora {

enum class PhoneRefusal { None, NotAllowed, UnknownPath, TooLong };

struct PhoneVerdict {
    PhoneRefusal refusal = PhoneRefusal::NotAllowed;
    bool allowed() const { return refusal == PhoneRefusal::None; }
    // "not-allowed", "unknown-path", "too-long"; empty when allowed.
    const char* reason() const;
};

// The paths of the files one listing named, as single-backslash paths:
// "SHAREPATH:" name, then per file "FILEPATH:" and its path with every
// backslash doubled ("FILEPATH:END" and "FILEPATH:FIVEEND" are ends, not
// files). A batch that continues a listing begins with "FILEPATH:". An entry
// with a lone backslash is no path of a listing and is left out; a text
// that is no listing gives none.
std::vector<std::wstring> ListedPathsFromListing(const std::wstring& message);

// The files the listing showed the phone, compared with a to z folded as the
// command reader folds the phone's text. Filled from the host's texts to the
// phone on the server's threads, read by the judge on others.
class ListedPaths {
public:
    // A text that begins a listing ("SHAREPATH:") replaces what was listed
    // before; a batch of the same listing adds to it; other texts change
    // nothing.
    void TakeHostText(const std::wstring& message);
    void Add(const std::vector<std::wstring>& paths);
    void Clear();
    bool Contains(const std::wstring& path) const;

private:
    mutable std::mutex lock_;
    std::unordered_set<std::wstring> folded_;
};

// The verdict on one handset text from the phone, as it came (the judge
// folds a to z itself). A text longer than a handset message is too long.
PhoneVerdict JudgePhoneCommand(const std::wstring& text, const ListedPaths& listed);

// The judge with what it needs: the listed paths and the count of refusals
// (for the server's status and its log).
class PhoneCommandRules {
public:
    PhoneVerdict Judge(const std::wstring& text);
    // A body refused before it became a text (too long, not UTF-8).
    void CountRefusal() { refusals_.fetch_add(1); }
    ListedPaths& listed() { return listed_; }
    std::uint64_t refusals() const { return refusals_.load(); }

private:
    ListedPaths listed_;
    std::atomic<std::uint64_t> refusals_{0};
};

}  // namespace telora
