#include "plugin/SlidePictures.h"

#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <vector>

#include "common/Handles.h"
#include "common/OwnerOnlyObjects.h"
#include "common/PluginContract.h"
#include "common/SlidePictureCache.h"
#include "plugin/PluginState.h"
#include "plugin/PptAutomation.h"
#include "plugin/SlidePictureRules.h"

namespace telora {
namespace {

// A width fit for phones; the height keeps the slide's aspect.
constexpr int kPictureWidth = 640;
// PNG: the smaller of PowerPoint's two filters for slides of text on plain
// backgrounds (measured on the stand-in's slides: 8.8 KB against 11.3 KB).
constexpr wchar_t kPictureFilter[] = L"PNG";
// Slides are 16:9 unless PowerPoint says otherwise.
constexpr double kDefaultAspect = 9.0 / 16.0;
// The sets kept in the cache, the current one among them.
constexpr int kKeptSets = 3;
// How often the thread looks whether the capture has let go of PowerPoint.
constexpr DWORD kYieldPollMs = 10;
// A picture larger than this is not one PowerPoint made at this size.
constexpr DWORD kMaxPictureBytes = 16 * 1024 * 1024;

constexpr DWORD kStopGraceMs = 1500;
constexpr DWORD kTerminationWaitMs = 1000;

SlidePictureManifest* Manifest(PluginState& state) { return static_cast<SlidePictureManifest*>(state.picturesView.get()); }

// Every change of the manifest: odd while it is written, then the event.
template <typename Change>
void UpdateManifest(PluginState& state, Change change) {
    SlidePictureManifest* manifest = Manifest(state);
    if (!manifest) return;
    volatile std::uint32_t* counter = &manifest->change;
    // Odd whatever it was: a thread ended by force in the middle of an
    // update left it odd, and the next update must still end even.
    const std::uint32_t writing = (*counter + 1) | 1u;
    *counter = writing;
    std::atomic_thread_fence(std::memory_order_release);
    change(*manifest);
    std::atomic_thread_fence(std::memory_order_release);
    *counter = writing + 1;
    ::SetEvent(state.picturesChanged.get());
}

bool CopyPath(wchar_t (&target)[kSlidePicturesPathUnits], const std::wstring& path) {
    if (path.size() >= kSlidePicturesPathUnits) return false;
    std::memset(target, 0, sizeof target);
    std::memcpy(target, path.c_str(), path.size() * sizeof(wchar_t));
    return true;
}

void ClearManifest(PluginState& state) {
    UpdateManifest(state, [](SlidePictureManifest& m) {
        m.slideCount = 0;
        std::memset(m.deckPath, 0, sizeof m.deckPath);
        std::memset(m.folder, 0, sizeof m.folder);
        std::memset(m.versions, 0, sizeof m.versions);
    });
}

bool EnsureFolder(const std::wstring& path) {
    if (::CreateDirectoryW(path.c_str(), nullptr)) return true;
    return ::GetLastError() == ERROR_ALREADY_EXISTS;
}

// The set's folder is the newest in the cache from now on.
void Touch(const std::wstring& folder) {
    UniqueHandle handle(::CreateFileW(folder.c_str(), FILE_WRITE_ATTRIBUTES,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                      FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    if (!handle) return;
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ::SetFileTime(handle.get(), nullptr, nullptr, &now);
}

void RemoveSet(const std::wstring& folder) {
    // Never through a junction or a link: only the link itself goes.
    if (!IsSlidePictureSetOnDisk(folder, folder.substr(0, folder.find_last_of(L'\\')))) {
        ::RemoveDirectoryW(folder.c_str());
        return;
    }
    WIN32_FIND_DATAW entry{};
    UniqueFind search(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (search) {
        do {
            if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) ::DeleteFileW((folder + L"\\" + entry.cFileName).c_str());
        } while (::FindNextFileW(search.get(), &entry));
    }
    search.reset();
    ::RemoveDirectoryW(folder.c_str());
}

void RemoveOldSets(const std::wstring& root, const std::wstring& current) {
    std::vector<CachedSet> sets;
    WIN32_FIND_DATAW entry{};
    UniqueFind search(::FindFirstFileW((root + L"\\*").c_str(), &entry));
    if (!search) return;
    do {
        if (entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) sets.push_back({entry.cFileName, entry.ftLastWriteTime});
    } while (::FindNextFileW(search.get(), &entry));
    search.reset();
    for (const auto& key : SetsToRemove(std::move(sets), current, kKeptSets)) RemoveSet(root + L"\\" + key);
}

std::optional<std::uint32_t> VersionOfFile(const std::wstring& path) {
    UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return std::nullopt;
    LARGE_INTEGER size{};
    if (!::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 || size.QuadPart > kMaxPictureBytes) return std::nullopt;
    std::vector<std::uint8_t> bytes(static_cast<std::size_t>(size.QuadPart));
    DWORD read = 0;
    if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
        return std::nullopt;
    }
    return PictureVersion(bytes.data(), bytes.size());
}

// One run of the thread: its own connection to PowerPoint and the set it
// is filling.
class PictureSession {
public:
    PictureSession(PluginState& state, const StopFlag& stop) : state_(state), stop_(stop) {}

    bool Connect() { return ConnectPowerPoint(application_) != 0; }
    void Run();
    void ReleasePowerPoint() {
        slides_.Release();
        application_.Release();
    }

private:
    bool Stopping() const { return stop_.raised(); }
    // Waits until the capture has let go of PowerPoint; false on a stop.
    bool YieldToCapture() const;
    void Look();
    void StartSet(const std::wstring& key, const std::wstring& deckPath, int count, int current);
    void PutFirst(int slide);
    bool PresenterIsPressing() const;
    // The next slide to export now (0: none): the urgent ones first, the
    // rest of the deck only while the presenter's keys pause. waitMs: how
    // long until one may be due.
    int NextSlide(DWORD& waitMs);
    void Export(int slide);
    void Forget();

    PluginState& state_;
    const StopFlag& stop_;
    PptObject application_;
    PptObject slides_;
    // Found by name once, on the first object of their kind.
    DISPID fullNameId_ = DISPID_UNKNOWN;
    DISPID exportId_ = DISPID_UNKNOWN;

    std::wstring key_;     // of the set being filled; empty: none
    std::wstring folder_;
    int count_ = 0;
    int height_ = 0;
    int shown_ = 0;        // the slide the capture last reported
    std::deque<int> urgent_;   // the slides shown and the next, the latest first
    std::deque<int> pending_;  // the rest of the deck, in ExportOrder
    std::vector<bool> exported_;  // by slide, from 1
};

void PictureSession::Run() {
    const HANDLE waits[] = {stop_.event(), state_.picturesWake.get()};
    DWORD waitMs = INFINITE;
    for (;;) {
        const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, waitMs);
        if (Stopping() || woken == WAIT_OBJECT_0 || woken == WAIT_FAILED) return;
        if (woken == WAIT_OBJECT_0 + 1) {
            if (!YieldToCapture()) return;
            Look();
        }
        const int slide = NextSlide(waitMs);
        if (slide == 0) continue;
        if (!YieldToCapture()) return;
        const ULONGLONG started = ::GetTickCount64();
        Export(slide);
        if (stop_.WaitFor(RestAfterExport(::GetTickCount64() - started))) return;
    }
}

bool PictureSession::PresenterIsPressing() const {
    const ULONGLONG keyCommandAt = state_.keyCommandAt.load();
    return keyCommandAt != 0 && PresenterIsPressingKeys(::GetTickCount64() - keyCommandAt);
}

int PictureSession::NextSlide(DWORD& waitMs) {
    waitMs = 0;
    std::deque<int>& from = !urgent_.empty() ? urgent_ : pending_;
    if (from.empty()) {
        waitMs = INFINITE;
        return 0;
    }
    if (&from == &pending_ && PresenterIsPressing()) {
        const ULONGLONG since = ::GetTickCount64() - state_.keyCommandAt.load();
        waitMs = static_cast<DWORD>(since < kPresentingMs ? kPresentingMs - since : 0);
        return 0;
    }
    const int slide = from.front();
    from.pop_front();
    return slide;
}

bool PictureSession::YieldToCapture() const {
    for (;;) {
        if (Stopping()) return false;
        CaptureActivity activity;
        activity.looking = state_.captureLooking.load() != 0;
        activity.keyCommandAt = state_.keyCommandAt.load();
        activity.slideReportedAt = state_.slideReportedAt.load();
        if (!CaptureHasPowerPoint(activity, ::GetTickCount64())) return true;
        stop_.WaitFor(kYieldPollMs);
    }
}

void PictureSession::Forget() {
    key_.clear();
    folder_.clear();
    count_ = 0;
    shown_ = 0;
    urgent_.clear();
    pending_.clear();
    exported_.clear();
    ClearManifest(state_);
}

void PictureSession::Look() {
    std::wstring deckPath;
    int count = 0;
    PptObject presentation;
    try {
        presentation = application_.ActivePresentation();
        if (fullNameId_ == DISPID_UNKNOWN) fullNameId_ = presentation.IdOfName(L"FullName");
        deckPath = presentation.TextMember(fullNameId_);
        slides_ = presentation.Slides();
        count = std::max(slides_.Count(), 0);
    } catch (const PptError&) {
        // No presentation, or PowerPoint went: nothing to show the host.
        slides_.Release();
        Forget();
        return;
    }
    WIN32_FILE_ATTRIBUTE_DATA file{};
    // A deck never saved has no file: its set is keyed by its name alone.
    if (!::GetFileAttributesExW(deckPath.c_str(), GetFileExInfoStandard, &file)) file = WIN32_FILE_ATTRIBUTE_DATA{};
    const std::wstring key = SlideSetKey(deckPath, file.ftLastWriteTime);
    std::vector<int> shown;
    {
        std::lock_guard<std::mutex> hold(state_.shownLock);
        shown.swap(state_.shownSlides);
    }
    shown.erase(std::remove_if(shown.begin(), shown.end(), [&](int slide) { return slide < 1 || slide > count; }),
                shown.end());
    const int current = !shown.empty() ? shown.back() : (shown_ >= 1 && shown_ <= count ? shown_ : 1);

    if (key != key_ || count != count_) {
        // Height from the slide's own aspect, once a set.
        double aspect = kDefaultAspect;
        try {
            const PptObject pageSetup = presentation.ObjectMember(presentation.IdOfName(L"PageSetup"));
            const double width = pageSetup.NumberMember(pageSetup.IdOfName(L"SlideWidth"));
            const double height = pageSetup.NumberMember(pageSetup.IdOfName(L"SlideHeight"));
            if (width > 0 && height > 0 && height / width < 16 && width / height < 16) aspect = height / width;
        } catch (const PptError&) {
        }
        height_ = std::max(1, static_cast<int>(std::lround(kPictureWidth * aspect)));
        StartSet(key, deckPath, count, current);
        return;
    }
    if (shown.empty()) return;
    shown_ = current;
    // Every slide shown since is exported once more, the latest first: an
    // edit made since its last picture shows now. The next slide follows
    // the current one when it has no picture yet.
    for (const int slide : shown) PutFirst(slide);
    if (current < count && !exported_[static_cast<std::size_t>(current + 1)]) {
        PutFirst(current + 1);
        PutFirst(current);
    }
}

void PictureSession::StartSet(const std::wstring& key, const std::wstring& deckPath, int count, int current) {
    Forget();
    const std::wstring root = MakeSlidePictureCacheRoot();
    if (root.empty()) return;
    const std::wstring folder = root + L"\\" + key;
    if (!EnsureFolder(folder) || !IsSlidePictureSetOnDisk(folder, root)) return;
    Touch(folder);
    RemoveOldSets(root, key);

    const int pictured = std::min<int>(count, static_cast<int>(kSlidePicturesMaxSlides));
    bool fits = true;
    UpdateManifest(state_, [&](SlidePictureManifest& m) {
        std::memset(m.versions, 0, sizeof m.versions);
        fits = CopyPath(m.deckPath, deckPath) && CopyPath(m.folder, folder);
        m.slideCount = fits ? static_cast<std::uint32_t>(count) : 0;
        if (!fits) {
            std::memset(m.deckPath, 0, sizeof m.deckPath);
            std::memset(m.folder, 0, sizeof m.folder);
        }
    });
    if (!fits) return;
    key_ = key;
    folder_ = folder;
    count_ = count;
    shown_ = current;
    exported_.assign(static_cast<std::size_t>(count) + 1, false);
    for (const int slide : ExportOrder(current, pictured)) pending_.push_back(slide);
    // The slide shown and the next go first, keys or not.
    for (int first = 0; first < 2 && !pending_.empty(); ++first) {
        urgent_.push_back(pending_.front());
        pending_.pop_front();
    }
}

void PictureSession::PutFirst(int slide) {
    if (slide < 1 || slide > static_cast<int>(kSlidePicturesMaxSlides)) return;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), slide), pending_.end());
    urgent_.erase(std::remove(urgent_.begin(), urgent_.end(), slide), urgent_.end());
    urgent_.push_front(slide);
}

