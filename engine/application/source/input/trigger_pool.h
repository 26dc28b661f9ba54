#pragma once
// A controller's triggers: a dense vector with ids that come back once freed.
#include "korvelx/script/binding/script_ref.h"

#include <cstdint>
#include <vector>

struct InputTrigger {
    int32_t button = -1;
    kvl::ScriptRef callback;
    bool on_press = true;
    int32_t id = -1;
};

class TriggerPool {
public:
    // Appends the trigger; its id is the last one freed, else a new one.
    int32_t add(InputTrigger trigger);
    // Nothing for an id that is not valid.
    void remove(int32_t id);
    void clear();
    bool valid(int32_t id) const;
    // The trigger of a valid id.
    const InputTrigger& at(int32_t id) const { return _triggers[static_cast<size_t>(_slots[static_cast<size_t>(id)])]; }
    const std::vector<InputTrigger>& triggers() const { return _triggers; }

private:
    std::vector<int32_t> _slots;
    std::vector<int32_t> _free_ids;
    std::vector<InputTrigger> _triggers;
};
