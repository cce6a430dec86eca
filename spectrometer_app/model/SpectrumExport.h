#pragma once
// The spectra of all slices of the device as a text file: tab-separated (.nxd) or
// comma-separated (.csv), same content and layout. Nothing in the system reads them back.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

class QDateTime;

namespace nox
{

class TCamera;

enum class SpectrumFileKind { Nxd, Csv };

/// The work settings written in the file's head.
struct SpectrumFileHead {
    std::string ModuleNo;
    std::string SerialNo;
    int32_t ColumnNum = 0; // CCD columns
    int32_t ExposureTime = 0;
    int32_t WorkMode = 0;
    int32_t GreenGain = 0;
    int32_t OpticBlack = 0;
    int32_t AverageFrameNum = 0;
};

/// One slice's columns, borrowed for the duration of the export; PixelCount lines are written,
/// at most as many as the shortest column holds.
struct SpectrumFileSlice {
    int32_t PixelCount = 0;
    std::span<const double> Wavelength;
    std::span<const double> CCDData;
    std::span<const double> CalibData;
    std::span<const double> DarkSubData;
    std::span<const double> ToverRData;
    std::span<const double> RefData;
    std::span<const double> DarkData;
    std::span<const double> AbsorbData;
    std::span<const double> AbsIntenData;
};

struct SpectrumFileContent {
    SpectrumFileHead Head;
    std::vector<SpectrumFileSlice> Slices; // slice 1 first
};

/// What the save dialog offers for a kind of file (filter in "caption|pattern" form).
struct SpectrumFileDialogSettings {
    const char *Filter;
    const char *FileName;
    const char *DefaultExt;
};

class SpectrumExport
{
public:
    /// `decimalSeparator` goes into every fixed-point value; the wavelength column always uses
    /// a point.
    SpectrumExport(SpectrumFileKind kind, char decimalSeparator);

    static SpectrumFileDialogSettings DialogSettings(SpectrumFileKind kind);

    /// What the device object holds now: its settings and, for slices 1..SliceCount, the
    /// wavelengths, the last result (zeros before the first), reference and dark. Borrows the
    /// slices' arrays: valid while the slices stay as they are.
    static SpectrumFileContent ContentOf(const TCamera &camera);

    /// The local date and time in the system locale's short date and long time format.
    static std::string ExportTimestamp(const QDateTime &localTime);

    /// The whole file; every line ends with CR LF. In a .csv file a field holding a comma (a
    /// decimal comma, say) or a quote is quoted, quotes doubled.
    std::string Format(const SpectrumFileContent &content, std::string_view exportedAt) const;

    /// Saves the file as the system saves every file (cvp::writeFileAtomically): an existing
    /// file stays whole when the export fails, and one the user may not write is refused.
    /// False with ErrorText() set on failure; it says so where a file rewritten in place could
    /// not be put back as it was.
    bool Save(const std::string &path, const SpectrumFileContent &content,
              std::string_view exportedAt);

    const std::string &ErrorText() const { return errorText_; }

private:
    std::string field(std::string_view text) const;
    std::string line(std::initializer_list<std::string_view> fields) const;
    std::string fixed(double value) const;
    void appendSlice(std::string &out, int32_t sliceNo, const SpectrumFileSlice &slice) const;

    SpectrumFileKind kind_;
    char separator_;
    char decimalSeparator_;
    std::string errorText_;
};

/// The wavelength column's format: a blank or "-", one digit, ".", 14 digits, "E", the
/// exponent's sign and 4 digits (" 4.04656000000000E+0002").
std::string FormatExportWavelength(double value);

} // namespace nox
