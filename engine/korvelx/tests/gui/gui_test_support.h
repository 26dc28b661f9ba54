#pragma once
// What the engine gui tests share: vertices read back from the bytes an
// object writes (with guard bytes behind them), the two rendering modes, and
// a template source of real templates by name.
#include "korvelx/gui/workspace.h"
#include "korvelx/gui/workspace_object.h"
#include "korvelx/materials/render_template.h"
#include "korvelx/render/render_state_freezer.h"
#include "korvelx/scene/model_render_context.h"

#include <cstdint>
#include <cstring>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace kvl_gui_test {

struct Vertex {
    float x = 0, y = 0, z = 0;
    uint32_t color = 0;
    std::vector<float> t;
};

// Parses vertices of 16 + 8 x pairs bytes.
inline std::vector<Vertex> parse_vertices(const uint8_t* bytes, size_t count, uint32_t pairs) {
    std::vector<Vertex> out(count);
    for (size_t i = 0; i < count; ++i) {
        const uint8_t* v = bytes + i * (16 + 8 * pairs);
        std::memcpy(&out[i].x, v, 4);
        std::memcpy(&out[i].y, v + 4, 4);
        std::memcpy(&out[i].z, v + 8, 4);
        std::memcpy(&out[i].color, v + 12, 4);
        out[i].t.resize(2 * pairs);
        if (pairs)
            std::memcpy(out[i].t.data(), v + 16, 8 * pairs);
    }
    return out;
}

constexpr uint8_t GUARD = 0xCD;

// The object's part 0 as written, three vertices a triangle; guard_intact
// tells whether the bytes after them were left alone.
struct Written {
    std::vector<Vertex> vertices;
    bool guard_intact = true;
    size_t vertex_size = 0;
};

inline Written written(kvl_gui::WorkspaceObject& object) {
    const uint32_t pairs = uint32_t(object.uv_channels());
    const size_t count = size_t(object.triangle_count(0)) * 3;
    const size_t size = 16 + 8 * size_t(pairs);
    std::vector<uint8_t> bytes(count * size + 64, GUARD);
    object.write_vertices(bytes.data(), 0);
    Written out;
    out.vertices = parse_vertices(bytes.data(), count, pairs);
    out.vertex_size = size;
    for (size_t i = count * size; i < bytes.size(); ++i)
        out.guard_intact = out.guard_intact && bytes[i] == GUARD;
    return out;
}

// Threaded: a live freezer, render copies synchronised by sync(); else the
// render side reads the main records.
class RenderMode {
public:
    explicit RenderMode(bool threaded) {
        if (threaded)
            _freezer = std::make_unique<kvl::RenderStateFreezer>(true);
    }
    void sync() {
        if (_freezer)
            _freezer->freeze(false);
    }
    bool threaded() const { return _freezer != nullptr; }

private:
    std::unique_ptr<kvl::RenderStateFreezer> _freezer;
};

// Templates made by name on request, one generation.
class Templates : public kvl::ModelTemplateSource {
public:
    kvl::RenderTemplate* find(kvl::idstring name) override {
        for (kvl::RenderTemplate& t : made)
            if (t.name() == name)
                return &t;
        if (!make_on_request)
            return nullptr;
        kvl::RenderTemplate& t = made.emplace_back();
        t.set_name(name);
        return &t;
    }
    uint32_t generation() const override { return current_generation; }
    const std::vector<kvl::idstring>& technique_names() const override { return names; }

    std::deque<kvl::RenderTemplate> made;
    uint32_t current_generation = 1;
    bool make_on_request = true;
    std::vector<kvl::idstring> names;
};

// Installs the templates for the scope.
class TemplatesScope {
public:
    explicit TemplatesScope(Templates& templates) { kvl::model_render_context().templates = &templates; }
    ~TemplatesScope() { kvl::model_render_context().templates = nullptr; }
    TemplatesScope(const TemplatesScope&) = delete;
    TemplatesScope& operator=(const TemplatesScope&) = delete;
};

} // namespace kvl_gui_test
