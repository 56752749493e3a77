// Telora.exe as a user runs it with a handset on a known port: started on one
// end of a cable, driven from the other end exactly as a handset drives it,
// and closed through its window.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "tests/support/CableEnd.h"
#include "tests/support/TeloraOverCable.h"

namespace telora::handset {
namespace {

using tests::Described;
using tests::kAnswerLimitMs;
using tests::kAnswerQuietMs;
using tests::TeloraOverCable;

const std::vector<std::wstring> kFiveNext(5, L"NEXT");

TEST_F(TeloraOverCable, GreetingsAreAnsweredWithFiveNextAndBadOnesWithSilence) {
    StartTelora();
    struct Case {
        const wchar_t* greeting;
        std::vector<std::wstring> answer;
    };
    const Case cases[] = {
        {L"KEMUTEST", kFiveNext},
        {L"kemutest", kFiveNext},
        {L"KEMUTEST-ESF ", kFiveNext},
        {L"hello KEMUTEST-esf-x2 and more", kFiveNext},
        {L"LIB:KEMUTEST", kFiveNext},
        // A capability list must end with a blank.
        {L"KEMUTEST-ESF", {}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(handset.SendCommand(c.greeting));
        EXPECT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)), c.answer) << c.greeting;
    }
}

TEST_F(TeloraOverCable, AnswersWindowQueriesAndStopsOnlyForEsfHandsets) {
    StartTelora();
    struct Case {
        bool esf;
        const wchar_t* command;
        std::vector<std::wstring> answer;
    };
    const Case cases[] = {
        {false, L"CURRENTWINDOW:", {L"CURRENTWINDOW:FALSE"}},
        {false, L"currentwindow:anything", {L"CURRENTWINDOW:FALSE"}},
        // Without a plug-in the host has nobody to pass other commands to.
        {false, L"<PPT>HELLO", {}},
        {false, L"KEMUSTOP", {}},
        {true, L"KEMUSTOP", {L"FILEPATH:END"}},
        {true, L"CURRENTWINDOW:", {L"CURRENTWINDOW:FALSE"}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(handset.SendGreeting(c.esf ? std::vector<std::wstring>{L"ESF"} : std::vector<std::wstring>{}));
        ASSERT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)), kFiveNext);
        ASSERT_TRUE(handset.SendCommand(c.command));
        EXPECT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)), c.answer)
            << c.command << (c.esf ? " after an ESF greeting" : " after a plain greeting");
    }
}

// A shared folder with files the listing must find and files it must not.
class TeloraListing : public TeloraOverCable {
protected:
    TeloraListing() : share(L"telora-share") {}

    // Files below the share, by path relative to it.
    void AddFiles(const std::vector<std::wstring>& relativePaths) {
        for (const auto& path : relativePaths) ASSERT_TRUE(share.AddFile(path)) << path;
    }

    std::wstring Entry(const std::wstring& relativePath) const {
        std::wstring doubled;
        for (wchar_t c : share.path() + L"\\" + relativePath) {
            doubled += c;
            if (c == L'\\') doubled += c;
        }
        return L"FILEPATH:" + doubled;
    }

    std::wstring Header() const { return L"SHAREPATH:" + share.path().substr(share.path().rfind(L'\\') + 1); }

    void StartWithShare(bool esf) {
        StartTelora(L" --share \"" + share.path() + L"\"");
        if (esf) {
            ASSERT_TRUE(handset.SendGreeting({L"ESF"}));
            ASSERT_EQ(Described(handset.CollectUntilQuiet(kAnswerQuietMs, kAnswerLimitMs)), kFiveNext);
        }
    }

    // The listing messages up to "FILEPATH:END"; keep-alive greetings, which
    // the host sends whenever a second of listing passes, are left out.
    std::vector<std::wstring> ListingMessages() {
        std::vector<std::wstring> messages;
        while (auto message = handset.Next(5000)) {
            const std::wstring text = Describe(*message);
            if (text == L"KEMUTEST") continue;
            messages.push_back(text);
            if (text == L"FILEPATH:END") break;
        }
        return messages;
    }

    tests::ScratchFolder share;
};

// Splits a listing message into its header and entries and sorts the
// entries: the walk order is the file system's.
std::vector<std::wstring> SortedParts(const std::wstring& message) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (;;) {
        const auto next = message.find(L"FILEPATH:", start + 1);
        parts.push_back(message.substr(start, next == std::wstring::npos ? std::wstring::npos : next - start));
        if (next == std::wstring::npos) break;
        start = next;
    }
    std::sort(parts.begin(), parts.end());
    return parts;
}

TEST_F(TeloraListing, PlainHandsetGetsEveryMatchingFileOfTheTreeInOneMessage) {
    AddFiles({L"a.ppt", L"b.PPT", L"sub\\deeper\\c.ppt", L"notes.txt", L"a.ppt.bak", L"slides.pps"});
    StartWithShare(false);

    ASSERT_TRUE(handset.SendCommand(L"type:.ppt;"));
    const auto messages = ListingMessages();
    ASSERT_EQ(messages.size(), 2u) << ::testing::PrintToString(messages);
    std::vector<std::wstring> expected = {Header(), Entry(L"a.ppt"), Entry(L"b.PPT"), Entry(L"sub\\deeper\\c.ppt")};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(SortedParts(messages[0]), expected);
    EXPECT_EQ(messages[1], L"FILEPATH:END");
    EXPECT_FALSE(handset.Next(1500)) << "nothing may follow the end of a listing";
}

