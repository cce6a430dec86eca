/*
 * Implements a spectrometer's calibration record and processing chain. The four calibration blocks
 * (WAVELENGTH, ETC, RRC, AIC) are read from and written to the SLICE element of the calibration
 * XML that matches FIDNo, and the reference and dark spectra live in REF.xml and DRK.xml in the
 * same folder. SetCCDData carries a raw spectrum, block of pixels by block, through floor,
 * calibration, dark subtraction, transmission, absorbance and irradiance into OutputDataRecord.
 * The MaxPixelPoints in force when a spectrum is copied, read or written decides how many values
 * it holds.
 */
#include "ObjectSpectrometer.h"

#include "CalibXml.h"
#include "SpectrumKernelSet.h"
#include "dataoperator.h"

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <string_view>

namespace cvvelda
{

namespace
{

// Entries from `from` on are 0: past the slice's pixels, or the whole array of a step that did
// not run.
void clearFrom(double *array, int from)
{
    // `from` must not exceed MAX_CCD_POINTS. A `from` of 0 clears the whole array.
    std::fill(array + from, array + MAX_CCD_POINTS, 0.0);
}

using xml::FileExists;

// The first `count` child elements of `container`, read as reals, into `out`. A missing
// container has no children.
bool readReals(const xmlNode *container, int count, double *out, char separator)
{
    const std::vector<xmlNode *> elements =
        container != nullptr ? xml::ChildElements(container) : std::vector<xmlNode *>();
    // Fewer children than `count` fail, and extra children are ignored.
    if (elements.size() < static_cast<size_t>(count)) return false;
    for (int i = 0; i < count; ++i) {
        const std::optional<double> value = xml::ReadReal(elements[i], separator);
        if (!value) return false;
        out[i] = *value;
    }
    return true;
}

void appendReals(xmlNode *parent, const char *name, const double *values, int count, char separator)
{
    for (int i = 0; i < count; ++i)
        xml::AppendChild(parent, name, xml::FormatReal(values[i], separator));
}

// Reading and filling share this table, so both use the same element names.
const char *const CoefficientNames[2][4] = {{"coefs_a0", "coefs_a1", "coefs_a2", "coefs_a3"},
                                            {"coefs_b0", "coefs_b1", "coefs_b2", "coefs_b3"}};

// Blocks of one SLICE element: true when the block is absent or read in full.
bool readWavelength(const xmlNode *slice, TWavelengthCalibPara &para, char separator)
{
    const xmlNode *block = xml::FindChild(slice, "WAVELENGTH");
    // An absent block leaves its record's existed flag at 0, so SetSpectrometerProperty keeps the
    // present values. A single unreadable coefficient fails the whole load.
    if (block == nullptr) return true;
    double *targets[2] = {para.WCalCoeff, para.PCalCoeff};
    for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < 4; ++i) {
            const auto value =
                xml::ReadReal(xml::FindChild(block, CoefficientNames[set][i]), separator);
            if (!value) return false;
            targets[set][i] = *value;
        }
    }
    para.existed = 1;
    return true;
}

bool readETC(const xmlNode *slice, TETCCalibPara &para, char separator)
{
    const xmlNode *block = xml::FindChild(slice, "ETC");
    if (block == nullptr) return true;
    const auto slope = xml::ReadReal(xml::FindChild(block, "slope"), separator);
    const auto degree = xml::ReadInteger(xml::FindChild(block, "polydegree"));
    if (!slope || !degree) return false;
    // Only the low byte counts: 259 reads as 3. The count is checked against MaxPolyDegree before
    // any coefficient is read into PolyCoeff.
    const auto count = static_cast<uint8_t>(*degree & 0xFF); // the low 8 bits count
    if (count > MaxPolyDegree ||
        !readReals(xml::FindChild(block, "polycoeffs"), count, para.PolyCoeff, separator)) {
        return false;
    }
    // The fields are assigned only after every read succeeded.
    para.slope = *slope;
    para.PolyDegree = count;
    para.Existed = 1;
    return true;
}

