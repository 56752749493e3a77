// The slide pictures as the phone asks for them and hears of them: the one
// spelling of a picture's address, the event that lists what is ready, and
// the picture's size from its own header. Text only, no file and no socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace telora {

// Slides past this number get no picture (the plug-in's manifest holds no more).
inline constexpr int kPictureSlidesMax = 1000;
// A picture bigger than this is not served: the plug-in's are about 640
// pixels wide and weigh tens of kilobytes.
inline constexpr std::size_t kPictureMaxBytes = 8u << 20;

struct SlidePictureAsk {
    int slide = 0;               // from 1
    std::uint32_t version = 0;   // never 0
};

// "/api/slides/<n>?v=<8 lower-case hex digits>", n a slide number from 1 to
// kPictureSlidesMax without leading zeros, and nothing else: one address per
// picture, so a browser's cache holds each once.
std::optional<SlidePictureAsk> ParseSlidePictureTarget(std::string_view target);

// The version as the address and the event spell it: 8 lower-case hex
// digits; empty for 0 (not ready).
std::string PictureVersionText(std::uint32_t version);

// The "pictures" event's data: {"count":N,"versions":["3fa2c1d0","",...]},
// one entry for each of the first min(count, kPictureSlidesMax) slides, and
// while a custom show runs "order":[5,2,4], its slides by their numbers in
// the deck in the order it shows them (the page's "Next:" follows it).
std::string PicturesEventJson(std::uint32_t count, const std::uint32_t* versions, std::size_t versionCount,
                              const std::vector<int>& showOrder = {});

struct PictureSize {
    std::uint32_t width = 0;
    std::uint32_t height = 0;
};
// Width and height from a PNG's header; none for anything that is not one.
std::optional<PictureSize> PngSize(const std::uint8_t* bytes, std::size_t size);

}  // namespace telora
