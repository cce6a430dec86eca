/*
 * Reads a camera module number by case-sensitive substring tests: whether it is a supported
 * spectrometer, which sensor it has and how many frames it buffers. A sensor's size comes from a
 * table indexed by the sensor type.
 */
#include "UnitDeviceParser.h"

#include <array>

namespace cvvelda
{

namespace
{

bool contains(std::string_view text, std::string_view tag)
{
    return text.find(tag) != std::string_view::npos;
}

// Entry k is the size for the eDeviceType of value k, so this order must follow the enum's values.
constexpr std::array<TImageSize, 12> SensorSizes{ICX424_MAX_SIZE, ICX424_MAX_SIZE, ICX445_MAX_SIZE,
                                                 ICX445_MAX_SIZE, ICX205_MAX_SIZE, ICX205_MAX_SIZE,
                                                 ICX285_MAX_SIZE, ICX285_MAX_SIZE, ICX274_MAX_SIZE,
                                                 ICX274_MAX_SIZE, ICX655_MAX_SIZE, ICX655_MAX_SIZE};

} // namespace

bool IsDeviceSupportted(std::string_view ModuleNo)
{
    return contains(ModuleNo, "MV31");
}

bool IsNOXDevice(std::string_view ModuleNo)
{
    return contains(ModuleNo, "NOX");
}

eDeviceType CheckDeviceType(std::string_view ModuleNo)
{
    // Stays ICX424M when no tag matches.
    eDeviceType type = ICX424M;
    if (contains(ModuleNo, "MV31")) {
        // "MV31-PL" gives ICX205AL. The later tests override this, so a string holding both "MV31"
        // and "KV42" ends as ICX274AQ.
        type = contains(ModuleNo, "PL") ? ICX205AL : contains(ModuleNo, "RT") ? ICX445AL : ICX285AL;
    }
    if (contains(ModuleNo, "KV31")) {
        type = contains(ModuleNo, "PL") ? ICX205AK : contains(ModuleNo, "RT") ? ICX445AQ : ICX285AQ;
    }
    if (contains(ModuleNo, "MV42")) type = ICX274AL;
    if (contains(ModuleNo, "KV42")) type = ICX274AQ;
    if (contains(ModuleNo, "MV64")) type = ICX655AL;
    if (contains(ModuleNo, "KV64")) type = ICX655AQ;
    return type;
}

void GetDeviceCCDSize(eDeviceType deviceType, TImageSize &size)
{
    // A type of 12 or more leaves `size` unchanged.
    if (deviceType < SensorSizes.size()) size = SensorSizes[deviceType];
}

int32_t GetDeviceMaxBufferCount(std::string_view ModuleNo)
{
    return contains(ModuleNo, "RT") ? 24 : 8;
}

} // namespace cvvelda
