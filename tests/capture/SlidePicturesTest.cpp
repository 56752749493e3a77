// The slide pictures, seen from the host's side: TeloraDll.dll loaded into
// this process as Telora.exe loads it, this process as the host's end of the
// slide-text channel, the PowerPoint stand-in drawing the pictures, and the
// manifest read by name as the host's picture server reads it.
#include <gtest/gtest.h>

#include <atomic>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <sstream>
#include <algorithm>
#include <cstdio>
#include <cwchar>
#include <string>
#include <thread>
#include <vector>

#include <aclapi.h>
#include <sddl.h>

#include "common/Handles.h"
#include "common/OwnerOnlyObjects.h"
#include "common/PluginContract.h"
#include "tests/plugin/PluginHarness.h"
#include "tests/support/HostSideChannel.h"
#include "tests/support/LinkMaker.h"
#include "tests/support/ScratchFolder.h"
#include "tools/pptstub/SlidePicture.h"
#include "tools/pptstub/StandInSession.h"

namespace telora {
namespace {

using pptstub::DecodedPicture;
using pptstub::SlideBackground;

// Generous: another Wine prefix may keep both cores busy.
constexpr DWORD kWaitMs = 20000;

// The host's relay: takes every text out of the area as it comes.
class Relay {
public:
    Relay() : thread_([this] { Run(); }) {}
    ~Relay() {
        on_ = false;
        thread_.join();
    }
    bool ready() const { return channel_.ready(); }
    // Waits for a text that starts with prefix; the texts before it are dropped.
    bool WaitFor(const std::wstring& prefix, DWORD timeoutMs = kWaitMs) { return TextFor(prefix, timeoutMs).has_value(); }
    std::optional<std::wstring> TextFor(const std::wstring& prefix, DWORD timeoutMs = kWaitMs) {
        const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
        for (;;) {
            {
                std::lock_guard<std::mutex> hold(lock_);
                while (!texts_.empty()) {
                    std::wstring text = std::move(texts_.front());
                    texts_.pop_front();
                    if (text.rfind(prefix, 0) == 0) return text;
                }
            }
            if (::GetTickCount64() >= deadline) return std::nullopt;
            ::Sleep(10);
        }
    }

private:
    void Run() {
        while (on_) {
            const auto text = channel_.Take(50);
            if (!text) continue;
            std::lock_guard<std::mutex> hold(lock_);
            texts_.push_back(*text);
        }
    }

    tests::HostSideChannel channel_;
    std::atomic<bool> on_{true};
    std::mutex lock_;
    std::deque<std::wstring> texts_;
    std::thread thread_;
};

// The host's view of the manifest, opened by name once the plug-in made it.
class HostPictureView {
public:
    bool Open() {
        mapping_.reset(::OpenFileMappingW(FILE_MAP_READ, FALSE, kSlidePicturesName));
        if (mapping_) view_.reset(::MapViewOfFile(mapping_.get(), FILE_MAP_READ, 0, 0, kSlidePicturesBytes));
        changed_.reset(::OpenEventW(SYNCHRONIZE, FALSE, kSlidePicturesChangedEventName));
        return view_ && changed_;
    }

    SlidePictureManifest Read() const {
        // The contract allows a miss while the plug-in writes: as the host
        // does, try again a moment later.
        SlidePictureManifest copy{};
        const ULONGLONG deadline = ::GetTickCount64() + 2000;
        while (!ReadSlidePictures(view_.get(), copy)) {
            if (::GetTickCount64() >= deadline) {
                ADD_FAILURE() << "the manifest was being written for two seconds";
                return SlidePictureManifest{};
            }
            ::Sleep(1);
        }
        return copy;
    }

