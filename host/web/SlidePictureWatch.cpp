#include "host/web/SlidePictureWatch.h"

#include <memory>

#include "common/OwnerOnlyObjects.h"
#include "common/PluginContract.h"
#include "common/SlidePictureCache.h"

namespace telora {
namespace {

// What a slide's picture is called in its set's folder.
std::wstring PictureName(int slide) { return std::to_wstring(slide) + kSlidePictureExtension; }

}  // namespace

SlidePictureNames PluginSlidePictureNames() {
    return {kSlidePicturesName, kSlidePicturesChangedEventName, SlidePictureCacheRoot()};
}

SlidePictureWatch::SlidePictureWatch(SlidePictureNames names) : names_(std::move(names)) {}

SlidePictureWatch::~SlidePictureWatch() { Stop(); }

bool SlidePictureWatch::Start(Listener listener) {
    Stop();
    // Made here as the plug-in makes it: whichever comes first, both hold
    // the same event.
    // For this user only: an event another owner made first is refused.
    changed_ = CreateOwnerOnlyEvent(names_.changed.c_str(), false, false);
    if (!changed_) return false;
    // A plug-in that runs already has a manifest to read.
    Refresh();
    const HANDLE changed = changed_.get();
    return worker_.Start([this, changed, listener = std::move(listener)](const StopFlag& stop) -> DWORD {
        const HANDLE waits[] = {stop.event(), changed};
        for (;;) {
            const DWORD woken = ::WaitForMultipleObjects(2, waits, FALSE, INFINITE);
            if (woken != WAIT_OBJECT_0 + 1 || stop.raised()) return 0;
            if (Refresh() && listener) listener(EventJson());
            // Changes meanwhile leave the event set: the next turn tells the last.
            if (stop.WaitFor(kTellEveryMs)) return 0;
        }
    });
}

void SlidePictureWatch::Stop() {
    worker_.Stop(nullptr, {changed_.get()});
    view_.reset();
    mapping_.reset();
    changed_.reset();
}

bool SlidePictureWatch::Refresh() {
    if (!view_) {
        // A manifest that another owner made is not the plug-in's.
        mapping_ = OpenOwnedMapping(names_.manifest.c_str(), FILE_MAP_READ);
        if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, kSlidePicturesBytes));
    }
    Snapshot fresh;
    if (view_) {
        auto manifest = std::make_unique<SlidePictureManifest>();
        // Met the plug-in writing every time: its next change wakes us again.
        if (!ReadSlidePictures(view_.get(), *manifest)) return false;
        fresh.count = manifest->slideCount;
        const std::size_t listed = std::min<std::size_t>(manifest->slideCount, kSlidePicturesMaxSlides);
        fresh.versions.assign(manifest->versions, manifest->versions + listed);
        const std::wstring folder = manifest->folder;
        if (IsSlidePictureSetOnDisk(folder, names_.cacheRoot)) fresh.folder = folder;
        for (std::uint32_t i = 0; i < manifest->showLength; ++i) {
            const int slide = manifest->showOrder[i];
            if (slide >= 1 && static_cast<std::uint32_t>(slide) <= fresh.count) fresh.showOrder.push_back(slide);
        }
        fresh.process = manifest->powerPointProcess;
    }
    if (fresh.folder.empty()) {
        // Pictures that cannot be served are not announced.
        fresh.versions.assign(fresh.versions.size(), 0);
    }
    {
        std::lock_guard<std::mutex> hold(lock_);
        if (fresh.folder == snapshot_.folder) fresh.size = snapshot_.size;
    }
    if (!fresh.size) fresh.size = SizeOf(fresh);
    std::lock_guard<std::mutex> hold(lock_);
    const bool changed = fresh.count != snapshot_.count || fresh.versions != snapshot_.versions ||
                         fresh.showOrder != snapshot_.showOrder;
    snapshot_ = std::move(fresh);
    return changed;
}

std::optional<PictureSize> SlidePictureWatch::SizeOf(const Snapshot& snapshot) const {
    for (std::size_t i = 0; i < snapshot.versions.size(); ++i) {
        if (snapshot.versions[i] == 0) continue;
        UniqueHandle file = OpenSlidePictureFile(snapshot.folder, names_.cacheRoot, PictureName(static_cast<int>(i) + 1));
        std::uint8_t header[24] = {};
        DWORD read = 0;
        if (!file || !::ReadFile(file.get(), header, sizeof header, &read, nullptr)) return std::nullopt;
        return PngSize(header, read);
    }
    return std::nullopt;
}

std::string SlidePictureWatch::EventJson() const {
    std::lock_guard<std::mutex> hold(lock_);
    return PicturesEventJson(snapshot_.count, snapshot_.versions.data(), snapshot_.versions.size(),
                             snapshot_.showOrder);
}

DWORD SlidePictureWatch::FollowedProcess() const {
    std::lock_guard<std::mutex> hold(lock_);
    return snapshot_.process;
}

std::optional<PictureSize> SlidePictureWatch::SlideSize() const {
    std::lock_guard<std::mutex> hold(lock_);
    return snapshot_.size;
}

std::optional<std::string> SlidePictureWatch::ReadPicture(const SlidePictureAsk& ask) const {
    std::wstring folder;
    {
        std::lock_guard<std::mutex> hold(lock_);
        const std::size_t index = static_cast<std::size_t>(ask.slide) - 1;
        if (ask.slide < 1 || index >= snapshot_.versions.size() || snapshot_.versions[index] != ask.version ||
            snapshot_.folder.empty()) {
            return std::nullopt;
        }
        folder = snapshot_.folder;
    }
    // Looked at again for every picture: the folder may have become a
    // junction since the manifest named it.
    UniqueHandle file = OpenSlidePictureFile(folder, names_.cacheRoot, PictureName(ask.slide));
    LARGE_INTEGER size{};
    if (!file || !::GetFileSizeEx(file.get(), &size) || size.QuadPart <= 0 ||
        size.QuadPart > static_cast<LONGLONG>(kPictureMaxBytes)) {
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(size.QuadPart), '\0');
    DWORD read = 0;
    if (!::ReadFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &read, nullptr) || read != bytes.size()) {
        return std::nullopt;
    }
    // Replaced since the manifest named it: the address would be cached
    // for good with other bytes than its version says.
    if (PictureVersion(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size()) != ask.version) {
        return std::nullopt;
    }
    return bytes;
}

}  // namespace telora
