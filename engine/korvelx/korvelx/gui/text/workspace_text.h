#pragma once
// WorkspaceText: a UTF-8 string drawn with a bitmap font in a workspace.
// The text record is double-buffered like every drawing record; the laid-out
// lines are not handed over: each side lays out its own copy when the record's
// version moved on (one copy when rendering is not threaded). Each font page
// draws through its own DrawHelper.
#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/text/text_layout.h"
#include "korvelx/gui/workspace_object.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kvl_gui {

class WorkspaceText : public WorkspaceObject {
public:
    using Interface = TextRecord;
    using Formatted = TextFormatted;

    explicit WorkspaceText(Workspace* workspace);
    ~WorkspaceText() override;

    void set_rect(float x, float y, float width, float height) override;
    // Makes one DrawHelper per font page first, then invalidates them all.
    void invalidate() override;
    void write_vertices(uint8_t* buffer, int32_t part) override;
    // Two triangles per glyph of the page; 0 and an "ERR" line without a font.
    uint32_t triangle_count(int32_t part) override;
    kvl::Texture* texture(int32_t index, int32_t part) override;
    int32_t uv_channels() override { return 1; }
    void draw(kvl::RenderDevice& device) override;

    // The main copy for the script gui's writes; publish_text hands it over,
    // mark_changed also moves the version on and rebatches.
    Interface& text_record() { return _text.main(); }
    const Interface& text() const { return _text.main(); }
    void publish_text() { _text.schedule_render_state(0); }
    void mark_changed();
    // Radians; no new layout, only new vertices.
    void set_rotation(float radians);
    // Shown pages join the merger, the others leave it.
    void set_visible(bool visible);
    void refresh_parts();

    // Both mark the change.
    void set_range_color(int32_t begin, int32_t end, const float* color);
    void clear_range_color(int32_t begin, int32_t end);

    // Main-side queries, laid out first when the record changed.
    int32_t point_to_index(float x, float y);
    TextCell character_rect(int32_t index);
    TextCell selection_rect();
    TextCell text_rect();
    int32_t number_of_lines();
    void line_breaks(std::vector<int32_t>& out);
    std::string selected_text();
    void replace_text(const std::string& text);

    const Formatted& main_formatted();
    const std::vector<std::unique_ptr<DrawHelper>>& parts() const { return _parts; }

private:
    // Render side: true when it laid out again.
    bool render_layout();
    // Clamps the stored selection into the text, in characters.
    void clamp_selection();
    int32_t line_of(const Formatted& formatted, int32_t index) const;
    void ensure_parts();
    // Writes the "ERR" line of a text without a font, once per object until
    // it has one again.
    void report_no_font();

    kvl::InterfaceHelper<Interface> _text;
    Formatted _main_formatted;
    Formatted _render_copy;
    Formatted* _render_formatted;
    std::vector<std::unique_ptr<DrawHelper>> _parts;
    bool _visible = true;
    std::atomic<bool> _no_font_reported{false};
};

} // namespace kvl_gui
