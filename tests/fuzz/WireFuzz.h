// Random and mutated handset messages for driving Telora.exe over a cable:
// lone surrogates, NULs inside, odd byte counts, texts longer than one read,
// and real commands with a few units changed. Never a launch ("CALL") and
// never a binding ("LIB:"): those start programs or show a message box, and
// a fuzz run must only find faults, not cause effects.
#pragma once

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace telora::fuzz {

class WireFuzzer {
public:
    explicit WireFuzzer(uint32_t seed) : random_(seed) {}

    // The bytes of the next message, as one write of the handset.
    std::string Next() {
        for (;;) {
            std::wstring text = Draw();
            if (Allowed(text)) return Bytes(text, random_() % 8 == 0);
        }
    }

    // True when no part of the text, read from any unit on and upper-cased
    // the host's way, begins a launch or a binding.
    static bool Allowed(const std::wstring& text) {
        std::wstring upper;
        for (wchar_t unit : text) upper.push_back(unit >= L'a' && unit <= L'z' ? unit - L'a' + L'A' : unit);
        return upper.find(L"CALL") == std::wstring::npos && upper.find(L"LIB:") == std::wstring::npos;
    }

private:
    std::wstring Draw() {
        switch (random_() % 4) {
            case 0: return RandomUnits(random_() % 64);
            case 1: return RandomUnits(1000 + random_() % 3000);
            default: return Mutated(kCommands[random_() % (sizeof kCommands / sizeof kCommands[0])]);
        }
    }

    std::wstring RandomUnits(size_t count) {
        std::wstring text;
        for (size_t i = 0; i < count; ++i) {
            // Mostly printable, with surrogates (paired or not), NULs and controls mixed in.
            const uint32_t kind = random_() % 10;
            if (kind < 6) {
                text.push_back(static_cast<wchar_t>(0x20 + random_() % 0x5F));
            } else if (kind < 8) {
                text.push_back(static_cast<wchar_t>(0xD800 + random_() % 0x800));
            } else if (kind == 8) {
                text.push_back(L'\0');
            } else {
                text.push_back(static_cast<wchar_t>(random_() % 0x10000));
            }
        }
        text.push_back(L'\0');
        return text;
    }

    std::wstring Mutated(std::wstring text) {
        const int edits = static_cast<int>(random_() % 4);
        for (int i = 0; i < edits && !text.empty(); ++i) {
            const size_t at = random_() % (text.size() + 1);
            switch (random_() % 5) {
                case 0: text.insert(text.begin() + at, static_cast<wchar_t>(random_() % 0x10000)); break;
                case 1: if (at < text.size()) text.erase(at, 1); break;
                case 2: if (at < text.size()) text[at] = static_cast<wchar_t>(text[at] ^ 0x20); break;
                case 3: text.insert(at, text.substr(0, random_() % (text.size() + 1))); break;
                default: text.resize(at); break;
            }
        }
        if (random_() % 4 != 0) text.push_back(L'\0');
        return text;
    }

    static std::string Bytes(const std::wstring& text, bool dropLastByte) {
        std::string bytes;
        for (wchar_t unit : text) {
            bytes.push_back(static_cast<char>(unit & 0xFF));
            bytes.push_back(static_cast<char>((unit >> 8) & 0xFF));
        }
        if (dropLastByte && !bytes.empty()) bytes.pop_back();
        return bytes;
    }

    static constexpr const wchar_t* kCommands[] = {
        L"KEMUTEST", L"KEMUTEST-ESF ", L"KEMUTEST-ESF", L"kemutest-x-esf rest", L"KEMUSTOP",
        L"CURRENTWINDOW:", L"CURRENTWINDOW:PP11FRAMECLASS", L"CURRENTWINDOW:SCREENCLASS;X",
        L"TYPE:.PPT;", L"TYPE:;;;", L"TYPE:", L"TYPE:.PPT;.PPS;.PPTX;", L"<PPT>", L"<NOPPT>",
        L"<PPT><NOPPT>", L"PP11FRAMECLASS:0X27", L"PP11FRAMECLASS:0X74", L"OS:0X41", L"X:GOTO5",
        L"PP11FRAMECLASS:0X11+0X50", L":", L"A:", L"::::",
    };

    std::mt19937 random_;
};

}  // namespace telora::fuzz
