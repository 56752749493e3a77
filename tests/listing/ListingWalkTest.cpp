// Whole listings of a real folder tree as the handset receives them on the
// other end of a bed cable: message shapes, batches, keep-alive, stops.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/protocol/FolderListing.h"
#include "tests/support/LinkOnCable.h"
#include "tests/support/ScratchFolder.h"

namespace telora::tests {
namespace {

const std::wstring kEnd = L"FILEPATH:END";
const std::wstring kBatchEnd = L"FILEPATH:FIVEEND";

// One listing message taken apart: the header (if any), the entries in the
// order sent, and whether it closes with the batch end.
struct Parts {
    std::wstring header;
    std::vector<std::wstring> entries;
    bool batchEnd = false;
};

Parts Split(std::wstring message) {
    Parts parts;
    if (message.size() >= kBatchEnd.size() && message.compare(message.size() - kBatchEnd.size(), std::wstring::npos,
                                                              kBatchEnd) == 0) {
        parts.batchEnd = true;
        message.resize(message.size() - kBatchEnd.size());
    }
    size_t at = message.find(L"FILEPATH:");
    parts.header = message.substr(0, at);
    while (at != std::wstring::npos) {
        const size_t next = message.find(L"FILEPATH:", at + 1);
        parts.entries.push_back(message.substr(at, next == std::wstring::npos ? std::wstring::npos : next - at));
        at = next;
    }
    return parts;
}

// What the handset must receive for a file: its path with doubled backslashes.
std::wstring EntryOf(const std::wstring& fullPath) {
    std::wstring entry = L"FILEPATH:";
    for (wchar_t unit : fullPath) {
        entry.push_back(unit);
        if (unit == L'\\') entry.push_back(unit);
    }
    return entry;
}

std::vector<std::wstring> Sorted(std::vector<std::wstring> items) {
    std::sort(items.begin(), items.end());
    return items;
}

class ListingOnCable : public HostOnCable {
protected:
    void SetUp() override {
        HostOnCable::SetUp();
        ASSERT_FALSE(tree_.path().empty());
        core_.listing.SetShareRoot(tree_.path());
        // The tests tick the keep-alive themselves, so every message a
        // listing sends comes in a known order.
        core_.listing.keepAlivePeriodMs = INFINITE;
    }

    void AddFiles(const std::vector<std::wstring>& relativePaths) {
        for (const auto& path : relativePaths) ASSERT_TRUE(tree_.AddFile(path)) << path;
    }

    std::wstring Entry(const std::wstring& relativePath) const { return EntryOf(tree_.PathOf(relativePath)); }
    std::vector<std::wstring> Entries(const std::vector<std::wstring>& relativePaths) const {
        std::vector<std::wstring> entries;
        for (const auto& path : relativePaths) entries.push_back(Entry(path));
        return entries;
    }
    std::wstring Header() const { return L"SHAREPATH:" + tree_.path().substr(tree_.path().rfind(L'\\') + 1); }

    // Messages up to and including "FILEPATH:END"; shorter when the end
    // does not come.
    std::vector<std::wstring> MessagesUpToEnd() {
        std::vector<std::wstring> messages;
        while (auto message = handset_.NextMessage()) {
            messages.push_back(*message);
            if (*message == kEnd) break;
        }
        return messages;
    }

    // Starts a listing as the reader does for "TYPE:" and takes all it sends.
    std::vector<std::wstring> List(const std::wstring& typeList) {
        EXPECT_EQ(core_.listing.StartListing(typeList.c_str()), 1);
        auto messages = MessagesUpToEnd();
        core_.listing.EndListing();
        return messages;
    }