void PictureSession::Export(int slide) {
    const std::wstring name = folder_ + L"\\" + std::to_wstring(slide);
    const std::wstring picture = name + kSlidePictureExtension;
    // Written under another name and moved into place: a reader never sees
    // half a picture.
    const std::wstring fresh = name + L".new" + kSlidePictureExtension;
    try {
        if (exportId_ == DISPID_UNKNOWN) exportId_ = slides_.Item(IntegerVariant(slide)).IdOfName(L"Export");
        slides_.Item(IntegerVariant(slide)).Export(exportId_, fresh, kPictureFilter, kPictureWidth, height_);
    } catch (const PptError&) {
        // The deck changed under the export, or PowerPoint went: the look
        // after the next slide report plans again. Not sooner: a PowerPoint
        // that refuses every export would keep the thread busy asking.
        ::DeleteFileW(fresh.c_str());
        key_.clear();
        urgent_.clear();
        pending_.clear();
        return;
    }
    const auto version = VersionOfFile(fresh);
    const std::uint32_t known = Manifest(state_) ? Manifest(state_)->versions[slide - 1] : 0;
    if (!version || *version == known) {
        // Nothing usable, or the picture in place is this one already.
        ::DeleteFileW(fresh.c_str());
        if (version) exported_[static_cast<std::size_t>(slide)] = true;
        return;
    }
    if (!::MoveFileExW(fresh.c_str(), picture.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The picture in place is held open without sharing its deletion: it
        // stays until the slide is shown again.
        ::DeleteFileW(fresh.c_str());
        return;
    }
    exported_[static_cast<std::size_t>(slide)] = true;
    UpdateManifest(state_, [&](SlidePictureManifest& m) { m.versions[slide - 1] = *version; });
}

}  // namespace