    // Waits on the plug-in's event until the manifest meets the condition.
    std::optional<SlidePictureManifest> WaitFor(const std::function<bool(const SlidePictureManifest&)>& condition,
                                                DWORD timeoutMs = kWaitMs) const {
        const ULONGLONG deadline = ::GetTickCount64() + timeoutMs;
        for (;;) {
            const SlidePictureManifest manifest = Read();
            if (condition(manifest)) return manifest;
            const ULONGLONG now = ::GetTickCount64();
            if (now >= deadline) return std::nullopt;
            ::WaitForSingleObject(changed_.get(), static_cast<DWORD>(deadline - now));
        }
    }

private:
    UniqueHandle mapping_;
    UniqueView view_;
    UniqueHandle changed_;
};

std::string Describe(const SlidePictureManifest& m) {
    std::ostringstream out;
    out << "slides " << m.slideCount << " folder \"" << std::string(m.folder, m.folder + wcslen(m.folder)) << "\" versions";
    for (std::uint32_t i = 0; i < std::min<std::uint32_t>(m.slideCount, 12); ++i) out << " " << m.versions[i];
    return out.str();
}

bool AllReady(const SlidePictureManifest& m, int count) {
    if (static_cast<int>(m.slideCount) != count) return false;
    for (int i = 0; i < count; ++i) {
        if (m.versions[i] == 0) return false;
    }
    return true;
}

std::wstring PicturePath(const SlidePictureManifest& m, int slide) {
    return std::wstring(m.folder) + L"\\" + std::to_wstring(slide) + kSlidePictureExtension;
}

std::string Deck(int slides, const char* prefix = "Slide") {
    std::string deck;
    for (int i = 1; i <= slides; ++i) {
        deck += "slide\ntitle: " + std::string(prefix) + " " + std::to_string(i) + "\nbody: Point " +
                std::to_string(i) + "\nnotes: n" + std::to_string(i) + "\n";
    }
    return deck;
}

bool IsFolder(const std::wstring& path) {
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

std::vector<std::wstring> FilesIn(const std::wstring& folder) {
    std::vector<std::wstring> names;
    WIN32_FIND_DATAW entry{};
    UniqueFind search(::FindFirstFileW((folder + L"\\*").c_str(), &entry));
    if (!search) return names;
    do {
        if (!(entry.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(entry.cFileName);
    } while (::FindNextFileW(search.get(), &entry));
    return names;
}

bool SetLastWrite(const std::wstring& path, ULONGLONG daysAgo) {
    UniqueHandle handle(::CreateFileW(path.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                      OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    FILETIME now;
    ::GetSystemTimeAsFileTime(&now);
    ULARGE_INTEGER value{{now.dwLowDateTime, now.dwHighDateTime}};
    value.QuadPart -= daysAgo * 24ull * 3600ull * 10000000ull;
    const FILETIME then{value.LowPart, value.HighPart};
    return handle && ::SetFileTime(handle.get(), nullptr, nullptr, &then);
}

class SlidePictures : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_FALSE(cache_.path().empty());
        // The plug-in keeps its pictures under the user's local folder.
        ASSERT_TRUE(::SetEnvironmentVariableW(L"LOCALAPPDATA", cache_.path().c_str()));
        ASSERT_TRUE(powerPoint_.Register()) << "a stand-in from earlier is still running";
        ASSERT_TRUE(relay_.ready());
        ASSERT_TRUE(plugin_.loaded());
        ASSERT_EQ(::OleInitialize(nullptr), S_OK);
    }

    void TearDown() override {
        plugin_.Call(L"<NOPPT>");
        EXPECT_TRUE(powerPoint_.Shutdown());
        ::OleUninitialize();
    }

    // The capture started on the deck's show at the slide, and the manifest
    // opened; exportMs: how long each export keeps the stand-in busy, when
    // not its own default.
    void FollowShow(const std::wstring& deck, int slide, DWORD exportMs = 0) {
        ASSERT_TRUE(powerPoint_.LaunchWith(deck));
        if (exportMs) {
            ASSERT_TRUE(stub_.SetExportTime(exportMs));
        }
        ASSERT_TRUE(stub_.StartShow(slide));
        ASSERT_EQ(plugin_.Call(L"<PPT>"), 1);
        ASSERT_TRUE(pictures_.Open()) << "no manifest after <PPT>";
        ASSERT_EQ(plugin_.Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
        ASSERT_TRUE(relay_.WaitFor(L"<TITLES>"));
        ASSERT_TRUE(relay_.WaitFor(std::to_wstring(slide) + L":"));
    }

    void Key(const wchar_t* code, int reported) {
        ASSERT_EQ(plugin_.Call(std::wstring(L"PP11FRAMECLASS:") + code), 1);
        ASSERT_TRUE(relay_.WaitFor(std::to_wstring(reported) + L":")) << "no report of slide " << reported;
    }

    std::wstring Root() const { return cache_.path() + L"\\Telora\\Slides"; }

    tests::ScratchFolder cache_{L"telora-pictures"};
    pptstub::StandInSession powerPoint_{L"telora-pictures-decks"};
    const pptstub::PptStubClient& stub_ = powerPoint_.client();
    Relay relay_;
    tests::LoadedPlugin plugin_;
    HostPictureView pictures_;
};

TEST_F(SlidePictures, TheShownSlideAndTheNextComeFirstThenTheRestAndEachIsThatSlidesPicture) {
    const std::wstring deck = powerPoint_.WriteDeck(L"Talk.ppt", Deck(6));
    FollowShow(deck, 4);

    const auto ready = pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 6); });
    ASSERT_TRUE(ready) << "not every picture was exported: " << Describe(pictures_.Read()) << "; "
                       << stub_.Status()->exportedSlides.size() << " exports";
    EXPECT_EQ(::_wcsicmp(ready->deckPath, deck.c_str()), 0);
    // The PowerPoint followed, whose show the phone's pointer goes over.
    EXPECT_EQ(ready->powerPointProcess, stub_.Status()->processId);
    EXPECT_EQ(ready->showLength, 0u) << "a show of the whole deck has no order of its own";
    const std::wstring folder = ready->folder;
    EXPECT_EQ(folder.rfind(Root() + L"\\", 0), 0u) << std::string(folder.begin(), folder.end());

    const auto exports = stub_.Status()->exportedSlides;
    ASSERT_GE(exports.size(), 6u);
    EXPECT_EQ(std::vector<int>(exports.begin(), exports.begin() + 6), (std::vector<int>{4, 5, 6, 1, 2, 3}));

    for (int slide = 1; slide <= 6; ++slide) {
        SCOPED_TRACE(slide);
        const auto picture = pptstub::DecodePicture(PicturePath(*ready, slide));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->width, 640);
        EXPECT_EQ(picture->height, 360);  // the slide's 16:9
        EXPECT_EQ(picture->At(1, 1), SlideBackground(slide));
        EXPECT_EQ(picture->At(638, 358), SlideBackground(slide));
    }
    // Only the pictures: nothing half-written is left behind.
    EXPECT_EQ(FilesIn(folder).size(), 6u);

    // "<NOPPT>": the host learns that no deck is followed any more.
    ASSERT_EQ(plugin_.Call(L"<NOPPT>"), 1);
    const SlidePictureManifest after = pictures_.Read();
    EXPECT_EQ(after.slideCount, 0u);
    EXPECT_EQ(after.folder[0], L'\0');
    EXPECT_EQ(after.versions[0], 0u);
    EXPECT_EQ(after.powerPointProcess, 0u);
}

TEST_F(SlidePictures, AnEditedSlideGetsAFreshPictureWhenItIsShownAgain) {
    const std::wstring deck = powerPoint_.WriteDeck(L"Edits.ppt", Deck(4));
    FollowShow(deck, 3);
    const auto before = pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 4); });
    ASSERT_TRUE(before);
    const std::string oldPicture = tests::FileText(PicturePath(*before, 2));
    ASSERT_FALSE(oldPicture.empty());

    // The presenter edits slide 2 without saving, then goes back to it.
    ASSERT_TRUE(stub_.Retitle(2, L"Slide 2, edited during the talk"));
    Key(L"0X25", 2);
    const auto after = pictures_.WaitFor(
        [&](const SlidePictureManifest& m) { return m.versions[1] != before->versions[1]; });
    ASSERT_TRUE(after) << "slide 2 was shown again and kept its old picture";
    EXPECT_EQ(std::wstring(after->folder), std::wstring(before->folder)) << "the file did not change on disk";
    EXPECT_NE(tests::FileText(PicturePath(*after, 2)), oldPicture);
    const auto picture = pptstub::DecodePicture(PicturePath(*after, 2));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->At(1, 1), SlideBackground(2));

    // Slides shown again without an edit keep their version: the phone's
    // cached picture stays good.
    Key(L"0X27", 3);
    Key(L"0X25", 2);
    Key(L"0X25", 1);
    ASSERT_TRUE(pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 4); }));
    // Each of the three was exported once more, the latest shown first.
    ASSERT_TRUE(stub_.WaitForStatus(
        [](const pptstub::StubStatus& s) {
            const auto& e = s.exportedSlides;
            if (e.size() < 4 + 1 + 3) return false;
            std::vector<int> last(e.end() - 3, e.end());
            std::sort(last.begin(), last.end());
            return last == std::vector<int>{1, 2, 3};
        },
        kWaitMs))
        << ::testing::PrintToString(stub_.Status()->exportedSlides);
    const SlidePictureManifest settled = pictures_.Read();
    EXPECT_EQ(settled.versions[0], before->versions[0]);
    EXPECT_EQ(settled.versions[2], before->versions[2]);
    EXPECT_EQ(settled.versions[1], after->versions[1]);
}

