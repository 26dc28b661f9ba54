#pragma once
// Column-aligned text for diagnostic listings (call stacks, script stacks,
// sound lists). Cells are written left to right; the last cell of a row ends
// the line.
#include <ostream>
#include <sstream>
#include <string>
#include <vector>

namespace kvl {

class TextTable {
public:
    struct Column {
        int width = 0;
        std::ios_base::fmtflags flags = std::ios_base::fixed | std::ios_base::dec | std::ios_base::right;
        int precision = 2;
        char fill = ' ';
        std::string prefix;
        std::string suffix;
        // A column with a fixed text takes no values: the table writes the text itself.
        std::string fixed_text;
        std::string separator = "  ";
        bool truncate = true;
    };

    explicit TextTable(std::ostream& stream) : _stream(stream) {}

    // A negative width makes a left-aligned column of its magnitude.
    void add_column(int width);
    // Width of the last column.
    void set_column_width(int width);
    // New flags: bits, plus the old flags outside mask. An unknown column is ignored.
    void set_column_flags(size_t column, std::ios_base::fmtflags bits, std::ios_base::fmtflags mask);

    TextTable& write_cell(const std::string& value) { return write_value(value); }
    TextTable& write_cell(const char* value) { return write_value(value); }
    TextTable& write_cell(double value) { return write_value(value); }

    // Prefix, suffix, fixed text, separator and truncation are set here.
    std::vector<Column>& columns() { return _columns; }

private:
    template <class T> TextTable& write_value(const T& value);
    // Writes the fixed texts from the current column on; false when that ended the row.
    bool skip_fixed_columns();
    void put_formatted(std::string text);

    std::ostream& _stream;
    std::vector<Column> _columns;
    size_t _current = 0;
};

template <class T> TextTable& TextTable::write_value(const T& value) {
    if (!skip_fixed_columns())
        return *this;
    const Column& column = _columns[_current];
    // Each cell gets its own stream so that the table stream's precision stays untouched.
    std::ostringstream cell;
    cell.flags(column.flags);
    cell.precision(column.precision);
    cell << column.prefix << value << column.suffix;
    put_formatted(cell.str());
    return *this;
}

} // namespace kvl
