#pragma once
// InstanceParameters: the per-instance shader values of one batch, three
// lists by value kind (vector, matrix, float), each an ordered list of
// (variable name, values of this frame). Gathering a frame empties the
// value arrays first; names, order and storage stay, so later frames append
// without allocating once the arrays have reached their size.
#include "korvelx/collections/idstring.h"
#include "korvelx/utility/maths/matrix4.h"
#include "korvelx/utility/maths/vector3.h"

#include <utility>
#include <vector>

namespace kvl::atombatcher {

class InstanceParameters {
public:
    template <class T>
    using ValueList = std::vector<std::pair<idstring, std::vector<T>>>;

    ValueList<Vector3>& vector_values() { return _vectors; }
    ValueList<Matrix4>& matrix_values() { return _matrices; }
    ValueList<float>& float_values() { return _floats; }

    void clear_vector_values();
    void clear_matrix_values();
    void clear_float_values();
    // In the order vector, matrix, float: what gathering a frame does first.
    void clear_values();

private:
    ValueList<Vector3> _vectors;
    ValueList<Matrix4> _matrices;
    ValueList<float> _floats;
};

} // namespace kvl::atombatcher
