#pragma once
// Polylines of constant width with mitred joins, and polygons of triangles
// whose vertices may carry their own colours. Points are relative to the
// object's rectangle (0 to 1 spans it); neither kind is clipped.
#include "korvelx/gui/draw_helper.h"
#include "korvelx/gui/workspace_object.h"
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <vector>

namespace kvl_gui {

class WorkspacePolyline : public WorkspaceObject {
public:
    struct Interface {
        float rotation = 0.0f;
        // Only x and y are used.
        std::vector<kvl::Vector3> points;
        bool closed = false;
        float line_width = 1.0f;
    };

    explicit WorkspacePolyline(Workspace* workspace);

    void invalidate() override { invalidate_helpers(); }
    void write_vertices(uint8_t* buffer, int32_t part) override;
    uint32_t triangle_count(int32_t part) override;
    int32_t uv_channels() override { return 0; }
    void draw(kvl::RenderDevice& device) override;

    void set_rotation(float radians);
    void set_points(const std::vector<kvl::Vector3>& points);
    void set_closed(bool closed);
    void set_line_width(float width);
    const Interface& polyline() const { return _line.main(); }

private:
    DrawHelper _helper;
    kvl::InterfaceHelper<Interface> _line;
};

class WorkspacePolygon : public WorkspaceObject {
public:
    struct Vertex {
        float x = 0.0f, y = 0.0f, z = 0.0f;
        uint32_t color = 0;
        bool has_color = false;
    };
    struct Interface {
        float rotation = 0.0f;
        // Whole triangles.
        std::vector<Vertex> vertices;
    };

    explicit WorkspacePolygon(Workspace* workspace);

    void invalidate() override { invalidate_helpers(); }
    void write_vertices(uint8_t* buffer, int32_t part) override;
    uint32_t triangle_count(int32_t) override { return uint32_t(_polygon.render().vertices.size() / 3); }
    int32_t uv_channels() override { return 0; }

    void set_rotation(float radians);
    void set_vertices(const std::vector<Vertex>& vertices);
    const Interface& polygon() const { return _polygon.main(); }

private:
    DrawHelper _helper;
    kvl::InterfaceHelper<Interface> _polygon;
};

} // namespace kvl_gui
