#pragma once
// The light pool: a fixed number of lights made once per effect set and
// placed in the world's light set. Light visualizers fill one request per
// lit particle; at the freeze the first requests go into the lights and the
// rest are switched off, so lit particles never make or destroy a light.
#include "korvelx/scene/light.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

class World;

namespace effects_tng {

struct LightRequest {
    float position[3] = {0.0f, 0.0f, 0.0f};
    // The engine's default light description.
    kvl::LightValues values;
    // The light's kind.
    uint32_t kind = kvl::Light::OMNI;
    // The light's flag bits.
    uint32_t flags = kvl::Light::ALWAYS_SET;
};

class LightPool {
public:
    // The application context's "effect_light_pool" size, 10 without one.
    static int32_t configured_size();

    // Disabled lights that take their render state at once.
    explicit LightPool(int32_t size);
    // Takes the lights out of the world it placed them in.
    ~LightPool();
    LightPool(const LightPool&) = delete;
    LightPool& operator=(const LightPool&) = delete;

    // Main thread: the lights join the world's light sets, behind the
    // world's own lights.
    void attach(World& world);

    // A light visualizer's slot for one lit particle, or null once every
    // light has a request. Thread-safe: the slots are handed out atomically.
    LightRequest* take_request();
    // Before the frame's processing: n slots in a row for one visualizer;
    // the first one's index, which may lie past the last light.
    int32_t reserve(int32_t n) { return _in_use.fetch_add(n, std::memory_order_relaxed); }

    // At the freeze: the requests taken go into the first lights, the other
    // lights are switched off, and the slots are free again.
    void apply();
    // Every light leaves and rejoins the world's light sets; the slots are
    // free again. Without a world nothing else happens; with one, fails once
    // the application context is gone.
    void reset();

    size_t size() const { return _lights.size(); }
    kvl::Light& light(size_t i) { return *_lights[i]; }
    int32_t in_use() const { return _in_use.load(std::memory_order_relaxed); }
    LightRequest& request(size_t i) { return _requests[i]; }

private:
    std::vector<std::unique_ptr<kvl::Light>> _lights;
    std::vector<LightRequest> _requests;
    std::atomic<int32_t> _in_use{0};
    World* _world = nullptr;
};

} // namespace effects_tng
