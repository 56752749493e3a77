#include "plugin/SlidePictures.h"

#include <shlobj.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include "common/Handles.h"
#include "common/OwnerOnlyObjects.h"
#include "common/PluginContract.h"
#include "common/SlidePictureCache.h"
#include "plugin/CustomShows.h"
#include "plugin/PluginState.h"
#include "plugin/PowerPointWindows.h"
#include "plugin/PptAutomation.h"
#include "plugin/RejectedCalls.h"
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

// The stop's time when nothing else gives one.
constexpr DWORD kStopGraceMs = 1500;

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
        m.powerPointProcess = 0;
        m.showLength = 0;
        std::memset(m.showOrder, 0, sizeof m.showOrder);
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
    // A stopped thread may be left to end on its own while a call into a
    // slow PowerPoint finishes: it never touches the manifest after the stop
    // (the stopper lets go of it under the same lock).
    template <typename Change>
    void Update(Change change) {
        std::lock_guard<std::mutex> hold(state_.picturesLock);
        if (!Stopping()) UpdateManifest(state_, change);
    }
    std::uint32_t KnownVersion(int slide) {
        std::lock_guard<std::mutex> hold(state_.picturesLock);
        const SlidePictureManifest* manifest = Manifest(state_);
        return manifest && !Stopping() ? manifest->versions[slide - 1] : 0;
    }
    // After a call failed: a connection to a PowerPoint that has gone is
    // dropped (true), and the next look connects to the one that runs then.
    bool DropConnectionIfGone(const PptError& error);
    bool EnsureConnected();
    // The active presentation, its path and its slide count; false when
    // there is none to picture.
    bool ReadDeck(PptObject& presentation, std::wstring& deckPath, int& count);
    // Waits until the capture has let go of PowerPoint; false on a stop.
    bool YieldToCapture() const;
    void Look();
    void StartSet(const std::wstring& key, const std::wstring& deckPath, int count, int current);
    void PutFirst(int slide);
    // First of the rest of the deck: exported once the presenter's keys pause.
    void PutFirstOfTheRest(int slide);
    bool HasPicture(int slide) const;
    // The last key command or slide move (GetTickCount64), 0: none yet.
    ULONGLONG PresenterActiveAt() const;
    bool PresenterIsPressing() const;
    LONG SlideIdOf(const PptObject& slide);
    // The PowerPoint this thread follows, by its process, for the host's
    // pointer: once a connection.
    void FollowProcess();
    // The custom show that runs now, if any: order_.
    void FollowShow(const PptObject& presentation, int count);
    // The followed process and the show's order into the manifest, when
    // they changed.
    void Publish();
    // The slides were reordered (their count stays): a picture whose slide
    // now stands at another number than the picture is found there.
    bool OrderChanged(int slide);
    // Moves every picture to its slide's new number; the numbers whose
    // slide has no picture yet are exported again.
    void FollowNewOrder(int current);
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
    DISPID slideIdId_ = DISPID_UNKNOWN;
    DISPID hwndId_ = DISPID_UNKNOWN;
    CustomShows customShows_;

    std::uint32_t process_ = 0;  // of the PowerPoint connected to; 0: not known yet
    // The running custom show's slides by their numbers in the deck, in its
    // order; empty while the show, if any, goes through the deck. Read anew
    // when the show's name or slides change (orderName_, orderIds_).
    std::vector<int> order_;
    std::wstring orderName_;
    std::vector<long> orderIds_;
    // What the manifest says of them.
    std::uint32_t publishedProcess_ = 0;
    std::vector<int> publishedOrder_;

    std::wstring key_;     // of the set being filled; empty: none
    std::wstring folder_;
    int count_ = 0;
    int height_ = 0;
    int shown_ = 0;        // the slide the capture last reported
    std::deque<int> urgent_;   // the slides shown and the next, the latest first
    std::deque<int> pending_;  // the rest of the deck, in ExportOrder
    std::vector<bool> exported_;  // by slide, from 1
    // By slide number, from 1: the SlideID of the slide whose picture stands
    // at that number; 0 while unknown. Slides that move keep their SlideID.
    std::vector<LONG> pictured_;
};

bool PictureSession::DropConnectionIfGone(const PptError& error) {
    // PowerPoint's own errors come over a connection that works.
    if (dynamic_cast<const AutomationException*>(&error) || IsRejectedCall(error.code())) return false;
    slides_.Release();
    application_.Release();
    // Names are looked up again on the new connection's objects.
    fullNameId_ = DISPID_UNKNOWN;
    exportId_ = DISPID_UNKNOWN;
    slideIdId_ = DISPID_UNKNOWN;
    hwndId_ = DISPID_UNKNOWN;
    customShows_ = CustomShows();
    process_ = 0;
    orderName_.clear();
    orderIds_.clear();
    return true;
}

