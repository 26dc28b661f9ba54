#include "korvelx/input_state.h"

namespace kvl {

void InputState::set_text(const std::string& text) {
    platform::ScopedLock guard(_lock);
    _text = text;
}

void InputState::set_key(idstring key) {
    platform::ScopedLock guard(_lock);
    _key = key;
}

void InputState::set_mouse(float x, float y, float wheel, bool left, bool middle, bool right, bool x1, bool x2) {
    platform::ScopedLock guard(_lock);
    _mouse = Mouse{x, y, wheel, left, middle, right, x1, x2};
}

void InputState::release_keys() {
    platform::ScopedLock guard(_lock);
    _key = idstring();
}

std::string InputState::text() const {
    platform::ScopedLock guard(_lock);
    return _text;
}

idstring InputState::key() const {
    platform::ScopedLock guard(_lock);
    return _key;
}

InputState::Mouse InputState::mouse() const {
    platform::ScopedLock guard(_lock);
    return _mouse;
}

} // namespace kvl
