#pragma once
// How closely a rendered signal follows its source.
#include <cmath>
#include <cstddef>
#include <vector>

namespace openal_test {

// Pearson correlation of a and b over [first, first + count).
inline double correlation(const std::vector<double>& a, const std::vector<double>& b, size_t first, size_t count) {
    double mean_a = 0, mean_b = 0;
    for (size_t i = first; i < first + count; ++i) {
        mean_a += a[i];
        mean_b += b[i];
    }
    mean_a /= double(count);
    mean_b /= double(count);
    double ab = 0, aa = 0, bb = 0;
    for (size_t i = first; i < first + count; ++i) {
        ab += (a[i] - mean_a) * (b[i] - mean_b);
        aa += (a[i] - mean_a) * (a[i] - mean_a);
        bb += (b[i] - mean_b) * (b[i] - mean_b);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

} // namespace openal_test