bool readRRC(const xmlNode *slice, TRRCCalibPara &para, int pixels, char separator)
{
    const xmlNode *block = xml::FindChild(slice, "RRC");
    if (block == nullptr) return true;
    // Exactly `pixels` values are read, so the count follows the current MaxPixelPoints.
    if (!readReals(xml::FindChild(block, "RRCDATA"), pixels, para.CalibData, separator))
        return false;
    para.Existed = 1;
    return true;
}

bool readAIC(const xmlNode *slice, TAICCalibPara &para, int pixels, char separator)
{
    const xmlNode *block = xml::FindChild(slice, "AIC");
    if (block == nullptr) return true;
    const auto unit = xml::ReadInteger(xml::FindChild(block, "AICUNIT"));
    if (!unit || !readReals(xml::FindChild(block, "AICDATA"), pixels, para.CalibData, separator)) {
        return false;
    }
    para.IntenUnit = static_cast<eLampIntenUnit>(*unit & 0xFF);
    para.Existed = 1;
    return true;
}

} // namespace

// Bundles a file's path, element name, and references to this object's array and flag. One pair of
// Load and Save methods then serves both REF and DRK.
struct TSpectrometer::SpectrumFile {
    std::string path; // empty: the slice has no such file
    const char *element;
    TCCDDataArray &data;
    bool &flag;
};

TSpectrometer::TSpectrometer(int32_t IDNo, char decimalSeparator)
    : FIDNo(IDNo), FDecimalSeparator(decimalSeparator)
{
    ResetRefData();
}

TSpectrometer::~TSpectrometer() = default;

void TSpectrometer::SetMaxPixelNum(int32_t value)
{
    if (value > 0 && value <= MAX_CCD_POINTS) FSpectroProperty.MaxPixelPoints = value;
}

void TSpectrometer::SetCalibFileName(const std::string &value)
{
    // A path that does not exist is kept as empty. Loading then answers -1, and saving answers -1
    // or false.
    FCalibFileName = FileExists(value) ? value : std::string();
}

void TSpectrometer::SetSpectrometerProperty(const TSpectrometerProperty &PtrProperty)
{
    // Each block is copied only when its existed flag is set. The ETC result is not checked here.
    SetSpectrometerWavelengthProperty(PtrProperty.WCalibPara);
    SetSpectrometerETCProperty(PtrProperty.ETCCalibPara);
    SetSpectrometerRRCProperty(PtrProperty.RRCCalibPara);
    SetSpectrometerAICProperty(PtrProperty.AICCalibPara);
}

void TSpectrometer::SetSpectrometerWavelengthProperty(const TWavelengthCalibPara &para)
{
    if (!para.existed) return;
    TWavelengthCalibPara &own = FSpectroProperty.WCalibPara;
    std::copy_n(para.WCalCoeff, 4, own.WCalCoeff);
    std::copy_n(para.PCalCoeff, 4, own.PCalCoeff);
    own.existed = 1;
}

bool TSpectrometer::SetSpectrometerETCProperty(const TETCCalibPara &para)
{
    if (!para.Existed) return true;
    // A degree above MaxPolyDegree is refused, and the record stays unchanged.
    if (para.PolyDegree > MaxPolyDegree) return false;
    TETCCalibPara &own = FSpectroProperty.ETCCalibPara;
    own.slope = para.slope;
    own.PolyDegree = para.PolyDegree;
    std::copy_n(para.PolyCoeff, para.PolyDegree, own.PolyCoeff);
    own.Existed = 1;
    return true;
}

void TSpectrometer::SetSpectrometerRRCProperty(const TRRCCalibPara &para)
{
    if (!para.Existed) return;
    TRRCCalibPara &own = FSpectroProperty.RRCCalibPara;
    // MaxPixelPoints values are copied, so the source must hold at least that many.
    std::copy_n(para.CalibData, FSpectroProperty.MaxPixelPoints, own.CalibData);
    own.Existed = 1;
}

void TSpectrometer::SetSpectrometerAICProperty(const TAICCalibPara &para)
{
    if (!para.Existed) return;
    TAICCalibPara &own = FSpectroProperty.AICCalibPara;
    own.IntenUnit = para.IntenUnit;
    std::copy_n(para.CalibData, FSpectroProperty.MaxPixelPoints, own.CalibData);
    own.Existed = 1;
}

