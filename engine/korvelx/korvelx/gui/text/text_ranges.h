#pragma once
// Colour ranges of a workspace text: covering a span with whole ranges of one
// colour (or none), and following the ranges through a replaced selection.
#include "korvelx/gui/text/text_layout.h"

#include <cstdint>
#include <vector>

namespace kvl_gui {

// Splits at begin and end, fills the gaps in [begin, end), gives that span
// the colour (or takes it away) and merges touching ranges of equal colour.
// Nothing when begin >= end.
void text_color_span(std::vector<TextColorRange>& ranges, int32_t begin, int32_t end, bool has_color,
                     const float* color);

// The ranges after [start, end) was replaced by inserted characters.
void text_ranges_after_replace(std::vector<TextColorRange>& ranges, int32_t start, int32_t end, int32_t inserted);

} // namespace kvl_gui
