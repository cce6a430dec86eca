#pragma once
// A device over the recording stand-in of the engine, with slices whose pixel count, wavelength
// calibration and exposure-time correction a test chooses, for the spectrum views' tests.

#include "FakeSpectrometerSdk.h"
#include "GlobalVars.h"
#include "RecordingPrompter.h"
#include "UnitDataManageCenter.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace nox::test
{

struct SliceSetup {
    int32_t pixels = 1392;
    bool wavelength = true; // 400 + 0.5 x nm
    bool etc = false;
};

class SpectroViewsTest : public testing::Test
{
protected:
    void SetUp() override
    {
        resetFakeSdk();
        CurrentCamera.reset();
    }

    void TearDown() override
    {
        FreeAllDisplayForms();
        delete std::exchange(FrmDataDeviceManagement, nullptr);
        CurrentCamera.reset();
    }

    /// A device of `columns` CCD columns with one slice per setup.
    static void openDevice(std::vector<SliceSetup> slices, int32_t columns = 1392)
    {
        fakeSdk().property.MaxCCDSize = {columns, 1040};
        fakeSdk().property.SliceNum = static_cast<int32_t>(slices.size());
        for (std::size_t k = 1; k <= slices.size(); ++k) {
            FakeSlice &slice = fakeSdk().slices[int32_t(k)];
            slice.propertyAnswer = 1;
            slice.property.MaxPixelPoints = slices[k - 1].pixels;
            slice.property.WCalibPara.existed = slices[k - 1].wavelength ? 1 : 0;
            slice.property.WCalibPara.WCalCoeff[0] = 400.0;
            slice.property.WCalibPara.WCalCoeff[1] = 0.5;
            slice.property.ETCCalibPara.Existed = slices[k - 1].etc ? 1 : 0;
        }
        CurrentCamera = std::make_unique<TCamera>(1);
        CurrentCamera->SetDevice({"NOX-1", "SN-1"});
        CurrentCamera->SetCameraProperty(fakeSdk().property);
        fakeSdk().calls.clear();
    }

    /// Gives slice k a result whose every spectrum holds `value` at every pixel.
    static void feed(int32_t k, double value)
    {
        auto data = std::make_unique<TOutputData>();
        for (double *spectrum : {data->CCDData, data->CalibData, data->DarkSubData,
                                 data->ToverRData, data->AbsorbData, data->AbsIntenData})
            std::fill_n(spectrum, MAX_CCD_POINTS, value);
        CurrentCamera->Slice(k)->SetOutputData(*data);
    }

    /// The manager, whose display forms speak to prompter_.
    TFrmDataDeviceManagement &makeManager()
    {
        FrmDataDeviceManagement = new TFrmDataDeviceManagement(prompter_, nullptr, &CurrentCamera);
        return *FrmDataDeviceManagement;
    }

    static void setSources(int32_t form, TDataSourceEntry entry)
    {
        DataSourceTable[std::size_t(form - 1)] = entry;
    }

    RecordingPrompter prompter_;
};

} // namespace nox::test
