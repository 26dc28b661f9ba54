#pragma once
// LightSet: a named list of lights (not owned, insertion order, a light may
// appear twice) that a model or scene uses. Lights added as trailing stay
// behind all the others, so that passing lights (the effects' pooled ones)
// never move the places of a scene's own. The render side reads the render
// copy under threaded rendering, else the list itself. Its version moves
// with every change, so that users can tell a changed set from the same one.
#include "korvelx/objects/persistent_object.h"
#include "korvelx/render/render_state_object.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kvl {

class Light;

class LightSet : public PersistentObject, public RenderStateObject {
public:
    static constexpr uint32_t TYPE_ID = 0x33552583;
    static constexpr uint32_t FREEZE_LIST = 1;

    LightSet();
    LightSet(const LightSet&) = delete;
    LightSet& operator=(const LightSet&) = delete;

    bool is_a(uint32_t id) const override { return id == TYPE_ID || PersistentObject::is_a(id); }
    uint32_t type_id() const override { return TYPE_ID; }

    // Shared by clones, never copied.
    PersistentObject* clone() override { return nullptr; }
    // The name, a count and one light reference id per entry (0: null entry).
    void load(Archive& archive, ReferenceMap& references) override;
    void save(Archive& archive, CloneMapping& references) override;
    void freeze(uint32_t flags) override;

    // Behind the other lights, ahead of the trailing ones.
    void add_light(Light* light);
    // At the very end.
    void add_trailing_light(Light* light);
    // The first occurrence; nothing when absent.
    void remove_light(Light* light);
    void clear();

    const std::vector<Light*>& lights() const { return _lights; }
    const std::vector<Light*>& render_lights() const { return *_render_view; }
    // 0 for a set never changed.
    int32_t version() const { return _version; }

private:
    void changed();

    int32_t _version = 0;
    std::vector<Light*> _lights;
    // How many of the last entries were added as trailing.
    size_t _trailing = 0;
    std::vector<Light*> _render_lights;
    const std::vector<Light*>* _render_view = nullptr;
};

} // namespace kvl
