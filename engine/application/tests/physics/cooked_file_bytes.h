#pragma once
// Cooked physics bytes as the data compiler writes them: meshes cooked by the
// layer and the records of a cooked physics file.
#include "platform/physics/memory_streams.h"
#include "platform/physics/nx_cooking.h"

#include "korvelx/utility/maths/vector3.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

namespace physics_test {

// A square in the plane z = height (metres), two triangles facing up.
inline std::vector<kvl::Vector3> square_points(float half, float height) {
    return {{-half, -half, height}, {half, -half, height}, {half, half, height}, {-half, half, height}};
}
inline const std::vector<uint16_t> square_indices{0, 1, 2, 0, 2, 3};

// The square cooked by the layer, while cooking is open.
inline std::string cooked_square(float half, float height) {
    const std::vector<kvl::Vector3> points = square_points(half, height);
    const std::vector<uint16_t>& indices = square_indices;
    NxTriangleMeshDesc desc;
    desc.numVertices = 4;
    desc.numTriangles = 2;
    desc.pointStrideBytes = 12;
    desc.triangleStrideBytes = 6;
    desc.points = points.data();
    desc.triangles = indices.data();
    desc.flags = NX_MF_16_BIT_INDICES;
    MemoryWriteBuffer cooked;
    EXPECT_TRUE(NxCookTriangleMesh(desc, cooked));
    return std::string(reinterpret_cast<const char*>(cooked.data()), cooked.size());
}

// One record of a cooked physics file: the name, a zero byte, the data's
// 32-bit little-endian size, the data.
inline std::string cooked_record(const std::string& name, const std::string& data) {
    std::string record = name + '\0';
    const auto size = static_cast<uint32_t>(data.size());
    for (int i = 0; i < 4; ++i)
        record += static_cast<char>((size >> (8 * i)) & 0xFF);
    return record + data;
}

} // namespace physics_test
