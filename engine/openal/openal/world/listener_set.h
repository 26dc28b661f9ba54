#pragma once
// The listeners of a sound world: enabled ones in order, disabled ones aside.
// Every change bumps the generation, by which instances know that the
// nearest listener they keep is stale.
#include "korvelx/scene/object3d.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"
#include "korvelx/utility/threads/weak_pointer.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace openal {

struct Listener {
    uint32_t id = 0;
    // Decides the nearest listener and measures distances.
    kvl::WeakPointer<kvl::Object3D> distance_source;
    // Its world transform is the space sources are placed in.
    kvl::WeakPointer<kvl::Object3D> orientation_source;
    // Occlusion rays start at its position.
    kvl::WeakPointer<kvl::Object3D> occlusion_source;
    std::map<std::string, std::string> parameters;
    kvl::Matrix4 orientation = kvl::Matrix4::identity();
    uint32_t orientation_version = 0;

    bool alive() const { return distance_source.get() && orientation_source.get() && occlusion_source.get(); }
};

class ListenerSet {
public:
    // Null orientation and occlusion sources stand for the distance source.
    uint32_t add(kvl::Object3D* distance, kvl::Object3D* orientation, kvl::Object3D* occlusion);
    void set(uint32_t id, kvl::Object3D* distance, kvl::Object3D* orientation, kvl::Object3D* occlusion);
    // Moves the listener to the end of the other list; nothing when it is there already.
    void set_enabled(uint32_t id, bool enabled);
    // Enabled listeners only.
    void remove(uint32_t id);
    void clear();
    // Either list; an unknown id gives the one shared spare record.
    Listener& find_or_spare(uint32_t id);
    // Either list; null for an unknown id.
    Listener* find(uint32_t id);

    // Prunes listeners whose sources died; whether any enabled one remains.
    bool has_listeners();
    // The enabled listener whose distance source is closest (the first of
    // equals). Fails its check when none is enabled.
    Listener& nearest(const kvl::Vector3& point);

    const std::vector<Listener>& enabled() const { return _enabled; }
    const std::vector<Listener>& disabled() const { return _disabled; }
    uint32_t generation() const { return _generation; }
    uint32_t next_id() const { return _next_id; }
    // Both lists, the next id and the generation of another set.
    void copy_from(const ListenerSet& other);

private:
    std::vector<Listener> _enabled;
    std::vector<Listener> _disabled;
    uint32_t _next_id = 0;
    uint32_t _generation = 0;
    Listener _spare;
};

} // namespace openal
