#include "korvelx/gui/text/workspace_text.h"

#include "korvelx/gui/quad_geometry.h"
#include "korvelx/gui/text/text_ranges.h"
#include "korvelx/render/render_state_object.h"
#include "korvelx/text/font.h"
#include "korvelx/utility/log.h"
#include "korvelx/utility/maths/color.h"

#include <algorithm>
#include <ostream>

namespace kvl_gui {

namespace workspace_text_detail {

const kvl::idstring& part_name() {
    static const kvl::idstring name("WorkspaceText");
    return name;
}


// The intersection of two rectangles, never of negative size.
void intersect(float& x, float& y, float& w, float& h, float cx, float cy, float cw, float ch) {
    const float left = std::max(x, cx), top = std::max(y, cy);
    const float right = std::min(x + w, cx + cw), bottom = std::min(y + h, cy + ch);
    x = left;
    y = top;
    w = std::max(0.0f, right - left);
    h = std::max(0.0f, bottom - top);
}

} // namespace workspace_text_detail


WorkspaceText::WorkspaceText(Workspace* workspace)
    : WorkspaceObject(workspace), _render_formatted(kvl::RenderStateObject::threaded_rendering() ? &_render_copy : &_main_formatted) {
    ensure_parts();
    set_render_template(kvl::idstring("Text"));
    _text.schedule_render_state(0);
}

WorkspaceText::~WorkspaceText() = default;

void WorkspaceText::ensure_parts() {
    const kvl::Font* font = _text.main().font;
    const size_t pages = std::max<size_t>(1, font ? size_t(std::max(font->num_textures(), 0)) : 0u);
    while (_parts.size() < pages) {
        auto helper = std::make_unique<DrawHelper>(this, int32_t(_parts.size()));
        helper->set_name(workspace_text_detail::part_name());
        if (!_visible)
            helper->set_merged(false);
        attach_helper(helper.get());
        _parts.push_back(std::move(helper));
    }
}

void WorkspaceText::set_rect(float x, float y, float width, float height) {
    ++_text.main().version;
    publish_text();
    WorkspaceObject::set_rect(x, y, width, height);
}

void WorkspaceText::invalidate() {
    ensure_parts();
    for (const std::unique_ptr<DrawHelper>& part : _parts)
        part->invalidate();
}

void WorkspaceText::mark_changed() {
    ++_text.main().version;
    publish_text();
    if (has_merger())
        invalidate();
}

void WorkspaceText::set_rotation(float radians) {
    _text.main().rotation = radians;
    publish_text();
    invalidate();
}

void WorkspaceText::set_visible(bool visible) {
    _visible = visible;
    refresh_parts();
}

void WorkspaceText::refresh_parts() {
    ensure_parts();
    const kvl::Font* font = _text.main().font;
    const size_t pages = font ? size_t(std::max(font->num_textures(), 0)) : 0u;
    for (size_t i = 0; i < _parts.size(); ++i)
        _parts[i]->set_merged(_visible && i < pages);
}

void WorkspaceText::set_range_color(int32_t begin, int32_t end, const float* color) {
    if (begin >= end)
        return;
    text_color_span(_text.main().color_ranges, begin, end, true, color);
    mark_changed();
}

void WorkspaceText::clear_range_color(int32_t begin, int32_t end) {
    if (begin >= end)
        return;
    text_color_span(_text.main().color_ranges, begin, end, false, nullptr);
    mark_changed();
}

const WorkspaceText::Formatted& WorkspaceText::main_formatted() {
    const Interface& record = _text.main();
    if (_main_formatted.version != record.version || record.text.empty()) {
        const WorkspaceObject::Interface& side = main_interface();
        text_lay_out(_main_formatted, record, side.x, side.y, side.width, side.height);
    }
    return _main_formatted;
}

bool WorkspaceText::render_layout() {
    const Interface& record = _text.render();
    if (_render_formatted->version == record.version && !record.text.empty())
        return false;
    const WorkspaceObject::Interface& side = render_interface();
    text_lay_out(*_render_formatted, record, side.x, side.y, side.width, side.height);
    for (const std::unique_ptr<DrawHelper>& part : _parts)
        part->increment_version();
    return true;
}

void WorkspaceText::report_no_font() {
    // Once until a font comes: a text left without one is asked every frame.
    if (_no_font_reported.exchange(true, std::memory_order_relaxed))
        return;
    const std::string& name = _text.render().name;
    kvl::log_err << "[Text] Cannot render text without font"
                 << (name.empty() ? std::string() : " (object \"" + name + "\")") << std::endl;
}

uint32_t WorkspaceText::triangle_count(int32_t part) {
    if (!_text.render().font) {
        report_no_font();
        return 0;
    }
    _no_font_reported.store(false, std::memory_order_relaxed);
    render_layout();
    const std::vector<int32_t>& pages = _render_formatted->page_glyphs;
    if (part < 0 || size_t(part) >= pages.size())
        return 0;
    return 2u * uint32_t(pages[size_t(part)]);
}

kvl::Texture* WorkspaceText::texture(int32_t, int32_t part) {
    const kvl::Font* font = _text.render().font;
    if (!font || part < 0 || part >= font->num_textures())
        return nullptr;
    return font->texture(part);
}

void WorkspaceText::write_vertices(uint8_t* buffer, int32_t part) {
    const Interface& record = _text.render();
    const kvl::Font* font = record.font;
    if (!font)
        return;
    render_layout();
    const WorkspaceObject::Interface& side = render_interface();
    const float page_width = float(font->texture_width(part));
    const float page_height = float(font->texture_height(part));
    uint32_t page_color = 0;
    const bool tinted = font->texture_color(part, page_color);
    float clip_x = side.x, clip_y = side.y, clip_w = side.width, clip_h = side.height;
    workspace_text_detail::intersect(clip_x, clip_y, clip_w, clip_h, side.clip_x, side.clip_y, side.clip_width,
                                     side.clip_height);
    const uint32_t selected = kvl::Color::to_argb32(record.selection_color[0], record.selection_color[1],
                                                    record.selection_color[2], record.selection_color[3]);
    const uint32_t plain = render_color();
    const float cx = side.x + side.width / 2.0f, cy = side.y + side.height / 2.0f;
    uint8_t* out = buffer;
    GuiQuad quad(1);
    for (const TextLine& line : _render_formatted->lines)
        for (const LaidGlyph& glyph : line.glyphs) {
            if (glyph.page != part)
                continue;
            uint32_t color = plain;
            if (record.selection_start <= glyph.index && glyph.index < record.selection_end)
                color = selected;
            else if (glyph.has_color)
                color = glyph.color;
            if (tinted)
                color = (color & 0xFF000000u) | (page_color & 0x00FFFFFFu);
            quad.set_rect(glyph.quad.x, glyph.quad.y, glyph.quad.width, glyph.quad.height, color);
            const float u0 = float(glyph.texel_x) / page_width;
            const float u1 = float(glyph.texel_x + glyph.texel_width) / page_width;
            const float v0 = float(glyph.texel_y) / page_height;
            const float v1 = float(glyph.texel_y + glyph.texel_height) / page_height;
            const float uv[4][2] = {{u0, v0}, {u1, v0}, {u0, v1}, {u1, v1}};
            for (int i = 0; i < 4; ++i) {
                quad.corner[i].t[0] = uv[i][0];
                quad.corner[i].t[1] = uv[i][1];
            }
            if (record.rotation == 0.0f)
                gui_clip_quad(quad, clip_x, clip_y, clip_w, clip_h);
            else
                gui_rotate_corners(quad.corner, 4, cx, cy, record.rotation);
            out = gui_write_quad(out, quad);
        }
}

void WorkspaceText::draw(kvl::RenderDevice& device) {
    if (is_culled())
        return;
    if (!_text.render().font) {
        report_no_font();
        return;
    }
    _no_font_reported.store(false, std::memory_order_relaxed);
    render_layout();
    const std::vector<int32_t>& pages = _render_formatted->page_glyphs;
    for (const std::unique_ptr<DrawHelper>& part : _parts) {
        const size_t i = size_t(part->part());
        part->draw(device, i < pages.size() ? 2u * uint32_t(pages[i]) : 0u);
    }
}

int32_t WorkspaceText::line_of(const Formatted& formatted, int32_t index) const {
    const std::vector<TextLine>& lines = formatted.lines;
    for (size_t i = 0; i + 1 < lines.size(); ++i)
        if (lines[i + 1].first > index)
            return int32_t(i);
    return int32_t(lines.size()) - 1;
}

int32_t WorkspaceText::point_to_index(float x, float y) {
    const Formatted& formatted = main_formatted();
    const std::vector<TextLine>& lines = formatted.lines;
    if (lines.empty())
        return 0;
    size_t at = 0;
    for (size_t i = 0; i < lines.size(); ++i)
        if (lines[i].place.y < y)
            at = i;
    const TextCell& last = lines.back().place;
    if (y > last.y + last.height)
        return text_character_count(_text.main().text);
    const TextLine& line = lines[at];
    for (const LaidGlyph& glyph : line.glyphs)
        if (glyph.cell.x + glyph.cell.width > x)
            return glyph.index;
    // Past the end of the line: after its last character, on an empty line
    // at the line's start.
    return line.glyphs.empty() ? line.first : line.glyphs.back().index + 1;
}

TextCell WorkspaceText::character_rect(int32_t index) {
    const Formatted& formatted = main_formatted();
    if (formatted.lines.empty())
        return {};
    const TextLine& line = formatted.lines[size_t(line_of(formatted, index))];
    for (const LaidGlyph& glyph : line.glyphs)
        if (glyph.index >= index)
            return glyph.cell;
    return {line.place.x + line.place.width, line.place.y, 1.0f, line.place.height};
}

void WorkspaceText::clamp_selection() {
    Interface& record = _text.main();
    const int32_t length = text_character_count(record.text);
    const int32_t start = std::clamp(record.selection_start, 0, length);
    const int32_t end = std::clamp(record.selection_end, start, length);
    if (start == record.selection_start && end == record.selection_end)
        return;
    record.selection_start = start;
    record.selection_end = end;
    publish_text();
}

TextCell WorkspaceText::selection_rect() {
    clamp_selection();
    const Interface& record = _text.main();
    const int32_t start = record.selection_start, end = record.selection_end;
    TextCell first = character_rect(start);
    if (start == end) {
        first.width = 1.0f;
        return first;
    }
    const TextCell last = character_rect(end - 1);
    const float top = std::min(first.y, last.y);
    const float bottom = std::max(first.y + first.height, last.y + last.height);
    const Formatted& formatted = main_formatted();
    if (line_of(formatted, start) == line_of(formatted, end - 1)) {
        const float left = std::min(first.x, last.x);
        const float right = std::max(first.x + first.width, last.x + last.width);
        return {left, top, right - left, bottom - top};
    }
    const WorkspaceObject::Interface& side = main_interface();
    return {side.x, top, side.width, bottom - top};
}

TextCell WorkspaceText::text_rect() {
    const Formatted& formatted = main_formatted();
    if (formatted.lines.empty())
        return {};
    float left = formatted.lines.front().place.x, top = formatted.lines.front().place.y;
    float right = left, bottom = top;
    for (const TextLine& line : formatted.lines) {
        left = std::min(left, line.place.x);
        top = std::min(top, line.place.y);
        right = std::max(right, line.place.x + line.place.width);
        bottom = std::max(bottom, line.place.y + line.place.height);
    }
    return {left, top, right - left, bottom - top};
}

int32_t WorkspaceText::number_of_lines() { return int32_t(main_formatted().lines.size()); }

void WorkspaceText::line_breaks(std::vector<int32_t>& out) {
    for (const TextLine& line : main_formatted().lines)
        out.push_back(line.first);
}

std::string WorkspaceText::selected_text() {
    clamp_selection();
    const Interface& record = _text.main();
    const size_t from = text_byte_of(record.text, record.selection_start);
    const size_t to = text_byte_of(record.text, record.selection_end);
    return record.text.substr(from, to - from);
}

void WorkspaceText::replace_text(const std::string& text) {
    clamp_selection();
    Interface& record = _text.main();
    const int32_t start = record.selection_start, end = record.selection_end;
    const int32_t inserted = text_character_count(text);
    const size_t from = text_byte_of(record.text, start);
    const size_t to = text_byte_of(record.text, end);
    record.text.replace(from, to - from, text);
    text_ranges_after_replace(record.color_ranges, start, end, inserted);
    record.selection_start = record.selection_end = start + inserted;
    ++record.version;
    publish_text();
    invalidate();
}

} // namespace kvl_gui
