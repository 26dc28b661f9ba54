#include "world/unit.h"

#include "korvelx/scene/object3d.h"
#include "korvelx/script/interpreter.h"
#include "korvelx/script/script_state.h"
#include "korvelx/utility/error.h"
#include "korvelx/utility/log.h"

#include <atomic>
#include <unordered_map>

namespace {
namespace unit_detail {

// The units filed under their editor ids. Units live on the main thread.
std::unordered_map<int32_t, Unit*>& id_map() {
    static std::unordered_map<int32_t, Unit*> map;
    return map;
}

uint32_t next_number() {
    static std::atomic<uint32_t> counter{0};
    return ++counter;
}

} // namespace unit_detail
} // namespace

Unit::Unit(kvl::idstring type_name, int32_t slot, int32_t network_id)
    : _type_name(type_name), _slot(slot), _number(unit_detail::next_number()), _network_id(network_id) {
    // The slot's own check.
    (void)SlotMask(slot);
}

Unit::~Unit() {
    _dead = true;
    set_id(-1);
}

void Unit::set_id(int32_t id) {
    auto& map = unit_detail::id_map();
    // Another unit may have taken the old id since: its entry stays.
    const auto old = map.find(_id);
    if (old != map.end() && old->second == this)
        map.erase(old);
    _id = id;
    if (id != -1)
        map[id] = this;
}

Unit* Unit::find_by_id(int32_t id) {
    const auto& map = unit_detail::id_map();
    const auto found = map.find(id);
    return found == map.end() ? nullptr : found->second;
}

kvl::Matrix4 Unit::transform() const {
    if (const kvl::Object3D* root = _root_object.get())
        return root->world_transform();
    return kvl::Matrix4::from_rotation_position(_rotation, _position);
}

void Unit::set_position(const kvl::Vector3& position) {
    if (!_frozen)
        _position = position;
}

void Unit::set_rotation(const kvl::GQuat& rotation) {
    if (!_frozen)
        _rotation = rotation;
}

void Unit::warp_to(const kvl::Vector3& position, const kvl::GQuat& rotation) {
    _warp_position = position;
    _warp_rotation = rotation;
    _warp_pending = true;
}

void Unit::update() {
    if (_warp_pending) {
        _warp_pending = false;
        set_position(_warp_position);
        set_rotation(_warp_rotation);
    }
}

void Unit::set_root_object(kvl::Object3D* object) { _root_object.set(object); }

kvl::Object3D* Unit::root_object() const { return _root_object.get(); }

void Unit::set_driving(int32_t driving) {
    KVL_CHECK(driving >= DRIVING_ANIMATION && driving <= DRIVING_ORIENTATION_OBJECT);
    _driving = driving;
}

void Unit::set_driving(const std::string& form) {
    if (form == "animation")
        set_driving(DRIVING_ANIMATION);
    else if (form == "script")
        set_driving(DRIVING_SCRIPT);
    else if (form == "orientation_object")
        set_driving(DRIVING_ORIENTATION_OBJECT);
    else
        kvl::log_err << "[Unit:set_driving] Unknown form of driving " << form << std::endl;
}

void Unit::add_extension(kvl::idstring name, const kvl::ScriptRef& object) { _extensions.emplace_back(name, object); }

const kvl::ScriptRef* Unit::find_extension(kvl::idstring name) const {
    for (const auto& [extension_name, object] : _extensions)
        if (extension_name == name)
            return &object;
    return nullptr;
}

void Unit::push_extension(kvl::idstring name, lua_State* L) const {
    const kvl::ScriptRef* object = find_extension(name);
    if (object && object->can_deref(L))
        object->deref(L);
    else
        lua_pushnil(L);
}

kvl::script::Stack Unit::call_extension_callback(const kvl::script::Stack& frame, kvl::idstring extension_name,
                                                 const kvl::ScriptRef& callback_object, const char* function) const {
    lua_State* L = frame.state();
    if (extension_name.empty() && !callback_object.can_deref()) {
        kvl::log_err << "[Unit] Trying to call " << function
                     << " callback with neither extension name nor object. Have you reloaded state machine and "
                        "not registered all callbacks?"
                     << std::endl;
        KVL_CHECK(!extension_name.empty() || callback_object.can_deref());
    }
    const kvl::ScriptRef* target = extension_name.empty() ? &callback_object : find_extension(extension_name);
    if (!target || !target->can_deref(L))
        return kvl::script::Stack(L);
    const int target_slot = target->deref(L);
    lua_getfield(L, target_slot, function);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 2);
        return kvl::script::Stack(L);
    }
    const kvl::script::StackValue callee(L, lua_gettop(L));
    lua_pushvalue(L, target_slot);
    for (int index = frame.first(); index <= frame.top(); ++index)
        lua_pushvalue(L, index);
    const kvl::script::Stack arguments(L, callee.index() + 1);
    return kvl::script::call(callee, arguments);
}
