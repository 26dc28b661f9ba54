#pragma once
// The application's copy of the window's input for the script input devices:
// the text typed since the last frame, this frame's key, the mouse position,
// wheel and buttons. Written by the frame, read by the input devices; it has
// its own lock.
#include "korvelx/collections/idstring.h"

#include "platform/threads/critical_section.h"

#include <string>

namespace kvl {

class InputState {
public:
    struct Mouse {
        float x = 0.0f;
        float y = 0.0f;
        float wheel = 0.0f;
        bool left = false;
        bool middle = false;
        bool right = false;
        bool x1 = false;
        bool x2 = false;
    };

    void set_text(const std::string& text);
    void set_key(idstring key);
    void set_mouse(float x, float y, float wheel, bool left, bool middle, bool right, bool x1, bool x2);
    // Forgets the held key (the game lost the focus).
    void release_keys();

    std::string text() const;
    idstring key() const;
    Mouse mouse() const;

private:
    mutable platform::CriticalSection _lock{4000};
    std::string _text;
    idstring _key;
    Mouse _mouse;
};

} // namespace kvl