// While the presenter moves on, a next slide without a picture is exported
// before the slide shown is exported afresh: the phone has a picture of the
// slide shown meanwhile, and none of the next.
TEST_F(SlidePictures, AMissingNextPictureComesBeforeTheShownSlidesFreshOne) {
    const std::wstring deck = powerPoint_.WriteDeck(L"Ahead.ppt", Deck(6));
    FollowShow(deck, 1);
    ASSERT_TRUE(pictures_.WaitFor([](const SlidePictureManifest& m) { return m.versions[1] != 0; }));
    Key(L"0X27", 2);

    const auto exportedTwice = [](const std::vector<int>& e) { return std::count(e.begin(), e.end(), 2) >= 2; };
    const auto status = stub_.WaitForStatus(
        [&](const pptstub::StubStatus& s) { return exportedTwice(s.exportedSlides); }, kWaitMs);
    ASSERT_TRUE(status) << ::testing::PrintToString(stub_.Status()->exportedSlides);
    const std::vector<int>& exports = status->exportedSlides;
    const auto again = std::find(std::find(exports.begin(), exports.end(), 2) + 1, exports.end(), 2);
    EXPECT_TRUE(std::find(exports.begin(), again, 3) != again)
        << "slide 3 waited for slide 2's fresh picture: " << ::testing::PrintToString(exports);
}

