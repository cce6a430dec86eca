// Stores slices and one wavelength calibration for the first spectrometer on the bus, in the
// data root the engine uses, so the program shows wavelengths at its first start.
//
//   nox_seed_data_folder FIRSTROW:ROWS[,FIRSTROW:ROWS...] a0 a1 a2 a3 b0 b1 b2 b3
//
// a0..a3 turn a pixel into nm, b0..b3 nm into a pixel. Exit code 0 when everything was stored.

#include "CV_VELDA_SDK.h"

#include <cvplatform/Locale.h>

#include <array>
#include <cstdio>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace
{

std::optional<std::vector<tSLICERect>> parseSlices(const std::string &text, int32_t columns)
{
    std::vector<tSLICERect> slices;
    std::stringstream list(text);
    for (std::string item; std::getline(list, item, ',');) {
        const auto colon = item.find(':');
        if (colon == std::string::npos) return std::nullopt;
        const auto first = cvp::parseInteger(item.substr(0, colon));
        const auto rows = cvp::parseInteger(item.substr(colon + 1));
        if (!first || !rows || *first < 0 || *rows <= 0) return std::nullopt;
        slices.push_back({static_cast<int32_t>(*first), 0, static_cast<int32_t>(*rows), columns});
    }
    if (slices.empty() || slices.size() > 32) return std::nullopt;
    return slices;
}

bool store(const std::vector<tSLICERect> &slices, const std::array<double, 8> &calibration)
{
    if (CVVELDA_SaveDeviceSpectrometerNum(1, static_cast<int32_t>(slices.size())) != 1)
        return false;
    for (std::size_t k = 1; k <= slices.size(); ++k) {
        const auto id = static_cast<int32_t>(k);
        if (CVVELDA_SaveDeviceSpectrometerSliceRect(1, id, &slices[k - 1]) != 1) return false;
        if (CVVELDA_SaveDeviceSpectrometerWavCalPara(1, id, calibration.data()) != 1) return false;
    }
    return true;
}

} // namespace

int main(int argc, char *argv[])
{
    if (argc != 10) {
        std::fprintf(stderr, "usage: %s FIRSTROW:ROWS[,...] a0 a1 a2 a3 b0 b1 b2 b3\n", argv[0]);
        return 2;
    }
    std::array<double, 8> calibration{};
    for (std::size_t i = 0; i < calibration.size(); ++i) {
        const auto value = cvp::parseReal(argv[i + 2], '.');
        if (!value) {
            std::fprintf(stderr, "not a number: %s\n", argv[i + 2]);
            return 2;
        }
        calibration[i] = *value;
    }
    if (CVVELDA_InitDevice() < 1 || CVVELDA_AddDeviceToWorkingSet(1) != 1) {
        std::fprintf(stderr, "no spectrometer on the bus\n");
        return 1;
    }
    TCameraProperty property{};
    CVVELDA_GetDeviceProperty(1, reinterpret_cast<int32_t *>(&property));
    const auto slices = parseSlices(argv[1], property.MaxCCDSize.ColumnNum);
    const bool stored = slices && store(*slices, calibration);
    CVVELDA_UnInitDevice();
    if (!slices) std::fprintf(stderr, "slices are FIRSTROW:ROWS[,FIRSTROW:ROWS...]\n");
    return stored ? 0 : 1;
}
