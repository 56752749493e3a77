// host.xml through the platform's XML document object, each case in scratch
// folders of its own: the program's folder, and the user's folder of an
// installed copy (never the real one).
#include <gtest/gtest.h>

#include <windows.h>

#include <string>
#include <vector>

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

// Any path the attribute query finds counts, a folder as well as a file. The tests use it to check
// that a failed save made no file.
bool Exists(const std::wstring& path) { return ::GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// SHA-256 of nothing: any well-formed hash does.
constexpr wchar_t kHash[] = L"e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";

// Each test gets fresh program and user scratch folders, a default HostSettings and a recorder of
// the messages shown. No install marker is added here, so Sync acts on a portable copy that reads
// and writes only the file in the program folder.
class Settings : public ::testing::Test {
protected:
    std::wstring File() const { return program_.PathOf(kSettingsFileName); }
    // The program folder is given with a trailing backslash here and without one in other tests,
    // so both forms must work.
    HostSettingsOptions Where() const { return {program_.path() + L"\\", user_.PathOf(L"Telora")}; }
    // No owner window is passed. The tests expect 1 when the file was read or saved and 0 when it
    // was not.
    int Sync(SettingsSync mode) { return SyncHostSettings(Where(), settings_, mode, nullptr); }

    ScratchFolder program_{L"settings"};
    ScratchFolder user_{L"user"};
    HostSettings settings_;
    // Tests that expect no message to be shown check that this is empty at the end.
    MessageRecorder messages_;
};

// ReadPort is kept only as a whole number from 1 to 255, normalised so that "007" becomes "7".
// WritePort is copied as any text, empty included. Only the first host element in the document
// counts, even when it is nested. A file without the element still reads with result 1 and clears
// both fields.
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
        ASSERT_TRUE(program_.AddFile(kSettingsFileName, c.document));
        // Fields are savedPort, writePort, phonePort, phoneTokenHash. Both ports start as "old",
        // so an expected empty string proves the read cleared the field instead of leaving it.
        settings_ = {L"old", L"old", L"", L""};
        EXPECT_EQ(Sync(SettingsSync::Read), 1);
        EXPECT_EQ(settings_.savedPort, c.savedPort);
        EXPECT_EQ(settings_.writePort, c.writePort);
    }
    EXPECT_TRUE(messages_.Messages().empty());
}

// PhonePort must be a number from 1 to 65535, so "65536", "0" and "86 42" all clear it. PhoneKey
// must be exactly 64 hex digits and is stored in lower case. 63 characters, 65 characters, or 64
// with a 'g' are rejected.
TEST_F(Settings, ReadsThePhonesPortAndTokenHashOnlyWhenWellFormed) {
    const std::wstring hash = kHash;
    const std::wstring upper = L"E3B0C44298FC1C149AFBF4C8996FB92427AE41E4649B934CA495991B7852B855";
    struct Case {
        std::wstring phonePort;
        const wchar_t* acceptedPort;
        std::wstring token;
        std::wstring acceptedToken;
    } cases[] = {
        {L"8642", L"8642", hash, hash},
        {L"65535", L"65535", upper, hash},  // folded to the lower case a comparison expects
        {L"65536", L"", hash.substr(1), L""},
        {L"0", L"", hash + L"0", L""},
        {L"86 42", L"", L"g" + hash.substr(1), L""},
    };
    for (const Case& c : cases) {
        // The document is built in wide characters and narrowed one character at a time, which is
        // exact only because every character is ASCII.
        const std::wstring document = L"<host ReadPort=\"4\" PhonePort=\"" + c.phonePort + L"\" PhoneKey=\"" + c.token + L"\"/>";
        SCOPED_TRACE(std::string(document.begin(), document.end()));
        ::DeleteFileW(File().c_str());
        ASSERT_TRUE(program_.AddFile(kSettingsFileName, std::string(document.begin(), document.end())));
        settings_ = {L"", L"", L"old", L"old"};
        EXPECT_EQ(Sync(SettingsSync::Read), 1);
        // A valid ReadPort of 4 in every case shows that a rejected phone value does not fail the
        // rest of the read.
        EXPECT_EQ(settings_.savedPort, L"4");
        EXPECT_EQ(settings_.phonePort, c.acceptedPort);
        EXPECT_EQ(settings_.phoneTokenHash, c.acceptedToken);
    }
}

