// The slide pictures against the handset's reports: TeloraDll.dll in this
// process with its capture following a show of the PowerPoint stand-in
// (this process is the host's relay), and its picture export filling the
// user's cache. Measures how long a 60-slide deck takes until every picture
// is exported, and a key command until its slide report, once with the
// export at rest (only the shown slide's own re-export) and once while a
// fresh 60-slide deck exports; and how big the pictures are as PNG and as
// JPEG. Judges nothing. Against a plug-in without pictures (an older
// build's TeloraDll.dll beside it) it measures the key commands alone, the
// baseline of the figures at rest.
//
// The stand-in's export takes as long as a real one (its default, or
// --export-ms), and PowerPoint refuses calls meanwhile.
//
//   BenchSlidePictures [--slides N] [--rounds N] [--decks N] [--presses N] [--export-ms N]
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>
#include <vector>

#include "bench/BenchSupport.h"
#include "bench/BenchTelora.h"
#include "common/PluginContract.h"
#include "plugin/PptAutomation.h"
#include "tests/support/HostSideChannel.h"
#include "tools/pptstub/StandInSession.h"

using namespace telora;
using namespace telora::bench;

namespace {

constexpr DWORD kWaitMs = 60000;

int Fail(const wchar_t* what) { return bench::Fail(L"BenchSlidePictures", what); }

std::string Deck(int slides, const std::string& name) {
    std::string deck;
    for (int i = 1; i <= slides; ++i) {
        deck += "slide\ntitle: " + name + ", slide " + std::to_string(i) + "\nbody: The first point of slide " +
                std::to_string(i) + "\nbody: A second point, a little longer than the first one\nbody: A third\n" +
                "notes: What to say on slide " + std::to_string(i) + ".\n";
    }
    return deck;
}

// The host's view of the manifest.
class Manifest {
public:
    bool Open() {
        mapping_.reset(::OpenFileMappingW(FILE_MAP_READ, FALSE, kSlidePicturesName));
        if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, kSlidePicturesBytes));
        return view_.valid();
    }
    // The slides with a picture, of the deck whose path ends with name.
    int Ready(const std::wstring& name) const {
        SlidePictureManifest copy{};
        if (!ReadSlidePictures(view_.get(), copy)) return 0;
        const std::wstring path = copy.deckPath;
        if (path.size() < name.size() || path.compare(path.size() - name.size(), name.size(), name) != 0) return 0;
        int ready = 0;
        for (std::uint32_t i = 0; i < copy.slideCount && i < kSlidePicturesMaxSlides; ++i) ready += copy.versions[i] ? 1 : 0;
        return ready;
    }
    std::wstring Folder() const {
        SlidePictureManifest copy{};
        return ReadSlidePictures(view_.get(), copy) ? std::wstring(copy.folder) : std::wstring();
    }

private:
    UniqueHandle mapping_;
    UniqueView view_;
};

