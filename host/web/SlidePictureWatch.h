// The host's side of the slide pictures: it follows the plug-in's manifest
// (common/PluginContract.h) on a thread of its own that sleeps on the
// plug-in's change event, tells its listener what is ready, and reads a
// picture for the phone only from the cache's own folder and only as the
// manifest names it now.
#pragma once

#include <windows.h>

#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "common/Handles.h"
#include "common/Worker.h"
#include "host/web/SlidePictureRequests.h"

namespace telora {

struct SlidePictureNames {
    // The plug-in's objects; tests name their own, so that they meet no
    // plug-in of another test.
    std::wstring manifest;
    std::wstring changed;
    // Where the sets may lie (the cache's root); empty: none is served.
    std::wstring cacheRoot;
};
// The names the plug-in uses, and the user's cache.
SlidePictureNames PluginSlidePictureNames();

class SlidePictureWatch {
public:
    // Given what is ready now: the "pictures" event's data. Called on the
    // watch's thread, never under a lock of the watch's.
    using Listener = std::function<void(const std::string& eventJson)>;

    // At most one change told in this time: the plug-in changes the manifest
    // for every picture it finishes; the last change is always told.
    static constexpr DWORD kTellEveryMs = 100;

    explicit SlidePictureWatch(SlidePictureNames names);
    ~SlidePictureWatch();
    SlidePictureWatch(const SlidePictureWatch&) = delete;
    SlidePictureWatch& operator=(const SlidePictureWatch&) = delete;

    // false when the change event could not be made: no pictures then.
    bool Start(Listener listener);
    void Stop();

    // What is ready, as the event tells it.
    std::string EventJson() const;
    // The picture asked for, when the manifest names it at that version now
    // and the file still holds it; none otherwise.
    std::optional<std::string> ReadPicture(const SlidePictureAsk& ask) const;
    // The slides' size in pixels, from a picture's header; none while no
    // picture is ready.
    std::optional<PictureSize> SlideSize() const;
    // The process of the PowerPoint the plug-in follows; 0 while none is
    // known. Its show window is the one the phone's pointer may be over.
    DWORD FollowedProcess() const;

private:
    struct Snapshot {
        std::uint32_t count = 0;
        std::vector<std::uint32_t> versions;
        std::wstring folder;  // empty unless it is one of the cache's own sets
        std::optional<PictureSize> size;
        std::vector<int> showOrder;  // a custom show's slides, each one of the count
        DWORD process = 0;
    };
    // Reads the manifest again; true when what the phone hears changed.
    bool Refresh();
    std::optional<PictureSize> SizeOf(const Snapshot& snapshot) const;

    const SlidePictureNames names_;
    UniqueHandle changed_;  // written before the thread starts and after it ends
    UniqueHandle mapping_;  // the watch's thread only
    UniqueView view_;       // the watch's thread only
    mutable std::mutex lock_;
    Snapshot snapshot_;     // under lock_; written by the watch's thread
    Worker worker_;
};

}  // namespace telora
