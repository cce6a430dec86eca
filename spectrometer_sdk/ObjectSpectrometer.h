#pragma once
// One slice's calibration, reference and dark spectra, and the pipeline that turns its
// averaged raw spectrum into the six output spectra; with the slice's share of the device's
// calibration, reference and dark files.

#include "datatypes.h"

#include <cstdint>
#include <string>

struct _xmlNode; // libxml2's element node

namespace cvvelda
{

class TSpectrometer
{
public:
    /// A slice without calibration, file name or pixels. `decimalSeparator` is the separator
    /// of every real this slice writes to or reads from its files.
    TSpectrometer(int32_t IDNo, char decimalSeparator);
    virtual ~TSpectrometer();
    TSpectrometer(const TSpectrometer &) = delete;
    TSpectrometer &operator=(const TSpectrometer &) = delete;

    int32_t IndexNo() const { return FIDNo; }
    const std::string &CalibFileName() const { return FCalibFileName; }
    const TSpectrometerProperty &SpectroProperty() const { return FSpectroProperty; }
    const TSpectrometerCtrl &WorkPara() const { return SpectroWorkPara; }
    bool RefFlag() const { return fRefFlag; }
    bool DrkFlag() const { return fDrkFlag; }
    /// The six spectra of the last result; the address stays the same for the object's life.
    const TOutputData &OutputData() const { return OutputDataRecord; }
    /// The same record for handing to a host, which receives it as writable memory.
    TOutputData &MutableOutputData() { return OutputDataRecord; }

    /// Pixel count of every spectrum; values <= 0 (and above MAX_CCD_POINTS) change nothing.
    void SetMaxPixelNum(int32_t value);
    /// Keeps `value` when a file of that name exists, else empties the name.
    void SetCalibFileName(const std::string &value);

    /// Copies the blocks marked present in `PtrProperty`; the others stay as they are.
    void SetSpectrometerProperty(const TSpectrometerProperty &PtrProperty);
    void SetSpectrometerWavelengthProperty(const TWavelengthCalibPara &para);
    /// False, and nothing changes, for more than MaxPolyDegree coefficients.
    bool SetSpectrometerETCProperty(const TETCCalibPara &para);
    void SetSpectrometerRRCProperty(const TRRCCalibPara &para);
    void SetSpectrometerAICProperty(const TAICCalibPara &para);

    /// A switch can be set only while its block is present; only 1 turns the correction on.
    void SetETCStatus(uint8_t flag);
    uint8_t GetETCStatus() const { return SpectroWorkPara.ETCStatusFlag; }
    void SetRRCStatus(uint8_t flag);
    uint8_t GetRRCStatus() const { return SpectroWorkPara.RRCStatusFlag; }

    /// Stores MaxPixelPoints values as the reference (dark) spectrum and saves it: true when
    /// its file was written. The spectrum is the slice's either way.
    bool SetRefData(const double *PData);
    bool SetDarkData(const double *PData);
    /// 1 and MaxPixelPoints values copied out when present; -1 and nothing written otherwise.
    int32_t GetRefData(double *ptrdata) const;
    int32_t GetDrkData(double *ptrData) const;
    void ResetRefData();
    void ResetDarkData();
    void ResetOutputDataRecord();

    /// Runs the whole pipeline on MaxPixelPoints raw values. No output value is NaN or
    /// infinite: where a floored step has no finite answer it stores the floor, where any
    /// other step has none it stores 0.
    void SetCCDData(int32_t ExpTime, int32_t CCDGain, const double *PData,
                    int32_t LightShieldValue);

    /// Reads this slice's blocks from the calibration file, all or nothing.
    /// 0 applied; -1 no file; -2 the file does not parse; -3 no SLICE or a bad value.
    int32_t LoadSpectrometerProperty();
    /// Store one block: 0 saved; -1 block absent, not storable, or no file; -2 the file could
    /// not be parsed or written.
    int32_t SaveWavelength();
    int32_t SaveETC();
    int32_t SaveRRC();
    /// As the other savers, but every failure answers -1.
    int32_t SaveAIC();

    /// Reload the reference and dark spectra; all or nothing, failures silent.
    void LoadRefData();
    void LoadDarkData();
    /// Store them: true when the file was written.
    bool SaveRefData();
    bool SaveDarkData();

private:
    struct SpectrumFile; // REF.xml or DRK.xml with its spectrum and flag

    /// Pixels begin .. end - 1 of the spectra, at most PipelineBlock of them.
    struct PixelRange {
        int begin;
        int end;
        int size() const { return end - begin; }
    };
    static constexpr int PipelineBlock = 256;

    void SetCalibData(PixelRange block);
    void SetDarkSubData(PixelRange block);
    void SetToverRData(PixelRange block);
    void SetAbsorbData(PixelRange block);
    void SetAbsIntenData(PixelRange block);
    bool HasReferenceAndDark() const;
    /// Zeroes the entries past the pixels and the arrays whose step did not run.
    void ClearUnusedOutput();

    int32_t SaveBlock(bool validating, bool storable, const char *blockName,
                      void (TSpectrometer::*fill)(struct _xmlNode *) const);
    void FillWavelength(struct _xmlNode *block) const;
    void FillETC(struct _xmlNode *block) const;
    void FillRRC(struct _xmlNode *block) const;
    void FillAIC(struct _xmlNode *block) const;
    void LoadSpectrum(const SpectrumFile &file);
    bool SaveSpectrum(const SpectrumFile &file);
    SpectrumFile RefFile();
    SpectrumFile DarkFile();
    std::string besideCalibFile(const char *name) const; // empty without a calibration file
    bool StorableSpectrum(const double *values) const;
    /// Every value's text, as the files hold it, reads back as a number.
    bool Storable(const double *values, int count) const;

    int32_t FIDNo;
    char FDecimalSeparator;
    std::string FCalibFileName;
    TSpectrometerProperty FSpectroProperty{};
    TSpectrometerCtrl SpectroWorkPara;
    bool fRefFlag = false;
    bool fDrkFlag = false;
    TCCDDataArray RefData{};
    TCCDDataArray DarkData{};
    TOutputData OutputDataRecord{};
};

} // namespace cvvelda