// A phone's page that comes back follows the show anew: the pictures the
// host serves stay listed meanwhile, where a new thread would start the set
// afresh and list none until it had exported the deck again.
TEST_F(SlidePictures, FollowingTheShowAgainKeepsThePicturesListed) {
    const std::wstring deck = powerPoint_.WriteDeck(L"Again.ppt", Deck(4));
    FollowShow(deck, 2);
    const auto before = pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 4); });
    ASSERT_TRUE(before);

    ASSERT_EQ(plugin_.Call(L"<PPT>"), 1);
    const SlidePictureManifest at = pictures_.Read();
    EXPECT_TRUE(AllReady(at, 4)) << "the pictures went with the new capture: " << Describe(at);
    EXPECT_EQ(std::wstring(at.folder), std::wstring(before->folder));
    // The new capture reports and drives the same thread: a slide shown
    // since is pictured again, the rest keep their versions.
    ASSERT_EQ(plugin_.Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
    ASSERT_TRUE(relay_.WaitFor(L"2:"));
    Key(L"0X27", 3);
    const SlidePictureManifest after = pictures_.Read();
    EXPECT_EQ(after.versions[0], before->versions[0]);
    EXPECT_EQ(after.versions[3], before->versions[3]);
}

TEST_F(SlidePictures, ASavedDeckGetsANewSetAndOnlyTheNewestSetsStay) {
    // Sets of earlier talks, oldest first, and a folder that is no set.
    const std::wstring root = Root();
    const std::wstring oldest = root + L"\\0000000000000003";
    const std::wstring older = root + L"\\0000000000000002";
    const std::wstring old = root + L"\\0000000000000001";
    const std::wstring notASet = root + L"\\keep-me";
    ASSERT_TRUE(cache_.AddFile(L"Telora\\Slides\\0000000000000003\\1.png", "x"));
    ASSERT_TRUE(cache_.AddFile(L"Telora\\Slides\\0000000000000002\\1.png", "x"));
    ASSERT_TRUE(cache_.AddFile(L"Telora\\Slides\\0000000000000001\\1.png", "x"));
    ASSERT_TRUE(cache_.AddFile(L"Telora\\Slides\\keep-me\\note.txt", "x"));
    ASSERT_TRUE(SetLastWrite(oldest, 3) && SetLastWrite(older, 2) && SetLastWrite(old, 1) && SetLastWrite(notASet, 9));

    const std::wstring deck = powerPoint_.WriteDeck(L"Saved.ppt", Deck(3));
    FollowShow(deck, 1);
    const auto first = pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 3); });
    ASSERT_TRUE(first);
    // This set and the two newest others.
    EXPECT_FALSE(IsFolder(oldest));
    EXPECT_TRUE(IsFolder(older));
    EXPECT_TRUE(IsFolder(old));

    // The deck is saved: its file's time changes, and the next slide shown
    // starts the new set.
    ASSERT_TRUE(SetLastWrite(deck, 0));
    Key(L"0X27", 2);
    const auto second = pictures_.WaitFor([&](const SlidePictureManifest& m) {
        return std::wstring(m.folder) != std::wstring(first->folder) && AllReady(m, 3);
    });
    ASSERT_TRUE(second) << "no new set after the deck was saved";
    EXPECT_TRUE(IsFolder(first->folder));
    EXPECT_TRUE(IsFolder(old));
    EXPECT_FALSE(IsFolder(older));
    EXPECT_TRUE(IsFolder(notASet));
    const auto picture = pptstub::DecodePicture(PicturePath(*second, 3));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->At(1, 1), SlideBackground(3));
}

