#pragma once
// A device of the working set: its fixed properties, its settings and how each reaches the
// camera engine, its averaging buffer and summary record for the frame path, its one host
// callback slot, and its slices.

#include "CameraSlices.h"
#include "ObjectDevice.h"
#include "datatypes.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace cvvelda
{

inline constexpr int32_t MIN_EXP_TIME = 50;        // microseconds; also the exposure quantum
inline constexpr int32_t MAX_EXP_TIME = 200000000; // microseconds
inline constexpr int32_t MIN_FRAME_TIME = 100;     // also the frame-time quantum
inline constexpr int32_t DefaultBufferCnt = 4;

// Work modes (8 bits).
enum : uint8_t { CONTINUE_MODE = 0, EXT_TRIGGER_MODE = 1 };

// Bin modes (8 bits).
enum : uint8_t {
    Normalmode = 0,
    OFourSkipMode = 3,
    OTwoBinMode = 0x81,
    OThreeBinMode = 0x82,
    OFourBinMode = 0x83
};

struct TCV_ROI {
    uint8_t BinMode = Normalmode;
    struct {
        int32_t X = 0;
        int32_t Y = 0;
    } LeftTop;
    TImageSize Area{};
};

struct TCV_WhiteBalanceSet {
    uint8_t RedGains = 0;
    uint8_t GreenGains = 0;
    uint8_t BlueGains = 0;
};

struct TCV_GainRatioSet {
    uint8_t RedGainRatio = 0;
    uint8_t BlueGainRatio = 0;
};

struct tCV_GPIOSet {
    uint8_t GPIOconfig = 1;
    uint8_t GPIOInput = 0;
    uint8_t GPIOOutput = 0;
};

struct TCameraWorkPara {
    int32_t exptime = 10 * MIN_EXP_TIME; // microseconds
    uint8_t workmode = CONTINUE_MODE;
    TCV_ROI ROI;
    int32_t BufferCnt = DefaultBufferCnt;
    uint8_t CCDFrequency = 0;
    int32_t FrameTime = MIN_FRAME_TIME;
    TCV_WhiteBalanceSet Gains;
    TCV_GainRatioSet GainsRatio;
    int32_t OBLevel = 0;
    tCV_GPIOSet GPIOSetting;
    int32_t TotalAvgFrameNum = 1; // frames per average
    int32_t CurrentFrameNum = 0;  // frames of the current average so far
};

class TCamera : public TDevice
{
public:
    /// The camera of `Device` (the manager's record) as device `DeviceNo`: creates the device
    /// folder and the calibration files when missing and builds the slices from them.
    TCamera(const TDevice &Device, int32_t DeviceNo, const std::string &AppParaDir,
            char decimalSeparator);
    ~TCamera() override;
    TCamera(const TCamera &) = delete;
    TCamera &operator=(const TCamera &) = delete;

    int32_t IndexNo() const { return FIndexNo; }
    bool CommStatus() const { return FCommStatus; }
    bool ActiveStatus() const { return FActiveStatus; }
    uint8_t OperationMode() const { return FOperationMode; }
    const std::string &DeviceDir() const { return FSlices.DeviceDir(); }
    const std::string &FileName() const { return FSlices.FileName(); }
    TCameraProperty GetCameraProperty() const;
    const TCameraWorkPara &WorkPara() const { return FWorkPara; }
    TImageSize CCDSize() const { return FCameraproperty.MaxCCDSize; }

    // Settings. Until the first engine start nothing reaches the camera; see each for what
    // is stored then. Camera engine results are answered as they are.
    int32_t SetExposureTime(int32_t value);
    int32_t SetFrameTime(int32_t value);
    /// CONTINUE_MODE or EXT_TRIGGER_MODE; other values answer -1 and store nothing.
    int32_t SetWorkMode(uint8_t value);
    int32_t setBufferCount(int32_t value);
    int32_t SetCCDFrequency(uint8_t value);
    /// A refusal by the camera engine shows "Failing Set Gains".
    int32_t SetGains(uint8_t red, uint8_t green, uint8_t blue);
    /// 1..255 (it travels as one byte); other values answer -1 and store nothing.
    int32_t setOpticalBlackLevel(int32_t value);
    int32_t SetGPIOConfig(uint8_t value);
    int32_t SetGPIOInOut(uint8_t OutputValue);
    /// Frames per average; values <= 0 are ignored.
    void SetTotalAvgFrameNum(int32_t value);
    int32_t SetDefaultROI();
    int32_t SetDefaultGains();
    int32_t SetROI(int32_t StartX, int32_t StartY, uint8_t BinMode, int32_t RowNum, int32_t ColNum);

    /// The first `true` (the first engine start after creation) activates the camera in the
    /// camera engine and sends every setting; nothing else does anything.
    void SetCommStatus(bool value);
    void UpdateStatus(bool value) { SetCommStatus(value); }
    /// Empties the callback slot, then sets the mode: 1 or -1 (a device without slices stays
    /// in camera mode; values other than the two modes are refused).
    int32_t SetOperationMode(uint8_t value);
    void SetFrameHooker(void *hooker) { CameraFrameHooker = hooker; }
    void *FrameHooker() const { return CameraFrameHooker; }

    // Slices.
    int32_t SliceNum() const { return FSlices.SliceNum(); }
    bool IsSliceValid(int32_t SliceID) const { return FSlices.IsSliceValid(SliceID); }
    TCCDSlice *Slice(int32_t SliceID) const { return FSlices.Slice(SliceID); }
    /// 1 and the rectangle; -1 and `destination` unchanged without such a slice.
    int32_t GetCameraSliceRect(int32_t SliceIndex, tSLICERect &destination) const;
    /// 1..32: the count set and every slice freed, 1; else -1.
    int32_t SetCameraSlicNum(int32_t SliceNum);
    /// Creates or moves a slice: 1; -1, and no slice made or moved, for an index outside 1..32,
    /// a band that reaches past the CCD's rows, its columns or MAX_CCD_POINTS, or a negative
    /// start row or row count.
    int32_t SetCameraSliceRect(int32_t sliceIndex, const tSLICERect &rect);
    int32_t SaveCameraSlicNum() { return FSlices.SaveCameraSlicNum(); }
    int32_t SaveCameraSlice(int32_t sliceIndex) { return FSlices.SaveCameraSlice(sliceIndex); }

    // Averaging, for the frame path.
    void SetDataReady(bool flag);
    bool IsDataReady() const { return DataReady; }
    void StartCameraGrabbing();
    /// Starts an average with the settings the frame carries.
    void BeginAverage(const TProcessedDataProperty &frame);
    /// Adds 1 to the frame count of the average; past the frames per average it wraps to 0.
    void IncCurrentFrameNum();
    /// Adds a frame of `rows` x `columns` pixels at `bitOption` bits (8 or 12) to the sums.
    void AccumulateFrame(const unsigned char *pixels, int32_t rows, int32_t columns,
                         int32_t bitOption);
    /// Divides the sums, runs every slice's pipeline and points `results` at the slices'
    /// records (null for a missing slice); fills the summary record.
    void FinishAverage(std::array<TOutputData *, MaxSliceCount> &results);
    TOutputDataProperty &DataProperty() { return FDataProperty; }
    /// The averaging buffer: CCD rows of CCD columns.
    const std::vector<double> &FrameData() const { return FFrameData; }

private:
    int32_t sendResolution();
    void ResetFrameData();
    void FillMinMaxOfFirstSlice();

    int32_t FIndexNo;
    bool FCommStatus = false;
    bool FActiveStatus = false;
    uint8_t FOperationMode = NOXOM_NORMALCCD;
    TCameraProperty FCameraproperty{};
    bool DataReady = false;
    TCameraWorkPara FWorkPara;
    TOutputDataProperty FDataProperty{};
    std::vector<double> FFrameData;
    void *CameraFrameHooker = nullptr;
    TCameraSlices FSlices;
};

} // namespace cvvelda
