// The PowerPoint stand-in's deck format from any bytes: strict UTF-8, one
// directive a line; the parse either succeeds or names a line.
#include <string_view>

#include "common/Utf8Text.h"
#include "tools/pptstub/DeckFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    using namespace telora::pptstub;
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    const DeckParseResult result = ParseDeck(bytes);
    if (result.ok == !result.error.empty()) __builtin_trap();
    if (!result.ok && result.errorLine < 1) __builtin_trap();
    std::wstring text;
    if (telora::DecodeUtf8(bytes, text) && text.size() > size) __builtin_trap();
    return 0;
}
