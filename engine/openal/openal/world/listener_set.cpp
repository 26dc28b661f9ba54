#include "openal/world/listener_set.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <limits>

namespace openal {

namespace {

void place(Listener& listener, kvl::Object3D* distance, kvl::Object3D* orientation, kvl::Object3D* occlusion) {
    listener.distance_source.set(distance);
    listener.orientation_source.set(orientation ? orientation : distance);
    listener.occlusion_source.set(occlusion ? occlusion : distance);
}

std::vector<Listener>::iterator find_in(std::vector<Listener>& list, uint32_t id) {
    return std::find_if(list.begin(), list.end(), [id](const Listener& l) { return l.id == id; });
}

} // namespace

uint32_t ListenerSet::add(kvl::Object3D* distance, kvl::Object3D* orientation, kvl::Object3D* occlusion) {
    Listener listener;
    listener.id = ++_next_id;
    place(listener, distance, orientation, occlusion);
    _enabled.push_back(listener);
    ++_generation;
    return listener.id;
}

Listener* ListenerSet::find(uint32_t id) {
    auto it = find_in(_enabled, id);
    if (it != _enabled.end()) return &*it;
    it = find_in(_disabled, id);
    return it != _disabled.end() ? &*it : nullptr;
}

Listener& ListenerSet::find_or_spare(uint32_t id) {
    Listener* found = find(id);
    return found ? *found : _spare;
}

void ListenerSet::set(uint32_t id, kvl::Object3D* distance, kvl::Object3D* orientation, kvl::Object3D* occlusion) {
    place(find_or_spare(id), distance, orientation, occlusion);
    ++_generation;
}

void ListenerSet::set_enabled(uint32_t id, bool enabled) {
    std::vector<Listener>& from = enabled ? _disabled : _enabled;
    std::vector<Listener>& to = enabled ? _enabled : _disabled;
    auto it = find_in(from, id);
    if (it == from.end()) return;
    to.push_back(*it);
    from.erase(it);
    ++_generation;
}

void ListenerSet::remove(uint32_t id) {
    auto it = find_in(_enabled, id);
    if (it == _enabled.end()) return;
    _enabled.erase(it);
    ++_generation;
}

void ListenerSet::clear() {
    _enabled.clear();
    _disabled.clear();
    ++_generation;
}

bool ListenerSet::has_listeners() {
    for (auto it = _enabled.begin(); it != _enabled.end();) {
        if (it->alive()) {
            ++it;
            continue;
        }
        it = _enabled.erase(it);
        ++_generation;
    }
    return !_enabled.empty();
}

Listener& ListenerSet::nearest(const kvl::Vector3& point) {
    int best = -1;
    float best_distance = std::numeric_limits<float>::max();
    for (size_t i = 0; i < _enabled.size(); ++i) {
        kvl::Object3D* source = _enabled[i].distance_source.get();
        if (!source) continue;
        const float d = (source->position() - point).length();
        if (best == -1 || d < best_distance) {
            best = static_cast<int>(i);
            best_distance = d;
        }
    }
    KVL_CHECK_MSG(best != -1, "m.value() != -1");
    return _enabled[static_cast<size_t>(best)];
}

void ListenerSet::copy_from(const ListenerSet& other) {
    _enabled = other._enabled;
    _disabled = other._disabled;
    _next_id = other._next_id;
    _generation = other._generation;
}

} // namespace openal