void TSpectrometer::SetETCStatus(uint8_t flag)
{
    // Without a calibration the flag is forced to 0, whatever was asked.
    SpectroWorkPara.ETCStatusFlag = FSpectroProperty.ETCCalibPara.Existed ? flag : 0;
}

void TSpectrometer::SetRRCStatus(uint8_t flag)
{
    SpectroWorkPara.RRCStatusFlag = FSpectroProperty.RRCCalibPara.Existed ? flag : 0;
}

bool TSpectrometer::SetRefData(const double *PData)
{
    // The flag and the data are set first, so they stay in memory even when saving fails. The
    // result reports only the save.
    fRefFlag = true;
    std::copy_n(PData, FSpectroProperty.MaxPixelPoints, RefData);
    return SaveRefData();
}

bool TSpectrometer::SetDarkData(const double *PData)
{
    fDrkFlag = true;
    std::copy_n(PData, FSpectroProperty.MaxPixelPoints, DarkData);
    return SaveDarkData();
}

int32_t TSpectrometer::GetRefData(double *ptrdata) const
{
    if (!fRefFlag) return -1;
    std::copy_n(RefData, FSpectroProperty.MaxPixelPoints, ptrdata);
    return 1;
}

int32_t TSpectrometer::GetDrkData(double *ptrData) const
{
    if (!fDrkFlag) return -1;
    std::copy_n(DarkData, FSpectroProperty.MaxPixelPoints, ptrData);
    return 1;
}

void TSpectrometer::ResetRefData()
{
    std::fill_n(RefData, MAX_CCD_POINTS, 65535.0);
}

void TSpectrometer::ResetDarkData()
{
    std::fill_n(DarkData, MAX_CCD_POINTS, 0.0);
}

void TSpectrometer::ResetOutputDataRecord()
{
    OutputDataRecord = TOutputData{};
}

// ---- pipeline ----
// The chain runs over blocks of pixels small enough to stay in the first-level cache from one
// step to the next, each step through the widest kernels the processor runs.

void TSpectrometer::SetCCDData(int32_t ExpTime, int32_t CCDGain, const double *PData,
                               int32_t /*LightShieldValue: no effect*/)
{
    SpectroWorkPara.ExpTime = ExpTime;
    SpectroWorkPara.CCDGain = CCDGain;
    const int n = FSpectroProperty.MaxPixelPoints;
    for (int begin = 0; begin < n; begin += PipelineBlock) {
        const PixelRange block{begin, std::min(n, begin + PipelineBlock)};
        // The floored raw values land in CCDData, and each later step reads the output of the step
        // before it in the same block. With n of 1000 and a block of 256, the last block covers
        // 768..999, which is 232 pixels.
        BestSpectrumKernels().floorValues(PData + begin, OutputDataRecord.CCDData + begin,
                                          block.size());
        SetCalibData(block);
        SetDarkSubData(block);
        SetToverRData(block);
        SetAbsorbData(block);
        SetAbsIntenData(block);
    }
    // This runs once, after all blocks.
    ClearUnusedOutput();
}

bool TSpectrometer::HasReferenceAndDark() const
{
    return fRefFlag && fDrkFlag;
}

void TSpectrometer::ClearUnusedOutput()
{
    const int n = FSpectroProperty.MaxPixelPoints;
    TOutputData &out = OutputDataRecord;
    for (double *computed : {out.CCDData, out.CalibData, out.DarkSubData}) clearFrom(computed, n);
    // Steps that did not run are zeroed over the whole array, so no values from an earlier call
    // remain.
    clearFrom(out.ToverRData, HasReferenceAndDark() ? n : 0);
    clearFrom(out.AbsorbData, HasReferenceAndDark() ? n : 0);
    clearFrom(out.AbsIntenData, FSpectroProperty.AICCalibPara.Existed ? n : 0);
}

