#include "korvelx/utility/text/text_table.h"

#include <gtest/gtest.h>

#include <sstream>

namespace {

TEST(TextTable, RightAndLeftColumnsWithSeparators) {
    std::ostringstream out;
    kvl::TextTable table(out);
    table.add_column(30);
    table.add_column(-50);
    table.write_cell("first").write_cell(std::string("second"));
    EXPECT_EQ(out.str(), std::string(25, ' ') + "first  " + "second" + std::string(44, ' ') + "  \n");
}

TEST(TextTable, CutsLongValuesExceptInTheLastColumn) {
    std::ostringstream out;
    kvl::TextTable table(out);
    table.add_column(30);
    table.add_column(-50);
    const std::string long_text(40, 'a');
    const std::string longer_text(60, 'b');
    table.write_cell(long_text).write_cell(longer_text);
    EXPECT_EQ(out.str(), std::string(30, 'a') + "  " + longer_text + "  \n");
}

TEST(TextTable, NumbersUseTheColumnPrecisionNotTheStreams) {
    std::ostringstream out;
    out.precision(6);
    kvl::TextTable table(out);
    table.add_column(8);
    table.add_column(6);
    table.columns()[1].precision = 1;
    table.write_cell(3.14159).write_cell(2.26);
    table.write_cell(10.0).write_cell(-1.0);
    EXPECT_EQ(out.str(), "    3.14     2.3  \n   10.00    -1.0  \n");
    EXPECT_EQ(out.precision(), 6);
}

TEST(TextTable, FixedTextPrefixSuffixAndFill) {
    std::ostringstream out;
    kvl::TextTable table(out);
    table.add_column(0);
    table.columns()[0].fixed_text = "> ";
    table.add_column(6);
    table.columns()[1].prefix = "[";
    table.columns()[1].suffix = "]";
    table.columns()[1].fill = '.';
    table.add_column(0);
    table.columns()[2].fixed_text = "|";
    table.add_column(-4);
    table.columns()[3].separator = "";
    table.write_cell("ab").write_cell("c");
    table.write_cell("d").write_cell("e");
    EXPECT_EQ(out.str(), "> ..[ab]  |c   \n> ...[d]  |e   \n");
}

TEST(TextTable, ColumnFlagsAndWidthCanBeChanged) {
    std::ostringstream out;
    kvl::TextTable table(out);
    table.add_column(4);
    table.add_column(3);
    table.set_column_width(5);
    table.set_column_flags(0, std::ios_base::left, std::ios_base::adjustfield);
    table.set_column_flags(7, std::ios_base::left, std::ios_base::adjustfield);  // ignored
    table.write_cell("x").write_cell("y");
    EXPECT_EQ(out.str(), "x         y  \n");
    EXPECT_EQ(table.columns()[1].width, 5);
}

} // namespace