    ScratchFolder tree_{L"telora-list"};
};

TEST_F(ListingOnCable, PlainHandsetGetsHeaderAndEveryMatchFromTheWholeTreeInOneMessage) {
    AddFiles({L"a.ppt", L"b.PPT", L"sub\\c.ppt", L"sub\\deeper\\d.ppt", L"notes.txt", L"sub\\e.pptx"});
    const auto messages = List(L".PPT;");

    ASSERT_EQ(messages.size(), 2u);
    const Parts first = Split(messages[0]);
    EXPECT_EQ(first.header, Header());
    EXPECT_EQ(Sorted(first.entries), Sorted(Entries({L"a.ppt", L"b.PPT", L"sub\\c.ppt", L"sub\\deeper\\d.ppt"})));
    EXPECT_FALSE(first.batchEnd);
    EXPECT_EQ(messages[1], kEnd);
    EXPECT_FALSE(core_.listing.active());
}

TEST_F(ListingOnCable, EachTokenIsAWalkOfItsOwnInTheOrderGiven) {
    AddFiles({L"a.ppt", L"xppt", L"n.txt", L"sub\\m.txt"});
    using Groups = std::vector<std::vector<std::wstring>>;
    const struct {
        const wchar_t* typeList;
        Groups groups;  // entries of each token, in token order
    } cases[] = {
        {L"PPT;.TXT;", Groups{{L"a.ppt", L"xppt"}, {L"n.txt", L"sub\\m.txt"}}},
        // A token given twice is walked once; a different token that matches
        // the same file still lists it again.
        {L".PPT;.ppt;", Groups{{L"a.ppt"}}},
        {L"PPT;.PPT;", Groups{{L"a.ppt", L"xppt"}, {L"a.ppt"}}},
        {L";", Groups{{L"a.ppt", L"xppt", L"n.txt", L"sub\\m.txt"}}},
        {L".PPT", Groups{}},
        {L".PPT;.TXT", Groups{{L"a.ppt"}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typeList);
        const auto messages = List(c.typeList);
        ASSERT_EQ(messages.size(), 2u);
        const Parts parts = Split(messages[0]);
        EXPECT_EQ(parts.header, Header());
        size_t at = 0;
        for (const auto& group : c.groups) {
            ASSERT_LE(at + group.size(), parts.entries.size());
            const std::vector<std::wstring> sent(parts.entries.begin() + at, parts.entries.begin() + at + group.size());
            EXPECT_EQ(Sorted(sent), Sorted(Entries(group)));
            at += group.size();
        }
        EXPECT_EQ(at, parts.entries.size());
        EXPECT_EQ(messages[1], kEnd);
    }
}

TEST_F(ListingOnCable, AThousandRepeatsOfATokenAreOneWalk) {
    AddFiles({L"a.ppt", L"sub\\b.ppt"});
    std::wstring typeList;
    for (int i = 0; i < 1000; ++i) typeList += (i % 2 ? L".PPT;" : L".ppt;");
    const auto messages = List(typeList);
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Sorted(Split(messages[0]).entries), Sorted(Entries({L"a.ppt", L"sub\\b.ppt"})));
    EXPECT_EQ(messages[1], kEnd);
}

TEST_F(ListingOnCable, AListingWithoutBatchesStopsGrowingAtItsBoundAndStillEnds) {
    // About 200 units per entry: 400 of them are more than one message may hold.
    const std::wstring longName(180, L'n');
    std::vector<std::wstring> files;
    for (int i = 0; i < 400; ++i) files.push_back(std::to_wstring(1000 + i) + longName + L".ppt");
    AddFiles(files);

    const auto messages = List(L".PPT;");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_LE(messages[0].size(), kListingTextMaxUnits);
    const auto entries = Split(messages[0]).entries;
    EXPECT_GT(entries.size(), 100u);
    EXPECT_LT(entries.size(), files.size());
    // Whole entries only: each names one of the files.
    const auto all = Entries(files);
    for (const auto& entry : entries) EXPECT_NE(std::find(all.begin(), all.end(), entry), all.end());
    EXPECT_EQ(messages[1], kEnd);
}

TEST_F(ListingOnCable, MissingShareFolderGivesHeaderAndEndOnly) {
    core_.listing.SetShareRoot(tree_.PathOf(L"missing"));
    const auto messages = List(L".PPT;");
    EXPECT_EQ(messages, (std::vector<std::wstring>{L"SHAREPATH:missing", kEnd}));
}

TEST_F(ListingOnCable, EsfHandsetGetsBatchesOfFiveEachClosedByTheBatchEnd) {
    link_.state.EsfCapability.store(1);
    struct Shape {
        bool header;
        size_t entries;
    };
    const struct {
        int files;
        const wchar_t* typeList;
        std::vector<Shape> shapes;  // every message before "FILEPATH:END"
    } cases[] = {
        {7, L".PPT;", {{true, 5}, {false, 2}}},
        {5, L".PPT;", {{true, 5}, {false, 0}}},
        {0, L".PPT", {{true, 0}}},  // no token at all: the header still closes with the batch end
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.files) + " files");
        ScratchFolder tree(L"telora-list");
        core_.listing.SetShareRoot(tree.path());
        std::vector<std::wstring> expected;
        for (int i = 0; i < c.files; ++i) {
            const std::wstring name = L"talk" + std::to_wstring(i) + L".ppt";
            ASSERT_TRUE(tree.AddFile(name));
            expected.push_back(EntryOf(tree.PathOf(name)));
        }