// PowerPoint refuses every call while it exports a slide: the capture asks
// again until it answers, so each report carries its slide's notes even when
// the keys come while the pictures are being made.
TEST_F(SlidePictures, WhileSlidesExportEveryReportCarriesItsNotes) {
    const std::wstring deck = powerPoint_.WriteDeck(L"Busy.ppt", Deck(8));
    FollowShow(deck, 1, 300);
    for (int slide = 2; slide <= 8; ++slide) {
        SCOPED_TRACE(slide);
        ASSERT_EQ(plugin_.Call(L"PP11FRAMECLASS:0X27"), 1);
        const auto report = relay_.TextFor(std::to_wstring(slide) + L":");
        ASSERT_TRUE(report) << "no report of slide " << slide;
        EXPECT_EQ(*report, std::to_wstring(slide) + L":n" + std::to_wstring(slide));
    }
    const auto status = stub_.Status();
    ASSERT_TRUE(status);
    EXPECT_GT(status->refusedCalls, 0) << "no call met an export: the test showed nothing";
}

// PowerPoint quits and starts again while the show is followed: the export
// thread, kept for the next "<PPT>", connects to the PowerPoint that runs now.
TEST_F(SlidePictures, AfterPowerPointRestartsThePicturesComeFromTheNewOne) {
    const std::wstring before = powerPoint_.WriteDeck(L"Before.ppt", Deck(3));
    const std::wstring after = powerPoint_.WriteDeck(L"After.ppt", Deck(4, "Other"));
    FollowShow(before, 1);
    ASSERT_TRUE(pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 3); }));

    ASSERT_TRUE(powerPoint_.Shutdown());
    ASSERT_TRUE(powerPoint_.LaunchWith(after));
    ASSERT_TRUE(stub_.StartShow(2));
    ASSERT_EQ(plugin_.Call(L"<PPT>"), 1);
    ASSERT_EQ(plugin_.Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
    ASSERT_TRUE(relay_.WaitFor(L"<TITLES><After.ppt>"));
    ASSERT_TRUE(relay_.WaitFor(L"2:"));
    const auto ready = pictures_.WaitFor(
        [&](const SlidePictureManifest& m) { return ::_wcsicmp(m.deckPath, after.c_str()) == 0 && AllReady(m, 4); });
    ASSERT_TRUE(ready) << "no pictures from the restarted PowerPoint: " << Describe(pictures_.Read());
    const auto picture = pptstub::DecodePicture(PicturePath(*ready, 4));
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->At(1, 1), SlideBackground(4));
}

