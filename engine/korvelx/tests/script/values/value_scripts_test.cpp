// The value classes from real scripts: each case script holds the tables of
// cases of one class and its in-place table.
#include "values_test_support.h"

namespace {

using kvl::values_test::ValueScripts;

TEST_F(ValueScripts, Vector3AndMvector3) { run_cases("vector3_cases.lua"); }
TEST_F(ValueScripts, RotationAndMrotation) { run_cases("rotation_cases.lua"); }
TEST_F(ValueScripts, Polar) { run_cases("polar_cases.lua"); }
TEST_F(ValueScripts, Color) { run_cases("color_cases.lua"); }

} // namespace