        const auto messages = List(c.typeList);
        ASSERT_EQ(messages.size(), c.shapes.size() + 1);
        std::vector<std::wstring> listed;
        for (size_t i = 0; i < c.shapes.size(); ++i) {
            SCOPED_TRACE("message " + std::to_string(i));
            const Parts parts = Split(messages[i]);
            EXPECT_EQ(!parts.header.empty(), c.shapes[i].header);
            EXPECT_EQ(parts.entries.size(), c.shapes[i].entries);
            EXPECT_TRUE(parts.batchEnd);
            listed.insert(listed.end(), parts.entries.begin(), parts.entries.end());
        }
        EXPECT_EQ(Sorted(listed), Sorted(expected));
        EXPECT_EQ(messages.back(), kEnd);
    }
}

TEST_F(ListingOnCable, KeepAliveGreetsOnlyWhileAWalkRunsAndSkipsTheTickAfterABatch) {
    link_.state.EsfCapability.store(1);
    AddFiles({L"1.ppt", L"2.ppt", L"3.ppt", L"4.ppt", L"5.ppt", L"6.ppt"});
    core_.listing.OnKeepAliveTick();  // no listing yet

    ASSERT_EQ(core_.listing.StartListing(L".PPT;"), 1);
    const auto firstBatch = handset_.NextMessage();
    ASSERT_TRUE(firstBatch);
    EXPECT_EQ(Split(*firstBatch).entries.size(), 5u);
    // The worker now pauses a second after the batch; two ticks fall into it.
    core_.listing.OnKeepAliveTick();
    core_.listing.OnKeepAliveTick();
    auto rest = MessagesUpToEnd();
    core_.listing.EndListing();
    core_.listing.OnKeepAliveTick();  // the listing is over

    ASSERT_EQ(rest.size(), 3u);
    EXPECT_EQ(rest[0], L"KEMUTEST");
    EXPECT_EQ(Split(rest[1]).entries.size(), 1u);
    EXPECT_EQ(rest[2], kEnd);
    EXPECT_EQ(handset_.ReceiveFor(300), "");
}

TEST_F(ListingOnCable, TheKeepAliveTicksByItselfWhileAWalkRuns) {
    link_.state.EsfCapability.store(1);
    AddFiles({L"1.ppt", L"2.ppt", L"3.ppt", L"4.ppt", L"5.ppt", L"6.ppt"});
    // Several ticks fall into the pause after the first batch.
    core_.listing.keepAlivePeriodMs = 200;
    ASSERT_EQ(core_.listing.StartListing(L".PPT;"), 1);
    const auto first = handset_.NextMessage();
    ASSERT_TRUE(first);
    const auto rest = MessagesUpToEnd();
    const auto greetings = std::count(rest.begin(), rest.end(), std::wstring(L"KEMUTEST"));
    EXPECT_GE(greetings, 1) << "no keep-alive during the pause";
    size_t entries = Split(*first).entries.size();
    for (const auto& message : rest) {
        if (message != kEnd) entries += Split(message).entries.size();
    }
    EXPECT_EQ(entries, 6u);
    // Once the listing is over the keep-alive is quiet.
    EXPECT_EQ(handset_.ReceiveFor(600), "");
}