// "<NOPPT>" while a slow PowerPoint still exports a slide: the capture and
// the export are stopped together, and the export thread is never ended by
// force inside its call. One ended so would keep the library loaded for
// good; this one lets go of it once PowerPoint answers.
TEST_F(SlidePictures, TheStopDuringASlowExportEndsTheExportThreadWithoutForce) {
    const std::wstring deck = powerPoint_.WriteDeck(L"Slow.ppt", Deck(3));
    FollowShow(deck, 1);
    const auto ready = pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 3); });
    ASSERT_TRUE(ready);
    const std::wstring folder = ready->folder;

    // Slide 2 shown again is exported again, slower than the stop's grace.
    ASSERT_TRUE(stub_.SetExportTime(3000));
    Key(L"0X27", 2);
    // Drawn and moved into place only after the export's time: the fresh
    // file says that the export call is under way.
    const ULONGLONG deadline = ::GetTickCount64() + kWaitMs;
    const auto exporting = [&] {
        for (const auto& name : FilesIn(folder)) {
            if (name.find(L".new") != std::wstring::npos) return true;
        }
        return false;
    };
    while (!exporting() && ::GetTickCount64() < deadline) ::Sleep(5);
    ASSERT_TRUE(exporting()) << "no export started";

    const ULONGLONG stopStarted = ::GetTickCount64();
    ASSERT_EQ(plugin_.Call(L"<NOPPT>"), 1);
    const ULONGLONG stopMs = ::GetTickCount64() - stopStarted;
    std::printf("the stop took %llu ms\n", static_cast<unsigned long long>(stopMs));
    RecordProperty("stop_ms", static_cast<int>(stopMs));
    EXPECT_LT(stopMs, kWaitMs) << "the stop hung";
    EXPECT_EQ(pictures_.Read().slideCount, 0u);

    plugin_.Unload();
    const ULONGLONG unloadDeadline = ::GetTickCount64() + kWaitMs;
    while (::GetModuleHandleW(kPluginFileName) && ::GetTickCount64() < unloadDeadline) ::Sleep(10);
    EXPECT_FALSE(::GetModuleHandleW(kPluginFileName)) << "a thread ended by force still holds the library";
}

// The presenter moves a slide during the talk (the count stays): each
// picture follows its slide to the number the handset and the phone know it
// by, without being exported again, and the shown slide is pictured anew.
TEST_F(SlidePictures, PicturesFollowTheirSlidesWhenTheOrderChanges) {
    const std::wstring deck = powerPoint_.WriteDeck(L"Order.ppt", Deck(4));
    FollowShow(deck, 1);
    const auto before = pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 4); });
    ASSERT_TRUE(before);

    // Slide 1 goes last: the order is now 2, 3, 4, 1.
    ASSERT_TRUE(stub_.MoveSlide(1, 4));
    Key(L"0X27", 2);
    const std::uint32_t v1 = before->versions[0], v2 = before->versions[1], v3 = before->versions[2],
                        v4 = before->versions[3];
    const auto after = pictures_.WaitFor([&](const SlidePictureManifest& m) {
        return m.versions[0] == v2 && m.versions[2] == v4 && m.versions[3] == v1 && m.versions[1] != 0;
    });
    ASSERT_TRUE(after) << "the pictures stayed where their slides were: " << Describe(pictures_.Read()) << " before "
                       << Describe(*before);
    const int shownNow[] = {2, 3, 4, 1};
    for (int number = 1; number <= 4; ++number) {
        SCOPED_TRACE(number);
        const auto picture = pptstub::DecodePicture(PicturePath(*after, number));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->At(1, 1), SlideBackground(shownNow[number - 1]));
    }
    EXPECT_EQ(after->versions[1], v3) << "slide 3's picture, shown again, is the same picture";
}

