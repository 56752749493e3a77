// HandsetSim.exe running scripts against Telora.exe, as the demo and a person
// without a phone use it.
#include <gtest/gtest.h>

#include <string>

#include "common/Handles.h"
#include "tests/e2e/EndToEndSupport.h"

namespace telora::handset {
namespace {

using testing::TeloraOverCable;

class HandsetSimAgainstTelora : public TeloraOverCable {
protected:
    // Runs the simulator on the handset's end with the script; the test's own
    // handset lets go of the port first.
    void RunScript(const std::string& script, DWORD& exitCode, std::string& output) {
        handset.Close();
        testing::ScratchFolder folder(L"handset-sim");
        const std::wstring path = folder.path() + L"\\script.txt";
        {
            UniqueHandle file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr));
            ASSERT_TRUE(file);
            DWORD written = 0;
            ASSERT_TRUE(::WriteFile(file.get(), script.data(), static_cast<DWORD>(script.size()), &written, nullptr));
        }
        const std::wstring sim = telora::testing::ProgramFolder() + L"\\HandsetSim.exe";
        const std::wstring commandLine =
            L"\"" + sim + L"\" --port " + std::to_wstring(cable.a) + L" --script \"" + path + L"\"";
        ASSERT_TRUE(testing::RunCapturingOutput(commandLine, 60000, exitCode, output))
            << "HandsetSim did not end; it printed:\n" << output;
    }
};

TEST_F(HandsetSimAgainstTelora, ScriptPassesWhenTheHostAnswersAsExpectedAndFailsAtTheFirstMismatch) {
    StartTelora();

    DWORD exitCode = 99;
    std::string output;
    RunScript("# a handset's first minute\r\n"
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

    RunScript("send CURRENTWINDOW:\n"
              "expect CURRENTWINDOW:TRUE 3000\n"
              "send CURRENTWINDOW:\n",
              exitCode, output);
    EXPECT_EQ(exitCode, 1u) << output;
    EXPECT_NE(output.find("! expect CURRENTWINDOW:TRUE: got CURRENTWINDOW:FALSE"), std::string::npos) << output;
    EXPECT_EQ(output.find("> CURRENTWINDOW:", output.find("! expect")), std::string::npos)
        << "the script must stop at the failed expect:\n" << output;
}

}  // namespace
}  // namespace telora::handset
