// Build-time generator of the compiled-in CIE tables: brings the colour-matching functions, the
// daylight components and the test colour samples onto the 360..830 nm grid at 1 nm and writes
// them as a C++ source file.
//
// usage: GenerateCieTables <cmf file> <daylight file> <tcs csv> <output .cpp>
#include "SpectralData.h"

#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <stdexcept>

namespace
{

using namespace cvcolor::spectral;

constexpr int kFirstNm = 360;
constexpr int kLastNm = 830;

using Rows = std::vector<std::vector<double>>;

// The first count curves on the standard grid. Sensitivities and reflectances are never below
// zero: interpolation ringing at a zero tail is cut off.
Rows onStandardGrid(const SampledCurves &data, std::size_t count, Interpolation method,
                    bool nonNegative)
{
    if (data.startNm > kFirstNm || data.endNm() < kLastNm)
        throw std::runtime_error("data does not cover 360..830 nm");
    if (data.curves.size() < count) throw std::runtime_error("too few curves in the data");
    Rows rows(count);
    for (std::size_t c = 0; c < count; ++c)
        for (int nm = kFirstNm; nm <= kLastNm; ++nm) {
            const double v = valueAt(data, c, nm, method);
            rows[c].push_back(nonNegative && v < 0 ? 0 : v);
        }
    return rows;
}

void writeTable(std::ostream &out, const char *name, const Rows &rows)
{
    out << "const std::array<SpectrumTable, " << rows.size() << "> " << name << " = {{\n";
    for (const auto &row : rows) {
        out << "    {{";
        for (std::size_t i = 0; i < row.size(); ++i)
            out << (i % 4 == 0 ? "\n        " : " ") << row[i] << ',';
        out << "\n    }},\n";
    }
    out << "}};\n\n";
}

void generate(const char *cmfPath, const char *daylightPath, const char *tcsPath,
              const char *outPath)
{
    std::ostringstream out;
    out << std::setprecision(17);
    out << "// Generated at build time by GenerateCieTables; do not edit.\n"
           "#include \"CieData.h\"\n\nnamespace cvcolor {\n\n";
    writeTable(out, "kColourMatching1931",
               onStandardGrid(readSpectralFile(cmfPath), 3, Interpolation::Sprague, true));
    writeTable(out, "kDaylightComponents",
               onStandardGrid(readSpectralFile(daylightPath), 3, Interpolation::Linear, false));
    writeTable(out, "kTestColourSamples",
               onStandardGrid(readCsvColumns(tcsPath), 14, Interpolation::Sprague, true));
    out << "} // namespace cvcolor\n";

    std::ofstream file(outPath);
    file << out.str();
    if (!file.flush()) throw std::runtime_error(std::string("cannot write ") + outPath);
}

} // namespace

int main(int argc, char **argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: %s <cmf> <daylight> <tcs csv> <output .cpp>\n", argv[0]);
        return 2;
    }
    try {
        generate(argv[1], argv[2], argv[3], argv[4]);
    } catch (const std::exception &e) {
        std::fprintf(stderr, "GenerateCieTables: %s\n", e.what());
        return 1;
    }
    return 0;
}
