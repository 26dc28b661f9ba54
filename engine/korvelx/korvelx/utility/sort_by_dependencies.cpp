#include "korvelx/utility/sort_by_dependencies.h"

#include "korvelx/controllers/animation.h"
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/error.h"

#include <algorithm>
#include <map>

namespace kvl {

namespace {
namespace sort_by_dependencies_detail {

void collect_before(Animatable& e, std::vector<Animatable*>& out) {
    if (const auto* own = dynamic_cast<const SortDependencies*>(&e)) {
        own->collect_sort_dependencies(out);
        return;
    }
    std::vector<Object3D*> objects;
    e.collect_dependencies(objects);
    out.insert(out.end(), objects.begin(), objects.end());
}

void collect_after(Animatable& e, std::vector<Animatable*>& out) {
    if (const auto* own = dynamic_cast<const SortDependencies*>(&e))
        own->collect_dependents(out);
}

} // namespace sort_by_dependencies_detail
} // namespace

void sort_by_dependencies(std::vector<Animatable*>::iterator first, std::vector<Animatable*>::iterator last) {
    const size_t n = static_cast<size_t>(last - first);
    // Unmet prerequisites per element; ordered by address so that a cycle is
    // broken at the same element every time.
    std::map<Animatable*, int> parents;
    for (auto it = first; it != last; ++it)
        parents[*it] = 0;
    KVL_CHECK(parents.size() == n);
    std::map<Animatable*, std::vector<Animatable*>> after;
    std::vector<Animatable*> collected;
    for (auto it = first; it != last; ++it) {
        Animatable* e = *it;
        collected.clear();
        sort_by_dependencies_detail::collect_before(*e, collected);
        for (Animatable* d : collected)
            if (d != e && parents.count(d)) {
                after[d].push_back(e);
                ++parents[e];
            }
        collected.clear();
        sort_by_dependencies_detail::collect_after(*e, collected);
        for (Animatable* x : collected)
            if (x != e && parents.count(x)) {
                after[e].push_back(x);
                ++parents[x];
            }
    }
    std::vector<Animatable*> out;
    out.reserve(n);
    for (auto it = first; it != last; ++it)
        if (parents[*it] == 0) {
            out.push_back(*it);
            parents.erase(*it);
        }
    size_t walk = 0;
    while (out.size() < n) {
        if (walk == out.size()) {
            out.push_back(parents.begin()->first);
            parents.erase(parents.begin());
        }
        const auto edges = after.find(out[walk]);
        if (edges != after.end())
            for (Animatable* x : edges->second) {
                const auto entry = parents.find(x);
                if (entry != parents.end() && --entry->second == 0) {
                    out.push_back(x);
                    parents.erase(entry);
                }
            }
        ++walk;
    }
    std::copy(out.begin(), out.end(), first);
}

} // namespace kvl
