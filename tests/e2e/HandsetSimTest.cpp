// HandsetSim.exe running scripts against Telora.exe, as the demo and a person
// without a phone use it.
#include <gtest/gtest.h>

#include <string>

#include "tests/support/TeloraOverCable.h"

namespace telora::handset {
namespace {

using tests::TeloraOverCable;

// Adds to TeloraOverCable a way to run HandsetSim.exe against the Telora it started.
class HandsetSimAgainstTelora : public TeloraOverCable {
protected:
    // Runs the simulator on the handset's end with the commands given as a
    // script file or on stdin; the test's own handset lets go of the port first.
    enum class Feed { ScriptFile, Stdin };
    void Run(Feed feed, const std::string& commands, DWORD& exitCode, std::string& output) {
        // Frees the a end so the simulator can open the same port.
        handset.Close();
        tests::ScratchFolder folder(L"handset-sim");
        ASSERT_TRUE(folder.AddFile(L"commands.txt", commands));
        const std::wstring path = folder.PathOf(L"commands.txt");
        const std::wstring sim = telora::ProgramFolder() + L"\\HandsetSim.exe";
        std::wstring commandLine = L"\"" + sim + L"\" --port " + std::to_wstring(cable.a);
        if (feed == Feed::ScriptFile) commandLine += L" --script \"" + path + L"\"";
        // With Feed::Stdin the same file becomes the child's stdin instead of a --script argument;
        // the run gets 60 s.
        ASSERT_TRUE(tests::RunCapturingOutput(commandLine, feed == Feed::Stdin ? path : std::wstring(), 60000,
                                                exitCode, output))
            << "HandsetSim did not end; it printed:\n" << output;
    }

    // Each search resumes one byte after the last hit, so overlapping occurrences count too.
    static std::size_t Count(const std::string& text, const std::string& part) {
        std::size_t count = 0;
        for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++count;
        return count;
    }
};

TEST_F(HandsetSimAgainstTelora, ScriptPassesWhenTheHostAnswersAsExpectedAndFailsAtTheFirstMismatch) {
    StartTelora();

    DWORD exitCode = 99;
    std::string output;
    // Output lines start with "> " for what the simulator sent and "< " for what it received; wait
    // skips other messages until one matches, while expect takes the next one.
    Run(Feed::ScriptFile,
        "# a handset's first minute\r\n"
        "greet\r\n"
        "expect NEXT\r\nexpect NEXT\r\nexpect NEXT\r\nexpect NEXT\r\nexpect NEXT\r\n"
        "send CURRENTWINDOW:\r\n"
        "expect CURRENTWINDOW:FALSE 3000\r\n"
        "greet esf\r\n"
        "wait NEXT\r\n"
        "send KEMUSTOP\r\n"
        "expect FILEPATH:*\r\n",
        exitCode, output);
    EXPECT_EQ(exitCode, 0u) << output;
    EXPECT_NE(output.find("> CURRENTWINDOW:\n"), std::string::npos) << output;
    EXPECT_NE(output.find("< CURRENTWINDOW:FALSE\n"), std::string::npos) << output;
    EXPECT_NE(output.find("> KEMUTEST-ESF \n"), std::string::npos) << output;
    EXPECT_NE(output.find("< FILEPATH:END\n"), std::string::npos) << output;

    // Telora answers FALSE, so the expect fails, the run exits with 1 and the second send never
    // happens.
    Run(Feed::ScriptFile,
        "send CURRENTWINDOW:\n"
        "expect CURRENTWINDOW:TRUE 3000\n"
        "send CURRENTWINDOW:\n",
        exitCode, output);
    EXPECT_EQ(exitCode, 1u) << output;
    EXPECT_NE(output.find("! expect CURRENTWINDOW:TRUE: got CURRENTWINDOW:FALSE"), std::string::npos) << output;
    // Looks for any send printed after the failure mark.
    EXPECT_EQ(output.find("> CURRENTWINDOW:", output.find("! expect")), std::string::npos)
        << "the script must stop at the failed expect:\n" << output;
}

TEST_F(HandsetSimAgainstTelora, CommandsOnStdinGoOnAfterAFailedExpectAndStillFailTheRun) {
    StartTelora();

    DWORD exitCode = 99;
    std::string output;
    // As a person types them, the last line without its line end.
    Run(Feed::Stdin,
        "send CURRENTWINDOW:\r\n"
        "expect CURRENTWINDOW:TRUE 3000\n"
        "bogus\n"
        "send CURRENTWINDOW:\n"
        "expect CURRENTWINDOW:FALSE 3000",
        exitCode, output);
    // From stdin a failure does not stop the run: both sends go out, both FALSE answers are
    // printed, and the two "! " lines are the failed expect and the unknown "bogus".
    EXPECT_EQ(exitCode, 1u) << output;
    EXPECT_EQ(Count(output, "> CURRENTWINDOW:\n"), 2u) << output;
    EXPECT_EQ(Count(output, "< CURRENTWINDOW:FALSE\n"), 2u) << output;
    EXPECT_EQ(Count(output, "! "), 2u) << "one failed expect, one unknown command:\n" << output;
}

}  // namespace
}  // namespace telora::handset
