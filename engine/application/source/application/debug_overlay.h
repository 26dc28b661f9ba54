#pragma once
// The application's own screen displays: the "-qa" overlay in the upper left
// corner (frame rates over four windows, the process's working set and the
// free space of the main heaps) and the warning box in the middle of the
// screen. Both draw in screen space (-1 to 1, y upwards) at depth 10 with
// brushes of the Draw singleton; what they draw goes through a painter, so
// that the texts can be read back.
#include "korvelx/utility/maths/vector3.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

class Brush;
namespace kvl {
class Font;
class HeapBase;
class TriDrawer;
} // namespace kvl

// Frame times of the last `length` seconds.
class FrameRateWindow {
public:
    // A frame above half a second empties the window and is dropped.
    static constexpr float LONGEST_FRAME = 0.5f;

    explicit FrameRateWindow(float length) : _length(length) {}
    void add(float seconds);
    // Frames per second over the window; 0 while it is empty.
    float rate() const { return _sum > 0.0f ? float(_times.size()) / _sum : 0.0f; }
    size_t count() const { return _times.size(); }
    float length() const { return _length; }

private:
    std::deque<float> _times;
    float _sum = 0.0f;
    float _length;
};

// Where the displays draw.
class ScreenPainter {
public:
    virtual ~ScreenPainter() = default;
    // A filled quad, corners in order.
    virtual void quad(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c, const kvl::Vector3& d,
                      uint32_t argb) = 0;
    // A line of text whose top left corner is at the origin.
    virtual void text(const kvl::Vector3& origin, float height, uint32_t argb, const std::string& utf8) = 0;
};

// Draws with brushes of the drawer (not the scripts'), in screen space with
// the persistence given: quads untextured, texts in the "korvel" font with
// the overlay's render template.
class BrushPainter : public ScreenPainter {
public:
    BrushPainter(kvl::TriDrawer& drawer, float persistence);
    ~BrushPainter() override;
    void quad(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c, const kvl::Vector3& d,
              uint32_t argb) override;
    void text(const kvl::Vector3& origin, float height, uint32_t argb, const std::string& utf8) override;

private:
    std::unique_ptr<Brush> _panel;
    std::unique_ptr<Brush> _text;
};

class DebugOverlay {
public:
    // The heaps shown, in order, with the free space found at the last refresh.
    struct HeapLine {
        std::string name;
        kvl::HeapBase* heap = nullptr;
        size_t free_total = 0;
        size_t free_largest = 0;
    };
    static constexpr float HEAP_REFRESH_PERIOD = 1.0f;

    // The process's overlay.
    static DebugOverlay& instance();

    // One frame: the frame's time into the windows, then the panel and its
    // lines. clock is the running time of the clock that gave the frame time;
    // the heaps are looked at again once it has moved on by more than the
    // refresh period (or gone back).
    void draw(ScreenPainter& painter, float frame_time, float clock);

    const FrameRateWindow& window(size_t i) const { return _windows[i]; }
    const std::vector<HeapLine>& heaps() const { return _heaps; }

private:
    void fill_heap_list();

    FrameRateWindow _windows[4] = {FrameRateWindow(1.0f), FrameRateWindow(10.0f), FrameRateWindow(60.0f),
                                   FrameRateWindow(600.0f)};
    std::vector<HeapLine> _heaps;
    float _last_refresh = 0.0f;
};

// The warning box: a light panel, "WARNING!" in red and the text's lines
// (split at every "\n", empty ones kept) below it in black.
void draw_warning(ScreenPainter& painter, const std::string& text);
