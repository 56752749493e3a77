// The pointer the phone moves over the running show: what a phone may send
// for it, where a slide's fractions land in the show's window, and the seam
// through which the remote asks the program's window side to draw it. Pure
// and bounded: the body comes from the network, and nothing here knows a
// window or a socket.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>

namespace telora {

// Far more than {"x":0.123456789,"y":0.987654321}; a longer body is refused
// before it is parsed.
inline constexpr size_t kPointerBodyMaxBytes = 256;

// The body of POST /api/pointer: {"x":<number>,"y":<number>} with both
// finite and from 0 to 1 (fractions of the slide from its top-left corner),
// or {"hide":true}. Anything else, other members included, is None.
struct PointerRequest {
    enum class Kind { None, Move, Hide };
    Kind kind = Kind::None;
    double x = 0;
    double y = 0;
};
PointerRequest ReadPointerRequest(std::string_view jsonBody);

// The slide's proportions as the host knows them (the width and height of
// its picture, say); 0 for either: unknown.
struct SlideAspect {
    int width = 0;
    int height = 0;
    bool known() const { return width > 0 && height > 0; }
};

// Screen pixels; right and bottom lie just outside the area.
struct ScreenArea {
    long left = 0;
    long top = 0;
    long right = 0;
    long bottom = 0;
};
struct ScreenSpot {
    long x = 0;
    long y = 0;
    bool operator==(const ScreenSpot& other) const { return x == other.x && y == other.y; }
};

// Where the slide lies in the show's client area: all of it while the aspect
// is unknown, else the largest rectangle of the slide's aspect centred in it
// (bars above and below, or at the sides, as the show draws them).
ScreenArea SlideArea(const ScreenArea& client, SlideAspect aspect);
// The pixel of the slide at the fractions x and y (0..1, from the slide's
// top-left corner); 1 is the last pixel, never past the slide.
ScreenSpot SpotOnSlide(const ScreenArea& client, SlideAspect aspect, double x, double y);

// The window side of the pointer, called on the server's threads: every
// call returns at once and never waits on a window's thread. The show is
// the one of the PowerPoint the plug-in follows, named by its process (0:
// none is followed, so no show is either): any program may make a window of
// the show's class, and another PowerPoint may show something else.
class PhonePointer {
public:
    virtual ~PhonePointer() = default;
    // A slide show of that process runs on this PC now.
    virtual bool ShowRunning(std::uint32_t powerPointProcess) const = 0;
    // Shows the pointer at the slide's fractions over that process's running
    // show, or moves it there; aspect: the slide's, when the host knows it.
    virtual void MovePointer(double x, double y, SlideAspect aspect, std::uint32_t powerPointProcess) = 0;
    virtual void HidePointer() = 0;
};

}  // namespace telora