// A custom show goes through some of the deck's slides in an order of its
// own, and PowerPoint counts its positions among them. The handset hears of
// the slide on the screen by its number in the deck, with its notes, and the
// pictures of that slide and of the one the show brings next come first, as
// the presenter moves on, back and to a slide.
TEST_F(SlidePictures, InACustomShowTheSlideOnTheScreenIsReportedAndPicturedFirst) {
    ASSERT_TRUE(powerPoint_.LaunchWith(powerPoint_.WriteDeck(L"Custom.ppt", Deck(6))));
    ASSERT_TRUE(stub_.StartCustomShow(L"Short", {5, 2, 4}));
    ASSERT_EQ(plugin_.Call(L"<PPT>"), 1);
    ASSERT_TRUE(pictures_.Open()) << "no manifest after <PPT>";
    ASSERT_EQ(plugin_.Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
    ASSERT_TRUE(relay_.WaitFor(L"<TITLES><Custom.ppt><6>"));
    EXPECT_EQ(relay_.TextFor(L"").value_or(L"none"), L"5:n5") << "not the slide on the screen";

    const auto firstTwo = pictures_.WaitFor([](const SlidePictureManifest& m) { return m.versions[4] && m.versions[1]; });
    ASSERT_TRUE(firstTwo) << Describe(pictures_.Read());
    const auto exports = stub_.Status()->exportedSlides;
    ASSERT_GE(exports.size(), 2u);
    EXPECT_EQ(std::vector<int>(exports.begin(), exports.begin() + 2), (std::vector<int>{5, 2}))
        << "the shown slide and the show's next first";
    // The host hears the show's order, for the phone's "Next:".
    const auto ordered = pictures_.WaitFor([](const SlidePictureManifest& m) { return m.showLength == 3; });
    ASSERT_TRUE(ordered) << "no order of the custom show";
    EXPECT_EQ(std::vector<int>(ordered->showOrder, ordered->showOrder + 3), (std::vector<int>{5, 2, 4}));

    const struct {
        const wchar_t* command;
        int result;
        int position;  // in the show
        const wchar_t* report;
    } moves[] = {
        {L"PP11FRAMECLASS:0X27", 1, 2, L"2:n2"},
        {L"PP11FRAMECLASS:0X25", 1, 1, L"5:n5"},
        {L"PP11FRAMECLASS:GOTO4", 1, 3, L"4:n4"},
        {L"PP11FRAMECLASS:GOTO2", 1, 2, L"2:n2"},
        // Slide 3 is not in the show: the show stays, and nothing is
        // reported (the next text is the next move's).
        {L"PP11FRAMECLASS:GOTO3", 0, 2, nullptr},
        {L"PP11FRAMECLASS:0X23", 1, 3, L"4:n4"},  // End: the show's last slide
    };
    for (const auto& move : moves) {
        SCOPED_TRACE(std::string(move.command, move.command + wcslen(move.command)));
        EXPECT_EQ(plugin_.Call(move.command), move.result);
        const int position = move.position;
        EXPECT_TRUE(stub_.WaitForStatus([&](const pptstub::StubStatus& s) { return s.showPosition == position; },
                                        kWaitMs));
        if (move.report) {
            EXPECT_EQ(relay_.TextFor(L"").value_or(L"none"), move.report);
        }
    }

    const auto all = pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 6); });
    ASSERT_TRUE(all) << Describe(pictures_.Read());
    for (int slide = 1; slide <= 6; ++slide) {
        SCOPED_TRACE(slide);
        const auto picture = pptstub::DecodePicture(PicturePath(*all, slide));
        ASSERT_TRUE(picture);
        EXPECT_EQ(picture->At(1, 1), SlideBackground(slide));
    }

    // The show ends (the next look sees it): the deck's own order again.
    ASSERT_TRUE(stub_.EndShow());
    ASSERT_EQ(plugin_.Call(L"CURRENTWINDOW:PP11FRAMECLASS"), 1);
    EXPECT_TRUE(pictures_.WaitFor([](const SlidePictureManifest& m) { return m.showLength == 0; }))
        << "the order outlived the custom show";
}

// A set's folder that some program of the user made a junction to files
// elsewhere: the cache keeps its newest sets, and the oldest goes, but never
// what the link leads to.
TEST_F(SlidePictures, AJunctionInTheCacheIsNeverDeletedThrough) {
    const std::wstring root = Root();
    ASSERT_TRUE(cache_.AddFile(L"outside\\1.png", "keep"));
    ASSERT_TRUE(cache_.AddFile(L"outside\\notes.txt", "keep"));
    ASSERT_TRUE(cache_.AddFile(L"Telora\\Slides\\0000000000000002\\1.png", "x"));
    ASSERT_TRUE(cache_.AddFile(L"Telora\\Slides\\0000000000000001\\1.png", "x"));
    const std::wstring linked = root + L"\\0000000000000003";
    ASSERT_TRUE(tests::MakeFolderLink(linked, cache_.PathOf(L"outside")));
    // The link the oldest of the sets.
    ASSERT_TRUE(SetLastWrite(linked, 3) && SetLastWrite(root + L"\\0000000000000002", 2) &&
                SetLastWrite(root + L"\\0000000000000001", 1));

    FollowShow(powerPoint_.WriteDeck(L"Linked.ppt", Deck(2)), 1);
    ASSERT_TRUE(pictures_.WaitFor([](const SlidePictureManifest& m) { return AllReady(m, 2); }));
    EXPECT_EQ(tests::FileText(cache_.PathOf(L"outside\\1.png")), "keep") << "deleted through the link";
    EXPECT_EQ(tests::FileText(cache_.PathOf(L"outside\\notes.txt")), "keep") << "deleted through the link";
    tests::RemoveLink(linked);
}