ULONGLONG FileBytes(const std::wstring& path) {
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data)) return 0;
    return (static_cast<ULONGLONG>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
    const int slides = PositiveOption(argc, argv, L"--slides", 60);
    const int rounds = PositiveOption(argc, argv, L"--rounds", 40);
    const int decks = PositiveOption(argc, argv, L"--decks", 8);
    const int presses = PositiveOption(argc, argv, L"--presses", 30);
    const int exportMs = PositiveOption(argc, argv, L"--export-ms", static_cast<int>(pptstub::kDefaultExportMs));

    pptstub::StandInSession powerPoint(L"telora-bench-pictures");
    if (!powerPoint.Register()) return Fail(L"cannot register POWERPNT.EXE");
    std::vector<std::wstring> deckPaths;
    for (int d = 0; d <= decks; ++d) {
        const std::wstring name = L"Pictures" + std::to_wstring(d) + L".ppt";
        deckPaths.push_back(powerPoint.WriteDeck(name, Deck(slides, "Deck " + std::to_string(d))));
        if (deckPaths.back().empty()) return Fail(L"cannot write the decks");
    }
    const auto nameOf = [&](int d) { return L"Pictures" + std::to_wstring(d) + L".ppt"; };
    if (!powerPoint.LaunchWith(deckPaths[0])) return Fail(L"POWERPNT.EXE did not start");
    const pptstub::PptStubClient& stub = powerPoint.client();
    if (!stub.SetExportTime(static_cast<DWORD>(exportMs))) return Fail(L"the stand-in took no export time");
    if (!stub.StartShow(1)) return Fail(L"no show");

    tests::HostSideChannel channel;
    InProcessPlugin plugin;
    if (!channel.ready() || !plugin.loaded()) return Fail(L"no channel or no plug-in");
    // The host's relay: takes every text and notes when a report came.
    std::atomic<bool> relaying{true};
    std::atomic<int> lastSlide{0};
    std::atomic<LONGLONG> lastReportAt{0};
    std::thread relay([&] {
        while (relaying) {
            const auto text = channel.Take(100);
            if (!text) continue;
            const int slide = _wtoi(text->c_str());
            if (slide > 0) {
                lastReportAt = Now();
                lastSlide = slide;
            }
        }
    });
    const auto stop = [&] {
        relaying = false;
        relay.join();
        plugin.Call(kClosingNoPpt);
        powerPoint.Shutdown();
    };
    const auto waitForSlide = [&](int slide, DWORD timeoutMs) {
        const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
        while (lastSlide != slide && ::GetTickCount64() < deadline) ::Sleep(1);
        return lastSlide == slide;
    };

    // Opening: from the plug-in's first look at the deck until every picture is there.
    Manifest manifest;
    const LONGLONG opened = Now();
    if (plugin.Call(L"<PPT>") != 1 || plugin.Call(L"CURRENTWINDOW:PP11FRAMECLASS") != 1) {
        stop();
        return Fail(L"the capture did not start");
    }
    if (!waitForSlide(1, kWaitMs)) {
        stop();
        return Fail(L"no report of the first slide");
    }
    const LONGLONG firstReport = lastReportAt;
    const bool pictures = manifest.Open();
    const ULONGLONG deadline = ::GetTickCount64() + kWaitMs;
    while (pictures && manifest.Ready(nameOf(0)) < slides && ::GetTickCount64() < deadline) ::Sleep(5);
    const LONGLONG allExported = Now();
    const int exportedAtOpening = pictures ? manifest.Ready(nameOf(0)) : 0;

    // Presses "next" as a presenter does; the time until its slide's report.
    int missing = 0;
    const auto press = [&](int expected) -> double {
        const LONGLONG start = Now();
        plugin.Call(L"PP11FRAMECLASS:0X27");
        if (!waitForSlide(expected, 15000)) {
            ++missing;
            return -1;
        }
        return Milliseconds(lastReportAt - start);
    };
    const auto presenterPause = [] { ::Sleep(300 + static_cast<DWORD>(std::rand() % 200)); };

    // At rest: every picture is there; each slide shown is exported once more.
    std::vector<double> restMs;
    for (int round = 0; round < rounds && round + 2 <= slides; ++round) {
        const double ms = press(round + 2);
        if (ms >= 0) restMs.push_back(ms);
        presenterPause();
    }

    // While a fresh deck exports: each deck's show from its first slide, keys
    // pressed a number of times (while its pictures are not all there), then
    // none until they are.
    std::vector<double> busyMs;
    std::vector<double> busyExportMs;
    std::vector<double> afterKeysMs;
    for (int d = 1; pictures && d <= decks; ++d) {
        if (!stub.OpenDeck(deckPaths[static_cast<size_t>(d)]) || !stub.StartShow(1)) {
            stop();
            return Fail(L"the next deck did not open");
        }
        lastSlide = 0;
        const LONGLONG deckOpened = Now();
        plugin.Call(L"CURRENTWINDOW:PP11FRAMECLASS");
        if (!waitForSlide(1, kWaitMs)) {
            stop();
            return Fail(L"no report of a deck's first slide");
        }
        // The presenter looks at the first slide before the first key, as
        // between keys: a key within milliseconds of the show's first slide
        // meets that slide's own picture being drawn, which no person does.
        presenterPause();
        for (int slide = 2; slide <= slides && slide <= presses + 1 && manifest.Ready(nameOf(d)) < slides; ++slide) {
            const double ms = press(slide);
            // Only what was pressed while the export still ran counts.
            if (ms >= 0 && manifest.Ready(nameOf(d)) < slides) busyMs.push_back(ms);
            presenterPause();
        }
        const LONGLONG lastPress = Now();
        const ULONGLONG deckDeadline = ::GetTickCount64() + kWaitMs;
        while (manifest.Ready(nameOf(d)) < slides && ::GetTickCount64() < deckDeadline) ::Sleep(5);
        busyExportMs.push_back(Milliseconds(Now() - deckOpened));
        afterKeysMs.push_back(Milliseconds(Now() - lastPress));
    }

    // The last deck's pictures as PNG (as exported) against JPEG of the same slides.
    const std::wstring folder = pictures ? manifest.Folder() : std::wstring();
    ULONGLONG pngBytes = 0, jpegBytes = 0;
    int compared = 0;
    if (pictures) {
        OleUse ole;
        PptObject application;
        if (ConnectPowerPoint(application)) {
            try {
                const PptObject slideObjects = application.ActivePresentation().Slides();
                const DISPID exportId = slideObjects.Item(IntegerVariant(1)).IdOfName(L"Export");
                for (int slide = 1; slide <= slides && slide <= 20; ++slide) {
                    const std::wstring jpeg = folder + L"\\compare-" + std::to_wstring(slide) + L".jpg";
                    slideObjects.Item(IntegerVariant(slide)).Export(exportId, jpeg, L"JPG", 640, 360);
                    pngBytes += FileBytes(folder + L"\\" + std::to_wstring(slide) + kSlidePictureExtension);
                    jpegBytes += FileBytes(jpeg);
                    ::DeleteFileW(jpeg.c_str());
                    ++compared;
                }
            } catch (const PptError&) {
            }
        }
    }
    stop();

    if (!pictures) {
        const Spread alone = SpreadOf(restMs);
        std::wprintf(L"BenchSlidePictures: a plug-in without pictures, %d-slide deck\n", slides);
        std::wprintf(L"  key until its report:   %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", alone.count, alone.p50,
                     alone.p99, alone.max);
        return missing == 0 ? 0 : 1;
    }
    const Spread rest = SpreadOf(restMs);
    const Spread busy = SpreadOf(busyMs);
    const Spread busyExport = SpreadOf(busyExportMs);
    std::wprintf(L"BenchSlidePictures: %d-slide decks, pictures %ls 640 px wide, %d ms an export\n", slides, L"PNG",
                 exportMs);
    std::wprintf(L"  opening until every picture was exported: %.0f ms (%d of %d; from the first report %.0f ms, %.1f ms a "
                 L"picture)\n",
                 Milliseconds(allExported - opened), exportedAtOpening, slides, Milliseconds(allExported - firstReport),
                 Milliseconds(allExported - firstReport) / slides);
    std::wprintf(L"  key until its report, export at rest:   %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", rest.count,
                 rest.p50, rest.p99, rest.max);
    std::wprintf(L"  key until its report, while exporting:  %zu  p50 %.1f ms  p99 %.1f ms  max %.1f ms\n", busy.count,
                 busy.p50, busy.p99, busy.max);
    if (rest.p99 > 0) std::wprintf(L"  p99 while exporting / p99 at rest: %.2f\n", busy.p99 / rest.p99);
    const Spread afterKeys = SpreadOf(afterKeysMs);
    std::wprintf(L"  a deck's export with up to %d keys pressed meanwhile (%zu decks): done p50 %.0f ms (max %.0f ms) "
                 L"after opening, p50 %.0f ms (max %.0f ms) after the last key\n",
                 presses, busyExport.count, busyExport.p50, busyExport.max, afterKeys.p50, afterKeys.max);
    if (compared) {
        std::wprintf(L"  picture size over %d slides: PNG %.1f KB, JPEG %.1f KB on average\n", compared,
                     pngBytes / 1024.0 / compared, jpegBytes / 1024.0 / compared);
    }
    if (missing) std::wprintf(L"  MISSING %d reports\n", missing);
    const bool complete = exportedAtOpening == slides;
    if (!complete) std::wprintf(L"  INCOMPLETE: %d of %d pictures at opening\n", exportedAtOpening, slides);
    return missing == 0 && complete ? 0 : 1;
}
