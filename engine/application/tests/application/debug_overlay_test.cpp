// The "-qa" overlay and the warning box as they draw, read back through a
// painter that records every quad and text; the frame-rate windows on their
// own.
#include "application/debug_overlay.h"

#include "korvelx/utility/memory/heap_manager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {
namespace debug_overlay_test {

struct Recorded {
    bool is_text;
    std::vector<kvl::Vector3> points;
    float height;
    uint32_t argb;
    std::string text;
};

class RecordingPainter : public ScreenPainter {
public:
    void quad(const kvl::Vector3& a, const kvl::Vector3& b, const kvl::Vector3& c, const kvl::Vector3& d,
              uint32_t argb) override {
        drawn.push_back({false, {a, b, c, d}, 0.0f, argb, ""});
    }
    void text(const kvl::Vector3& origin, float height, uint32_t argb, const std::string& utf8) override {
        drawn.push_back({true, {origin}, height, argb, utf8});
    }
    std::vector<Recorded> texts() const {
        std::vector<Recorded> out;
        for (const Recorded& r : drawn)
            if (r.is_text) out.push_back(r);
        return out;
    }
    std::vector<Recorded> drawn;
};

void expect_at(const kvl::Vector3& p, float x, float y) {
    EXPECT_FLOAT_EQ(p.x, x);
    EXPECT_FLOAT_EQ(p.y, y);
    EXPECT_FLOAT_EQ(p.z, 10.0f);
}

TEST(FrameRateWindow, KeepsTheFramesOfItsLengthAndALongFrameEmptiesIt) {
    FrameRateWindow window(1.0f);
    EXPECT_EQ(window.rate(), 0.0f);
    for (int i = 0; i < 30; ++i)
        window.add(0.25f);
    // Four frames of a quarter second fill the second; the older ones left.
    EXPECT_EQ(window.count(), 4u);
    EXPECT_EQ(window.rate(), 4.0f);
    window.add(0.5f); // half a second still counts, and pushes two out
    EXPECT_EQ(window.count(), 3u);
    EXPECT_EQ(window.rate(), 3.0f);
    window.add(0.6f);
    EXPECT_EQ(window.count(), 0u);
    EXPECT_EQ(window.rate(), 0.0f);
}

TEST(DebugOverlay, DrawsItsPanelRatesMemoryAndHeapLines) {
    DebugOverlay overlay;
    RecordingPainter first;
    overlay.draw(first, 1.0f / 64.0f, 0.0f);
    // One frame of a 64th of a second in every window.
    const auto texts = first.texts();
    ASSERT_GE(texts.size(), 3u);
    EXPECT_EQ(texts[0].text, "FPS: 64 64 64 64");
    expect_at(texts[0].points[0], -0.9f, 0.8f);
    EXPECT_EQ(texts[0].argb, 0xFF000000u);
    EXPECT_FLOAT_EQ(texts[0].height, 0.03f);
    EXPECT_EQ(texts[1].text.rfind("Used Memory: ", 0), 0u);
    EXPECT_TRUE(texts[1].text.ends_with("MB") || texts[1].text.ends_with("GB")) << texts[1].text;
    expect_at(texts[1].points[0], -0.9f, 0.765f);

    const auto panel = std::find_if(first.drawn.begin(), first.drawn.end(), [](const Recorded& r) { return !r.is_text; });
    ASSERT_NE(panel, first.drawn.end());
    EXPECT_EQ(panel->argb, 0x7FFFFFFFu);
    const float corners[4][2] = {{-0.925f, 0.825f}, {-0.375f, 0.825f}, {-0.375f, 0.655f}, {-0.925f, 0.655f}};
    for (int i = 0; i < 4; ++i)
        expect_at(panel->points[i], corners[i][0], corners[i][1]);

    // The program's heap first, then those of the manager's named heaps that it has.
    std::vector<std::string> names{"DefaultHeap"};
    for (const char* name : {"DefaultHeap", "LuaHeap"})
        if (kvl::HeapManager::instance().heap_exists(name)) names.push_back(name);
    ASSERT_EQ(texts.size(), 2 + names.size());
    for (size_t i = 0; i < names.size(); ++i) {
        EXPECT_EQ(texts[2 + i].text.rfind(names[i] + ": ", 0), 0u) << texts[2 + i].text;
        expect_at(texts[2 + i].points[0], -0.9f, 0.73f - 0.035f * float(i));
    }
    // Nothing is looked at until the clock has moved on by more than a second.
    EXPECT_EQ(overlay.heaps()[0].free_total, 0u);
    RecordingPainter later;
    overlay.draw(later, 0.016f, 1.5f);
    EXPECT_GT(overlay.heaps()[0].free_total, 0u);
    EXPECT_GE(overlay.heaps()[0].free_total, overlay.heaps()[0].free_largest);

    // A frame of 0.6 s empties every window.
    RecordingPainter stalled;
    overlay.draw(stalled, 0.6f, 1.6f);
    EXPECT_EQ(stalled.texts()[0].text, "FPS: 0 0 0 0");
}

TEST(WarningBox, DrawsThePanelTheTitleAndEveryLineOfTheText) {
    RecordingPainter painter;
    draw_warning(painter, "one\n\nthree");
    ASSERT_EQ(painter.drawn.size(), 5u);
    const Recorded& panel = painter.drawn[0];
    ASSERT_FALSE(panel.is_text);
    EXPECT_EQ(panel.argb, 0xB2FFFFFFu);
    const float corners[4][2] = {{-0.6f, -0.6f}, {-0.6f, 0.6f}, {0.6f, 0.6f}, {0.6f, -0.6f}};
    for (int i = 0; i < 4; ++i)
        expect_at(panel.points[i], corners[i][0], corners[i][1]);
    const struct {
        const char* text;
        float y, height;
        uint32_t argb;
    } lines[] = {{"WARNING!", 0.5f, 0.1f, 0xFFFF0000u},
                 {"one", 0.3f, 0.04f, 0xFF000000u},
                 {"", 0.2f, 0.04f, 0xFF000000u},
                 {"three", 0.1f, 0.04f, 0xFF000000u}};
    for (int i = 0; i < 4; ++i) {
        const Recorded& r = painter.drawn[1 + i];
        EXPECT_EQ(r.text, lines[i].text);
        EXPECT_NEAR(r.points[0].x, -0.5f, 1e-6);
        EXPECT_NEAR(r.points[0].y, lines[i].y, 1e-6) << lines[i].text;
        EXPECT_FLOAT_EQ(r.height, lines[i].height);
        EXPECT_EQ(r.argb, lines[i].argb);
    }
}

} // namespace debug_overlay_test
} // namespace
