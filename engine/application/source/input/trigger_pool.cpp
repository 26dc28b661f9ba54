#include "input/trigger_pool.h"

#include <algorithm>
#include <utility>

int32_t TriggerPool::add(InputTrigger trigger) {
    int32_t id;
    if (!_free_ids.empty()) {
        id = _free_ids.back();
        _free_ids.pop_back();
    } else {
        id = static_cast<int32_t>(_slots.size());
        _slots.push_back(0);
    }
    _slots[static_cast<size_t>(id)] = static_cast<int32_t>(_triggers.size());
    trigger.id = id;
    _triggers.push_back(std::move(trigger));
    return id;
}

bool TriggerPool::valid(int32_t id) const {
    return id >= 0 && static_cast<size_t>(id) < _slots.size() &&
           std::find(_free_ids.begin(), _free_ids.end(), id) == _free_ids.end();
}

void TriggerPool::remove(int32_t id) {
    if (!valid(id)) return;
    const auto position = static_cast<size_t>(_slots[static_cast<size_t>(id)]);
    const size_t last = _triggers.size() - 1;
    if (position != last) {
        std::swap(_triggers[position], _triggers[last]);
        std::swap(_slots[static_cast<size_t>(_triggers[position].id)], _slots[static_cast<size_t>(id)]);
    }
    _triggers.pop_back();
    _free_ids.push_back(id);
}

void TriggerPool::clear() {
    _slots.clear();
    _free_ids.clear();
    _triggers.clear();
}
