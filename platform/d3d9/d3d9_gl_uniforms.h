#pragma once
// A program's active uniforms and attributes, and writing a uniform by its GL type, for the
// constant table and for copying a program's uniforms into its alpha-tested twin.
#include <string>
#include <vector>

namespace d3d9::gl {

struct ActiveVariable {
    std::string name; // as GL gives it: an array's ends in "[0]"
    int size = 0;     // elements
    unsigned type = 0;
};

std::vector<ActiveVariable> active_uniforms(unsigned program);
std::vector<ActiveVariable> active_attributes(unsigned program);

// Whether the type is a float, vector or matrix one.
bool float_uniform(unsigned gl_type);
// The components of an int or bool type; 0 for another type.
unsigned int_uniform_columns(unsigned gl_type);
// count elements of a float, vector or matrix uniform; false for another type.
bool write_float_uniform(unsigned program, int location, unsigned gl_type, int count, const float* values);
// count elements of an int or bool uniform of columns components.
void write_int_uniform(unsigned program, int location, unsigned columns, int count, const int* values);

} // namespace d3d9::gl
