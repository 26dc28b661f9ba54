#pragma once
// The links of query chains: each takes a candidate, drops, converts or
// tests it against a body finder's volume, and hands it on. A chain lives on
// the stack of one query; no link owns the next.
#include "physics/queries/body_finder.h"

#include "platform/physics/nx_scene.h"

#include "korvelx/collections/collector.h"

#include <algorithm>
#include <vector>

class Unit;
namespace ps3_name_collision {
class Body;
}

namespace query_collectors {
// Searched from the end; a found item moves one place towards the end, so
// that items met often are found first.
template <class T>
bool seen_before(std::vector<T>& seen, const T& item) {
    for (size_t i = seen.size(); i-- > 0;) {
        if (seen[i] == item) {
            if (i + 1 < seen.size())
                std::swap(seen[i], seen[i + 1]);
            return true;
        }
    }
    return false;
}
} // namespace query_collectors

using QueryBody = ps3_name_collision::Body*;

class BodyFinderBodyCollector : public kvl::Filter<QueryBody, QueryBody> {
public:
    BodyFinderBodyCollector(kvl::Collector<QueryBody>* next, const BodyFinder& finder)
        : Filter(next), _finder(finder) {}
    void collect(QueryBody& body) override;

private:
    const BodyFinder& _finder;
};

class BodyFinderUnitCollector : public kvl::Filter<Unit*, Unit*> {
public:
    BodyFinderUnitCollector(kvl::Collector<Unit*>* next, bool quick, const BodyFinder& finder)
        : Filter(next), _quick(quick), _finder(finder) {}
    void collect(Unit*& unit) override;

private:
    bool _quick;
    const BodyFinder& _finder;
};

class ExtractBodiesCollector : public kvl::Filter<Unit*, QueryBody> {
public:
    ExtractBodiesCollector(kvl::Collector<QueryBody>* next, const BodyFinder& finder)
        : Filter(next), _finder(finder) {}
    void collect(Unit*& unit) override;

private:
    const BodyFinder& _finder;
};

class UnitsFromBodiesCollector : public kvl::Filter<QueryBody, Unit*> {
public:
    UnitsFromBodiesCollector(kvl::Collector<Unit*>* next, const BodyFinder& finder)
        : Filter(next), _finder(finder) {}
    void collect(QueryBody& body) override;

private:
    const BodyFinder& _finder;
    std::vector<Unit*> _passed;
};

class IgnorePhantomUnitCollector : public kvl::Filter<QueryBody, QueryBody> {
public:
    IgnorePhantomUnitCollector(kvl::Collector<QueryBody>* next, Unit* ignore_unit)
        : Filter(next), _ignore_unit(ignore_unit) {}
    void collect(QueryBody& body) override;

private:
    Unit* _ignore_unit;
};

// Squared distance from the reference point of a body (its actor, else its
// object) or a unit.
float sort_key(const kvl::Vector3& point, QueryBody body);
float sort_key(const kvl::Vector3& point, Unit* unit);

template <class T>
class SortCollector : public kvl::Filter<T, T> {
public:
    SortCollector(kvl::Collector<T>* next, const kvl::Vector3* point) : kvl::Filter<T, T>(next), _point(point) {}
    void collect(T& item) override {
        _items.push_back(item);
        _keys.push_back(sort_key(*_point, item));
    }
    // Nearest first, then the end of the query, even for no items.
    void end_of_query(bool) override {
        std::vector<size_t> order(_items.size());
        for (size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return _keys[a] < _keys[b]; });
        for (size_t i : order)
            this->emit(_items[i]);
        if (this->_next)
            this->_next->end_of_query(false);
    }

private:
    std::vector<T> _items;
    std::vector<float> _keys;
    const kvl::Vector3* _point;
};

template <class T>
class UniqueFilter : public kvl::Filter<T, T> {
public:
    explicit UniqueFilter(kvl::Collector<T>* next) : kvl::Filter<T, T>(next) {}
    void collect(T& item) override {
        if (query_collectors::seen_before(_seen, item))
            return;
        _seen.push_back(item);
        this->emit(item);
    }

private:
    std::vector<T> _seen;
};

// Actors to their bodies (phantoms and bodies outside the slots dropped).
class ActorToBody : public kvl::Filter<NxActor*, QueryBody> {
public:
    ActorToBody(kvl::Collector<QueryBody>* next, const SlotMask& mask) : Filter(next), _mask(mask) {}
    void collect(NxActor*& actor) override;

private:
    SlotMask _mask;
};

// Actors to their phantom bodies (others and those outside the slots dropped).
class ActorToPhantom : public kvl::Filter<NxActor*, QueryBody> {
public:
    ActorToPhantom(kvl::Collector<QueryBody>* next, const SlotMask& mask) : Filter(next), _mask(mask) {}
    void collect(NxActor*& actor) override;

private:
    SlotMask _mask;
};

class ActorToUnit : public kvl::Filter<NxActor*, Unit*> {
public:
    ActorToUnit(kvl::Collector<Unit*>* next, const SlotMask& mask) : Filter(next), _mask(mask) {}
    void collect(NxActor*& actor) override;

private:
    SlotMask _mask;
};

// Wakes dynamic bodies.
class Activate : public kvl::Collector<QueryBody> {
public:
    void collect(QueryBody& body) override;
};

// Sums the masses of dynamic bodies, kilograms.
class MassCollector : public kvl::Collector<QueryBody> {
public:
    void collect(QueryBody& body) override;
    float _total = 0.0f;
};

// Shapes of a scene query to their bodies, each once. Mode bit 1 passes
// bodies that are not phantoms, bit 2 phantoms.
class FindPhysicsReporter : public NxUserEntityReport<NxShape*> {
public:
    enum Mode : int32_t { BODIES = 1, PHANTOMS = 2 };
    FindPhysicsReporter(kvl::Collector<QueryBody>* next, int32_t mode) : _next(next), _mode(mode) {}
    bool onEvent(NxU32 count, NxShape** shapes) override;

private:
    kvl::Collector<QueryBody>* _next;
    std::vector<QueryBody> _seen;
    int32_t _mode;
};

// Shapes of a scene query to their actors.
class OverlapShapeHandler : public NxUserEntityReport<NxShape*>, public kvl::Generator<NxActor*> {
public:
    explicit OverlapShapeHandler(kvl::Collector<NxActor*>* next) : Generator(next) {}
    bool onEvent(NxU32 count, NxShape** shapes) override;
};
