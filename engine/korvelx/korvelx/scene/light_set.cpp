#include "korvelx/scene/light_set.h"

#include "korvelx/objects/clone_mapping.h"
#include "korvelx/scene/light.h"
#include "korvelx/objects/record_fields.h"
#include "korvelx/objects/reference_map.h"
#include "korvelx/utility/files/archive.h"

#include <algorithm>

namespace kvl {

LightSet::LightSet() : _render_view(threaded_rendering() ? &_render_lights : &_lights) {}

void LightSet::load(Archive& archive, ReferenceMap& references) {
    PersistentObject::load(archive, references);
    const uint32_t count = read_u32(archive);
    // Records are outside input: the count must fit the record before the
    // list is sized by it.
    archive.check_count(count, 4);
    std::vector<uint32_t> ids(count);
    for (uint32_t& id : ids)
        id = read_u32(archive);
    _lights.assign(count, nullptr);
    _trailing = 0;
    for (uint32_t i = 0; i < count; ++i)
        references.request_ref(ids[i], &_lights[i]);
    changed();
}

void LightSet::save(Archive& archive, CloneMapping& references) {
    PersistentObject::save(archive, references);
    write_u32(archive, static_cast<uint32_t>(_lights.size()));
    for (Light* light : _lights)
        write_u32(archive, references.reference_id(light));
}

void LightSet::freeze(uint32_t flags) {
    if (flags & FREEZE_LIST)
        _render_lights = _lights;
}

void LightSet::add_light(Light* light) {
    _lights.insert(_lights.end() - std::ptrdiff_t(_trailing), light);
    changed();
}

void LightSet::add_trailing_light(Light* light) {
    _lights.push_back(light);
    ++_trailing;
    changed();
}

void LightSet::remove_light(Light* light) {
    const auto found = std::find(_lights.begin(), _lights.end(), light);
    if (found == _lights.end())
        return;
    if (size_t(_lights.end() - found) <= _trailing)
        --_trailing;
    _lights.erase(found);
    changed();
}

void LightSet::clear() {
    _lights.clear();
    _trailing = 0;
    changed();
}

void LightSet::changed() {
    ++_version;
    schedule_render_state(FREEZE_LIST);
}

} // namespace kvl
