#include "world/script_search.h"

SearchMap& ScriptSearch::search_map(kvl::idstring name) {
    std::unique_ptr<SearchMap>& map = _maps[name];
    if (!map)
        map = std::make_unique<SearchMap>();
    return *map;
}

SearchMap* ScriptSearch::find_search_map(kvl::idstring name) const {
    const auto found = _maps.find(name);
    return found == _maps.end() ? nullptr : found->second.get();
}
