#include "korvelx/utility/expressions/expression.h"

#include "platform/system/ascii.h"

#include <bit>
#include <cctype>
#include <cstdlib>

namespace kvl {

namespace {

// An entry of the compiler's operator stack. An operator read inside deeper
// parentheses outranks every operator outside them; at equal depth the
// precedence decides.
struct FunctionStackItem {
    int index;
    int precedence;
    int depth;

    int compare(const FunctionStackItem& other) const {
        return depth == other.depth ? precedence - other.precedence : depth - other.depth;
    }
};

bool is_identifier_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

} // namespace

Vector3 pop_operand(ExpressionStack& stack) {
    if (stack.empty())
        return Vector3();
    const Vector3 top = stack.back();
    stack.pop_back();
    return top;
}

Expression::Expression() { install_builtins(); }

int Expression::add_function(const std::string& name, ExpressionFunction function, int precedence,
                             bool is_volatile) {
    const int index = static_cast<int>(_operators.size());
    _operators.push_back({function, precedence, is_volatile});
    _operator_names[name] = index;
    return index;
}

int Expression::add_variable(const std::string& name, const Vector3& value) {
    const int index = static_cast<int>(_variables.size());
    _variables.push_back(value);
    _variable_is_constant.push_back(false);
    _variable_names[name] = index;
    return index;
}

int Expression::add_constant(const std::string& name, const Vector3& value) {
    const int index = add_variable(name, value);
    _variable_is_constant[index] = true;
    return index;
}

int Expression::has_variable(const std::string& name) const {
    const auto found = _variable_names.find(name);
    return found == _variable_names.end() ? -1 : found->second;
}

int Expression::operator_index(const std::string& name) const {
    const auto found = _operator_names.find(name);
    return found == _operator_names.end() ? -1 : found->second;
}

bool Expression::compile(const std::string& text, const std::string& /*file_name*/, int /*line*/,
                         ExpressionProgram& program) {
    _last_error.clear();
    std::vector<FunctionStackItem> pending;
    bool constant = true;
    bool operand_before = false;
    int depth = 0;

    auto emit = [&program](ExpressionInstruction::Kind kind, uint32_t operand) {
        program.instructions.push_back({kind, operand});
    };
    auto call = [&](int index) {
        const FunctionStackItem item{index, _operators[index].precedence, depth};
        while (!pending.empty() && pending.back().compare(item) >= 0) {
            emit(ExpressionInstruction::call, static_cast<uint32_t>(pending.back().index));
            pending.pop_back();
        }
        pending.push_back(item);
        if (_operators[index].is_volatile)
            constant = false;
    };
    auto variable = [&](int index) {
        emit(ExpressionInstruction::push_variable, static_cast<uint32_t>(index));
        if (!_variable_is_constant[index])
            constant = false;
    };
    // A variable first, then an operator; false when the name is neither.
    auto name_token = [&](const std::string& name) {
        if (const int v = has_variable(name); v >= 0) {
            variable(v);
            return true;
        }
        if (const int o = operator_index(name); o >= 0) {
            call(o);
            return true;
        }
        return false;
    };

    size_t pos = 0;
    while (pos < text.size()) {
        const char c = text[pos];
        if (platform::is_ascii_digit(c)) {
            const size_t start = pos;
            bool exponent = false;
            while (pos < text.size()) {
                const char d = text[pos];
                if (platform::is_ascii_digit(d) || d == '.') {
                    ++pos;
                } else if ((d == 'e' || d == 'E') && !exponent) {
                    exponent = true;
                    ++pos;
                    if (pos < text.size() && (text[pos] == '+' || text[pos] == '-'))
                        ++pos;
                } else {
                    break;
                }
            }
            // The C conversion stops at the first character that does not fit: "1.2.3" is 1.2.
            const float value = std::strtof(text.substr(start, pos - start).c_str(), nullptr);
            emit(ExpressionInstruction::push_constant, std::bit_cast<uint32_t>(value));
            operand_before = true;
        } else if (is_identifier_start(c)) {
            const size_t start = pos;
            while (pos < text.size() && is_identifier_char(text[pos]))
                ++pos;
            const std::string name = text.substr(start, pos - start);
            if (!name_token(name))
                _last_error = "Unknown identifier " + name;
            operand_before = true;
        } else if (c == '(') {
            ++depth;
            ++pos;
            operand_before = false;
        } else if (c == ')') {
            --depth;
            ++pos;
            operand_before = true;
        } else if (c == '+' || c == '-') {
            const char name[3] = {operand_before ? c : 'u', operand_before ? '\0' : c, '\0'};
            call(operator_index(name));
            ++pos;
            operand_before = false;
        } else if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++pos;
        } else {
            // Two-character names ("==", "<=", "&&", ...) before one-character ones;
            // an unknown character produces nothing.
            if (pos + 1 < text.size() && name_token(text.substr(pos, 2))) {
                pos += 2;
            } else {
                name_token(text.substr(pos, 1));
                ++pos;
            }
            operand_before = false;
        }
    }
    while (!pending.empty()) {
        emit(ExpressionInstruction::call, static_cast<uint32_t>(pending.back().index));
        pending.pop_back();
    }
    if (constant) {
        program.constant = evaluate_vector3(program);
        program.instructions.clear();
    }
    return _last_error.empty();
}

Vector3 Expression::evaluate_vector3(const ExpressionProgram& program) {
    if (program.instructions.empty())
        return program.constant;
    _stack.clear();
    for (const ExpressionInstruction& instruction : program.instructions) {
        switch (instruction.kind) {
        case ExpressionInstruction::call:
            _operators[instruction.operand].function(_stack);
            break;
        case ExpressionInstruction::push_variable:
            _stack.push_back(_variables[instruction.operand]);
            break;
        case ExpressionInstruction::push_constant: {
            const float value = std::bit_cast<float>(instruction.operand);
            _stack.emplace_back(value, value, value);
            break;
        }
        }
    }
    return pop_operand(_stack);
}

float Expression::evaluate(const ExpressionProgram& program) { return evaluate_vector3(program).x; }

} // namespace kvl
