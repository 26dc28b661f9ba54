#include "korvelx/utility/threads/simd_selection.h"
#include "korvelx/utility/maths/vector_routines.h"
#include "cpu_snapshot_builder.h"

#include <gtest/gtest.h>

namespace {

using kvl_test::kSse;
using kvl_test::kSse2;
using kvl_test::kSse3;
using kvl_test::kSse41;
using kvl_test::kSsse3;

kvl::ProcessorInfo with_features(uint32_t ecx, uint32_t edx) {
    return kvl::ProcessorInfo(kvl_test::SnapshotBuilder().features(ecx, edx).cpu(0, 0, 0).s);
}

TEST(SelectSimdRoutines, TheBestReportedFormsAreInstalled) {
    const kvl::VectorRoutines saved = kvl::vector_routines;

    kvl::vector_routines = {kvl::dot4_sse, kvl::dot3_sse};
    kvl::select_simd_routines(with_features(0, kSse | kSse2));
    EXPECT_EQ(kvl::vector_routines.dot4, &kvl::dot4_sse);
    EXPECT_EQ(kvl::vector_routines.dot3, &kvl::dot3_sse);

    if (kvl::vector_instruction_set_supported(kvl::VectorInstructionSet::sse3)) {
        kvl::select_simd_routines(with_features(kSse3, kSse | kSse2));
        EXPECT_EQ(kvl::vector_routines.dot4, &kvl::dot4_sse3);
        EXPECT_EQ(kvl::vector_routines.dot3, &kvl::dot3_sse3);
    }
    if (kvl::vector_instruction_set_supported(kvl::VectorInstructionSet::sse41)) {
        kvl::select_simd_routines(with_features(kSse3 | kSsse3 | kSse41, kSse | kSse2));
        EXPECT_EQ(kvl::vector_routines.dot4, &kvl::dot4_sse41);
        EXPECT_EQ(kvl::vector_routines.dot3, &kvl::dot3_sse41);
    }
    kvl::vector_routines = saved;
}

} // namespace