TEST_F(ListingOnCable, PathsBeyondTheSystemLimitAreSkippedNotCut) {
    // A folder whose own path is 250 units long: "fits.ppt" below it makes a
    // path of 259 units, the longest that fits with its terminator.
    const size_t folderUnits = 250;
    ASSERT_LT(tree_.path().size() + 2, folderUnits);
    const std::wstring longFolder(folderUnits - tree_.path().size() - 1, L'f');
    AddFiles({L"short.ppt", longFolder + L"\\fits.ppt", longFolder + L"\\toolong.ppt",
              // its search pattern (folder + "\\*.*") would be 260 units
              longFolder + L"\\deep0\\in.ppt"});
    ASSERT_EQ(tree_.PathOf(longFolder + L"\\fits.ppt").size(), MAX_PATH - 1u);

    const auto messages = List(L".PPT;");
    ASSERT_EQ(messages.size(), 2u);
    EXPECT_EQ(Sorted(Split(messages[0]).entries), Sorted(Entries({L"short.ppt", longFolder + L"\\fits.ppt"})));
}

TEST_F(ListingOnCable, KemuStopDuringAWalkLeavesTheHandsetExactlyOneEnd) {
    link_.state.EsfCapability.store(1);
    for (int i = 0; i < 12; ++i) ASSERT_TRUE(tree_.AddFile(L"t" + std::to_wstring(i) + L".ppt"));
    ASSERT_TRUE(core_.reader.StartReader());

    handset_.SendText(L"TYPE:.PPT;");
    const auto firstBatch = handset_.NextMessage();
    ASSERT_TRUE(firstBatch);
    EXPECT_EQ(Split(*firstBatch).entries.size(), 5u);
    handset_.SendText(L"kemustop");

    EXPECT_EQ(handset_.NextMessage(), kEnd);
    // The reader waited for the worker before it answered, so nothing of the
    // stopped walk can follow, not even after the worker's pause.
    EXPECT_FALSE(core_.listing.workerRecorded());
    EXPECT_EQ(handset_.ReceiveFor(1500), "");
    EXPECT_FALSE(core_.listing.active());
}

TEST_F(ListingOnCable, TypeDuringAWalkEndsTheRunningWalkBeforeTheNextStarts) {
    link_.state.EsfCapability.store(1);
    for (int i = 0; i < 7; ++i) ASSERT_TRUE(tree_.AddFile(L"t" + std::to_wstring(i) + L".ppt"));
    ASSERT_TRUE(tree_.AddFile(L"notes.txt"));
    ASSERT_TRUE(core_.reader.StartReader());

    handset_.SendText(L"TYPE:.PPT;");
    const auto firstBatch = handset_.NextMessage();
    ASSERT_TRUE(firstBatch);
    EXPECT_EQ(Split(*firstBatch).entries.size(), 5u);
    handset_.SendText(L"TYPE:.TXT;");

    // The old walk's last two entries and its end never come; the new
    // listing is whole.
    const auto messages = MessagesUpToEnd();
    ASSERT_EQ(messages.size(), 2u);
    const Parts parts = Split(messages[0]);
    EXPECT_EQ(parts.header, Header());
    EXPECT_EQ(parts.entries, Entries({L"notes.txt"}));
    EXPECT_TRUE(parts.batchEnd);
    EXPECT_EQ(messages[1], kEnd);
    EXPECT_EQ(handset_.ReceiveFor(1500), "");

}

}  // namespace
}  // namespace telora::tests
