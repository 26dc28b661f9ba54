#pragma once
// Orders animatables so that each comes after what it depends on. Cycles do
// not stop it: each element is output exactly once.
#include <vector>

namespace kvl {

class Animatable;

// An animatable whose order is more than its controllers' objects and its
// parent: what must update before it and what must update after it.
class SortDependencies {
public:
    virtual ~SortDependencies() = default;
    virtual void collect_sort_dependencies(std::vector<Animatable*>& before) const = 0;
    virtual void collect_dependents(std::vector<Animatable*>& after) const = 0;
};

// A duplicate element fails the check "parents.size() == n".
void sort_by_dependencies(std::vector<Animatable*>::iterator first, std::vector<Animatable*>::iterator last);
inline void sort_by_dependencies(std::vector<Animatable*>& list) { sort_by_dependencies(list.begin(), list.end()); }

} // namespace kvl
