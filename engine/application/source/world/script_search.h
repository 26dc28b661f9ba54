#pragma once
// The unit-search service: the search maps by name, made on first use. Its
// frame update and its reset at a program switch serve the navigation
// graphs once the engine has them; scripts reach it as "Search" then.
#include "world/search_map.h"

#include "korvelx/collections/idstring.h"

#include <map>
#include <memory>

class ScriptSearch {
public:
    ScriptSearch() = default;
    ScriptSearch(const ScriptSearch&) = delete;
    ScriptSearch& operator=(const ScriptSearch&) = delete;

    // The map of that name, made empty on first use.
    SearchMap& search_map(kvl::idstring name);
    // The map of that name, or null.
    SearchMap* find_search_map(kvl::idstring name) const;
    size_t num_search_maps() const { return _maps.size(); }

    // The frame's step and the program switch's reset; nothing to do until
    // navigation graphs exist.
    void update() {}
    void reset() {}

private:
    std::map<kvl::idstring, std::unique_ptr<SearchMap>> _maps;
};
