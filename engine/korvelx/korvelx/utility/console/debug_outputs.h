#pragma once
// Named on-screen debug outputs: small text panels that a subsystem writes to
// like a log channel. Lines collect in the output's own text buffer; once per
// frame the shown outputs' text becomes their displayed text, and outputs
// that do not keep their text start the next frame empty.
//
// Each output's text is a Text on the outputs' own 2-D screen, hanging down
// from its position; the render path draws the shown ones once a font is set.
#include "korvelx/utility/log.h"
#include "platform/threads/critical_section.h"

#include <map>
#include <memory>
#include <mutex>
#include <ostream>
#include <streambuf>
#include <string>

namespace kvl {

class Font;
class RenderDevice;
class Screen2D;
class ScreenTextOwner;
class Text;

// The text an output's stream writes into: lines arrive on any thread while the
// frame reads and clears it, so every access takes its own lock.
class LockedTextBuffer : public std::streambuf {
public:
    std::string text() const;
    void clear();

protected:
    int_type overflow(int_type c) override;
    std::streamsize xsputn(const char_type* s, std::streamsize n) override;

private:
    mutable std::mutex _mutex;
    std::string _text;
};

class DebugOutputs {
public:
    struct Entry {
        bool keep = false;
        bool shown = false;
        LockedTextBuffer text_buffer;
        std::ostream text_target{&text_buffer};
        DebugStream stream{"dummy", &text_target};
        std::string displayed;
        std::unique_ptr<Text> text;
    };

    DebugOutputs();
    ~DebugOutputs();
    DebugOutputs(const DebugOutputs&) = delete;
    DebugOutputs& operator=(const DebugOutputs&) = delete;

    // The output's stream, created hidden on first request with its text on
    // the outputs' screen: em and line size both size, anchored at (x, y),
    // box from x and hanging down from y, in the current font. Later
    // requests return the same stream and keep the first placement.
    std::ostream& get_stream(const char* name, float size, float x, float y);
    // Whether the output is shown; false for an unknown name. Writers check it
    // before formatting anything for the output.
    bool has_stream(const char* name);
    // Outputs start hidden and not kept; these change that for an existing output.
    void set_shown(const char* name, bool shown);
    void set_keep(const char* name, bool keep);

    // Gives the font to every output's text that has another one.
    void set_font(Font* font);
    Font* font();

    // Per frame, in this order: the shown outputs' text becomes their displayed
    // text; then outputs that do not keep their text are emptied.
    void collect();
    void clear();

    // Only once a font is set: each shown output's displayed text goes to its
    // Text (which lays out again only when the text changed) and is drawn.
    void draw(RenderDevice& device);

    // The text collected for the output's panel; empty for an unknown name.
    std::string displayed_text(const char* name);
    // The output's on-screen text; null for an unknown name.
    Text* text_of(const char* name);
    Screen2D& screen() { return *_screen; }

private:
    Entry* find(const char* name);

    platform::CriticalSection _lock{4000};
    // Before the entries: their texts are placed on it and go first.
    std::unique_ptr<Screen2D> _screen;
    std::unique_ptr<ScreenTextOwner> _screen_owner;
    std::map<std::string, std::unique_ptr<Entry>> _entries;
    Font* _font = nullptr;
};

} // namespace kvl