void TSpectrometer::SetCalibData(PixelRange block)
{
    const TSpectrumKernelSet &kernels = BestSpectrumKernels();
    const int m = block.size();
    const double *raw = OutputDataRecord.CCDData + block.begin;
    double *calib = OutputDataRecord.CalibData + block.begin;
    const TETCCalibPara &etc = FSpectroProperty.ETCCalibPara;
    // ETC applies only when the flag is exactly 1 and the calibration exists. The polynomial of
    // the raw value is then scaled by the slope and floored; otherwise the raw value is copied.
    if (SpectroWorkPara.ETCStatusFlag == 1 && etc.Existed) {
        kernels.polynomial(etc.PolyCoeff, etc.PolyDegree, raw, calib, m);
        kernels.scaleAndFloor(etc.slope, calib, m);
    } else {
        std::copy_n(raw, m, calib);
    }
    const TRRCCalibPara &rrc = FSpectroProperty.RRCCalibPara;
    // RRC multiplies the calibrated block in place, after ETC.
    if (SpectroWorkPara.RRCStatusFlag == 1 && rrc.Existed)
        kernels.multiplyAndFloor(calib, rrc.CalibData + block.begin, m);
}

void TSpectrometer::SetDarkSubData(PixelRange block)
{
    const double *calib = OutputDataRecord.CalibData + block.begin;
    double *darkSub = OutputDataRecord.DarkSubData + block.begin;
    // Without a dark spectrum, the calibrated values pass through unchanged.
    if (!fDrkFlag) return (void)std::copy_n(calib, block.size(), darkSub);
    BestSpectrumKernels().subtract(calib, DarkData + block.begin, darkSub, block.size());
}

void TSpectrometer::SetToverRData(PixelRange block)
{
    // Transmission and absorbance need both the reference and the dark spectrum.
    if (!HasReferenceAndDark()) return;
    BestSpectrumKernels().transmission(OutputDataRecord.DarkSubData + block.begin,
                                       RefData + block.begin, DarkData + block.begin,
                                       OutputDataRecord.ToverRData + block.begin, block.size());
}

void TSpectrometer::SetAbsorbData(PixelRange block)
{
    if (!HasReferenceAndDark()) return;
    BestSpectrumKernels().absorbance(OutputDataRecord.DarkSubData + block.begin,
                                     RefData + block.begin, DarkData + block.begin,
                                     OutputDataRecord.AbsorbData + block.begin, block.size());
}

void TSpectrometer::SetAbsIntenData(PixelRange block)
{
    const TAICCalibPara &aic = FSpectroProperty.AICCalibPara;
    if (!aic.Existed) return;
    // Example: a gain of 20 gives 10^(20/20) = 10, and times an exposure of 1200 that is 12000.
    const double gainTimesExposure =
        std::pow(10.0, SpectroWorkPara.CCDGain / 20.0) * SpectroWorkPara.ExpTime;
    BestSpectrumKernels().irradiance(OutputDataRecord.DarkSubData + block.begin,
                                     aic.CalibData + block.begin, gainTimesExposure,
                                     OutputDataRecord.AbsIntenData + block.begin, block.size());
}

// ---- calibration file ----

int32_t TSpectrometer::LoadSpectrometerProperty()
{
    // Answers -1 without the file, -2 when parsing fails, and -3 for a missing SLICE or an
    // unreadable block. The blocks are read into a local record, so a partly bad file changes
    // nothing.
    if (!FileExists(FCalibFileName)) return -1;
    const xml::Document doc = xml::ParseFile(FCalibFileName, xml::ParseMode::Plain);
    if (!doc) return -2;
    const xmlNode *slice = xml::FindSlice(xml::Root(doc.get()), FIDNo);
    if (slice == nullptr) return -3;

    TSpectrometerProperty record{};
    const int pixels = FSpectroProperty.MaxPixelPoints;
    const char separator = FDecimalSeparator;
    if (!readWavelength(slice, record.WCalibPara, separator) ||
        !readETC(slice, record.ETCCalibPara, separator) ||
        !readRRC(slice, record.RRCCalibPara, pixels, separator) ||
        !readAIC(slice, record.AICCalibPara, pixels, separator)) {
        return -3;
    }
    SetSpectrometerProperty(record);
    return 0;
}

