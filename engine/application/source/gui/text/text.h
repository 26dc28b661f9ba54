#pragma once
// gui::Text: a string in a font inside the object's rectangle. A thin shell
// over the engine's WorkspaceText, which holds every value, lays the text out
// and answers the layout queries; the shell writes those values on the main
// copy and marks each change as the engine text needs it.
#include "gui/drawables/drawable.h"

#include "korvelx/gui/text/workspace_text.h"

#include <cstdint>
#include <string>
#include <vector>

namespace kvl_gui {
// The drawables' rotation reader for the text (found by argument lookup).
inline float engine_rotation(const WorkspaceText& e) { return e.text().rotation; }
} // namespace kvl_gui

namespace gui {

class Text : public Drawable<Text, kvl_gui::WorkspaceText> {
public:
    static constexpr uint32_t TYPE_ID = 0x2B1B4EF0;
    static constexpr const char* TYPE_NAME = "Text";
    static void register_script_methods(kvl::script::ClassBinding<Text>& binding);

    explicit Text(Object* parent) : Drawable(parent) {}

    // The text's own keys in their order, then the common settings.
    void configure(lua_State* L, int table) override;
    void tree_visibility_changed() override { _workspace_object->set_visible(_tree_visible); }
    // The engine text names its object in its reports.
    void name_changed() override {
        _workspace_object->text_record().name = name().to_string();
        _workspace_object->publish_text();
    }

    const kvl_gui::WorkspaceText::Interface& values() const { return _workspace_object->text(); }

    // Unchanged bytes change nothing; other bytes drop the colour ranges.
    void set_text(const std::string& text);
    // The localizer's text of the identifier (the localizer made if needed).
    void set_text_id(kvl::idstring id);
    kvl::idstring font_name() const { return _font_name; }
    void set_font(kvl::idstring name);
    void set_font_scale(float scale);
    float raw_font_size() const;
    float font_size() const;
    void set_font_size(float size);
    // The flag alone: it shows with the next change that lays out again.
    void set_monospace(bool on) { _workspace_object->text_record().monospace = on; }
    void set_kern(float kern);
    void set_wrap(bool on);
    void set_word_wrap(bool on);
    // False for a name outside the list.
    bool set_align(const char* name);
    bool set_vertical(const char* name);
    std::string align() const;
    std::string vertical() const;
    void set_selection(int32_t start, int32_t end);
    void set_selection_color(const kvl::Color& color);
    kvl::Color selection_color() const;
    float line_height() const;
    void set_range_color(int32_t start, int32_t end, const kvl::Color& color);
    void clear_range_color(int32_t start, int32_t end);

private:
    kvl::idstring _font_name;
};

} // namespace gui