bool PictureSession::EnsureConnected() {
    if (!application_.empty()) return true;
    // Connecting starts a PowerPoint that is not running: only while one shows
    // its frame, as the capture's report that woke this thread says it did.
    if (!FindFrameClass()) return false;
    return Connect();
}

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

ULONGLONG PictureSession::PresenterActiveAt() const {
    return std::max(state_.keyCommandAt.load(), state_.slideMovedAt.load());
}

bool PictureSession::PresenterIsPressing() const {
    const ULONGLONG activeAt = PresenterActiveAt();
    return activeAt != 0 && PresenterIsPressingKeys(::GetTickCount64() - activeAt);
}

int PictureSession::NextSlide(DWORD& waitMs) {
    waitMs = 0;
    std::deque<int>& from = !urgent_.empty() ? urgent_ : pending_;
    if (from.empty()) {
        waitMs = INFINITE;
        return 0;
    }
    if (&from == &pending_ && PresenterIsPressing()) {
        const ULONGLONG since = ::GetTickCount64() - PresenterActiveAt();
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
    pictured_.clear();
    publishedProcess_ = 0;
    publishedOrder_.clear();
    std::lock_guard<std::mutex> hold(state_.picturesLock);
    if (!Stopping()) ClearManifest(state_);
}

bool PictureSession::ReadDeck(PptObject& presentation, std::wstring& deckPath, int& count) {
    // A PowerPoint that quit since the last look, and runs again, is asked at
    // once: the report that woke this thread came from it.
    for (int attempt = 0; attempt < 2; ++attempt) {
        if (!EnsureConnected()) return false;
        try {
            presentation = application_.ActivePresentation();
            if (fullNameId_ == DISPID_UNKNOWN) fullNameId_ = presentation.IdOfName(L"FullName");
            deckPath = presentation.TextMember(fullNameId_);
            slides_ = presentation.Slides();
            count = std::max(slides_.Count(), 0);
            return true;
        } catch (const PptError& error) {
            slides_.Release();
            presentation.Release();
            if (!DropConnectionIfGone(error)) return false;
        }
    }
    return false;
}

void PictureSession::Look() {
    std::wstring deckPath;
    int count = 0;
    PptObject presentation;
    if (!ReadDeck(presentation, deckPath, count)) {
        // No presentation, or no PowerPoint: nothing to show the host.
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
    FollowProcess();
    FollowShow(presentation, count);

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
        Publish();
        return;
    }
    Publish();
    if (shown.empty()) return;
    shown_ = current;
    const int next = SlideAfter(current, count, order_);
    // The pictures follow their slides: the phone asks them by the number
    // the handset is told, which follows the slides' order.
    if (OrderChanged(current) || (next != 0 && OrderChanged(next))) FollowNewOrder(current);
    // Every slide shown since is exported once more, the latest first: an
    // edit made since its last picture shows now. One that has a picture
    // waits for a pause in the keys: drawn while the presenter moves on, it
    // would hold up the next key, and its picture, most often made moments
    // ago as the next slide's, shows meanwhile.
    for (const int slide : shown) {
        if (HasPicture(slide)) {
            PutFirstOfTheRest(slide);
        } else {
            PutFirst(slide);
        }
    }
    // A next slide without a picture comes before the one shown, as the
    // phone shows nothing for it, unless the one shown has none either.
    if (next != 0 && static_cast<std::size_t>(next) < exported_.size() && !HasPicture(next)) {
        PutFirst(next);
        if (!HasPicture(current)) PutFirst(current);
    }
}

void PictureSession::FollowProcess() {
    if (process_ != 0) return;
    try {
        if (hwndId_ == DISPID_UNKNOWN) hwndId_ = application_.IdOfName(L"HWND");
        // A Long: a window handle's significant bits, in either bitness.
        const auto handle = static_cast<LONG>(application_.NumberMember(hwndId_));
        const auto frame = reinterpret_cast<HWND>(static_cast<LONG_PTR>(handle));
        DWORD process = 0;
        if (::GetWindowThreadProcessId(frame, &process)) process_ = process;
    } catch (const PptError&) {
        // Busy, or a PowerPoint that does not tell: the next look asks again.
    }
}

void PictureSession::FollowShow(const PptObject& presentation, int count) {
    std::vector<int> order;
    try {
        const PptObject view = presentation.SlideShowWindow().ShowViewOrShapes();
        const std::wstring name = customShows_.RunningName(view);
        if (!name.empty()) {
            std::vector<long> ids = customShows_.SlideIds(presentation, name);
            if (name == orderName_ && ids == orderIds_) return;
            for (const long id : ids) {
                if (Stopping()) return;
                const int number = customShows_.NumberOf(slides_, id);
                if (number >= 1 && number <= count) order.push_back(number);
            }
            orderName_ = name;
            orderIds_ = std::move(ids);
        }
    } catch (const AutomationException&) {
        // No show runs: the deck's own order.
    } catch (const PptError& error) {
        // Busy, or gone: the order stands until the next look.
        DropConnectionIfGone(error);
        return;
    }
    if (order.empty()) {
        orderName_.clear();
        orderIds_.clear();
    }
    order_ = std::move(order);
}

void PictureSession::Publish() {
    if (process_ == publishedProcess_ && order_ == publishedOrder_) return;
    Update([&](SlidePictureManifest& m) {
        m.powerPointProcess = process_;
        const std::size_t length = std::min(order_.size(), kSlidePicturesMaxSlides);
        m.showLength = static_cast<std::uint32_t>(length);
        std::memset(m.showOrder, 0, sizeof m.showOrder);
        for (std::size_t i = 0; i < length; ++i) m.showOrder[i] = static_cast<std::uint16_t>(order_[i]);
    });
    publishedProcess_ = process_;
    publishedOrder_ = order_;
}

LONG PictureSession::SlideIdOf(const PptObject& slide) {
    if (slideIdId_ == DISPID_UNKNOWN) slideIdId_ = slide.IdOfName(L"SlideID");
    return static_cast<LONG>(slide.NumberMember(slideIdId_));
}

bool PictureSession::OrderChanged(int slide) {
    if (slide < 1 || static_cast<std::size_t>(slide) >= pictured_.size() || pictured_[static_cast<std::size_t>(slide)] == 0) {
        return false;
    }
    try {
        return SlideIdOf(slides_.Item(IntegerVariant(slide))) != pictured_[static_cast<std::size_t>(slide)];
    } catch (const PptError&) {
        // The next look asks again.
        return false;
    }
}

void PictureSession::FollowNewOrder(int current) {
    const int pictured = std::min<int>(count_, static_cast<int>(kSlidePicturesMaxSlides));
    std::vector<LONG> ids(static_cast<std::size_t>(pictured) + 1, 0);
    try {
        for (int slide = 1; slide <= pictured; ++slide) {
            if (Stopping()) return;
            ids[static_cast<std::size_t>(slide)] = SlideIdOf(slides_.Item(IntegerVariant(slide)));
        }
    } catch (const PptError&) {
        // The deck changes still: the next look tries again.
        return;
    }
    const auto picture = [&](int slide, const wchar_t* suffix) {
        return folder_ + L"\\" + std::to_wstring(slide) + suffix + kSlidePictureExtension;
    };
    // Every picture out of the way first: one may move onto another's place.
    std::map<LONG, int> movedFrom;
    std::vector<std::uint32_t> oldVersions(static_cast<std::size_t>(pictured) + 1, 0);
    for (int slide = 1; slide <= pictured; ++slide) {
        const LONG id = pictured_[static_cast<std::size_t>(slide)];
        oldVersions[static_cast<std::size_t>(slide)] = KnownVersion(slide);
        if (!id || !oldVersions[static_cast<std::size_t>(slide)]) continue;
        if (::MoveFileExW(picture(slide, L"").c_str(), picture(slide, L".moving").c_str(), MOVEFILE_REPLACE_EXISTING)) {
            movedFrom[id] = slide;
        }
    }
    std::vector<std::uint32_t> versions(static_cast<std::size_t>(pictured) + 1, 0);
    for (int slide = 1; slide <= pictured; ++slide) {
        const auto from = movedFrom.find(ids[static_cast<std::size_t>(slide)]);
        const bool found = from != movedFrom.end() &&
                           ::MoveFileExW(picture(from->second, L".moving").c_str(), picture(slide, L"").c_str(),
                                         MOVEFILE_REPLACE_EXISTING);
        exported_[static_cast<std::size_t>(slide)] = found;
        pictured_[static_cast<std::size_t>(slide)] = found ? ids[static_cast<std::size_t>(slide)] : 0;
        if (found) versions[static_cast<std::size_t>(slide)] = oldVersions[static_cast<std::size_t>(from->second)];
    }
    // Pictures of slides that are gone.
    for (const auto& [id, slide] : movedFrom) ::DeleteFileW(picture(slide, L".moving").c_str());
    Update([&](SlidePictureManifest& m) {
        for (int slide = 1; slide <= pictured; ++slide) m.versions[slide - 1] = versions[static_cast<std::size_t>(slide)];
    });
    pending_.clear();
    for (const int slide : ExportOrder(current, pictured, order_)) {
        if (!exported_[static_cast<std::size_t>(slide)]) pending_.push_back(slide);
    }
    // The custom show's slides are known by their new numbers at the next look.
    orderName_.clear();
    orderIds_.clear();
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
    bool fits = false;
    Update([&](SlidePictureManifest& m) {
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
    pictured_.assign(static_cast<std::size_t>(count) + 1, 0);
    for (const int slide : ExportOrder(current, pictured, order_)) pending_.push_back(slide);
    // The slide shown and the one the show brings next go first, keys or not.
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

void PictureSession::PutFirstOfTheRest(int slide) {
    if (slide < 1 || slide > static_cast<int>(kSlidePicturesMaxSlides)) return;
    pending_.erase(std::remove(pending_.begin(), pending_.end(), slide), pending_.end());
    urgent_.erase(std::remove(urgent_.begin(), urgent_.end(), slide), urgent_.end());
    pending_.push_front(slide);
}

bool PictureSession::HasPicture(int slide) const {
    return slide >= 1 && static_cast<std::size_t>(slide) < exported_.size() && exported_[static_cast<std::size_t>(slide)];
}

void PictureSession::Export(int slide) {
    const std::wstring name = folder_ + L"\\" + std::to_wstring(slide);
    const std::wstring picture = name + kSlidePictureExtension;
    // Written under another name and moved into place: a reader never sees
    // half a picture.
    const std::wstring fresh = name + L".new" + kSlidePictureExtension;
    LONG id = 0;
    try {
        const PptObject item = slides_.Item(IntegerVariant(slide));
        if (exportId_ == DISPID_UNKNOWN) exportId_ = item.IdOfName(L"Export");
        id = SlideIdOf(item);
        item.Export(exportId_, fresh, kPictureFilter, kPictureWidth, height_);
    } catch (const PptError& error) {
        // The deck changed under the export, or PowerPoint went: the look
        // after the next slide report plans again. Not sooner: a PowerPoint
        // that refuses every export would keep the thread busy asking.
        DropConnectionIfGone(error);
        ::DeleteFileW(fresh.c_str());
        key_.clear();
        urgent_.clear();
        pending_.clear();
        return;
    }
    const auto version = VersionOfFile(fresh);
    const std::uint32_t known = KnownVersion(slide);
    if (!version || *version == known) {
        // Nothing usable, or the picture in place is this one already.
        ::DeleteFileW(fresh.c_str());
        if (version) {
            exported_[static_cast<std::size_t>(slide)] = true;
            pictured_[static_cast<std::size_t>(slide)] = id;
        }
        return;
    }
    if (!::MoveFileExW(fresh.c_str(), picture.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
        // The picture in place is held open without sharing its deletion: it
        // stays until the slide is shown again.
        ::DeleteFileW(fresh.c_str());
        return;
    }
    exported_[static_cast<std::size_t>(slide)] = true;
    pictured_[static_cast<std::size_t>(slide)] = id;
    Update([&](SlidePictureManifest& m) { m.versions[slide - 1] = *version; });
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
            const RetriesEndWith retries(stop.event());
            PictureSession session(state, stop);
            // A PowerPoint that does not answer yet (one the handset's launch
            // has just started) is asked again at the first look, as one that
            // quit and runs again would be.
            session.Connect();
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

void AskSlidePicturesToStop(PluginState& state) { state.pictures.StopWithin(0, {state.picturesWake.get()}); }

void EndSlidePictures(PluginState& state, ULONGLONG deadline) {
    AskSlidePicturesToStop(state);
    const ULONGLONG now = ::GetTickCount64();
    // Every wait of the thread takes its stop; only a call into PowerPoint
    // that is under way can keep it. It is never ended by force there (that
    // would leave COM's and the heap's locks taken in the host): it is left
    // to end on its own once PowerPoint answers, holding its module, and
    // touches nothing of the state after its stop.
    if (!state.pictures.StopWithin(deadline > now ? static_cast<DWORD>(deadline - now) : 0, {})) state.pictures.Forget();
    std::lock_guard<std::mutex> hold(state.picturesLock);
    ClearManifest(state);
    state.picturesView.reset();
    state.picturesMapping.reset();
    state.picturesChanged.reset();
    state.picturesWake.reset();
}

void EndSlidePictures(PluginState& state) { EndSlidePictures(state, ::GetTickCount64() + kStopGraceMs); }

}  // namespace telora