// The manifest and its event are this user's alone; a manifest that another
// owner made first under the name is left alone and not written.
TEST_F(SlidePictures, APlantedManifestIsLeftAloneAndNotWritten) {
    PSECURITY_DESCRIPTOR planted = nullptr;
    // Owned by the administrators, writable by everyone.
    ASSERT_TRUE(::ConvertStringSecurityDescriptorToSecurityDescriptorW(L"O:BAD:(A;;GA;;;WD)", SDDL_REVISION_1,
                                                                        &planted, nullptr));
    SECURITY_ATTRIBUTES attributes{sizeof attributes, planted, FALSE};
    UniqueHandle mapping(::CreateFileMappingW(INVALID_HANDLE_VALUE, &attributes, PAGE_READWRITE, 0,
                                              static_cast<DWORD>(kSlidePicturesBytes), kSlidePicturesName));
    ::LocalFree(planted);
    ASSERT_TRUE(mapping);
    ASSERT_FALSE(OwnedByThisUser(mapping.get())) << "this system does not keep another owner";
    UniqueView view(::MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, kSlidePicturesBytes));
    ASSERT_TRUE(view);
    auto* manifest = static_cast<SlidePictureManifest*>(view.get());
    manifest->change = 2;
    manifest->slideCount = 5;

    ASSERT_TRUE(powerPoint_.LaunchWith(powerPoint_.WriteDeck(L"Planted.ppt", Deck(2))));
    ASSERT_TRUE(stub_.StartShow(1));
    ASSERT_EQ(plugin_.Call(L"<PPT>"), 1);
    // The plug-in makes its manifest as the show is followed: it would have
    // cleared this one by now.
    EXPECT_EQ(manifest->change, 2u);
    EXPECT_EQ(manifest->slideCount, 5u);
}

TEST_F(SlidePictures, TheManifestAndItsEventAreThisUsersAlone) {
    FollowShow(powerPoint_.WriteDeck(L"Own.ppt", Deck(2)), 1);
    const UniqueHandle own(::OpenFileMappingW(READ_CONTROL, FALSE, kSlidePicturesName));
    ASSERT_TRUE(own);
    EXPECT_TRUE(OwnedByThisUser(own.get()));
    const UniqueHandle changed(::OpenEventW(READ_CONTROL, FALSE, kSlidePicturesChangedEventName));
    ASSERT_TRUE(changed);
    EXPECT_TRUE(OwnedByThisUser(changed.get()));
    const std::vector<BYTE> user = ThisUserSid();
    for (const HANDLE object : {own.get(), changed.get()}) {
        PACL acl = nullptr;
        PSECURITY_DESCRIPTOR descriptor = nullptr;
        ASSERT_EQ(::GetSecurityInfo(object, SE_KERNEL_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl,
                                    nullptr, &descriptor),
                  static_cast<DWORD>(ERROR_SUCCESS));
        ASSERT_TRUE(acl);
        EXPECT_EQ(acl->AceCount, 1u) << "the object is open to others too";
        void* ace = nullptr;
        if (acl->AceCount >= 1 && ::GetAce(acl, 0, &ace)) {
            auto* allowed = static_cast<ACCESS_ALLOWED_ACE*>(ace);
            EXPECT_EQ(allowed->Header.AceType, ACCESS_ALLOWED_ACE_TYPE);
            EXPECT_TRUE(::EqualSid(&allowed->SidStart, const_cast<BYTE*>(user.data())));
        }
        ::LocalFree(descriptor);
    }
}

}  // namespace
}  // namespace telora
