#include "korvelx/gui/text/text_ranges.h"

#include <algorithm>
#include <cstring>

namespace kvl_gui {

namespace text_ranges_detail {

bool same_color(const TextColorRange& a, const TextColorRange& b) {
    if (a.has_color != b.has_color)
        return false;
    return !a.has_color || std::memcmp(a.color, b.color, sizeof(a.color)) == 0;
}

void paint(TextColorRange& range, bool has_color, const float* color) {
    range.has_color = has_color;
    for (int i = 0; i < 4; ++i)
        range.color[i] = has_color ? color[i] : 0.0f;
}

} // namespace text_ranges_detail

void text_color_span(std::vector<TextColorRange>& ranges, int32_t begin, int32_t end, bool has_color,
                     const float* color) {
    using namespace text_ranges_detail;
    if (begin >= end)
        return;
    std::vector<TextColorRange> pieces;
    for (const TextColorRange& range : ranges) {
        int32_t from = range.begin;
        for (int32_t cut : {begin, end})
            if (from < cut && cut < range.end) {
                TextColorRange piece = range;
                piece.begin = from;
                piece.end = cut;
                pieces.push_back(piece);
                from = cut;
            }
        TextColorRange rest = range;
        rest.begin = from;
        pieces.push_back(rest);
    }
    std::sort(pieces.begin(), pieces.end(),
              [](const TextColorRange& a, const TextColorRange& b) { return a.begin < b.begin; });
    std::vector<TextColorRange> covered;
    int32_t at = begin;
    for (TextColorRange& piece : pieces) {
        if (piece.end <= begin || piece.begin >= end) {
            covered.push_back(piece);
            continue;
        }
        if (piece.begin > at) {
            TextColorRange gap;
            gap.begin = at;
            gap.end = piece.begin;
            paint(gap, has_color, color);
            covered.push_back(gap);
        }
        paint(piece, has_color, color);
        covered.push_back(piece);
        at = std::max(at, piece.end);
    }
    if (at < end) {
        TextColorRange gap;
        gap.begin = at;
        gap.end = end;
        paint(gap, has_color, color);
        covered.push_back(gap);
    }
    std::sort(covered.begin(), covered.end(),
              [](const TextColorRange& a, const TextColorRange& b) { return a.begin < b.begin; });
    ranges.clear();
    for (const TextColorRange& range : covered) {
        if (!ranges.empty() && ranges.back().end == range.begin && same_color(ranges.back(), range))
            ranges.back().end = range.end;
        else
            ranges.push_back(range);
    }
}

void text_ranges_after_replace(std::vector<TextColorRange>& ranges, int32_t start, int32_t end, int32_t inserted) {
    const int32_t removed = end - start;
    std::vector<TextColorRange> kept;
    for (TextColorRange range : ranges) {
        if (range.begin > start && range.end <= end)
            continue;
        if (range.begin < start) {
            if (range.end >= start)
                range.end = std::max(start, range.end - removed) + inserted;
        } else {
            range.begin = std::max(start, range.begin - removed);
            if (range.begin > start)
                range.begin += inserted;
            range.end = std::max(start, range.end - removed) + inserted;
        }
        kept.push_back(range);
    }
    ranges = std::move(kept);
}

} // namespace kvl_gui
