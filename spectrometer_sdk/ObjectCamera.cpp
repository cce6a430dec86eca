/*
 * Implements one camera of the working set. Construction reads the model's fixed properties and
 * the calibration files through the slice set. Each setter stores its value in FWorkPara and, once
 * communication is on, passes it to the camera engine; the first SetCommStatus(true) replays the
 * stored settings. The frame path resets the sums (StartCameraGrabbing or BeginAverage), adds
 * frames with AccumulateFrame, and FinishAverage divides the sums and feeds each slice's pipeline
 * from the same CCD-rows-by-columns buffer.
 */
#include "ObjectCamera.h"

#include "DllInterface.h"
#include "UnitDeviceParser.h"

#include <cvplatform/MessageBox.h>
#include <cvplatform/Rounding.h>

#include <algorithm>
#include <optional>
#include <string_view>

namespace cvvelda
{

namespace
{

bool contains(std::string_view text, std::string_view tag)
{
    return text.find(tag) != std::string_view::npos;
}

// Rows are a whole number of 8-row blocks: the fraction is dropped.
int32_t roundTo8(int32_t value)
{
    // Integer division truncates toward zero: 37 gives 32, 8 stays 8, and -5 gives 0.
    return value / 8 * 8;
}

// The model type comes from MFCModuleNo. It decides the CCD size and the buffer count, while the
// time limits are the fixed constants.
TCameraProperty propertyOf(const TDevice &device)
{
    TCameraProperty property{};
    const eDeviceType type = CheckDeviceType(device.MFCModuleNo());
    property.DeviceType = type;
    property.MinExpTime = MIN_EXP_TIME;
    property.MaxExpTime = MAX_EXP_TIME;
    property.MinFrameTime = MIN_FRAME_TIME;
    GetDeviceCCDSize(type, property.MaxCCDSize);
    property.MaxBufferSize = GetDeviceMaxBufferCount(device.MFCModuleNo());
    return property;
}

// The default gain of a model, the same for red, green and blue; nullopt where the model keeps
// its gains. The library only ever uses normal mode, whose column of the model table this is.
std::optional<uint8_t> defaultGain(const std::string &cameraModuleNo, const std::string &moduleNo)
{
    // Tags are tested in this order, so a module number carrying both "PL" and "RW" gets 14. An
    // "RT" model whose module number has neither "MV31" nor "KV31" falls through to nullopt.
    if (contains(cameraModuleNo, "PL")) return 14;
    if (contains(cameraModuleNo, "RW")) return 9;
    if (contains(cameraModuleNo, "RT")) {
        if (contains(moduleNo, "MV31")) return 15;
        if (contains(moduleNo, "KV31")) return 17;
    }
    return std::nullopt;
}

} // namespace

// FSlices is built from FCameraproperty.MaxCCDSize. This works only because FCameraproperty is
// declared before FSlices, and moving the declarations would hand the slice set an empty size.
TCamera::TCamera(const TDevice &Device, int32_t DeviceNo, const std::string &AppParaDir,
                 char decimalSeparator)
    : TDevice(Device), FIndexNo(DeviceNo), FCameraproperty(propertyOf(Device)),
      FSlices(Device, AppParaDir, FCameraproperty.MaxCCDSize.ColumnNum, decimalSeparator)
{
    const TImageSize ccd = FCameraproperty.MaxCCDSize;
    // The product is taken in size_t, so a large CCD cannot overflow int32_t while the buffer is
    // sized.
    FFrameData.assign(static_cast<size_t>(ccd.RowNum) * static_cast<size_t>(ccd.ColumnNum), 0.0);
    FSlices.MakeDeviceDir(); // a folder that cannot be made only means no files
    // These run after MakeDeviceDir so that the files they check have a folder.
    FSlices.LoadCameraProperty();
    FSlices.CheckCameraRefFile();
    FSlices.CheckCameraDrkFile();
    // A device that loaded slices starts in multichannel mode, and one without slices starts in
    // camera mode.
    FOperationMode = SliceNum() > 0 ? NOXOM_MULCHANL : NOXOM_NORMALCCD;

    FWorkPara.ROI.Area = ccd;
    if (contains(FMFCModuleNo, "KV31")) FWorkPara.GainsRatio = {100, 100};
    // FCommStatus is still false here, so this only stores the model's default gains and returns
    // 1.
    SetDefaultGains();

    FDataProperty.CameraID = FIndexNo;
    FDataProperty.AvgFrameCnt = 1;
    // The summary starts from the work parameters, with the full CCD width as its pixel count.
    FDataProperty.TotalPixelCnt = FWorkPara.ROI.Area.ColumnNum;
    FDataProperty.ExposureTime = FWorkPara.exptime;
    FDataProperty.CCDGain = FWorkPara.Gains.GreenGains;
    FDataProperty.OpticBlack = FWorkPara.OBLevel;
    FDataProperty.SpectrometerCnt = SliceNum();
}

TCamera::~TCamera() = default;

TCameraProperty TCamera::GetCameraProperty() const
{
    TCameraProperty property = FCameraproperty;
    // The slice count is read on each call because SetCameraSlicNum can change it.
    property.SliceNum = SliceNum();
    return property;
}

// ---- settings ----

int32_t TCamera::SetExposureTime(int32_t value)
{
    if (!FCommStatus) return -1;
    // The value is clamped, then whole quanta are kept: 1234 gives 24 quanta, so 1200 is stored
    // and returned, and 10 is raised to one quantum of 50. Before communication nothing is stored.
    const int32_t quanta = std::clamp(value, MIN_EXP_TIME, MAX_EXP_TIME) / MIN_EXP_TIME;
    if (CCD_USB_SetExposureTime(FDeviceID, quanta) == -1) return -1;
    FWorkPara.exptime = quanta * MIN_EXP_TIME;
    return FWorkPara.exptime;
}

int32_t TCamera::SetFrameTime(int32_t value)
{
    if (!FCommStatus) return -1;
    // Only a lower bound applies: 250 gives 2 quanta, so 200 is stored.
    const int32_t quanta = std::max(value, MIN_FRAME_TIME) / MIN_FRAME_TIME;
    if (CCD_USB_SetFrameTime(FDeviceID, quanta) == -1) return -1;
    FWorkPara.FrameTime = quanta * MIN_FRAME_TIME;
    return FWorkPara.FrameTime;
}

int32_t TCamera::SetWorkMode(uint8_t value)
{
    if (!FCommStatus || (value != CONTINUE_MODE && value != EXT_TRIGGER_MODE)) return -1;
    FWorkPara.workmode = value;
    // The mode is stored before the engine answers, whatever that answer is.
    return CCD_USB_SetCameraWorkMode(FDeviceID, value);
}

int32_t TCamera::setBufferCount(int32_t value)
{
    const int32_t most = FCameraproperty.MaxBufferSize;
    // A count below 1 or above MaxBufferSize becomes MaxBufferSize. It is stored even before
    // communication.
    FWorkPara.BufferCnt = value >= 1 && value <= most ? value : most;
    if (!FCommStatus) return -1;
    return sendResolution();
}

int32_t TCamera::sendResolution()
{
    const TCV_ROI &roi = FWorkPara.ROI;
    // Width, height, bin mode and buffer count travel in one message. Both setBufferCount and
    // SetROI therefore resend all four.
    return CCD_USB_SetCustomizedResolution(FDeviceID, roi.Area.ColumnNum, roi.Area.RowNum,
                                           roi.BinMode, FWorkPara.BufferCnt);
}

int32_t TCamera::SetCCDFrequency(uint8_t value)
{
    FWorkPara.CCDFrequency = value;
    // Before communication this answers 1, where most setters answer -1.
    if (!FCommStatus) return 1;
    return CCD_USB_SetCCDFrequency(FDeviceID, value);
}

int32_t TCamera::SetGains(uint8_t red, uint8_t green, uint8_t blue)
{
    // The gains are stored even when they are never sent, so SetDefaultGains can resend them
    // later.
    FWorkPara.Gains = {red, green, blue};
    if (!FCommStatus) return -1;
    const int32_t result = CCD_USB_SetGains(FDeviceID, red, green, blue);
    if (result == -1) cvp::showMessage("Failing Set Gains");
    return result;
}

int32_t TCamera::setOpticalBlackLevel(int32_t value)
{
    // The level reaches the camera as one byte: a larger one would arrive as another value.
    if (value <= 0 || value > 255) return -1;
    // The level is stored before the communication check, so the first engine start sends it.
    FWorkPara.OBLevel = value;
    if (!FCommStatus) return -1;
    return CCD_USB_SetOBLevel(FDeviceID, static_cast<uint8_t>(value));
}

int32_t TCamera::SetGPIOConfig(uint8_t value)
{
    FWorkPara.GPIOSetting.GPIOconfig = value;
    if (!FCommStatus) return -1;
    return CCD_USB_SetGPIOConifg(FDeviceID, value);
}

int32_t TCamera::SetGPIOInOut(uint8_t OutputValue)
{
    FWorkPara.GPIOSetting.GPIOOutput = OutputValue;
    if (!FCommStatus) return -1;
    uint8_t input = 0; // not reported
    return CCD_USB_SetGPIOInOut(FDeviceID, OutputValue, &input);
}

void TCamera::SetTotalAvgFrameNum(int32_t value)
{
    if (value > 0) FWorkPara.TotalAvgFrameNum = value;
}

int32_t TCamera::SetDefaultROI()
{
    const TImageSize ccd = FCameraproperty.MaxCCDSize;
    // The ROI is set to the full CCD first, so it holds that size even before communication.
    // SetROI then recomputes it in normal mode.
    FWorkPara.ROI.BinMode = Normalmode;
    FWorkPara.ROI.LeftTop = {0, 0};
    FWorkPara.ROI.Area = ccd;
    if (!FCommStatus) return 1;
    return SetROI(0, 0, Normalmode, ccd.RowNum, ccd.ColumnNum);
}

int32_t TCamera::SetDefaultGains()
{
    const std::optional<uint8_t> gain = defaultGain(FMFCModuleNo, FModuleNo);
    // A model without a default keeps the gains it has, and those are what is sent.
    if (gain) FWorkPara.Gains = {*gain, *gain, *gain};
    if (!FCommStatus) return 1;
    const TCV_WhiteBalanceSet gains = FWorkPara.Gains;
    return SetGains(gains.RedGains, gains.GreenGains, gains.BlueGains);
}

int32_t TCamera::SetROI(int32_t /*StartX: always column 0*/, int32_t StartY, uint8_t BinMode,
                        int32_t RowNum, int32_t /*ColNum: always the whole width*/)
{
    const TImageSize ccd = FCameraproperty.MaxCCDSize;
    TCV_ROI &roi = FWorkPara.ROI;
    roi.BinMode = BinMode;
    switch (BinMode) {
    case Normalmode: {
        roi.Area.ColumnNum = ccd.ColumnNum;
        // Example on a CCD of 1024 rows: RowNum 100 and StartY 1000 give 96 rows starting at 1000.
        // Since 1096 passes 1024, the start moves to 928. A request of 1024 rows or more takes the
        // whole height.
        const int32_t rows = roundTo8(RowNum);
        if (rows >= ccd.RowNum) {
            roi.Area.RowNum = ccd.RowNum;
        } else {
            roi.Area.RowNum = rows;
            roi.LeftTop.X = 0;
            roi.LeftTop.Y = roundTo8(StartY);
            if (roi.LeftTop.Y + rows > ccd.RowNum) roi.LeftTop.Y = ccd.RowNum - rows;
        }
        break;
    }
    case OTwoBinMode:
        // The binned modes take whole-width rows of CCD/2, /3 or /4, rounded down to 8: 1024/3 =
        // 341 gives 336.
        roi.Area = {ccd.ColumnNum, roundTo8(ccd.RowNum / 2)};
        break;
    case OThreeBinMode:
        roi.Area = {ccd.ColumnNum, roundTo8(ccd.RowNum / 3)};
        break;
    case OFourSkipMode:
    case OFourBinMode:
        roi.Area = {ccd.ColumnNum, roundTo8(ccd.RowNum / 4)};
        break;
    // An unknown bin mode is stored, but the area stays as it was.
    default:
        break;
    }
    if (!FCommStatus) return -1;
    const int32_t result = sendResolution();
    // The XY start is sent only in normal mode, and only after the engine accepted the resolution
    // with 1.
    if (BinMode != Normalmode || result != 1) return result;
    return CCD_USB_SetXYStart(FDeviceID, roi.LeftTop.X, roi.LeftTop.Y);
}

void TCamera::SetCommStatus(bool value)
{
    // Only the first switch to true does anything; after that, no value changes the status.
    if (value == FCommStatus || FCommStatus) return;
    FCommStatus = true;
    // The camera counts as active only when the engine accepts it into the working set. Grabbing
    // and SetDataReady depend on that.
    if (CCD_USB_ActiveDeviceInWorkingSet(FDeviceID, 1) != -1) FActiveStatus = true;
    SetExposureTime(FWorkPara.exptime);
    SetWorkMode(FWorkPara.workmode);
    SetFrameTime(FWorkPara.FrameTime);
    // The replay sets the full-CCD ROI and the model's default gains, not any ROI or gains stored
    // before.
    SetDefaultROI();
    setBufferCount(FWorkPara.BufferCnt);
    SetCCDFrequency(FWorkPara.CCDFrequency);
    SetDefaultGains();
    setOpticalBlackLevel(FWorkPara.OBLevel);
}

int32_t TCamera::SetOperationMode(uint8_t value)
{
    // The callback slot is emptied even when the mode is refused.
    CameraFrameHooker = nullptr;
    if (value != NOXOM_NORMALCCD && value != NOXOM_MULCHANL) return -1;
    int32_t result = 1;
    if (SliceNum() > 0) {
        FOperationMode = value;
    } else {
        FOperationMode = NOXOM_NORMALCCD;
        if (value != NOXOM_NORMALCCD) result = -1;
    }
    // The summary reports the slice count only in multichannel mode, and 0 otherwise.
    FDataProperty.SpectrometerCnt = FOperationMode == NOXOM_MULCHANL ? SliceNum() : 0;
    return result;
}

// ---- slices ----

int32_t TCamera::GetCameraSliceRect(int32_t SliceIndex, tSLICERect &destination) const
{
    const TCCDSlice *slice = Slice(SliceIndex);
    if (slice == nullptr) return -1;
    destination = slice->GetSliceRect();
    return 1;
}

int32_t TCamera::SetCameraSlicNum(int32_t SliceNum)
{
    return FSlices.SetCameraSlicNum(SliceNum);
}

int32_t TCamera::SetCameraSliceRect(int32_t sliceIndex, const tSLICERect &rect)
{
    const TImageSize ccd = FCameraproperty.MaxCCDSize;
    const int64_t endRow = int64_t{rect.StartRowNum} + rect.RowNum;
    // The end row is summed in 64 bits, so a huge start plus count cannot wrap. A negative start
    // or count passes this check.
    if (endRow > ccd.RowNum || rect.ColNum > ccd.ColumnNum || rect.ColNum > MAX_CCD_POINTS)
        return -1;
    return FSlices.SetCameraSliceRect(sliceIndex, rect);
}

// ---- averaging ----

void TCamera::SetDataReady(bool flag)
{
    // An inactive camera never holds up a one-result grab.
    DataReady = FActiveStatus ? flag : true;
}

void TCamera::StartCameraGrabbing()
{
    // An inactive camera reports its data ready at once and keeps its sums.
    if (!FActiveStatus) {
        DataReady = true;
        return;
    }
    DataReady = false;
    FWorkPara.CurrentFrameNum = 0;
    ResetFrameData();
}

void TCamera::ResetFrameData()
{
    std::fill(FFrameData.begin(), FFrameData.end(), 0.0);
}

void TCamera::BeginAverage(const TProcessedDataProperty &frame)
{
    FDataProperty.AvgFrameCnt = FWorkPara.TotalAvgFrameNum;
    // The trailer's unsigned 32-bit field has no checksum: a faulty camera or a corrupted
    // transfer can claim any exposure, so it is held to the camera's range.
    const int64_t exposure =
        int64_t{static_cast<uint32_t>(frame.ExposureTime)} * FCameraproperty.MinExpTime;
    // Example: a field of 24 quanta gives 1200 µs. A field of 0 is raised to MinExpTime, and
    // anything past the range is lowered to MaxExpTime.
    FDataProperty.ExposureTime = static_cast<int32_t>(
        std::clamp<int64_t>(exposure, FCameraproperty.MinExpTime, FCameraproperty.MaxExpTime));
    FDataProperty.CCDGain = frame.GreenGain;
    // The summary's optical black level is taken from the frame's UserMark.
    FDataProperty.OpticBlack = frame.UserMark;
    ResetFrameData();
}

void TCamera::IncCurrentFrameNum()
{
    FWorkPara.CurrentFrameNum += 1;
    if (FWorkPara.CurrentFrameNum > FWorkPara.TotalAvgFrameNum) FWorkPara.CurrentFrameNum = 0;
}

void TCamera::AccumulateFrame(const unsigned char *pixels, int32_t rows, int32_t columns,
                              int32_t bitOption)
{
    const int32_t stride = FCameraproperty.MaxCCDSize.ColumnNum;
    // A frame larger than the buffer is dropped whole. Smaller frames keep their rows at the
    // CCD-width stride, while the source rows are packed at `columns`.
    if (rows > FCameraproperty.MaxCCDSize.RowNum || columns > stride) return;
    for (int32_t r = 0; r < rows; ++r) {
        double *sums = FFrameData.data() + static_cast<size_t>(r) * static_cast<size_t>(stride);
        if (bitOption == 8) {
            const unsigned char *row =
                pixels + static_cast<size_t>(r) * static_cast<size_t>(columns);
            // 8-bit pixels are scaled by 16, so 255 adds 4080.
            for (int32_t c = 0; c < columns; ++c) sums[c] += row[c] << 4;
        } else if (bitOption == 12) {
            const unsigned char *row =
                pixels + static_cast<size_t>(r) * static_cast<size_t>(columns) * 2;
            for (int32_t c = 0; c < columns; ++c)
                sums[c] += (row[2 * c] << 4) + (row[2 * c + 1] & 0x0F);
        }
        // Column 0 carries column 1: the sensor's first column is not usable.
        if (columns > 1) sums[0] = sums[1];
    }
}

void TCamera::FinishAverage(std::array<TOutputData *, MaxSliceCount> &results)
{
    IncCurrentFrameNum(); // wraps to 0: the next frame starts a new average
    const int32_t frames = FWorkPara.TotalAvgFrameNum;
    // The sums are divided by the frames per average, not by the number of frames actually
    // accumulated.
    for (double &value : FFrameData) value /= frames;
    FDataProperty.AvgFrameCnt = frames;

    const TImageSize ccd = FCameraproperty.MaxCCDSize;
    const TFrameRows frame{FFrameData.data(), ccd.RowNum, ccd.ColumnNum};
    results.fill(nullptr);
    const int32_t count = std::min(SliceNum(), MaxSliceCount);
    // Slices are numbered from 1, so slice i fills results[i - 1]. No more than MaxSliceCount
    // slices are fed.
    for (int32_t i = 1; i <= count; ++i) {
        TCCDSlice *slice = Slice(i);
        if (slice == nullptr) continue;
        slice->UpdateData(FDataProperty.ExposureTime, FWorkPara.Gains.GreenGains, frame, 0);
        results[i - 1] = &slice->MutableOutputData();
    }
    FillMinMaxOfFirstSlice();
}

// Minimum and maximum of the averaged frame over the centre column of slice 1, inside the CCD;
// 0 and 0 without such a slice.
void TCamera::FillMinMaxOfFirstSlice()
{
    FDataProperty.UdpA = 0;
    FDataProperty.Udp9 = 0;
    const TCCDSlice *slice = Slice(1);
    const TImageSize ccd = FCameraproperty.MaxCCDSize;
    if (slice == nullptr) return;
    const tSLICERect rect = slice->GetSliceRect();
    // A column count of 0 gives column 0, and a wider one is held to the last CCD column.
    const int32_t column = std::clamp(rect.ColNum / 2, 0, ccd.ColumnNum - 1);
    const int32_t first = rect.StartRowNum;
    if (first < 0 || first >= ccd.RowNum) return;
    // The last row is clipped to the CCD: a start of 1000 and 100 rows on 1024 rows end at 1023.
    // With RowNum 0 the loop is skipped, and both values come from the start row.
    const int32_t last =
        static_cast<int32_t>(std::min<int64_t>(int64_t{first} + rect.RowNum - 1, ccd.RowNum - 1));
    auto at = [&](int32_t row) {
        return FFrameData[static_cast<size_t>(row) * static_cast<size_t>(ccd.ColumnNum) +
                          static_cast<size_t>(column)];
    };
    double lowest = at(first);
    double highest = lowest;
    for (int32_t r = first; r <= last; ++r) {
        if (at(r) < lowest) lowest = at(r);
        if (at(r) > highest) highest = at(r);
    }
    // The floating-point values are rounded to integers for the summary.
    FDataProperty.UdpA = cvp::roundToInt32(lowest);
    FDataProperty.Udp9 = cvp::roundToInt32(highest);
}

} // namespace cvvelda
