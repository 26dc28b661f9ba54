// The scene model's registrations in the unit search maps: made while the
// model is enabled, gone while it is not, owned by the model's unit.
#include "scene/models/scene_model.h"

#include "world/search_map.h"

void SceneModel::set_search_maps_enabled(bool enabled) {
    for (SearchMapEntry& entry : _search_map_entries) {
        if (enabled && entry.index == -1) {
            entry.index = SearchMap::add_object(*entry.search_map, entry.object, _unit, -2, 0, -1, 0);
        } else if (!enabled && entry.index != -1) {
            SearchMap::remove_object(*entry.search_map, entry.index);
            entry.index = -1;
        }
    }
}

void SceneModel::set_unit(Unit* unit) {
    for (const SearchMapEntry& entry : _search_map_entries)
        if (entry.index != -1)
            if (SearchMapObject* registered = entry.search_map->find(entry.index))
                registered->unit.set(unit);
    _unit = unit;
}