// A hash kept from the time the token was a cookie belongs to a token that
// may have reached another program: that phone pairs again.
TEST_F(Settings, TheOldCookieTokensHashIsNotReadAndGoesWithTheNextWrite) {
    // The hash sits under PhoneToken, not PhoneKey. The read must clear phoneTokenHash from
    // "before", and the write must drop PhoneToken and store the hash under PhoneKey.
    const std::string old = "<host ReadPort=\"4\" PhoneToken=\"" + std::string(kHash, kHash + 64) + "\"/>";
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, old));
    settings_ = {L"", L"", L"", L"before"};
    ASSERT_EQ(Sync(SettingsSync::Read), 1);
    EXPECT_EQ(settings_.phoneTokenHash, L"");

    settings_.phoneTokenHash = kHash;
    ASSERT_EQ(Sync(SettingsSync::Write), 1);
    const std::string after = FileText(File());
    EXPECT_EQ(after.find("PhoneToken"), std::string::npos) << after;
    EXPECT_NE(after.find("PhoneKey=\"" + std::string(kHash, kHash + 64) + "\""), std::string::npos) << after;
}

// A portable copy with no file, or with an unclosed tag, fails both calls. No file is made, the
// broken bytes stay as they were, and the in-memory values are not overwritten.
TEST_F(Settings, APortableCopysMissingOrBrokenFileIsNeitherReadNorWrittenNorMade) {
    settings_ = {L"4", L"w", L"", L""};
    EXPECT_EQ(Sync(SettingsSync::Read), 0);
    EXPECT_EQ(Sync(SettingsSync::Write), 0);
    EXPECT_FALSE(Exists(File()));

    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host ReadPort=\"5\""));
    EXPECT_EQ(Sync(SettingsSync::Read), 0);
    EXPECT_EQ(Sync(SettingsSync::Write), 0);
    EXPECT_EQ(FileText(File()), "<host ReadPort=\"5\"");
    EXPECT_EQ(settings_.savedPort, L"4");
    EXPECT_EQ(settings_.writePort, L"w");
    EXPECT_TRUE(messages_.Messages().empty());
}

// Only ReadPort changes. The comment, unknown attributes and UTF-8 text outside ASCII must
// survive. WritePort keeps the file's value, not the in-memory "read long ago", and the saved
// settings read back with the same values.
TEST_F(Settings, WritingChangesTheReadPortAndKeepsEverythingElse) {
    const std::string before =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- installed with the program -->\n"
        "<config>\n"
        "  <host ReadPort=\"3\" WritePort=\"from the file\" Other=\"x\"/>\n"
        "  <note>Pr\xc3\xa4sentation \xe6\xbc\x94\xe7\xa4\xba</note>\n"
        "</config>\n";
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, before));
    // WritePort as the file holds it now, whatever was read earlier.
    settings_ = {L"7", L"read long ago", L"", L""};
    ASSERT_EQ(Sync(SettingsSync::Write), 1);

    const std::string after = FileText(File());
    EXPECT_NE(after.find("ReadPort=\"7\""), std::string::npos) << after;
    EXPECT_NE(after.find("WritePort=\"from the file\""), std::string::npos) << after;
    for (const char* kept : {"<!-- installed with the program -->", "Other=\"x\"",
                             "<note>Pr\xc3\xa4sentation \xe6\xbc\x94\xe7\xa4\xba</note>"}) {
        EXPECT_NE(after.find(kept), std::string::npos) << kept << " lost:\n" << after;
    }
    HostSettings reread;
    // Reading back with an empty user folder and no trailing backslash still finds the portable
    // file.
    ASSERT_EQ(SyncHostSettings({program_.path(), L""}, reread, SettingsSync::Read, nullptr), 1);
    EXPECT_EQ(reread.savedPort, L"7");
    EXPECT_EQ(reread.writePort, L"from the file");
}

