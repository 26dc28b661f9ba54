#include "world/frustum_freeze_pools.h"

FrustumFreezePools& FrustumFreezePools::instance() {
    static FrustumFreezePools pools;
    return pools;
}

void FrustumFreezePools::register_pool(kvl::idstring name, int32_t size, int32_t low_size, int32_t high_size,
                                       bool keep_awake) {
    _pools[name] = FrustumFreezePool{size, low_size, high_size, keep_awake};
}

const FrustumFreezePool* FrustumFreezePools::find(kvl::idstring name) const {
    const auto found = _pools.find(name);
    return found == _pools.end() ? nullptr : &found->second;
}