int32_t TSpectrometer::SaveBlock(bool validating, bool storable, const char *blockName,
                                 void (TSpectrometer::*fill)(xmlNode *) const)
{
    // Answers -1 when the block is not storable or the file is missing, -2 when opening or saving
    // fails, and 0 on success.
    if (!storable || !FileExists(FCalibFileName)) return -1;
    const auto file = xml::EditableFile::Open(
        FCalibFileName, validating ? xml::ParseMode::Validating : xml::ParseMode::Plain);
    if (!file) return -2;
    xmlNode *root = file->Root();
    xmlNode *slice = xml::FindSlice(root, FIDNo);
    const bool newSlice = slice == nullptr;
    // A missing SLICE is appended. An existing block is emptied and then refilled.
    if (newSlice) slice = xml::AppendSlice(root, FIDNo);
    xmlNode *block = xml::FindChild(slice, blockName);
    if (block != nullptr) {
        xml::RemoveChildren(block);
    } else {
        block = xml::AppendChild(slice, blockName);
    }
    (this->*fill)(block);
    // Save receives the new SLICE when one was appended, and only the block otherwise.
    return file->Save(newSlice ? slice : block) ? 0 : -2;
}

void TSpectrometer::FillWavelength(xmlNode *block) const
{
    const TWavelengthCalibPara &para = FSpectroProperty.WCalibPara;
    const double *sources[2] = {para.WCalCoeff, para.PCalCoeff};
    for (int set = 0; set < 2; ++set) {
        for (int i = 0; i < 4; ++i) {
            xml::AppendChild(block, CoefficientNames[set][i],
                             xml::FormatReal(sources[set][i], FDecimalSeparator));
        }
    }
}

void TSpectrometer::FillETC(xmlNode *block) const
{
    const TETCCalibPara &para = FSpectroProperty.ETCCalibPara;
    xml::AppendChild(block, "slope", xml::FormatReal(para.slope, FDecimalSeparator));
    xml::AppendChild(block, "polydegree", xml::FormatInteger(para.PolyDegree));
    // The coefficients are written as children named "A", and readReals reads them back by
    // position.
    appendReals(xml::AppendChild(block, "polycoeffs"), "A", para.PolyCoeff, para.PolyDegree,
                FDecimalSeparator);
}

void TSpectrometer::FillRRC(xmlNode *block) const
{
    appendReals(xml::AppendChild(block, "RRCDATA"), "p", FSpectroProperty.RRCCalibPara.CalibData,
                FSpectroProperty.MaxPixelPoints, FDecimalSeparator);
}

void TSpectrometer::FillAIC(xmlNode *block) const
{
    const TAICCalibPara &para = FSpectroProperty.AICCalibPara;
    xml::AppendChild(block, "AICUNIT", xml::FormatInteger(para.IntenUnit));
    appendReals(xml::AppendChild(block, "AICDATA"), "p", para.CalibData,
                FSpectroProperty.MaxPixelPoints, FDecimalSeparator);
}

// A block is stored only when a later load can read it back and a validating parse still
// accepts the file: at least one coefficient or pixel (the declarations require one), no
// more coefficients than the record holds, and only numbers whose text reads back.
int32_t TSpectrometer::SaveWavelength()
{
    const TWavelengthCalibPara &para = FSpectroProperty.WCalibPara;
    const bool storable =
        para.existed && Storable(para.WCalCoeff, 4) && Storable(para.PCalCoeff, 4);
    // Only the wavelength block is saved through a validating parse.
    return SaveBlock(true, storable, "WAVELENGTH", &TSpectrometer::FillWavelength);
}

int32_t TSpectrometer::SaveETC()
{
    const TETCCalibPara &para = FSpectroProperty.ETCCalibPara;
    // A degree of 0 is refused, as are coefficients that would not read back.
    const bool storable = para.Existed && para.PolyDegree >= 1 &&
                          para.PolyDegree <= MaxPolyDegree && Storable(&para.slope, 1) &&
                          Storable(para.PolyCoeff, para.PolyDegree);
    return SaveBlock(false, storable, "ETC", &TSpectrometer::FillETC);
}