// A missing host element is created with all four attributes, the phone ones empty. A bare element
// gets the same attributes. An existing WritePort wins over the in-memory "w".
TEST_F(Settings, WritingAddsAMissingElementOrAttribute) {
    struct Case {
        const char* document;
        const char* expected;  // what the saved file must contain
    } cases[] = {
        {"<settings><other/></settings>", "<host ReadPort=\"9\" WritePort=\"w\" PhonePort=\"\" PhoneKey=\"\"/>"},
        {"<host/>", "<host ReadPort=\"9\" WritePort=\"w\" PhonePort=\"\" PhoneKey=\"\"/>"},
        {"<host WritePort=\"kept\"/>", "WritePort=\"kept\""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.document);
        ::DeleteFileW(File().c_str());
        ASSERT_TRUE(program_.AddFile(kSettingsFileName, c.document));
        settings_ = {L"9", L"w", L"", L""};
        ASSERT_EQ(Sync(SettingsSync::Write), 1);
        const std::string after = FileText(File());
        EXPECT_NE(after.find(c.expected), std::string::npos) << after;
        EXPECT_NE(after.find("ReadPort=\"9\""), std::string::npos) << after;
    }
}

// Where each kind of copy reads and writes, and that the next start reads
// back what was written, the phone's attributes included.
TEST_F(Settings, APortableCopyKeepsItsFileBesideTheProgramAndAnInstalledOneThePerUserFile) {
    // A copy is installed when its program folder holds the install marker. An installed copy
    // reads the user's file, falling back to the program's file when the user's file is missing or
    // broken. It writes only the user's file, starting from the program's file or from a bare
    // element. In every case the other file must stay exactly as it was.
    const char* defaults =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<!-- defaults -->\n"
        "<config><host ReadPort=\"3\" WritePort=\"w\" Other=\"x\"/><note>Pr\xc3\xa4sentation</note></config>\n";
    const char* users = "<!-- mine -->\n<host ReadPort=\"5\" WritePort=\"u\" PhonePort=\"8642\"/>\n";
    const char* broken = "<host ReadPort=\"6\"";
    struct Case {
        const char* name;
        bool installed;
        const char* programFile;  // null: none
        const char* userFile;     // null: none
        const wchar_t* readPort;  // after the first read; "old" when nothing could be read
        std::vector<const char*> keptInWritten;
    } cases[] = {
        {"portable: beside the program, the user's file unread", false, defaults, users, L"3",
         {"<!-- defaults -->", "Other=\"x\"", "<note>Pr\xc3\xa4sentation</note>", "WritePort=\"w\""}},
        {"installed, first write: the user's file made from the program's", true, defaults, nullptr, L"3",
         {"<!-- defaults -->", "Other=\"x\"", "<note>Pr\xc3\xa4sentation</note>", "WritePort=\"w\""}},
        {"installed: the user's file read first and written", true, defaults, users, L"5",
         {"<!-- mine -->", "WritePort=\"u\""}},
        {"installed without any file: a bare one made", true, nullptr, nullptr, L"old", {"<host ", "WritePort=\"\""}},
        {"installed, the user's file broken: the defaults read, the file made anew", true, defaults, broken, L"3",
         {"<!-- defaults -->", "Other=\"x\""}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ScratchFolder program(L"program");
        ScratchFolder user(L"user");
        // Two levels that do not exist yet: the first write makes them.
        const HostSettingsOptions where{program.path(), user.PathOf(L"Roaming\\Telora")};
        const std::wstring userFile = where.userFolder + L"\\" + kSettingsFileName;
        if (c.installed) {
            ASSERT_TRUE(program.AddFile(kInstallMarkerName));
        }
        if (c.programFile) {
            ASSERT_TRUE(program.AddFile(kSettingsFileName, c.programFile));
        }
        if (c.userFile) {
            ASSERT_TRUE(user.AddFile(L"Roaming\\Telora\\host.xml", c.userFile));
        }
        const std::wstring written = c.installed ? userFile : program.PathOf(kSettingsFileName);
        const std::wstring untouched = c.installed ? program.PathOf(kSettingsFileName) : userFile;
        // Existence and text are both recorded, so the check catches a file made where none was as
        // well as changed text.
        const bool untouchedExisted = Exists(untouched);
        const std::string untouchedBefore = FileText(untouched);

        HostSettings read{L"old", L"old", L"old", L"old"};
        // Only the case without any file fails the read, and that case leaves savedPort at "old".
        EXPECT_EQ(SyncHostSettings(where, read, SettingsSync::Read, nullptr), std::wstring(c.readPort) == L"old" ? 0 : 1);
        EXPECT_EQ(read.savedPort, c.readPort);

        // writePort is empty here, yet the written files keep "w" or "u" from the file.
        HostSettings chosen{L"9", L"", L"8700", kHash};
        ASSERT_EQ(SyncHostSettings(where, chosen, SettingsSync::Write, nullptr), 1);
        const std::string text = FileText(written);
        for (const char* kept : c.keptInWritten) {
            EXPECT_NE(text.find(kept), std::string::npos) << kept << " lost:\n" << text;
        }
        EXPECT_EQ(Exists(untouched), untouchedExisted);
        EXPECT_EQ(FileText(untouched), untouchedBefore) << "the other file changed";

        // The next start.
        HostSettings next;
        // The next start must find the written values, including the phone port and hash, even in
        // the bare-file case.
        ASSERT_EQ(SyncHostSettings(where, next, SettingsSync::Read, nullptr), 1);
        EXPECT_EQ(next.savedPort, L"9");
        EXPECT_EQ(next.phonePort, L"8700");
        EXPECT_EQ(next.phoneTokenHash, kHash);
        // This comparison holds only because the write sets chosen.writePort to the file's
        // WritePort, the value the next read finds.
        EXPECT_EQ(next.writePort, chosen.writePort);
    }
    EXPECT_TRUE(messages_.Messages().empty());
}

// The reader's handle shares only reading, so the file cannot be opened for writing until the
// block closes it. The save must return 0, and the file must keep ReadPort 3.
TEST_F(Settings, AFailedSaveIsAFailure) {
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host ReadPort=\"3\" WritePort=\"\"/>"));
    {
        // Another program reads the file and lets nobody write it meanwhile.
        UniqueHandle reader(::CreateFileW(File().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                                          nullptr));
        ASSERT_TRUE(reader);
        settings_ = {L"8", L"", L"", L""};
        EXPECT_EQ(Sync(SettingsSync::Write), 0);
    }
    EXPECT_NE(FileText(File()).find("ReadPort=\"3\""), std::string::npos);
}

