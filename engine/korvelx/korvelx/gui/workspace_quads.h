#pragma once
// The quad kinds: a coloured rectangle, a bitmap of one texture, a bitmap of
// a material's texture channels, and a gradient of coloured bands. Each has
// its own double-buffered record beside the object's and one drawing part.
#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/quad_geometry.h"
#include "korvelx/gui/workspace_object.h"

#include <array>
#include <cstdint>
#include <vector>

namespace kvl_gui {

// Four (u, v) pairs for corners 0 to 3.
using TextureQuad = std::array<float, 8>;

class WorkspaceRect : public WorkspaceObject {
public:
    struct Interface {
        float rotation = 0.0f;
    };

    explicit WorkspaceRect(Workspace* workspace);

    // The one part's helper, without walking the list of parts.
    void invalidate() override { _helper.invalidate(); }
    void invalidate_vertices() override { _helper.invalidate_vertices(); }
    void invalidate_color(uint32_t color) override;
    bool render_quad_source(QuadSource& source) override;
    void write_vertices(uint8_t* buffer, int32_t part) override;
    uint32_t triangle_count(int32_t) override { return 2; }
    int32_t uv_channels() override { return 0; }

    void set_rotation(float radians);
    const Interface& rect() const { return _rect.main(); }

private:
    DrawHelper _helper;
    kvl::InterfaceHelper<Interface> _rect;
};

class WorkspaceBitmap : public WorkspaceObject {
public:
    struct Interface {
        kvl::Texture* texture = nullptr;
        TextureQuad texture_coordinates{};
        float rotation = 0.0f;
    };

    explicit WorkspaceBitmap(Workspace* workspace);

    // The one part's helper, without walking the list of parts.
    void invalidate() override { _helper.invalidate(); }
    void invalidate_vertices() override { _helper.invalidate_vertices(); }
    void invalidate_color(uint32_t color) override;
    bool render_quad_source(QuadSource& source) override;
    void write_vertices(uint8_t* buffer, int32_t part) override;
    uint32_t triangle_count(int32_t) override { return 2; }
    kvl::Texture* texture(int32_t index, int32_t part) override;
    int32_t uv_channels() override { return 1; }

    void set_texture(kvl::Texture* texture);
    void set_texture_rect(float u, float v, float w, float h);
    void set_texture_coordinates(const TextureQuad& corners);
    void set_rotation(float radians);
    const Interface& bitmap() const { return _bitmap.main(); }

private:
    DrawHelper _helper;
    kvl::InterfaceHelper<Interface> _bitmap;
};

class WorkspaceMultiBitmap : public WorkspaceObject {
public:
    struct Interface {
        kvl::Material* material = nullptr;
        std::vector<TextureQuad> channels;
        float rotation = 0.0f;
    };

    explicit WorkspaceMultiBitmap(Workspace* workspace);

    // The one part's helper, without walking the list of parts.
    void invalidate() override { _helper.invalidate(); }
    void write_vertices(uint8_t* buffer, int32_t part) override;
    uint32_t triangle_count(int32_t) override { return 2; }
    kvl::Texture* texture(int32_t index, int32_t part) override;
    kvl::Material* material() override { return _multi.render().material; }
    int32_t uv_channels() override { return int32_t(_multi.render().channels.size()); }

    // New channels get the unit quad.
    void set_channels(uint32_t count);
    void set_texture_rect(uint32_t channel, float u, float v, float w, float h);
    void set_texture_coordinates(uint32_t channel, const TextureQuad& corners);
    // Takes the material's render template too.
    void set_material(kvl::Material* material);
    void set_rotation(float radians);
    const Interface& multi_bitmap() const { return _multi.main(); }

private:
    void grow_to(uint32_t count);

    DrawHelper _helper;
    kvl::InterfaceHelper<Interface> _multi;
};

class WorkspaceGradient : public WorkspaceObject {
public:
    struct Point {
        float offset = 0.0f;
        uint32_t color = 0;
    };
    struct Interface {
        float rotation = 0.0f;
        // 0 horizontal, anything else vertical.
        int32_t orientation = 0;
        std::vector<Point> points;
    };

    explicit WorkspaceGradient(Workspace* workspace);

    // The one part's helper, without walking the list of parts.
    void invalidate() override { _helper.invalidate(); }
    void write_vertices(uint8_t* buffer, int32_t part) override;
    uint32_t triangle_count(int32_t) override { return 2 * (uint32_t(_gradient.render().points.size()) + 1); }
    int32_t uv_channels() override { return 0; }

    void set_rotation(float radians);
    void set_orientation(int32_t orientation);
    // Offsets as given: neither sorted nor clamped.
    void set_points(const std::vector<Point>& points);
    const Interface& gradient() const { return _gradient.main(); }

private:
    DrawHelper _helper;
    kvl::InterfaceHelper<Interface> _gradient;
};

} // namespace kvl_gui
