#include "debug_overlay.h"

#include "brush.h"

#include "korvelx/text/font_cache.h"
#include "korvelx/utility/memory/default_heap.h"
#include "korvelx/utility/memory/heap_manager.h"
#include "korvelx/utility/text/text_format.h"
#include "platform/system/working_set.h"

#include <algorithm>

namespace {
namespace debug_overlay {

using kvl::Vector3;

constexpr float DEPTH = 10.0f;
constexpr uint32_t BLACK = 0xFF000000u;

Vector3 at(float x, float y) { return Vector3(x, y, DEPTH); }

std::string bytes(uint64_t value) { return kvl::format_byte_size(int64_t(value), 1, int64_t(1) << 30); }

const kvl::idstring& overlay_font() {
    static const kvl::idstring name("korvel");
    return name;
}

} // namespace debug_overlay
} // namespace

void FrameRateWindow::add(float seconds) {
    if (seconds > LONGEST_FRAME) {
        _times.clear();
        _sum = 0.0f;
        return;
    }
    _sum += seconds;
    _times.push_back(seconds);
    while (_sum > _length && !_times.empty()) {
        _sum -= _times.front();
        _times.pop_front();
    }
    if (_times.empty()) _sum = 0.0f;
}

BrushPainter::BrushPainter(kvl::TriDrawer& drawer, float persistence)
    : _panel(std::make_unique<Brush>(drawer, 0xFFFFFFFFu, false)),
      _text(std::make_unique<Brush>(drawer, debug_overlay::BLACK, false)) {
    _panel->set(0xFFFFFFFFu, persistence, true);
    _text->set(debug_overlay::BLACK, persistence, true);
    _text->set_font(debug_overlay::overlay_font(), 0.03f);
    _text->set_render_template(kvl::idstring("OverlayVertexColorTextured"));
}

BrushPainter::~BrushPainter() = default;

void BrushPainter::quad(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c, const kvl::Vector3& d,
                        uint32_t argb) {
    _panel->set_color(argb);
    _panel->quad(a, b, c, d);
}

void BrushPainter::text(const kvl::Vector3& origin, float height, uint32_t argb, const std::string& utf8) {
    _text->set_color(argb);
    _text->set_font_height(height);
    _text->text(origin, kvl::Vector3(1.0f, 0.0f, 0.0f), kvl::Vector3(0.0f, -1.0f, 0.0f), utf8);
}

DebugOverlay& DebugOverlay::instance() {
    // Lives to the end of the process, with the font use it took on its first frame.
    static DebugOverlay* overlay = [] {
        kvl::FontCache::instance()->get(debug_overlay::overlay_font());
        return new DebugOverlay();
    }();
    return *overlay;
}

void DebugOverlay::fill_heap_list() {
    kvl::DefaultHeap& program_heap = kvl::default_heap();
    _heaps.push_back({program_heap.name(), &program_heap});
    kvl::HeapManager& manager = kvl::HeapManager::instance();
    for (const char* name : {"DefaultHeap", "LuaHeap"})
        if (kvl::HeapBase* heap = manager.get_heap(name)) _heaps.push_back({name, heap});
}

void DebugOverlay::draw(ScreenPainter& painter, float frame_time, float clock) {
    using debug_overlay::at;
    using debug_overlay::bytes;
    for (FrameRateWindow& window : _windows)
        window.add(frame_time);

    // The panel goes first: the drawer draws its atoms in the order they
    // were taken, and a panel drawn after the text would cover it.
    painter.quad(at(-0.925f, 0.825f), at(-0.375f, 0.825f), at(-0.375f, 0.655f), at(-0.925f, 0.655f), 0x7FFFFFFFu);
    std::string rates = "FPS:";
    for (const FrameRateWindow& window : _windows)
        rates += " " + std::to_string(int(window.rate() + 0.5f));
    painter.text(at(-0.9f, 0.8f), 0.03f, debug_overlay::BLACK, rates);
    painter.text(at(-0.9f, 0.765f), 0.03f, debug_overlay::BLACK,
                 "Used Memory: " + bytes(platform::working_set_bytes()));

    if (_heaps.empty()) fill_heap_list();
    if (clock - _last_refresh > HEAP_REFRESH_PERIOD || clock < _last_refresh) {
        _last_refresh = clock;
        for (HeapLine& line : _heaps) {
            kvl::HeapAnalysis analysis;
            analysis.free_only = true;
            line.heap->analyze(&analysis);
            line.free_total = analysis.free_bytes;
            line.free_largest = analysis.free_largest;
        }
    }
    float y = 0.765f;
    for (const HeapLine& line : _heaps) {
        y -= 0.035f;
        painter.text(at(-0.9f, y), 0.03f, debug_overlay::BLACK,
                     line.name + ": " + bytes(line.free_total) + " " + bytes(line.free_largest));
    }
}

void draw_warning(ScreenPainter& painter, const std::string& text) {
    using debug_overlay::at;
    painter.quad(at(-0.6f, -0.6f), at(-0.6f, 0.6f), at(0.6f, 0.6f), at(0.6f, -0.6f), 0xB2FFFFFFu);
    painter.text(at(-0.5f, 0.5f), 0.1f, 0xFFFF0000u, "WARNING!");
    float y = 0.3f;
    size_t start = 0;
    for (;;) {
        const size_t end = text.find('\n', start);
        painter.text(at(-0.5f, y), 0.04f, debug_overlay::BLACK, text.substr(start, end - start));
        if (end == std::string::npos) break;
        start = end + 1;
        y -= 0.1f;
    }
}