// Used as the third options member: it yields no document object and returns REGDB_E_CLASSNOTREG,
// the result when the class is not registered.
HRESULT NoDocumentObject(IXMLDOMDocument** document) {
    *document = nullptr;
    return REGDB_E_CLASSNOTREG;
}

// When no document object can be made, the read returns 0 and leaves settings empty. Exactly one
// message is shown: text IDS_XML_UNAVAILABLE, caption IDS_APP_TITLE, owned by the window passed
// in.
TEST_F(Settings, WithoutTheXmlObjectMessage144IsShownAndNothingRead) {
    ASSERT_TRUE(program_.AddFile(kSettingsFileName, "<host ReadPort=\"5\" WritePort=\"6\"/>"));
    // The desktop window is used only as a valid handle to compare with the recorded owner.
    const HWND owner = ::GetDesktopWindow();
    settings_ = {L"", L"", L"", L""};
    EXPECT_EQ(SyncHostSettings({program_.path(), user_.path(), &NoDocumentObject}, settings_, SettingsSync::Read, owner),
              0);
    EXPECT_EQ(settings_.savedPort, L"");
    const auto shown = messages_.Messages();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].textId, static_cast<UINT>(IDS_XML_UNAVAILABLE));
    EXPECT_EQ(shown[0].captionId, static_cast<UINT>(IDS_APP_TITLE));
    EXPECT_EQ(shown[0].owner, owner);
}

}  // namespace
}  // namespace telora