int32_t TSpectrometer::SaveRRC()
{
    const TRRCCalibPara &para = FSpectroProperty.RRCCalibPara;
    const bool storable = para.Existed && StorableSpectrum(para.CalibData);
    return SaveBlock(false, storable, "RRC", &TSpectrometer::FillRRC);
}

int32_t TSpectrometer::SaveAIC()
{
    const TAICCalibPara &para = FSpectroProperty.AICCalibPara;
    const bool storable = para.Existed && StorableSpectrum(para.CalibData);
    // A -2 from SaveBlock is answered here as -1.
    return SaveBlock(false, storable, "AIC", &TSpectrometer::FillAIC) == 0 ? 0 : -1;
}

bool TSpectrometer::StorableSpectrum(const double *values) const
{
    const int n = FSpectroProperty.MaxPixelPoints;
    // A pixel count of 0 is never storable.
    return n > 0 && Storable(values, n);
}

bool TSpectrometer::Storable(const double *values, int count) const
{
    // Every value must pass xml::ReadsBack with this object's separator.
    return std::all_of(values, values + count,
                       [&](double v) { return xml::ReadsBack(v, FDecimalSeparator); });
}

// ---- reference and dark files ----

TSpectrometer::SpectrumFile TSpectrometer::RefFile()
{
    return {besideCalibFile("REF.xml"), "REF", RefData, fRefFlag};
}

TSpectrometer::SpectrumFile TSpectrometer::DarkFile()
{
    return {besideCalibFile("DRK.xml"), "DRK", DarkData, fDrkFlag};
}

std::string TSpectrometer::besideCalibFile(const char *name) const
{
    // An empty path means the slice has no such file (see SpectrumFile).
    if (FCalibFileName.empty()) return {};
    return (std::filesystem::path(FCalibFileName).parent_path() / name).string();
}

void TSpectrometer::LoadRefData()
{
    LoadSpectrum(RefFile());
}
bool TSpectrometer::SaveRefData()
{
    return SaveSpectrum(RefFile());
}
void TSpectrometer::LoadDarkData()
{
    LoadSpectrum(DarkFile());
}
bool TSpectrometer::SaveDarkData()
{
    return SaveSpectrum(DarkFile());
}

void TSpectrometer::LoadSpectrum(const SpectrumFile &file)
{
    if (!FileExists(file.path)) return;
    const xml::Document doc = xml::ParseFile(file.path, xml::ParseMode::Plain);
    if (!doc) return;
    const xmlNode *slice = xml::FindSlice(xml::Root(doc.get()), FIDNo);
    const xmlNode *spectrum = slice != nullptr ? xml::FindChild(slice, file.element) : nullptr;
    const int n = FSpectroProperty.MaxPixelPoints;
    // The count must match MaxPixelPoints exactly; otherwise the present spectrum is kept.
    if (spectrum == nullptr || xml::ChildElements(spectrum).size() != static_cast<size_t>(n))
        return;
    // Read everything first, so that a bad value leaves the old spectrum whole.
    TCCDDataArray values;
    if (!readReals(spectrum, n, values, FDecimalSeparator)) return;
    std::copy_n(values, n, file.data);
    // The flag is set only after a full, successful read.
    file.flag = true;
}

bool TSpectrometer::SaveSpectrum(const SpectrumFile &file)
{
    // Without the flag, the file, or storable data, the file is not touched.
    if (!file.flag || !FileExists(file.path) || !StorableSpectrum(file.data)) return false;
    const auto edit = xml::EditableFile::Open(file.path, xml::ParseMode::Plain);
    if (!edit) return false;
    xmlNode *root = edit->Root();
    xmlNode *slice = xml::FindSlice(root, FIDNo);
    if (slice != nullptr) {
        // Every child of the existing SLICE is removed before the one spectrum element is written.
        xml::RemoveChildren(slice);
    } else {
        slice = xml::AppendSlice(root, FIDNo);
    }
    appendReals(xml::AppendChild(slice, file.element), "p", file.data,
                FSpectroProperty.MaxPixelPoints, FDecimalSeparator);
    return edit->Save(slice);
}

} // namespace cvvelda
