#include "gui/gui_object_callback.h"

#include "gui/gui_object.h"

#include <algorithm>
#include <utility>

namespace gui {

const char* const callback_kind_names[CALLBACK_KIND_COUNT] = {
    "mouse_press", "mouse_release", "mouse_click", "mouse_double_click", "mouse_move",
    "mouse_enter", "mouse_exit",    "key_press",   "key_release",        "key_click",
    "enter_text",  "button_press",  "button_release", "button_click",    "axis_move",
};

ObjectCallback::ObjectCallback(Object* owner, kvl::ScriptRef value) : object(owner), function(std::move(value)) {}

void erase_dead_callbacks(CallbackList& list) {
    std::erase_if(list, [](const CallbackEntry& entry) { return entry->object.get() == nullptr; });
}

} // namespace gui
