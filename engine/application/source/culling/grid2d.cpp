#include "culling/grid2d.h"

#include "korvelx/utility/error.h"
#include "korvelx/utility/files/archive.h"

#include <cfloat>
#include <cmath>

namespace grid2d_layout {

constexpr uint32_t VERSION = 1;
// Keeps the truncation of a count defined for any box; far beyond any grid
// that a level's points size.
constexpr float MAX_COUNT = 65536.0f;

int32_t sized_count(float edge, float extent) {
    const float count = 1.0f / edge * extent + 0.5f;
    if (!(count >= 1.0f))
        return 1;
    return count > MAX_COUNT ? static_cast<int32_t>(MAX_COUNT) : static_cast<int32_t>(count);
}

// Truncated toward zero and clamped into 0 ... count - 1; NaN gives 0.
int32_t clamped_index(float f, int32_t count) {
    if (!(f >= 0.0f))
        return 0;
    if (f >= static_cast<float>(count))
        return count - 1;
    return static_cast<int32_t>(f);
}

void read_vector(kvl::Archive& archive, kvl::Vector3& v) {
    float xyz[3];
    archive.checked_read(xyz, 12);
    v = {xyz[0], xyz[1], xyz[2]};
}

void write_vector(kvl::Archive& archive, const kvl::Vector3& v) {
    const float xyz[3] = {v.x, v.y, v.z};
    archive.checked_write(xyz, 12);
}

} // namespace grid2d_layout

Grid2D::Grid2D() : _cells(1) {}

Grid2D::Grid2D(const kvl::Vector3& min, const kvl::Vector3& max, int32_t expected_entries) : _min(min), _max(max) {
    const float width = max.x - min.x;
    const float height = max.y - min.y;
    const float area = height * width * static_cast<float>(ENTRIES_PER_CELL);
    const float edge =
        expected_entries > 0 ? std::sqrt(static_cast<float>(static_cast<double>(area) / expected_entries)) : INFINITY;
    _count_x = grid2d_layout::sized_count(edge, width);
    _count_y = grid2d_layout::sized_count(edge, height);
    _cells.resize(static_cast<size_t>(_count_x) * static_cast<size_t>(_count_y));
}

Grid2D::Cell& Grid2D::cell_clamped(int32_t ix, int32_t iy) {
    return const_cast<Cell&>(static_cast<const Grid2D&>(*this).cell_clamped(ix, iy));
}

const Grid2D::Cell& Grid2D::cell_clamped(int32_t ix, int32_t iy) const {
    ix = ix < 0 ? 0 : (ix > _count_x - 1 ? _count_x - 1 : ix);
    iy = iy < 0 ? 0 : (iy > _count_y - 1 ? _count_y - 1 : iy);
    return _cells[static_cast<size_t>(ix) + static_cast<size_t>(_count_x) * static_cast<size_t>(iy)];
}

int32_t Grid2D::index_x(float x) const {
    return grid2d_layout::clamped_index((x - _min.x) / (_max.x - _min.x) * static_cast<float>(_count_x), _count_x);
}

int32_t Grid2D::index_y(float y) const {
    return grid2d_layout::clamped_index((y - _min.y) / (_max.y - _min.y) * static_cast<float>(_count_y), _count_y);
}

Grid2D::Cell& Grid2D::cell_of(const kvl::Vector3& position) {
    return cell_clamped(index_x(position.x), index_y(position.y));
}

Grid2D::Range Grid2D::cell_range(const kvl::Vector3& low, const kvl::Vector3& high) const {
    return {index_x(low.x), index_x(high.x), index_y(low.y), index_y(high.y)};
}

bool Grid2D::is_outside(const kvl::Vector3& p) const {
    return p.x < _min.x || p.y < _min.y || p.z < _min.z || p.x > _max.x || p.y > _max.y || p.z > _max.z;
}

void Grid2D::remap_value(const kvl::Vector3& position, uint32_t old_value, uint32_t new_value) {
    for (Entry& entry : cell_of(position).entries)
        if (entry.value == old_value)
            entry.value = new_value;
}

