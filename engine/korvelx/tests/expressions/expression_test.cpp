#include "korvelx/utility/expressions/expression.h"
#include "korvelx/utility/maths/shared_random.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>

namespace {

using kvl::Expression;
using kvl::ExpressionProgram;
using kvl::Vector3;

Vector3 value_of(const std::string& text) {
    Expression expression;
    ExpressionProgram program;
    expression.compile(text, "", -1, program);
    return program.instructions.empty() ? program.constant : expression.evaluate_vector3(program);
}

struct Case {
    const char* text;
    Vector3 expected;
};

class ExpressionValue : public ::testing::TestWithParam<Case> {};

TEST_P(ExpressionValue, Evaluates) {
    const Case& c = GetParam();
    const Vector3 got = value_of(c.text);
    EXPECT_NEAR(got.x, c.expected.x, 1e-6f) << c.text;
    EXPECT_NEAR(got.y, c.expected.y, 1e-6f) << c.text;
    EXPECT_NEAR(got.z, c.expected.z, 1e-6f) << c.text;
}

Vector3 s(float v) { return Vector3(v, v, v); }

INSTANTIATE_TEST_SUITE_P(
    Expression, ExpressionValue,
    ::testing::Values(
        // Precedence and grouping.
        Case{"1+2*3", s(7)}, Case{"(1+2)*3", s(9)}, Case{"2*3+1", s(7)}, Case{"-2*3", s(-6)},
        Case{"10-4-3", s(3)}, Case{"8/4/2", s(1)}, Case{"2*(3+(4-1))", s(12)}, Case{"sin(0)*2+1", s(1)},
        Case{"1 + -2", s(-1)}, Case{"+3", s(3)}, Case{"1.5e2", s(150)}, Case{"2E-1", s(0.2f)},
        Case{"1.2.3", s(1.2f)},
        // Comparisons and logic look at x.
        Case{"1 < 2", s(1)}, Case{"1 <> 1", s(0)}, Case{"2 != 1", s(1)}, Case{"3 >= 3", s(1)},
        Case{"3 <= 2", s(0)}, Case{"2 == 2", s(1)}, Case{"vector(1,5,5) == vector(1,0,0)", s(1)},
        Case{"1 && 0", s(0)}, Case{"1 and 2", s(1)}, Case{"0 || 0", s(0)}, Case{"0 or 3", s(1)},
        Case{"!0", s(1)}, Case{"not 2", s(0)}, Case{"1 < 2 && 3 > 2", s(1)},
        // Division by zero per component.
        Case{"7/0", s(0)}, Case{"vector(2,4,6) / vector(2,0,4)", Vector3(1, 0, 1.5f)},
        // Built-in functions.
        Case{"vector(1,2,3)", Vector3(1, 2, 3)}, Case{"x(vector(1,2,3))", s(1)}, Case{"y(vector(1,2,3))", s(2)},
        Case{"z(vector(1,2,3))", s(3)}, Case{"cross(X, Y)", Vector3(0, 0, 1)}, Case{"dot(X, Y)+1", s(1)},
        Case{"clamp(10, 0, 15)", s(10)}, Case{"clamp(10, 0, -5)", s(0)}, Case{"clamp(10, 0, 5)", s(5)},
        Case{"test(0, 1, 2)", s(2)}, Case{"test(3, 1, 2)", s(1)}, Case{"abs(-4)", s(4)},
        Case{"length(vector(3,4,0))", s(5)}, Case{"len(Z)", s(1)}, Case{"normal(vector(0,3,4))", Vector3(0, 0.6f, 0.8f)},
        Case{"dir(vector(0.00005, 0, 0))", s(0)}, Case{"cos(0)", s(1)}, Case{"-X", Vector3(-1, -0.0f, -0.0f)},
        Case{"X*2+Y", Vector3(2, 1, 0)},
        // Unknown characters and names produce nothing.
        Case{".5", s(5)}, Case{"2 # 3", s(3)}));

TEST(Expression, PiIsTheTrueValue) {
    EXPECT_FLOAT_EQ(value_of("pi").x, 3.14159265f);
    EXPECT_FLOAT_EQ(value_of("pi*2").x, 6.2831853f);
}

TEST(Expression, ConstantTextsFoldAndVolatileOnesDoNot) {
    Expression expression;
    ExpressionProgram folded;
    expression.compile("pi*2 + X", "", -1, folded);
    EXPECT_TRUE(folded.instructions.empty());
    EXPECT_FLOAT_EQ(folded.constant.x, 7.2831853f);

    ExpressionProgram random;
    expression.compile("rnd()", "", -1, random);
    ASSERT_FALSE(random.instructions.empty());
    const float first = expression.evaluate(random);
    const float second = expression.evaluate(random);
    EXPECT_NE(first, second);
    EXPECT_GE(first, 0.0f);
    EXPECT_LE(first, 1.0f);
}

TEST(Expression, VariablesAreReadAtEachEvaluation) {
    Expression expression;
    const int speed = expression.add_variable("speed", Vector3(1, 1, 1));
    EXPECT_EQ(expression.has_variable("speed"), speed);
    EXPECT_EQ(expression.has_variable("nothing"), -1);
    ExpressionProgram program;
    ASSERT_TRUE(expression.compile("speed * 2 + 1", "", -1, program));
    ASSERT_FALSE(program.instructions.empty());
    EXPECT_EQ(expression.evaluate(program), 3.0f);
    expression.set_variable(speed, 4.0f);
    EXPECT_EQ(expression.evaluate(program), 9.0f);
    expression.set_variable(speed, Vector3(1, 2, 3));
    EXPECT_EQ(expression.evaluate_vector3(program), Vector3(3, 5, 7));
}

void op_range(kvl::ExpressionStack& stack) {
    const Vector3 high = kvl::pop_operand(stack);
    const Vector3 low = kvl::pop_operand(stack);
    const Vector3 value = kvl::pop_operand(stack);
    kvl::push_scalar(stack, value.x >= low.x && value.x <= high.x ? 1.0f : 0.0f);
}

TEST(Expression, CallersAddFunctions) {
    Expression expression;
    const int index = expression.add_function("range", op_range, 17, false);
    EXPECT_EQ(expression.operator_index("range"), index);
    ExpressionProgram program;
    expression.compile("range(5, 1, 10) + range(11, 1, 10)", "", -1, program);
    EXPECT_EQ(program.constant, Vector3(1, 1, 1));
}

TEST(Expression, UnknownNamesAreRefusedAndReported) {
    Expression expression;
    ExpressionProgram program;
    EXPECT_FALSE(expression.compile("sinx", "", -1, program));
    EXPECT_EQ(expression.last_error(), "Unknown identifier sinx");
    EXPECT_TRUE(program.instructions.empty());
    EXPECT_EQ(program.constant, Vector3());

    ExpressionProgram partial;
    EXPECT_FALSE(expression.compile("2 + foo * 3", "", -1, partial));
    EXPECT_EQ(partial.constant, Vector3(6, 6, 6)); // 2 + * 3
    EXPECT_TRUE(expression.compile("1", "", -1, partial));
    EXPECT_EQ(expression.last_error(), "");
}

// A malformed expression must give a defined value without reading an empty
// stack: every missing operand reads as zero.
TEST(Expression, MissingOperandsReadAsZero) {
    EXPECT_EQ(value_of(";"), Vector3());
    EXPECT_EQ(value_of("1;2"), Vector3());
    EXPECT_EQ(value_of(""), Vector3());
    EXPECT_EQ(value_of("*"), Vector3());
    EXPECT_EQ(value_of("2*"), Vector3());
    EXPECT_EQ(value_of("()"), Vector3());
    EXPECT_EQ(value_of("vector(1)"), Vector3(0, 0, 1));
    // The first prefix operator is applied before its operand: -0, then -1 on top.
    EXPECT_EQ(value_of("- -1"), s(-1));

    Expression expression;
    const int v = expression.add_variable("v", Vector3(1, 1, 1));
    ExpressionProgram program;
    expression.compile("v;", "", -1, program);
    ASSERT_FALSE(program.instructions.empty());
    EXPECT_EQ(expression.evaluate_vector3(program), Vector3());
    expression.set_variable(v, 2.0f);
    EXPECT_EQ(expression.evaluate(program), 0.0f);
}

TEST(SharedRandom, FollowsTheLinearCongruentialSequence) {
    const uint32_t saved = kvl::random_state();
    kvl::set_random_state(0);
    EXPECT_EQ(kvl::random_float(), static_cast<float>(1013904223.0 / 4294967296.0));
    EXPECT_EQ(kvl::random_state(), 1013904223u);
    EXPECT_EQ(kvl::random_float(), static_cast<float>((1013904223u * 1664525u + 1013904223u) / 4294967296.0));
    // The largest states round up to exactly 1.
    kvl::set_random_state((0xFFFFFFFFu - 1013904223u) * 0xFEE058C5u); // 1664525^-1 mod 2^32
    EXPECT_EQ(kvl::random_float(), 1.0f);
    kvl::set_random_state(saved);
}

} // namespace
