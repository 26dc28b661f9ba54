#include "korvelx/utility/console/debug_outputs.h"

#include "korvelx/drawing/screen2d.h"
#include "korvelx/text/text.h"

namespace kvl {

std::string LockedTextBuffer::text() const {
    std::lock_guard hold(_mutex);
    return _text;
}

void LockedTextBuffer::clear() {
    std::lock_guard hold(_mutex);
    _text.clear();
}

LockedTextBuffer::int_type LockedTextBuffer::overflow(int_type c) {
    if (traits_type::eq_int_type(c, traits_type::eof()))
        return traits_type::not_eof(c);
    std::lock_guard hold(_mutex);
    _text.push_back(traits_type::to_char_type(c));
    return c;
}

std::streamsize LockedTextBuffer::xsputn(const char_type* s, std::streamsize n) {
    std::lock_guard hold(_mutex);
    _text.append(s, static_cast<std::size_t>(n));
    return n;
}

DebugOutputs::DebugOutputs()
    : _screen(std::make_unique<Screen2D>()), _screen_owner(std::make_unique<ScreenTextOwner>(*_screen)) {}

DebugOutputs::~DebugOutputs() = default;

// A null name names the output stored under the empty name.
DebugOutputs::Entry* DebugOutputs::find(const char* name) {
    auto it = _entries.find(name ? name : "");
    return it == _entries.end() ? nullptr : it->second.get();
}

std::ostream& DebugOutputs::get_stream(const char* name, float size, float x, float y) {
    platform::ScopedLock hold(_lock);
    if (Entry* entry = find(name))
        return entry->stream;
    auto entry = std::make_unique<Entry>();
    entry->text = std::make_unique<Text>(*_screen_owner, _font);
    entry->text->x = x;
    entry->text->y = y;
    entry->text->horizontal_scale = size;
    entry->text->line_scale = size;
    entry->text->horizontal_alignment = 1;
    entry->text->vertical_alignment = 3;
    return _entries.try_emplace(name ? name : "", std::move(entry)).first->second->stream;
}

bool DebugOutputs::has_stream(const char* name) {
    platform::ScopedLock hold(_lock);
    const Entry* entry = find(name);
    return entry && entry->shown;
}

void DebugOutputs::set_shown(const char* name, bool shown) {
    platform::ScopedLock hold(_lock);
    if (Entry* entry = find(name))
        entry->shown = shown;
}

void DebugOutputs::set_keep(const char* name, bool keep) {
    platform::ScopedLock hold(_lock);
    if (Entry* entry = find(name))
        entry->keep = keep;
}

void DebugOutputs::set_font(Font* font) {
    platform::ScopedLock hold(_lock);
    _font = font;
    for (auto& [name, entry] : _entries) {
        if (entry->text->font() == font)
            continue;
        entry->text->set_font(font);
        entry->text->update();
    }
}

Font* DebugOutputs::font() {
    platform::ScopedLock hold(_lock);
    return _font;
}

void DebugOutputs::collect() {
    platform::ScopedLock hold(_lock);
    for (auto& [name, entry] : _entries) {
        if (!entry->shown)
            continue;
        entry->stream.flush();
        entry->displayed = entry->text_buffer.text();
    }
}

void DebugOutputs::clear() {
    platform::ScopedLock hold(_lock);
    for (auto& [name, entry] : _entries) {
        if (entry->keep)
            continue;
        entry->stream.flush();
        entry->text_buffer.clear();
    }
}

void DebugOutputs::draw(RenderDevice& device) {
    platform::ScopedLock hold(_lock);
    if (!_font)
        return;
    for (auto& [name, entry] : _entries) {
        if (!entry->shown)
            continue;
        entry->text->set_text(entry->displayed);
        entry->text->render(device);
    }
}

Text* DebugOutputs::text_of(const char* name) {
    platform::ScopedLock hold(_lock);
    Entry* entry = find(name);
    return entry ? entry->text.get() : nullptr;
}

std::string DebugOutputs::displayed_text(const char* name) {
    platform::ScopedLock hold(_lock);
    const Entry* entry = find(name);
    return entry ? entry->displayed : std::string();
}

} // namespace kvl
