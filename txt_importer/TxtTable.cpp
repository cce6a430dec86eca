/*
 * Parses text into two numeric columns with x strictly ascending, and reads such text from a file.
 * ParseTxtTable walks the text one line at a time, splits each line on blanks and tabs, reads
 * exactly two numbers and appends them. It stops at the first offending line with an error quoting
 * that line. LoadTxtTable reads the whole file first and maps read failures to messages; refused()
 * builds a result with Ok false and an empty table.
 */
#include "TxtTable.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <cerrno>
#include <optional>

namespace letxt
{

namespace
{

constexpr std::size_t ShownLineLength = 40;

bool isBlank(char c)
{
    return c == ' ' || c == '\t';
}

std::vector<std::string_view> fieldsOf(std::string_view line)
{
    // Runs of spaces and tabs separate fields and never yield an empty one: " 1.5\t\t2 " gives
    // "1.5" and "2".
    std::vector<std::string_view> fields;
    std::size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && isBlank(line[i])) ++i;
        const std::size_t start = i;
        while (i < line.size() && !isBlank(line[i])) ++i;
        if (i > start) fields.push_back(line.substr(start, i - start));
    }
    return fields;
}

std::optional<double> numberOf(std::string_view field, char decimalSeparator)
{
    // The point is tried first, so "1.5" reads the same under every locale; "1,5" is read only
    // when the separator is a comma.
    if (auto value = cvp::parseReal(field, '.')) return value;
    if (decimalSeparator != '.') return cvp::parseReal(field, decimalSeparator);
    return std::nullopt;
}

std::string lineRef(std::size_t lineNo, std::string_view line)
{
    // At most 40 characters are quoted, with "..." added when the line is cut.
    std::string shown(line.substr(0, ShownLineLength));
    if (line.size() > ShownLineLength) shown += "...";
    return "line " + std::to_string(lineNo) + " (\"" + shown + "\")";
}

TxtTableResult refused(std::string error)
{
    TxtTableResult result;
    result.Error = std::move(error);
    return result;
}

} // namespace

TxtTableResult ParseTxtTable(std::string_view text, std::size_t maxPairs, char decimalSeparator)
{
    if (text.starts_with("\xEF\xBB\xBF")) text.remove_prefix(3);
    TxtTableResult result;
    std::size_t lineNo = 0;
    while (!text.empty()) {
        const std::size_t end = text.find('\n');
        std::string_view line = text.substr(0, end);
        // A last line without a newline takes the rest of the text and ends the loop.
        text.remove_prefix(end == std::string_view::npos ? text.size() : end + 1);
        ++lineNo;
        if (line.ends_with('\r')) line.remove_suffix(1);

        const auto fields = fieldsOf(line);
        if (fields.empty()) continue;
        // Any count of fields other than two leaves x and y empty, so the line is refused.
        const auto x = fields.size() == 2 ? numberOf(fields[0], decimalSeparator) : std::nullopt;
        const auto y = fields.size() == 2 ? numberOf(fields[1], decimalSeparator) : std::nullopt;
        if (!x || !y) return refused("Not two finite numbers on " + lineRef(lineNo, line) + ".");
        // An equal x is refused too, keeping the column strictly ascending.
        if (!result.Table.X.empty() && *x <= result.Table.X.back())
            return refused("The first column does not ascend at " + lineRef(lineNo, line) + ".");
        // Checked before the push, so exactly maxPairs pairs pass and the next one is refused.
        if (result.Table.X.size() == maxPairs)
            return refused("More than " + std::to_string(maxPairs) + " value pairs.");
        result.Table.X.push_back(*x);
        result.Table.Y.push_back(*y);
    }
    if (result.Table.X.empty()) return refused("The file holds no value pairs.");
    result.Ok = true;
    return result;
}

TxtTableResult LoadTxtTable(const std::string &path, std::size_t maxPairs, char decimalSeparator)
{
    std::string text;
    if (!cvp::readFile(path, text)) {
        switch (errno) {
        case EFBIG:
            // Shifting by 20 turns the byte limit into MiB.
            return refused("The file is larger than " + std::to_string(cvp::MaxReadFileSize >> 20) +
                           " MiB.");
        case ENOMEM:
            return refused("There is not enough memory to read the file.");
        default:
            return refused("The file cannot be read.");
        }
    }
    return ParseTxtTable(text, maxPairs, decimalSeparator);
}

} // namespace letxt
