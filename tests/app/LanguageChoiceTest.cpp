// Which language module goes with which system language, from the names of
// the modules beside the program.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/app/LanguageChoice.h"

namespace telora {
namespace {

TEST(LanguageChoice, FollowsThePrimaryLanguageOrChineseByItsWholeIdentifier) {
    using F = LanguageFamily;
    struct Case {
        LANGID language;
        std::vector<std::wstring> files;
        std::wstring module;
        LanguageFamily family;
    } cases[] = {
        {0x0407, {L"Telora_0409.dll", L"Telora_0407.dll"}, L"Telora_0407.dll", F::Other},
        {0x0C07, {L"Telora_0407.dll"}, L"Telora_0407.dll", F::Other},  // only the primary digits count
        {0x040C, {L"Telora_040C.dll", L"Telora_0409.dll"}, L"Telora_0409.dll", F::Other},  // key is "0c"
        {0x040C, {L"Telora_040c.dll", L"Telora_0409.dll"}, L"Telora_040c.dll", F::Other},
        {0x0409, {L"Telora_0409.dll", L"Telora_0809.dll"}, L"Telora_0409.dll", F::Other},  // first listed wins
        {0x0409, {L"Telora_0809.dll", L"Telora_0409.dll"}, L"Telora_0809.dll", F::Other},
        {0x0415, {L"Telora_0409.dll", L"Telora_0407.dll"}, L"Telora_0409.dll", F::Other},  // none: English
        {0x0407, {L"Telora_07", L"Telora_0407.dll"}, L"Telora_0407.dll", F::Other},       // no dot: skipped
        {0x0407, {}, L"Telora_0409.dll", F::Other},
        // Chinese looks at no file.
        {0x0804, {}, L"Telora_0804.dll", F::SimplifiedChinese},
        {0x1004, {L"Telora_0404.dll"}, L"Telora_0804.dll", F::SimplifiedChinese},
        {0x0404, {}, L"Telora_0404.dll", F::TraditionalChinese},
        {0x0C04, {L"Telora_0804.dll"}, L"Telora_0404.dll", F::TraditionalChinese},
        {0x1404, {}, L"Telora_0404.dll", F::TraditionalChinese},
    };
    for (const Case& c : cases) {
        const LanguageModuleChoice choice = ChooseLanguageModule(c.language, c.files);
        EXPECT_EQ(choice.fileName, c.module) << std::hex << c.language;
        EXPECT_EQ(choice.family, c.family) << std::hex << c.language;
    }
}

}  // namespace
}  // namespace telora
