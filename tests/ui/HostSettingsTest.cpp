// host.xml through the platform's XML document object, each case in a
// scratch program folder of its own.
#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "common/Handles.h"
#include "host/ui/HostSettings.h"
#include "res/StringIds.h"
#include "tests/support/ScratchFolder.h"
#include "tests/support/TestBed.h"

namespace telora {
namespace {

using tests::MessageRecorder;
using tests::FileText;
using tests::ScratchFolder;

bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

class Settings : public ::testing::Test {
protected:
    std::wstring File() const { return folder_.PathOf(kSettingsFileName); }
    int Sync(SettingsSync mode) { return SyncHostSettings(folder_.path() + L"\\", settings_, mode, nullptr); }

    ScratchFolder folder_{L"settings"};
    HostSettings settings_;
    MessageRecorder messages_;
};

TEST_F(Settings, ReadsThePortsOfTheFirstHostElementAndOnlyPortsOneTo255) {
    struct Case {
        const char* document;
        const wchar_t* savedPort;
        const wchar_t* writePort;
    } cases[] = {
        {R"(<host ReadPort="5" WritePort="6"/>)", L"5", L"6"},
        {R"(<setup><x/><host ReadPort="12" WritePort=""/><host ReadPort="3"/></setup>)", L"12", L""},
        {R"(<host ReadPort="255" WritePort="any text"/>)", L"255", L"any text"},
        {R"(<host ReadPort="007"/>)", L"7", L""},
        {R"(<host ReadPort="0" WritePort="1"/>)", L"", L"1"},
        {R"(<host ReadPort="256"/>)", L"", L""},
        {R"(<host ReadPort="-5"/>)", L"", L""},
        {R"(<host ReadPort="COM5"/>)", L"", L""},
        {R"(<host ReadPort=""/>)", L"", L""},
        {R"(<host WritePort="4"/>)", L"", L"4"},  // a missing attribute reads as empty
        {R"(<settings/>)", L"", L""},             // so does a missing element
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        ::DeleteFileW(File().c_str());
        ASSERT_TRUE(folder_.AddFile(kSettingsFileName, c.document));
        settings_ = {L"old", L"old"};
        EXPECT_EQ(Sync(SettingsSync::Read), 1);
        EXPECT_EQ(settings_.savedPort, c.savedPort);
        EXPECT_EQ(settings_.writePort, c.writePort);
    }
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(Settings, AMissingOrBrokenFileIsNeitherReadNorWrittenNorMade) {
    settings_ = {L"4", L"w"};
    EXPECT_EQ(Sync(SettingsSync::Read), 0);
    EXPECT_EQ(Sync(SettingsSync::Write), 0);
    EXPECT_FALSE(Exists(File()));

    ASSERT_TRUE(folder_.AddFile(kSettingsFileName, "<host ReadPort=\"5\""));
    EXPECT_EQ(Sync(SettingsSync::Read), 0);
    EXPECT_EQ(Sync(SettingsSync::Write), 0);
    EXPECT_EQ(FileText(File()), "<host ReadPort=\"5\"");
    EXPECT_EQ(settings_.savedPort, L"4");
    EXPECT_EQ(settings_.writePort, L"w");
    EXPECT_TRUE(messages_.Messages().empty());
}

TEST_F(Settings, WritingChangesTheReadPortAndKeepsEverythingElse) {
    const std::string before =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- installed with the program -->\n"
        "<config>\n"
        "  <host ReadPort=\"3\" WritePort=\"from the file\" Other=\"x\"/>\n"
        "  <note>Pr\xc3\xa4sentation \xe6\xbc\x94\xe7\xa4\xba</note>\n"
        "</config>\n";
    ASSERT_TRUE(folder_.AddFile(kSettingsFileName, before));
    // WritePort as the file holds it now, whatever was read earlier.
    settings_ = {L"7", L"read long ago"};
    ASSERT_EQ(Sync(SettingsSync::Write), 1);

    const std::string after = FileText(File());
    EXPECT_NE(after.find("ReadPort=\"7\""), std::string::npos) << after;
    EXPECT_NE(after.find("WritePort=\"from the file\""), std::string::npos) << after;
    for (const char* kept : {"<!-- installed with the program -->", "Other=\"x\"",
                             "<note>Pr\xc3\xa4sentation \xe6\xbc\x94\xe7\xa4\xba</note>"}) {
        EXPECT_NE(after.find(kept), std::string::npos) << kept << " lost:\n" << after;
    }
    HostSettings reread;
    ASSERT_EQ(SyncHostSettings(folder_.path(), reread, SettingsSync::Read, nullptr), 1);
    EXPECT_EQ(reread.savedPort, L"7");
    EXPECT_EQ(reread.writePort, L"from the file");
}

TEST_F(Settings, WritingAddsAMissingElementOrAttribute) {
    struct Case {
        const char* document;
        const char* expected;  // what the saved file must contain
    } cases[] = {
        {"<settings><other/></settings>", "<host ReadPort=\"9\" WritePort=\"w\"/>"},
        {"<host/>", "<host ReadPort=\"9\" WritePort=\"w\"/>"},
        {"<host WritePort=\"kept\"/>", "WritePort=\"kept\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        ::DeleteFileW(File().c_str());
        ASSERT_TRUE(folder_.AddFile(kSettingsFileName, c.document));
        settings_ = {L"9", L"w"};
        ASSERT_EQ(Sync(SettingsSync::Write), 1);
        const std::string after = FileText(File());
        EXPECT_NE(after.find(c.expected), std::string::npos) << after;
        EXPECT_NE(after.find("ReadPort=\"9\""), std::string::npos) << after;
    }
}

TEST_F(Settings, AFailedSaveIsAFailure) {
    ASSERT_TRUE(folder_.AddFile(kSettingsFileName, "<host ReadPort=\"3\" WritePort=\"\"/>"));
    {
        // Another program reads the file and lets nobody write it meanwhile.
        UniqueHandle reader(::CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
        ASSERT_TRUE(reader);
        settings_ = {L"8", L""};
        EXPECT_EQ(Sync(SettingsSync::Write), 0);
    }
    EXPECT_NE(FileText(File()).find("ReadPort=\"3\""), std::string::npos);
}

HRESULT NoDocumentObject(IXMLDOMDocument** document) {
    *document = nullptr;
    return REGDB_E_CLASSNOTREG;
}

TEST_F(Settings, WithoutTheXmlObjectMessage144IsShownAndNothingRead) {
    ASSERT_TRUE(folder_.AddFile(kSettingsFileName, "<host ReadPort=\"5\" WritePort=\"6\"/>"));
    const HWND owner = ::GetDesktopWindow();
    settings_ = {L"", L""};
    EXPECT_EQ(SyncHostSettings(folder_.path(), settings_, SettingsSync::Read, owner, &NoDocumentObject), 0);
    EXPECT_EQ(settings_.savedPort, L"");
    const auto shown = messages_.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].textId, static_cast<UINT>(IDS_XML_UNAVAILABLE));
    EXPECT_EQ(shown[0].captionId, static_cast<UINT>(IDS_APP_TITLE));
    EXPECT_EQ(shown[0].owner, owner);
}

}  // namespace
}  // namespace telora