TEST_F(TeloraListing, EsfHandsetGetsBatchesOfFiveAndCanStopBetweenThem) {
    std::vector<std::wstring> files;
    for (int i = 0; i < 7; ++i) files.push_back(L"talk" + std::to_wstring(i) + L".ppt");
    AddFiles(files);
    StartWithShare(true);

    ASSERT_TRUE(handset.SendCommand(L"TYPE:.PPT;"));
    const auto batches = ListingMessages();
    ASSERT_EQ(batches.size(), 3u) << ::testing::PrintToString(batches);
    const std::wstring batchEnd = L"FILEPATH:FIVEEND";
    std::vector<std::wstring> listed;
    for (std::size_t i = 0; i < 2; ++i) {
        ASSERT_GE(batches[i].size(), batchEnd.size());
        EXPECT_EQ(batches[i].substr(batches[i].size() - batchEnd.size()), batchEnd) << batches[i];
        const auto parts = SortedParts(batches[i].substr(0, batches[i].size() - batchEnd.size()));
        listed.insert(listed.end(), parts.begin(), parts.end());
        EXPECT_EQ(parts.size(), i == 0 ? 6u : 2u) << "header and five entries, then the other two: " << batches[i];
    }
    EXPECT_EQ(batches[2], L"FILEPATH:END");
    std::vector<std::wstring> expected = {Header()};
    for (const auto& file : files) expected.push_back(Entry(file));
    std::sort(expected.begin(), expected.end());
    std::sort(listed.begin(), listed.end());
    EXPECT_EQ(listed, expected);

    // Stopped after the first batch: the host's own "FILEPATH:END" is the
    // only thing that follows.
    ASSERT_TRUE(handset.SendCommand(L"TYPE:.PPT;"));
    const auto first = handset.WaitFor(L"SHAREPATH:*", 5000);
    ASSERT_TRUE(first);
    ASSERT_TRUE(handset.SendCommand(L"KEMUSTOP"));
    std::vector<std::wstring> after;
    for (const auto& text : Described(handset.CollectUntilQuiet(2500, kAnswerLimitMs))) {
        if (text != L"KEMUTEST") after.push_back(text);
    }
    EXPECT_EQ(after, std::vector<std::wstring>{L"FILEPATH:END"});
}

// Sends until an answer of the expected size comes: a text that reaches the
// host before it listens is lost, and the handset cannot tell when that is.
std::string Ask(tests::CableEnd& cableEnd, const std::wstring& text, size_t answerBytes, DWORD waitMs) {
    std::string answer;
    for (int attempt = 0; attempt < 4 && answer.empty(); ++attempt) {
        EXPECT_TRUE(cableEnd.SendText(text));
        answer = cableEnd.Receive(answerBytes, waitMs);
    }
    return answer;
}

TEST_F(TeloraOverCable, TheFirstGreetingGetsFiveBareNextAndAClosedWindowEndsTheProgram) {
    StartTelora(L" --share \"" + ProgramFolder() + L"\"", /*greet=*/false);
    tests::CableEnd cableEnd;
    ASSERT_TRUE(cableEnd.Open(cable.a, tests::kLeftoverDrainMs));

    // The answer during the greeting is the probe's: five "NEXT" without terminator.
    const std::string fiveNext = tests::Repeat(tests::WireBytes(L"NEXT"), 5);
    EXPECT_EQ(Ask(cableEnd, L"KEMUTEST", fiveNext.size(), 4000), fiveNext);
    EXPECT_EQ(cableEnd.ReceiveFor(500), "");

    const std::string no = tests::WireMessage(L"CURRENTWINDOW:FALSE");
    EXPECT_EQ(Ask(cableEnd, L"CURRENTWINDOW:", no.size(), 2000), no);

    ASSERT_TRUE(::PostMessageW(telora.WaitForWindow(0), WM_CLOSE, 0, 0));
    DWORD exitCode = 99;
    ASSERT_TRUE(telora.WaitForExit(15000, &exitCode)) << "Telora did not end after WM_CLOSE";
    EXPECT_EQ(exitCode, 0u);
}

TEST(TeloraArguments, BadArgumentsEndTheProgramWithCodeTwo) {
    for (const wchar_t* arguments : {L"--port", L"--port 0", L"--port 12 --bogus", L"--share C:\\"}) {
        TeloraProcess telora;
        ASSERT_TRUE(telora.Start(TeloraBesideThisProgram(), arguments));
        DWORD exitCode = 99;
        ASSERT_TRUE(telora.WaitForExit(15000, &exitCode)) << "still running with: " << arguments;
        EXPECT_EQ(exitCode, 2u);
    }
}

}  // namespace
}  // namespace telora::handset