std::wstring MakeSlidePictureCacheRoot() {
    const std::wstring root = SlidePictureCacheRoot();
    if (root.empty()) return {};
    const std::wstring telora = root.substr(0, root.find_last_of(L'\\'));
    if (!EnsureFolder(telora) || !EnsureFolder(root)) return {};
    return root;
}

void WakeSlidePictures(PluginState& state) {
    {
        // Bounded: a thread that does not take them keeps the latest.
        constexpr std::size_t kMaxShownKept = 64;
        std::lock_guard<std::mutex> hold(state.shownLock);
        if (state.shownSlides.size() >= kMaxShownKept) state.shownSlides.erase(state.shownSlides.begin());
        state.shownSlides.push_back(static_cast<int>(state.lastSlide.load()));
    }
    ::SetEvent(state.picturesWake.get());
}

bool StartSlidePictures(PluginState& state) {
    EndSlidePictures(state);
    {
        std::lock_guard<std::mutex> hold(state.shownLock);
        state.shownSlides.clear();
    }
    state.picturesWake.reset(::CreateEventW(nullptr, FALSE, FALSE, nullptr));
    // For this user only; objects someone else made first are refused.
    state.picturesChanged = CreateOwnerOnlyEvent(kSlidePicturesChangedEventName, false, false);
    state.picturesMapping = CreateOwnerOnlyMapping(kSlidePicturesName, static_cast<DWORD>(kSlidePicturesBytes));
    if (state.picturesMapping) {
        state.picturesView.reset(::MapViewOfFile(state.picturesMapping.get(), FILE_MAP_WRITE, 0, 0, kSlidePicturesBytes));
    }
    if (!state.picturesWake || !state.picturesView) return false;
    ClearManifest(state);
    Worker::Options options;
    // As the capture thread: a host that unloads the plug-in while the thread
    // runs must not unmap its code.
    options.holdsItsModule = true;
    return state.pictures.Start(
        [&state](const StopFlag& stop) -> DWORD {
            OleUse ole;
            PictureSession session(state, stop);
            if (!session.Connect()) return 0;
            try {
                session.Run();
            } catch (...) {
                // Out of memory, most likely: the host goes on without pictures.
            }
            session.ReleasePowerPoint();
            return 1;
        },
        options);
}

bool SlidePicturesRunning(const PluginState& state) {
    const HANDLE thread = state.pictures.thread();
    return thread && ::WaitForSingleObject(thread, 0) == WAIT_TIMEOUT;
}

void EndSlidePictures(PluginState& state) {
    if (state.pictures.recorded() && !state.pictures.StopWithin(kStopGraceMs, {state.picturesWake.get()})) {
        state.pictures.Terminate(kTerminationWaitMs);
    }
    ClearManifest(state);
    state.picturesView.reset();
    state.picturesMapping.reset();
    state.picturesChanged.reset();
    state.picturesWake.reset();
}

}  // namespace telora
