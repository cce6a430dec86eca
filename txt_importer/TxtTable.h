#pragma once
// The text tables the importer accepts: two numeric columns, x strictly ascending.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace letxt
{

struct TxtTable {
    std::vector<double> X;
    std::vector<double> Y;
};

struct TxtTableResult {
    bool Ok = false;
    TxtTable Table;    // empty unless Ok
    std::string Error; // why the text was refused, naming the line
};

/// Reads one pair per line (CR LF or LF; a leading UTF-8 byte order mark is skipped): two
/// finite numbers separated by tabs or blanks, written with a point or with
/// `decimalSeparator`. Blank lines are skipped. Refuses anything else, a first column that
/// does not strictly ascend, no pair at all, and more than `maxPairs` pairs.
TxtTableResult ParseTxtTable(std::string_view text, std::size_t maxPairs, char decimalSeparator);

/// Reads the file at `path` and parses it as above. Only a regular file of at most
/// cvp::MaxReadFileSize bytes is read (a FIFO or a device is refused unopened).
TxtTableResult LoadTxtTable(const std::string &path, std::size_t maxPairs, char decimalSeparator);

} // namespace letxt
