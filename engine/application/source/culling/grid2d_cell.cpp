#include "culling/grid2d.h"

#include "korvelx/utility/files/archive.h"

namespace grid2d_cell {

float squared(float v) { return v * v; }

float distance_squared(const kvl::Vector3& a, const kvl::Vector3& b) {
    return squared(a.x - b.x) + squared(a.y - b.y) + squared(a.z - b.z);
}

} // namespace grid2d_cell

void Grid2D::Cell::items_in_sphere(const kvl::Vector3& point, float r, std::vector<uint32_t>& out) const {
    const float limit = r * r;
    for (const Entry& entry : entries)
        if (grid2d_cell::distance_squared(entry.position, point) < limit)
            out.push_back(entry.value);
}

void Grid2D::Cell::items_in_shell(const kvl::Vector3& point, float a, float b, std::vector<uint32_t>& out) const {
    const float inner = a * a;
    const float outer = b * b;
    for (const Entry& entry : entries) {
        const float d = grid2d_cell::distance_squared(entry.position, point);
        if (inner <= d && d < outer)
            out.push_back(entry.value);
    }
}

void Grid2D::Cell::items_in_cylinder(const kvl::Vector3& point, float r, float h, std::vector<uint32_t>& out) const {
    using grid2d_cell::squared;
    const float limit = r * r;
    for (const Entry& entry : entries) {
        const float d = squared(entry.position.x - point.x) + squared(entry.position.y - point.y);
        if (d < limit && entry.position.z >= point.z && entry.position.z <= point.z + h)
            out.push_back(entry.value);
    }
}

void Grid2D::Cell::read(kvl::Archive& archive) {
    entries.clear();
    int32_t count = 0;
    archive.checked_read(&count, 4);
    if (count <= 0)
        return;
    // A damaged count fails here, before the entries are sized by it.
    archive.check_count(static_cast<uint64_t>(count), 16);
    entries.resize(static_cast<size_t>(count));
    for (Entry& entry : entries) {
        float xyz[3];
        archive.checked_read(xyz, 12);
        entry.position = {xyz[0], xyz[1], xyz[2]};
        archive.checked_read(&entry.value, 4);
    }
}