template <class Visit>
void Grid2D::walk(const kvl::Vector3& point, float radius, bool everything_when_outside, Visit visit) const {
    const float width = _max.x - _min.x;
    const float height = _max.y - _min.y;
    const float cell_w = width / static_cast<float>(_count_x);
    const float cell_h = height / static_cast<float>(_count_y);
    const float reach = std::sqrt(cell_w * cell_w + cell_h * cell_h) + radius;
    const float limit = everything_when_outside && is_outside(point) ? FLT_MAX : reach * reach;
    const Range range =
        cell_range({point.x - radius, point.y - radius, 0.0f}, {point.x + radius, point.y + radius, 0.0f});
    for (int32_t iy = range.iy0; iy <= range.iy1; ++iy) {
        const float cy = _min.y + height * static_cast<float>(iy) / static_cast<float>(_count_y);
        for (int32_t ix = range.ix0; ix <= range.ix1; ++ix) {
            const float cx = _min.x + static_cast<float>(ix) / static_cast<float>(_count_x) * width;
            const float dx = cx - point.x;
            const float dy = cy - point.y;
            if (dx * dx + dy * dy < limit)
                visit(cell_clamped(ix, iy));
        }
    }
}

void Grid2D::cells_near(const kvl::Vector3& point, float r, std::vector<uint32_t>& out) const {
    walk(point, r, true, [&](const Cell& cell) { cell.items_in_sphere(point, r, out); });
}

void Grid2D::entries_between(const kvl::Vector3& point, float a, float b, std::vector<uint32_t>& out) const {
    walk(point, b, false, [&](const Cell& cell) { cell.items_in_shell(point, a, b, out); });
}

void Grid2D::entries_in_column(const kvl::Vector3& point, float r, float h, std::vector<uint32_t>& out) const {
    walk(point, r, false, [&](const Cell& cell) { cell.items_in_cylinder(point, r, h, out); });
}

void Grid2D::write(kvl::Archive& archive) const {
    archive.checked_write(&grid2d_layout::VERSION, 4);
    grid2d_layout::write_vector(archive, _min);
    grid2d_layout::write_vector(archive, _max);
    archive.checked_write(&_count_x, 4);
    archive.checked_write(&_count_y, 4);
    const uint32_t n = static_cast<uint32_t>(_cells.size());
    archive.checked_write(&n, 4);
    for (const Cell& cell : _cells) {
        const uint32_t m = static_cast<uint32_t>(cell.entries.size());
        archive.checked_write(&m, 4);
        for (const Entry& entry : cell.entries) {
            grid2d_layout::write_vector(archive, entry.position);
            archive.checked_write(&entry.value, 4);
        }
    }
}

void Grid2D::read(kvl::Archive& archive) {
    uint32_t version = 0;
    archive.checked_read(&version, 4);
    if (version != grid2d_layout::VERSION)
        kvl::throw_check_failure("grid2d", __LINE__, "version == 1", "Cannot read version");
    Grid2D read_grid;
    grid2d_layout::read_vector(archive, read_grid._min);
    grid2d_layout::read_vector(archive, read_grid._max);
    archive.checked_read(&read_grid._count_x, 4);
    archive.checked_read(&read_grid._count_y, 4);
    uint32_t n = 0;
    archive.checked_read(&n, 4);
    // Lookups index the cells by ix + count x * iy: any other cell count
    // would send them past the vector.
    if (read_grid._count_x < 1 || read_grid._count_y < 1)
        kvl::throw_check_failure("grid2d", __LINE__, "count_x >= 1 && count_y >= 1", "Cannot read cell counts");
    if (static_cast<uint64_t>(n) != static_cast<uint64_t>(read_grid._count_x) * static_cast<uint64_t>(read_grid._count_y))
        kvl::throw_check_failure("grid2d", __LINE__, "n == count_x * count_y", "Cannot read cells");
    archive.check_count(n, 4);
    read_grid._cells.resize(n);
    for (Cell& cell : read_grid._cells)
        cell.read(archive);
    *this = std::move(read_grid);
}
