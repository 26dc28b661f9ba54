#pragma once
// gui::ObjectCallback: one registered script value of a gui object (an event
// callback, an after-function or an animation coroutine) and the event kinds
// a workspace keeps one list of callbacks for. The object is held weakly:
// an entry of a deleted object stays in its list as a dead entry until the
// workspace drops it.
#include "korvelx/script/binding/script_ref.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <array>
#include <memory>
#include <vector>

namespace gui {

class Object;

enum class CallbackKind : int {
    MOUSE_PRESS = 0,
    MOUSE_RELEASE,
    MOUSE_CLICK,
    MOUSE_DOUBLE_CLICK,
    MOUSE_MOVE,
    MOUSE_ENTER,
    MOUSE_EXIT,
    KEY_PRESS,
    KEY_RELEASE,
    KEY_CLICK,
    ENTER_TEXT,
    BUTTON_PRESS,
    BUTTON_RELEASE,
    BUTTON_CLICK,
    AXIS_MOVE,
};

inline constexpr int CALLBACK_KIND_COUNT = 15;

// The script method that sets a kind's callback, by kind number.
extern const char* const callback_kind_names[CALLBACK_KIND_COUNT];

struct ObjectCallback {
    ObjectCallback(Object* owner, kvl::ScriptRef value);

    // The script reference goes first, then the weak pointer (members are
    // destroyed in reverse order).
    kvl::WeakPointer<Object> object;
    kvl::ScriptRef function;
};

// Entries are shared, so that a dispatch walks a copy of a list without
// taking new script references, and an entry stays whole while its own
// function runs even when the function removes it from the list.
using CallbackEntry = std::shared_ptr<const ObjectCallback>;
using CallbackList = std::vector<CallbackEntry>;

// Erases the entries whose object is gone; the others keep their order.
void erase_dead_callbacks(CallbackList& list);

} // namespace gui
