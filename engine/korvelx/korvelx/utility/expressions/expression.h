#pragma once
// Arithmetic expressions from data files, compiled once into postfix
// programs and evaluated over three-component values. A scalar is a vector
// with three equal components; truth values are 1 and 0.
#include "korvelx/utility/maths/vector3.h"

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace kvl {

using ExpressionStack = std::vector<Vector3>;
// Pops its operands (the last one first) and pushes one result.
using ExpressionFunction = void (*)(ExpressionStack& stack);

// The top operand, popped; a missing operand (a malformed expression) reads
// as the zero vector, so no function ever reads an empty stack.
Vector3 pop_operand(ExpressionStack& stack);
inline void push_scalar(ExpressionStack& stack, float value) { stack.emplace_back(value, value, value); }

struct ExpressionInstruction {
    enum Kind : uint32_t { call = 0, push_variable = 1, push_constant = 2 };
    Kind kind;
    uint32_t operand; // operator index, variable index or the constant's bits
};

struct ExpressionProgram {
    std::vector<ExpressionInstruction> instructions;
    // The value of a folded program (one without instructions).
    Vector3 constant;
};

class Expression {
public:
    // Installs the built-in operators and functions, then the constants.
    Expression();

    // Appends an operator table entry; the name now refers to it.
    int add_function(const std::string& name, ExpressionFunction function, int precedence, bool is_volatile);
    // Appends a non-constant variable and returns its index.
    int add_variable(const std::string& name, const Vector3& value);
    int has_variable(const std::string& name) const;
    int operator_index(const std::string& name) const;

    Vector3& variable(int index) { return _variables[index]; }
    void set_variable(int index, float scalar) { _variables[index] = Vector3(scalar, scalar, scalar); }
    void set_variable(int index, const Vector3& value) { _variables[index] = value; }

    // Appends the program of the text. Unknown names produce nothing; the
    // result is false when there was one, with the reason in last_error().
    bool compile(const std::string& text, const std::string& file_name, int line, ExpressionProgram& program);
    const std::string& last_error() const { return _last_error; }

    // The x component of the result.
    float evaluate(const ExpressionProgram& program);
    // A program without instructions gives its constant; one that leaves
    // nothing on the stack gives the zero vector.
    Vector3 evaluate_vector3(const ExpressionProgram& program);

private:
    struct Operator {
        ExpressionFunction function;
        int precedence;
        bool is_volatile;
    };

    void install_builtins();
    int add_constant(const std::string& name, const Vector3& value);

    std::vector<Operator> _operators;
    std::map<std::string, int> _operator_names;
    std::vector<Vector3> _variables;
    std::vector<bool> _variable_is_constant;
    std::map<std::string, int> _variable_names;
    ExpressionStack _stack;
    std::string _last_error;
};

} // namespace kvl
