/*
 * Tests the slice model TSpectrometer, here slice 3 of device 2, and the rectangle check of its
 * base TCCDSlice, against the fake spectrometer SDK. A property from the engine sets the pixel
 * count and copies only the calibration parts marked present. A wavelength calibration fills the
 * wavelength array over the pixels from a polynomial in the pixel index. Reference and dark
 * spectra are kept in the slice and sent to the engine, while loads fetch them back from it. Saves
 * pass the stored coefficients and return the engine's answer.
 */
#include "ObjectCCDSlice.h"

#include "FakeSpectrometerSdk.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <vector>

namespace nox
{
namespace
{

using test::fakeSdk;

class SliceModelTest : public testing::Test
{
protected:
    // Clears the fake's calls, answers and per-slice data, so every test starts with the same
    // engine.
    void SetUp() override { test::resetFakeSdk(); }

    // A property with `pixels` pixels and nothing marked present.
    static std::unique_ptr<TSpectrometerProperty> propertyWith(int32_t pixels)
    {
        // make_unique value-initialises the record, so every Existed flag and every array entry
        // starts at zero.
        auto p = std::make_unique<TSpectrometerProperty>();
        p->MaxPixelPoints = pixels;
        return p;
    }

    // Device 2 and slice 3 appear as "2 3" in every recorded engine call of this slice.
    TSpectrometer slice_{2, 3};
};

TEST_F(SliceModelTest, StartsWithoutPixelsOrCalibration)
{
    EXPECT_EQ(slice_.DeviceID(), 2);
    EXPECT_EQ(slice_.SliceNo(), 3);
    EXPECT_EQ(slice_.PixelCount(), 0);
    const auto &p = slice_.SpectroProperty();
    EXPECT_FALSE(p.WCalibPara.existed || p.ETCCalibPara.Existed || p.RRCCalibPara.Existed ||
                 p.AICCalibPara.Existed);
    const auto all = [](const TCCDDataArray &a, double v) {
        return std::all_of(std::begin(a), std::end(a), [v](double x) { return x == v; });
    };
    // The starting values fill the whole arrays, not just the pixels: reference 4095, dark 0 and
    // wavelength 1.
    EXPECT_TRUE(all(slice_.RefData(), 4095.0));
    EXPECT_TRUE(all(slice_.DarkData(), 0.0));
    EXPECT_TRUE(all(slice_.Wavelength(), 1.0));
    EXPECT_FALSE(slice_.HasResult());
}

TEST_F(SliceModelTest, WavelengthsFollowTheCalibrationOverThePixels)
{
    auto p = propertyWith(1392);
    slice_.SetSpectrometerProperty(*p);
    // Without a wavelength calibration the array stays at 1.0, so both limits are 1.
    EXPECT_EQ(slice_.GetMinWavelength(), 1.0); // uncalibrated
    EXPECT_EQ(slice_.GetMaxWavelength(), 1.0);

    p->WCalibPara.existed = 1;
    p->WCalibPara.WCalCoeff[0] = 300.0;
    p->WCalibPara.WCalCoeff[1] = 0.5;
    p->MaxPixelPoints = 200;
    slice_.SetSpectrometerProperty(*p);
    EXPECT_EQ(slice_.PixelCount(), 200);
    // The wavelength of pixel i is 300 + 0.5·i, so pixel 100 gives 350 and pixel 199 gives 399.5.
    EXPECT_EQ(slice_.Wavelength()[0], 300.0);
    EXPECT_EQ(slice_.Wavelength()[100], 350.0);
    EXPECT_EQ(slice_.Wavelength()[199], 399.5);
    EXPECT_EQ(slice_.Wavelength()[200], 1.0); // beyond the pixels: untouched
    // The limits come from the first and last pixels only, not from the untouched entries beyond
    // them.
    EXPECT_EQ(slice_.GetMinWavelength(), 300.0);
    EXPECT_EQ(slice_.GetMaxWavelength(), 399.5);
}

TEST_F(SliceModelTest, FallingWavelengthsAndNoPixelsKeepTheLimitsInTheArray)
{
    TWavelengthCalibPara w{};
    w.existed = 1;
    w.WCalCoeff[0] = 900.0;
    w.WCalCoeff[1] = -0.25;
    slice_.SetSpectrometerProperty(*propertyWith(1000));
    slice_.SetSpectrometerWavelengthProperty(w);
    // With a slope of -0.25, the last pixel (999) is the smallest, at 900 - 249.75 = 650.25. The
    // limits therefore compare both ends rather than assume the wavelengths rise.
    EXPECT_EQ(slice_.GetMinWavelength(), 900.0 - 0.25 * 999);
    EXPECT_EQ(slice_.GetMaxWavelength(), 900.0);

    const auto empty = std::make_unique<TSpectrometer>(1, 1); // pixel 0 stands for both ends
    // With no property set the pixel count is 0, so the calibration writes nothing and both limits
    // read the untouched 1.0.
    empty->SetSpectrometerWavelengthProperty(w);
    EXPECT_EQ(empty->GetMinWavelength(), 1.0);
    EXPECT_EQ(empty->GetMaxWavelength(), 1.0);
}

TEST_F(SliceModelTest, PixelCountsAreHeldToTheArrays)
{
    struct Case {
        int32_t given, kept;
    } cases[] = {{1392, 1392}, {0, 1392}, {-5, 1392}, {2448, 2448}, {100000, 2448}};
    for (const auto &c : cases) {
        slice_.SetSpectrometerProperty(*propertyWith(c.given));
        EXPECT_EQ(slice_.PixelCount(), c.kept) << c.given;
    }
}

TEST_F(SliceModelTest, CopiesOnlyWhatIsMarkedPresent)
{
    auto p = propertyWith(4);
    p->RRCCalibPara.Existed = 1;
    // Ten entries are filled for 4 pixels, but only the first 4 are copied, so entry 4 stays 0.
    std::fill_n(p->RRCCalibPara.CalibData, 10, 2.0);
    p->AICCalibPara.Existed = 1;
    p->AICCalibPara.IntenUnit = Wmnm;
    std::fill_n(p->AICCalibPara.CalibData, 10, 3.0);
    p->ETCCalibPara.Existed = 1;
    p->ETCCalibPara.slope = 1.5;
    p->ETCCalibPara.PolyDegree = 2;
    p->ETCCalibPara.PolyCoeff[0] = 0.25;
    p->ETCCalibPara.PolyCoeff[1] = 0.75;
    // Degree 2 copies two coefficients, at indices 0 and 1.
    p->ETCCalibPara.PolyCoeff[2] = 9.0; // beyond the degree
    slice_.SetSpectrometerProperty(*p);
    const auto &kept = slice_.SpectroProperty();
    EXPECT_EQ(kept.RRCCalibPara.CalibData[3], 2.0);
    EXPECT_EQ(kept.RRCCalibPara.CalibData[4], 0.0); // pixel-count entries only
    EXPECT_EQ(kept.AICCalibPara.IntenUnit, Wmnm);
    EXPECT_EQ(kept.AICCalibPara.CalibData[3], 3.0);
    EXPECT_EQ(kept.AICCalibPara.CalibData[4], 0.0);
    EXPECT_EQ(kept.ETCCalibPara.slope, 1.5);
    EXPECT_EQ(kept.ETCCalibPara.PolyCoeff[1], 0.75);
    EXPECT_EQ(kept.ETCCalibPara.PolyCoeff[2], 0.0);

    // A later property without those parts leaves the copies and their flags alone.
    slice_.SetSpectrometerProperty(*propertyWith(4));
    // Parts not marked present are skipped, not cleared, so the earlier flags and data survive.
    EXPECT_TRUE(slice_.SpectroProperty().RRCCalibPara.Existed);
    EXPECT_TRUE(slice_.SpectroProperty().AICCalibPara.Existed);
    EXPECT_TRUE(slice_.SpectroProperty().ETCCalibPara.Existed);
    EXPECT_EQ(slice_.SpectroProperty().AICCalibPara.CalibData[0], 3.0);
}

TEST_F(SliceModelTest, MoreCoefficientsThanTheRecordHoldsAreBounded)
{
    TETCCalibPara e{};
    e.Existed = 1;
    // Degree 200 is cut to MaxPolyDegree, so the copy never reads past the coefficient array.
    e.PolyDegree = 200;
    std::fill(std::begin(e.PolyCoeff), std::end(e.PolyCoeff), 1.0);
    slice_.SetSpectrometerETCProperty(e);
    EXPECT_EQ(slice_.SpectroProperty().ETCCalibPara.PolyDegree, MaxPolyDegree);
}

TEST_F(SliceModelTest, TheCorrectionSwitchNeedsACorrection)
{
    // With no ETC correction present the switch is refused, and the engine is not called.
    EXPECT_EQ(slice_.SetETCStatus(1), -1);
    EXPECT_TRUE(fakeSdk().calls.empty());

    TETCCalibPara e{};
    e.Existed = 1;
    slice_.SetSpectrometerETCProperty(e);
    fakeSdk().answers["SetDeviceSpectrometerETCStatus"] = -1; // not examined
    // Only 1 is sent as 1; the other values here, 2 and 0, are sent as 0. The method returns 1
    // whatever the engine answers.
    EXPECT_EQ(slice_.SetETCStatus(1), 1);
    EXPECT_EQ(slice_.SetETCStatus(2), 1);
    EXPECT_EQ(slice_.SetETCStatus(0), 1);
    EXPECT_EQ(fakeSdk().calls, (std::vector<std::string>{"SetDeviceSpectrometerETCStatus 2 3 1",
                                                         "SetDeviceSpectrometerETCStatus 2 3 0",
                                                         "SetDeviceSpectrometerETCStatus 2 3 0"}));
}

TEST_F(SliceModelTest, SavesPassTheCalibrationAndTheEnginesAnswer)
{
    auto p = propertyWith(3);
    p->WCalibPara.existed = 1;
    for (int i = 0; i < 4; ++i) {
        p->WCalibPara.WCalCoeff[i] = i + 1;
        p->WCalibPara.PCalCoeff[i] = -(i + 1);
    }
    p->AICCalibPara.Existed = 1;
    p->AICCalibPara.IntenUnit = mWcmnm;
    std::fill_n(p->AICCalibPara.CalibData, 3, 0.5);
    p->ETCCalibPara.Existed = 1;
    p->ETCCalibPara.slope = 2.0;
    p->ETCCalibPara.PolyDegree = 2;
    p->ETCCalibPara.PolyCoeff[1] = 4.0;
    slice_.SetSpectrometerProperty(*p);
    fakeSdk().slices[3].property.MaxPixelPoints = 3;

    fakeSdk().answers["SaveDeviceSpectrometerWavCalPara"] = -1;
    EXPECT_EQ(slice_.SaveWavelengthCalib(), -1);
    // The wavelength save sends the four WCalCoeff and then the four PCalCoeff, and passes back
    // the engine's -1.
    EXPECT_EQ(fakeSdk().savedCoeffs, (std::vector<double>{1, 2, 3, 4, -1, -2, -3, -4}));
    // The fake's answer for this save, 0, is passed back unchanged.
    EXPECT_EQ(slice_.SaveETCCalib(), 0);
    EXPECT_EQ(fakeSdk().callsOf("SaveDeviceSpectrometerETCCalPara").back(),
              "SaveDeviceSpectrometerETCCalPara 2 3 2 2");
    // Only PolyDegree coefficients are sent, two here: 0 and 4.
    EXPECT_EQ(fakeSdk().savedCoeffs, (std::vector<double>{0, 4}));
    fakeSdk().answers["SaveDeviceSpectrometerAICCalPara"] = -1;
    EXPECT_EQ(slice_.SaveAICCalib(), -1);
    EXPECT_EQ(fakeSdk().callsOf("SaveDeviceSpectrometerAICCalPara").back(),
              "SaveDeviceSpectrometerAICCalPara 2 3 1");
    // One AIC value is sent per pixel, three here.
    EXPECT_EQ(fakeSdk().savedCoeffs, (std::vector<double>{0.5, 0.5, 0.5}));
}

TEST_F(SliceModelTest, AbsentCalibrationsAreNotTaken)
{
    slice_.SetSpectrometerProperty(*propertyWith(3));
    TAICCalibPara a{};
    a.IntenUnit = Wmnm;
    a.CalibData[0] = 7.0;
    // With Existed 0 nothing is copied, not even the unit or the data.
    slice_.SetSpectrometerAICProperty(a); // Existed 0
    EXPECT_FALSE(slice_.SpectroProperty().AICCalibPara.Existed);
    EXPECT_EQ(slice_.SpectroProperty().AICCalibPara.CalibData[0], 0.0);
    TWavelengthCalibPara w{};
    w.WCalCoeff[0] = 500.0;
    // An uncalibrated wavelength record leaves the array at 1.0.
    slice_.SetSpectrometerWavelengthProperty(w);
    EXPECT_EQ(slice_.Wavelength()[0], 1.0);
}

// The engine keeps a spectrum in its slice also when it cannot write the spectrum's file, and
// answers -1 then: the program's copy is what the engine uses.
TEST_F(SliceModelTest, ReferenceAndDarkAreKeptWhateverTheEngineAnswers)
{
    slice_.SetSpectrometerProperty(*propertyWith(3));
    fakeSdk().slices[3].property.MaxPixelPoints = 3;
    const std::vector<double> spectrum{10, 20, 30};

    fakeSdk().answers["SetDeviceSpectrometerRefData"] = -1;
    // The local copy is replaced even when the engine answers -1.
    EXPECT_EQ(slice_.SetRefData(spectrum), -1);
    EXPECT_EQ(slice_.RefData()[0], 10.0);
    fakeSdk().answers.clear();
    EXPECT_EQ(slice_.SetRefData(spectrum), 1);
    EXPECT_EQ(fakeSdk().slices[3].sentRef, spectrum);
    EXPECT_EQ(slice_.RefData()[2], 30.0);
    // Only the pixel entries are replaced, so entry 3 keeps its starting 4095.
    EXPECT_EQ(slice_.RefData()[3], 4095.0);
    EXPECT_EQ(slice_.SetDarkData(spectrum), 1);
    EXPECT_EQ(slice_.DarkData()[1], 20.0);

    // Fewer values than pixels would make the engine read past the array: never sent.
    const auto before = fakeSdk().calls.size();
    // This spectrum is refused with -1 before any call. The dark copy keeps the 10 set just above.
    EXPECT_EQ(slice_.SetDarkData(std::vector<double>{1, 2}), -1);
    EXPECT_EQ(fakeSdk().calls.size(), before);
    EXPECT_EQ(slice_.DarkData()[0], 10.0);
}

TEST_F(SliceModelTest, LoadsComeFromTheEngine)
{
    fakeSdk().slices[3].ref = {1, 2, 3};
    EXPECT_EQ(slice_.LoadRefData(), 1);
    EXPECT_EQ(slice_.RefData()[2], 3.0);
    // The fake holds no dark spectrum, so the load fails with -1 and the local 0 stays.
    EXPECT_EQ(slice_.LoadDarkData(), -1); // nothing stored
    EXPECT_EQ(slice_.DarkData()[0], 0.0);
}

TEST_F(SliceModelTest, KeepsTheLastResultWhole)
{
    // The output record is allocated on the heap with every entry zeroed. Entry 2447 is checked
    // too, to show the copy reaches past any pixel count even though no property was set.
    auto result = std::make_unique<TOutputData>();
    result->CCDData[0] = 12.0;
    result->AbsIntenData[2447] = 3.5;
    slice_.SetOutputData(*result);
    EXPECT_TRUE(slice_.HasResult());
    EXPECT_EQ(slice_.OutputData().CCDData[0], 12.0);
    EXPECT_EQ(slice_.OutputData().AbsIntenData[2447], 3.5);
}

// The constructor checks the rectangle: a negative value in any field gives an all-zero rectangle,
// and ShowRect is false in every case.
TEST(AppTCCDSlice, TakesOnlyARectangleWithoutNegativeFields)
{
    struct Case {
        tSLICERect given, kept;
    } cases[] = {
        {{100, 0, 20, 1392}, {100, 0, 20, 1392}}, {{100, 0, -1, 1392}, {0, 0, 0, 0}},
        {{-1, 0, 20, 1392}, {0, 0, 0, 0}},        {{100, -3, 20, 1392}, {0, 0, 0, 0}},
        {{100, 0, 20, -1392}, {0, 0, 0, 0}},
    };
    for (const auto &c : cases) {
        const auto slice = std::make_unique<TCCDSlice>(c.given, 1, 1);
        const tSLICERect &r = slice->SliceRect();
        EXPECT_EQ((std::vector<int32_t>{r.StartRowNum, r.StartColNum, r.RowNum, r.ColNum}),
                  (std::vector<int32_t>{c.kept.StartRowNum, c.kept.StartColNum, c.kept.RowNum,
                                        c.kept.ColNum}));
        EXPECT_FALSE(slice->ShowRect());
    }
}

} // namespace
} // namespace nox
