// The device model over the real engines on the simulated bus: what the engine reports
// reaches the device object, and the setters keep what the engine set.

#include "ObjectCamera.h"

#include "SimulatedSpectrometer.h"

#include <cvplatform/Paths.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace nox
{
namespace
{

// Each test brings up the simulated bus in a scratch folder and needs InitDevice to find exactly
// one device and device 1 to join the working set. It then builds the model for device 1 with its
// identity, its data path and the property the engine reports.
class ObjectCameraEngineTest : public testing::Test
{
protected:
    void SetUp() override
    {
        test::useSpectrometerScene(folder_);
        test::seedSpectrometerDataFolder();
        ASSERT_EQ(CVVELDA_InitDevice(), 1);
        ASSERT_EQ(CVVELDA_AddDeviceToWorkingSet(1), 1);
        camera_ = std::make_unique<TCamera>(1);
        camera_->SetDevice({"NOX-000777", "SN-000777"});
        camera_->SetDataPath(cvp::dataRoot());
        TCameraProperty property{};
        // The engine writes the property as raw bytes through an int pointer, hence the cast.
        ASSERT_EQ(CVVELDA_GetDeviceProperty(1, reinterpret_cast<int32_t *>(&property)), 1);
        camera_->SetCameraProperty(property);
    }

    void TearDown() override
    {
        // CVUSB_SIMULATOR is unset after the engine shuts down, so the next test in the process
        // starts without it.
        CVVELDA_UnInitDevice();
        ::unsetenv("CVUSB_SIMULATOR");
    }

    cvp::test::TempFolder folder_;
    std::unique_ptr<TCamera> camera_;
};

TEST_F(ObjectCameraEngineTest, TakesTheEnginesDescriptionSlicesAndCalibration)
{
    EXPECT_EQ(camera_->DeviceType(), 4); // ICX205AL
    EXPECT_EQ(camera_->ColumnNum(), 1392);
    EXPECT_EQ(camera_->RowNum(), 1040);
    ASSERT_EQ(camera_->SliceCount(), 2);
    const tSLICERect &rect = camera_->Slice(2)->SliceRect();
    EXPECT_EQ(rect.StartRowNum, 645);
    EXPECT_EQ(rect.StartColNum, 0);
    EXPECT_EQ(rect.RowNum, 30);
    EXPECT_EQ(rect.ColNum, 1392);
    const TCCDSlice &slice = *camera_->Slice(1);
    EXPECT_EQ(slice.PixelCount(), 1392);
    EXPECT_TRUE(slice.SpectroProperty().WCalibPara.existed);
    EXPECT_DOUBLE_EQ(slice.GetMinWavelength(), 340.0);
    // The last wavelength is the first plus 1391 steps of 0.36, one step per pixel after the first
    // of 1392.
    EXPECT_DOUBLE_EQ(slice.GetMaxWavelength(), 340.0 + 0.36 * 1391);
}

// With the engine started, the exposure kept is a multiple of the device's minimum exposure time
// and within one such step of 1234. Mode 7 answers -1 and leaves the earlier mode in place.
TEST_F(ObjectCameraEngineTest, SettersKeepWhatTheEngineSet)
{
    ASSERT_EQ(CVVELDA_StartDeviceEngine(), 1);
    ASSERT_EQ(camera_->SetExposureTime(1234), 1);
    const int32_t quantum = camera_->MinExpTime();
    ASSERT_GT(quantum, 0);
    EXPECT_EQ(camera_->ExposureTime() % quantum, 0);
    EXPECT_LE(std::abs(camera_->ExposureTime() - 1234), quantum);
    ASSERT_EQ(camera_->SetOperationMode(NOXOM_MULCHANL), 1);
    EXPECT_EQ(camera_->OperationMode(), NOXOM_MULCHANL);
    EXPECT_EQ(camera_->SetOperationMode(7), -1);
    EXPECT_EQ(camera_->OperationMode(), NOXOM_MULCHANL);
    EXPECT_EQ(camera_->SetTotalAvgFrameNum(3), 1);
    EXPECT_EQ(camera_->AverageFrameNum(), 3);
    EXPECT_EQ(CVVELDA_StopDeviceEngine(), 1);
}

// A slice rectangle set and saved through the model must come back with the same start row and row
// count after UpdateSliceRects reads the rectangles again.
TEST_F(ObjectCameraEngineTest, SlicesStoredThroughTheModelComeBackFromTheEngine)
{
    ASSERT_EQ(camera_->SetCameraSlicNum(1), 1);
    ASSERT_EQ(camera_->SetCameraSliceRect(1, {310, 0, 12, 1392}), 1);
    ASSERT_EQ(camera_->SaveCameraSlicNum(), 1);
    ASSERT_EQ(camera_->SaveCameraSlice(1), 1);
    camera_->SetCameraSlicNum(1);
    camera_->UpdateSliceRects();
    EXPECT_EQ(camera_->Slice(1)->SliceRect().StartRowNum, 310);
    EXPECT_EQ(camera_->Slice(1)->SliceRect().RowNum, 12);
}

} // namespace
} // namespace nox
