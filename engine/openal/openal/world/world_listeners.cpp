// The world's listeners as scripts see them, and distances to them.
#include "openal/world/world.h"

#include "openal/objects/sound_object.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/values/value_support.h"
#include "korvelx/script/values/vector3_script.h"

#include <limits>

namespace openal {

namespace {

void push_object(lua_State* L, kvl::Object3D* object) {
    if (object)
        object->push(L);
    else
        lua_pushnil(L);
}

} // namespace

void World::listen_only_to(kvl::Object3D* object) {
    const auto& enabled = _listeners.enabled();
    // Set again every frame, so it changes the generation only on a change.
    if (enabled.size() == 1 && _listeners.disabled().empty() && enabled[0].distance_source.get() == object &&
        enabled[0].orientation_source.get() == object && enabled[0].occlusion_source.get() == object)
        return;
    _listeners.clear();
    _listeners.add(object, nullptr, nullptr);
}

int World::listener(lua_State* L, uint32_t id) {
    Listener* found = _listeners.find(id);
    if (!found) return 0;
    push_object(L, found->distance_source.get());
    push_object(L, found->orientation_source.get());
    push_object(L, found->occlusion_source.get());
    return 3;
}

void World::set_listener_parameter(uint32_t id, const std::string& key, const std::string& value) {
    _listeners.find_or_spare(id).parameters[key] = value;
}

std::string World::listener_parameter(uint32_t id, const std::string& key) {
    const auto& parameters = _listeners.find_or_spare(id).parameters;
    auto it = parameters.find(key);
    return it != parameters.end() ? it->second : std::string();
}

int World::listeners(lua_State* L) {
    lua_createtable(L, static_cast<int>(_listeners.enabled().size()), 0);
    int index = 1;
    for (const Listener& listener : _listeners.enabled()) {
        lua_createtable(L, 0, 5);
        lua_pushnumber(L, static_cast<lua_Number>(listener.id));
        lua_setfield(L, -2, "id");
        push_object(L, listener.distance_source.get());
        lua_setfield(L, -2, "distance_source");
        push_object(L, listener.orientation_source.get());
        lua_setfield(L, -2, "orientation_source");
        push_object(L, listener.occlusion_source.get());
        lua_setfield(L, -2, "occlusion_source");
        lua_createtable(L, 0, static_cast<int>(listener.parameters.size()));
        for (const auto& [key, value] : listener.parameters) {
            lua_pushlstring(L, value.data(), value.size());
            lua_setfield(L, -2, key.c_str());
        }
        lua_setfield(L, -2, "parameters");
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

float World::distance(const kvl::Sound& sound) {
    if (!sound.is_positioned()) return 0.0f;
    const auto* object = dynamic_cast<const SoundObject*>(&sound);
    float best = std::numeric_limits<float>::max();
    const kvl::Vector3 position = sound.transform().translation();
    for (const Listener& listener : _listeners.enabled()) {
        kvl::Object3D* source = listener.distance_source.get();
        if (!source) continue;
        const kvl::Vector3 at = source->position();
        const kvl::Vector3 nearest = object ? object->nearest_point(at) : position;
        best = std::min(best, (nearest - at).length());
    }
    return best;
}

int World::playing_in_sphere(lua_State* L, int first, int last) {
    const bool bounded = last - first + 1 >= 2;
    kvl::Vector3 centre;
    float radius = 0.0f;
    bool outside = false;
    if (bounded) {
        centre = kvl::script::values::value_copy_of<kvl::ScriptVector3>(L, first);
        radius = static_cast<float>(lua_tonumber(L, first + 1));
        outside = last - first + 1 >= 3 && lua_toboolean(L, first + 2);
    }
    lua_newtable(L);
    int index = 1;
    for (const auto& [sound, instance] : _instances_by_sound) {
        if (bounded) {
            if (!sound->is_positioned()) continue;
            const float d = (sound->transform().translation() - centre).length();
            if (outside ? d < radius : d > radius) continue;
        }
        sound->push(L);
        lua_rawseti(L, -2, index++);
    }
    return 1;
}

} // namespace openal
