#pragma once
// The slices of one device and the device's side of its calibration files: the slice
// count and each slice's rows in CalibrationPara.xml, and the creation of REF.xml and
// DRK.xml. The camera object owns one of these.

#include "ObjectCCDSlice.h"
#include "ObjectDevice.h"

#include <array>
#include <cstdint>
#include <memory>
#include <string>

namespace cvvelda
{

class TCameraSlices
{
public:
    /// The device folder is `AppParaDir` + the device's folder name + "/"; a device whose
    /// identity gives no acceptable name has no folder and no files. `ccdWidth` is the pixel
    /// count of every slice; `decimalSeparator` that of every real in the files.
    TCameraSlices(const TDevice &device, const std::string &AppParaDir, int32_t ccdWidth,
                  char decimalSeparator);

    const std::string &DeviceDir() const { return FDeviceDir; }
    const std::string &FileName() const { return FFileName; }
    int32_t SliceNum() const { return FSliceNum; }

    /// Creates the device folder when it is missing; false when there is none afterwards.
    bool MakeDeviceDir() const;

    /// Builds the slices from CalibrationPara.xml (created when missing):
    /// -1 file created or unusable; 0 no slice built; else the last slice's calibration load
    /// result (0, -1, -2, -3).
    int32_t LoadCameraProperty();
    /// Create REF.xml, resp. DRK.xml, when missing; failures are ignored.
    void CheckCameraRefFile();
    void CheckCameraDrkFile();
    /// Store the slice count (1 saved, -1 failed).
    int32_t SaveCameraSlicNum();
    /// Store one slice's start row and row count (1 saved, -1 no such slice or failed).
    int32_t SaveCameraSlice(int32_t sliceIndex);

    /// 1..32: count := SliceNum and every slice freed, 1; otherwise -1, nothing changes.
    int32_t SetCameraSlicNum(int32_t SliceNum);
    /// 1..32 and a band a slice takes: creates the slice (with the device's files and the CCD
    /// width) or moves it, 1. Otherwise -1, and no slice is made or moved.
    int32_t SetCameraSliceRect(int32_t sliceIndex, const tSLICERect &rect);
    bool IsSliceValid(int32_t SliceID) const;
    /// The slice at 1..32, or null.
    TCCDSlice *Slice(int32_t SliceID) const;

private:
    void FreeSlices();
    int32_t BuildSlices();

    std::string FRootName; // the device folder's name; empty when refused
    std::string FDeviceDir;
    std::string FFileName;
    int32_t FCCDWidth;
    char FDecimalSeparator;
    int32_t FSliceNum = 0;
    std::array<std::unique_ptr<TCCDSlice>, MaxSliceCount> Slices;
};

} // namespace cvvelda
