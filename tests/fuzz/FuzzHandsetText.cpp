// What the host does with any text a handset can send: the received-text
// preparation, the greeting parse, the classification and the "LIB:" split.
#include <cstring>
#include <vector>

#include "host/core/HandsetText.h"
#include "host/protocol/CommandText.h"
#include "tests/fuzz/FuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace telora;
    // The reader's buffer: 1024 units and room for the terminator it adds.
    const size_t byteCount = size < 2048 ? size : 2048;
    std::vector<wchar_t> buffer(1025, L'\0');
    for (size_t i = 0; i + 1 < byteCount; i += 2) {
        buffer[i / 2] = static_cast<wchar_t>(data[i] | (data[i + 1] << 8));
    }
    PrepareReceivedText(buffer.data(), static_cast<int>(byteCount));
    const wchar_t* text = buffer.data();
    if (text[byteCount / 2] != L'\0') __builtin_trap();
    for (const wchar_t* unit = text; *unit; ++unit) {
        if (*unit >= L'a' && *unit <= L'z') __builtin_trap();
    }

    const Greeting greeting = ReadGreeting(text);
    if (greeting.esf && !greeting.accepted) __builtin_trap();
    for (const bool esf : {false, true}) {
        const CommandKind kind = ClassifyCommand(text, esf);
        if (kind == CommandKind::Greeting && !std::wcsstr(text, L"KEMUTEST")) __builtin_trap();
    }
    OpensSlideText(text);
    ClosesSlideText(text);

    const BindCommand bind = SplitBindCommand(text);
    const std::wstring whole(text);
    if (bind.module.size() + bind.exportName.size() > whole.size()) __builtin_trap();
    return 0;
}
