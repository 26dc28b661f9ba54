// The operator and function table that every expression starts with.
#include "korvelx/utility/expressions/expression.h"

#include "korvelx/utility/maths/shared_random.h"

#include <cmath>

namespace kvl {

namespace {

float truth(bool value) { return value ? 1.0f : 0.0f; }

void op_sequence(ExpressionStack& stack) { stack.clear(); }
void op_separator(ExpressionStack&) {}

template <typename Compare>
void compare_x(ExpressionStack& stack, Compare compare) {
    const Vector3 right = pop_operand(stack);
    const Vector3 left = pop_operand(stack);
    push_scalar(stack, truth(compare(left.x, right.x)));
}

void op_or(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l != 0.0f || r != 0.0f; }); }
void op_and(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l != 0.0f && r != 0.0f; }); }
void op_equal(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l == r; }); }
void op_not_equal(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l != r; }); }
void op_less(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l < r; }); }
void op_less_equal(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l <= r; }); }
void op_greater(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l > r; }); }
void op_greater_equal(ExpressionStack& s) { compare_x(s, [](float l, float r) { return l >= r; }); }

void op_add(ExpressionStack& stack) {
    const Vector3 right = pop_operand(stack);
    const Vector3 left = pop_operand(stack);
    stack.push_back(left + right);
}

void op_subtract(ExpressionStack& stack) {
    const Vector3 right = pop_operand(stack);
    const Vector3 left = pop_operand(stack);
    stack.push_back(left - right);
}

void op_multiply(ExpressionStack& stack) {
    const Vector3 right = pop_operand(stack);
    const Vector3 left = pop_operand(stack);
    stack.push_back(multiply(left, right));
}

void op_divide(ExpressionStack& stack) {
    const Vector3 right = pop_operand(stack);
    const Vector3 left = pop_operand(stack);
    Vector3 result;
    for (int i = 0; i < 3; ++i)
        result[i] = right[i] == 0.0f ? 0.0f : left[i] / right[i];
    stack.push_back(result);
}

void op_negate(ExpressionStack& stack) { stack.push_back(-pop_operand(stack)); }
void op_plus(ExpressionStack& stack) { stack.push_back(pop_operand(stack)); }
void op_not(ExpressionStack& stack) { push_scalar(stack, truth(pop_operand(stack).x == 0.0f)); }
void op_sin(ExpressionStack& stack) { push_scalar(stack, std::sin(pop_operand(stack).x)); }
void op_cos(ExpressionStack& stack) { push_scalar(stack, std::cos(pop_operand(stack).x)); }

void op_vector(ExpressionStack& stack) {
    const Vector3 c = pop_operand(stack);
    const Vector3 b = pop_operand(stack);
    const Vector3 a = pop_operand(stack);
    stack.emplace_back(a.x, b.x, c.x);
}

void op_normal(ExpressionStack& stack) { stack.push_back(normalized_or_zero(pop_operand(stack))); }
void op_length(ExpressionStack& stack) { push_scalar(stack, pop_operand(stack).length()); }
void op_random(ExpressionStack& stack) { push_scalar(stack, random_float()); }

void op_test(ExpressionStack& stack) {
    const Vector3 when_false = pop_operand(stack);
    const Vector3 when_true = pop_operand(stack);
    const Vector3 condition = pop_operand(stack);
    stack.push_back(condition.x != 0.0f ? when_true : when_false);
}

void op_abs(ExpressionStack& stack) { push_scalar(stack, std::fabs(pop_operand(stack).x)); }
void op_x(ExpressionStack& stack) { push_scalar(stack, pop_operand(stack).x); }
void op_y(ExpressionStack& stack) { push_scalar(stack, pop_operand(stack).y); }
void op_z(ExpressionStack& stack) { push_scalar(stack, pop_operand(stack).z); }

void op_dot(ExpressionStack& stack) {
    const Vector3 right = pop_operand(stack);
    const Vector3 left = pop_operand(stack);
    push_scalar(stack, dot(left, right));
}

void op_cross(ExpressionStack& stack) {
    const Vector3 right = pop_operand(stack);
    const Vector3 left = pop_operand(stack);
    stack.push_back(cross(left, right));
}

// clamp(a, b, c): c limited to the range from b up to a.
void op_clamp(ExpressionStack& stack) {
    const float c = pop_operand(stack).x;
    const float b = pop_operand(stack).x;
    const float a = pop_operand(stack).x;
    push_scalar(stack, c > a ? a : (b > c ? b : c));
}

} // namespace

void Expression::install_builtins() {
    add_function(";", op_sequence, 0, false);
    add_function(",", op_separator, 1, false);
    add_function("||", op_or, 4, false);
    add_function("or", op_or, 4, false);
    add_function("&&", op_and, 5, false);
    add_function("and", op_and, 5, false);
    add_function("==", op_equal, 9, false);
    add_function("!=", op_not_equal, 9, false);
    add_function("<>", op_not_equal, 9, false);
    add_function("<", op_less, 10, false);
    add_function("<=", op_less_equal, 10, false);
    add_function(">", op_greater, 10, false);
    add_function(">=", op_greater_equal, 10, false);
    add_function("+", op_add, 12, false);
    add_function("-", op_subtract, 12, false);
    add_function("*", op_multiply, 13, false);
    add_function("/", op_divide, 13, false);
    add_function("u-", op_negate, 16, false);
    add_function("u+", op_plus, 16, false);
    add_function("!", op_not, 16, false);
    add_function("not", op_not, 16, false);
    add_function("sin", op_sin, 17, false);
    add_function("cos", op_cos, 17, false);
    add_function("vector", op_vector, 17, false);
    add_function("normal", op_normal, 17, false);
    add_function("dir", op_normal, 17, false);
    add_function("length", op_length, 17, false);
    add_function("len", op_length, 17, false);
    add_function("rnd", op_random, 17, true);
    add_function("test", op_test, 17, false);
    add_function("abs", op_abs, 17, false);
    add_function("x", op_x, 17, false);
    add_function("y", op_y, 17, false);
    add_function("z", op_z, 17, false);
    add_function("dot", op_dot, 17, false);
    add_function("cross", op_cross, 17, false);
    add_function("clamp", op_clamp, 17, false);

    add_constant("pi", Vector3(3.14159265f, 3.14159265f, 3.14159265f));
    add_constant("X", Vector3(1, 0, 0));
    add_constant("Y", Vector3(0, 1, 0));
    add_constant("Z", Vector3(0, 0, 1));
}

} // namespace kvl
