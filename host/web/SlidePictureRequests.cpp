/*
 * Parses and spells a slide picture's address, builds the "pictures" event's data, and reads a
 * PNG's size from its header. ParseSlidePictureTarget accepts one spelling only, reading the
 * version with HexValue. PictureVersionText writes a version back in that same spelling, so the
 * addresses the event lists are the ones the parser accepts. PngSize reads the header's fields
 * with BigEndian32; nothing here holds state.
 */
#include "host/web/SlidePictureRequests.h"

#include <algorithm>

namespace telora {
namespace {

constexpr std::string_view kPicturePrefix = "/api/slides/";
constexpr std::string_view kVersionQuery = "?v=";
constexpr std::size_t kVersionDigits = 8;

// Exactly 8 lower-case digits, so 32 bits cannot overflow; "0000001A" is refused, and "0000001a"
// gives 26.
std::optional<std::uint32_t> HexValue(std::string_view digits) {
    if (digits.size() != kVersionDigits) return std::nullopt;
    std::uint32_t value = 0;
    for (const char c : digits) {
        int digit = 0;
        if (c >= '0' && c <= '9') {
            digit = c - '0';
        } else if (c >= 'a' && c <= 'f') {
            digit = c - 'a' + 10;
        } else {
            return std::nullopt;
        }
        value = value << 4 | static_cast<std::uint32_t>(digit);
    }
    return value;
}

std::uint32_t BigEndian32(const std::uint8_t* bytes) {
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

}  // namespace

std::optional<SlidePictureAsk> ParseSlidePictureTarget(std::string_view target) {
    if (target.substr(0, kPicturePrefix.size()) != kPicturePrefix) return std::nullopt;
    target.remove_prefix(kPicturePrefix.size());
    const std::size_t query = target.find('?');
    if (query == std::string_view::npos) return std::nullopt;
    const std::string_view number = target.substr(0, query);
    // Refusing a leading zero keeps "/api/slides/07" from naming slide 7 a second time; four
    // digits bound the loop's value before the check against kPictureSlidesMax.
    if (number.empty() || number.size() > 4 || number[0] == '0') return std::nullopt;
    int slide = 0;
    for (const char c : number) {
        if (c < '0' || c > '9') return std::nullopt;
        slide = slide * 10 + (c - '0');
    }
    if (slide > kPictureSlidesMax) return std::nullopt;
    // Starts at the '?', so it must be "?v=" followed by 8 digits and nothing else, since HexValue
    // checks the length.
    const std::string_view rest = target.substr(query);
    if (rest.substr(0, kVersionQuery.size()) != kVersionQuery) return std::nullopt;
    const std::optional<std::uint32_t> version = HexValue(rest.substr(kVersionQuery.size()));
    // Version 0 means the picture is not ready, so no address names it.
    if (!version || *version == 0) return std::nullopt;
    return SlidePictureAsk{slide, *version};
}

std::string PictureVersionText(std::uint32_t version) {
    if (version == 0) return {};
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text(kVersionDigits, '0');
    // Fills from the right, lowest nibble first: 26 becomes "0000001a".
    for (std::size_t i = 0; i < kVersionDigits; ++i) text[kVersionDigits - 1 - i] = kDigits[(version >> (4 * i)) & 0xF];
    return text;
}

std::string PicturesEventJson(std::uint32_t count, const std::uint32_t* versions, std::size_t versionCount,
                              const std::vector<int>& showOrder) {
    // Written by hand: digits and hex only, and the stream sends one of
    // these for every picture the plug-in finishes.
    const std::size_t listed =
        std::min({static_cast<std::size_t>(count), versionCount, static_cast<std::size_t>(kPictureSlidesMax)});
    // "count" is written as given, but the list never reads past versionCount or kPictureSlidesMax
    // entries.
    std::string json = "{\"count\":" + std::to_string(count) + ",\"versions\":[";
    // Each entry is at most 8 digits, two quotes and a comma.
    json.reserve(json.size() + listed * (kVersionDigits + 3) + 2);
    for (std::size_t i = 0; i < listed; ++i) {
        if (i > 0) json += ',';
        json += '"';
        json += PictureVersionText(versions[i]);
        json += '"';
    }
    json += ']';
    if (!showOrder.empty()) {
        json += ",\"order\":[";
        // The order is left out while empty and capped at kPictureSlidesMax entries.
        for (std::size_t i = 0; i < showOrder.size() && i < static_cast<std::size_t>(kPictureSlidesMax); ++i) {
            if (i > 0) json += ',';
            json += std::to_string(showOrder[i]);
        }
        json += ']';
    }
    json += '}';
    return json;
}

std::optional<PictureSize> PngSize(const std::uint8_t* bytes, std::size_t size) {
    static constexpr std::uint8_t kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
    static constexpr std::uint8_t kHeaderChunk[] = {0, 0, 0, 13, 'I', 'H', 'D', 'R'};
    // 24 bytes hold the signature, the IHDR chunk's length and type, then width and height.
    if (!bytes || size < 24) return std::nullopt;
    if (!std::equal(std::begin(kSignature), std::end(kSignature), bytes)) return std::nullopt;
    if (!std::equal(std::begin(kHeaderChunk), std::end(kHeaderChunk), bytes + 8)) return std::nullopt;
    PictureSize picture{BigEndian32(bytes + 16), BigEndian32(bytes + 20)};
    // A zero size, or one past a signed 32-bit int, is refused.
    if (picture.width == 0 || picture.height == 0 || picture.width > 0x7FFFFFFF || picture.height > 0x7FFFFFFF) {
        return std::nullopt;
    }
    return picture;
}

}  // namespace telora
