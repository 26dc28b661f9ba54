#pragma once
// The frustum-freeze pools that the physics settings name: how many bodies
// of a kind may stay frozen outside the view, between a low and a high mark,
// and whether they keep the unit awake. Made on first use; the physics
// settings clear it and register each pool as they load.
#include "korvelx/collections/idstring.h"

#include <cstdint>
#include <map>

struct FrustumFreezePool {
    int32_t size = 15;
    int32_t low_size = 15;
    int32_t high_size = 15;
    bool keep_awake = true;
};

class FrustumFreezePools {
public:
    static FrustumFreezePools& instance();

    void clear() { _pools.clear(); }
    // A later pool of the same name replaces the earlier one.
    void register_pool(kvl::idstring name, int32_t size, int32_t low_size, int32_t high_size, bool keep_awake);
    // The pool of that name, or null.
    const FrustumFreezePool* find(kvl::idstring name) const;
    size_t size() const { return _pools.size(); }

private:
    FrustumFreezePools() = default;

    std::map<kvl::idstring, FrustumFreezePool> _pools;
};
