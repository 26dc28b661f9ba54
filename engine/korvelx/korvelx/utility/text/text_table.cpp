#include "korvelx/utility/text/text_table.h"

#include <cstdlib>

namespace kvl {

void TextTable::add_column(int width) {
    Column column;
    column.width = std::abs(width);
    if (width < 0)
        column.flags = (column.flags & ~std::ios_base::adjustfield) | std::ios_base::left;
    _columns.push_back(column);
}

void TextTable::set_column_width(int width) {
    if (!_columns.empty())
        _columns.back().width = width;
}

void TextTable::set_column_flags(size_t column, std::ios_base::fmtflags bits, std::ios_base::fmtflags mask) {
    if (column >= _columns.size())
        return;
    Column& target = _columns[column];
    target.flags = bits | (target.flags & ~mask);
}

bool TextTable::skip_fixed_columns() {
    if (_columns.empty())
        return false;
    while (_current < _columns.size() && !_columns[_current].fixed_text.empty()) {
        _stream.write(_columns[_current].fixed_text.data(),
                      static_cast<std::streamsize>(_columns[_current].fixed_text.size()));
        ++_current;
    }
    if (_current < _columns.size())
        return true;
    // Only fixed columns were left: the row is complete and the value has no place.
    _stream << '\n';
    _stream.flush();
    _current = 0;
    return false;
}

void TextTable::put_formatted(std::string text) {
    const Column& column = _columns[_current];
    const bool last = _current + 1 == _columns.size();
    if (column.truncate && !last && text.size() > static_cast<size_t>(column.width))
        text.resize(static_cast<size_t>(column.width));

    _stream.width(column.width);
    _stream.flags(column.flags);
    _stream.fill(column.fill);
    _stream << text;
    _stream.write(column.separator.data(), static_cast<std::streamsize>(column.separator.size()));

    ++_current;
    while (_current < _columns.size() && !_columns[_current].fixed_text.empty()) {
        _stream.write(_columns[_current].fixed_text.data(),
                      static_cast<std::streamsize>(_columns[_current].fixed_text.size()));
        ++_current;
    }
    if (_current >= _columns.size()) {
        _stream << '\n';
        _stream.flush();
        _current = 0;
    }
}

} // namespace kvl
