#include "host/web/PhonePointer.h"

#include <algorithm>
#include <cmath>

#include <nlohmann/json.hpp>

namespace telora {
namespace {

bool IsFraction(const nlohmann::json& value) {
    if (!value.is_number()) return false;
    const double number = value.get<double>();
    return std::isfinite(number) && number >= 0.0 && number <= 1.0;
}

// The pixel at a fraction of a span of `length` pixels from `start`.
long PixelAt(long start, long length, double fraction) {
    if (length <= 0) return start;
    // Whatever a caller passes, the cast below stays defined.
    if (!(fraction >= 0.0)) fraction = 0.0;
    if (fraction > 1.0) fraction = 1.0;
    // A whisker up: a fraction meant as k/length lands on pixel k however
    // the product was rounded (x87's extended precision leaves 0.3 * 800 at
    // 239.99...).
    const double offset = std::floor(fraction * static_cast<double>(length) + 1e-6);
    return start + std::clamp(static_cast<long>(offset), 0L, length - 1);
}

}  // namespace

PointerRequest ReadPointerRequest(std::string_view jsonBody) {
    PointerRequest request;
    if (jsonBody.size() > kPointerBodyMaxBytes) return request;
    const auto json = nlohmann::json::parse(jsonBody.begin(), jsonBody.end(), nullptr, /*allow_exceptions=*/false);
    if (!json.is_object()) return request;
    if (json.size() == 1 && json.contains("hide")) {
        const auto& hide = json["hide"];
        if (hide.is_boolean() && hide.get<bool>()) request.kind = PointerRequest::Kind::Hide;
        return request;
    }
    if (json.size() != 2 || !json.contains("x") || !json.contains("y")) return request;
    if (!IsFraction(json["x"]) || !IsFraction(json["y"])) return request;
    request.kind = PointerRequest::Kind::Move;
    request.x = json["x"].get<double>();
    request.y = json["y"].get<double>();
    return request;
}

ScreenArea SlideArea(const ScreenArea& client, SlideAspect aspect) {
    const long width = client.right - client.left;
    const long height = client.bottom - client.top;
    if (!aspect.known() || width <= 0 || height <= 0) return client;
    ScreenArea slide = client;
    // Compared as products: no rounding decides which side gets the bars.
    const double wide = static_cast<double>(width) * aspect.height;
    const double tall = static_cast<double>(height) * aspect.width;
    if (wide > tall) {
        // At least a pixel, however thin the slide.
        const long slideWidth = std::max(1L, std::lround(static_cast<double>(height) * aspect.width / aspect.height));
        slide.left = client.left + (width - slideWidth) / 2;
        slide.right = slide.left + slideWidth;
    } else if (tall > wide) {
        const long slideHeight = std::max(1L, std::lround(static_cast<double>(width) * aspect.height / aspect.width));
        slide.top = client.top + (height - slideHeight) / 2;
        slide.bottom = slide.top + slideHeight;
    }
    return slide;
}

ScreenSpot SpotOnSlide(const ScreenArea& client, SlideAspect aspect, double x, double y) {
    const ScreenArea slide = SlideArea(client, aspect);
    return {PixelAt(slide.left, slide.right - slide.left, x), PixelAt(slide.top, slide.bottom - slide.top, y)};
}

}  // namespace telora
