// The pointer's body from any bytes, and where any fractions land on any
// show: a move is two fractions of the slide and nothing else, a hide is
// exactly a hide, and the spot never leaves the slide, nor the slide the
// show's client area, whatever the client area and the slide's aspect.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>

#include "host/web/PhonePointer.h"

namespace {

using namespace telora;

void Check(bool condition) {
    if (!condition) __builtin_trap();
}

// A bounded number from the next bytes (0 once they run out).
long Take(const uint8_t*& data, size_t& size, long low, long high) {
    uint32_t raw = 0;
    for (int i = 0; i < 4 && size > 0; ++i, ++data, --size) raw = raw << 8 | *data;
    return low + static_cast<long>(raw % static_cast<uint32_t>(high - low + 1));
}

bool Inside(const ScreenSpot& spot, const ScreenArea& area) {
    return spot.x >= area.left && spot.x < area.right && spot.y >= area.top && spot.y < area.bottom;
}

void FuzzBody(std::string_view bytes) {
    const PointerRequest request = ReadPointerRequest(bytes);
    if (request.kind == PointerRequest::Kind::None) return;
    Check(bytes.size() <= kPointerBodyMaxBytes);
    if (request.kind == PointerRequest::Kind::Hide) {
        Check(bytes.find("true") != std::string_view::npos && bytes.find("hide") != std::string_view::npos);
        return;
    }
    Check(std::isfinite(request.x) && std::isfinite(request.y));
    Check(request.x >= 0 && request.x <= 1 && request.y >= 0 && request.y <= 1);
    // What the page would send for the same spot reads back the same.
    char again[96];
    std::snprintf(again, sizeof again, "{\"x\":%.17g,\"y\":%.17g}", request.x, request.y);
    const PointerRequest reread = ReadPointerRequest(again);
    Check(reread.kind == PointerRequest::Kind::Move && reread.x == request.x && reread.y == request.y);
}

void FuzzPlace(const uint8_t* data, size_t size) {
    ScreenArea client;
    client.left = Take(data, size, -40000, 40000);
    client.top = Take(data, size, -40000, 40000);
    client.right = client.left + Take(data, size, -10, 20000);
    client.bottom = client.top + Take(data, size, -10, 20000);
    SlideAspect aspect;
    aspect.width = static_cast<int>(Take(data, size, -2, 100000));
    aspect.height = static_cast<int>(Take(data, size, -2, 100000));
    double fractions[4] = {};
    for (double& fraction : fractions) {
        uint64_t bits = 0;
        for (int i = 0; i < 8 && size > 0; ++i, ++data, --size) bits = bits << 8 | *data;
        std::memcpy(&fraction, &bits, sizeof fraction);
    }

    const ScreenArea slide = SlideArea(client, aspect);
    const bool empty = client.right <= client.left || client.bottom <= client.top;
    const ScreenSpot spot = SpotOnSlide(client, aspect, fractions[0], fractions[1]);
    if (empty) {
        // Each way, a span of no pixels has one spot: its start.
        Check(client.right > client.left ? spot.x >= client.left && spot.x < client.right : spot.x == client.left);
        Check(client.bottom > client.top ? spot.y >= client.top && spot.y < client.bottom : spot.y == client.top);
        return;
    }
    Check(slide.left >= client.left && slide.top >= client.top && slide.right <= client.right &&
          slide.bottom <= client.bottom);
    Check(slide.right > slide.left && slide.bottom > slide.top);
    Check(Inside(spot, slide));
    if (aspect.known()) {
        // The slide's proportions within a pixel's rounding.
        const double width = static_cast<double>(slide.right - slide.left);
        const double height = static_cast<double>(slide.bottom - slide.top);
        Check(std::fabs(width * aspect.height - height * aspect.width) <= std::fmax(aspect.width, aspect.height));
        // It fills the client area one way.
        Check(slide.right - slide.left == client.right - client.left ||
              slide.bottom - slide.top == client.bottom - client.top);
    } else {
        Check(slide.left == client.left && slide.right == client.right && slide.top == client.top &&
              slide.bottom == client.bottom);
    }
    // Further right or down on the slide is never further left or up on the screen.
    if (std::isfinite(fractions[2]) && std::isfinite(fractions[3]) && fractions[0] <= fractions[2] &&
        fractions[1] <= fractions[3]) {
        const ScreenSpot further = SpotOnSlide(client, aspect, fractions[2], fractions[3]);
        Check(further.x >= spot.x && further.y >= spot.y);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzBody(std::string_view(reinterpret_cast<const char*>(data), size));
    FuzzPlace(data, size);
    return 0;
}
