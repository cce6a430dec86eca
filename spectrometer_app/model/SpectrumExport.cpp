/*
 * Builds the whole export as one string and writes it in a single atomic save. ContentOf borrows
 * the device's arrays, and Format writes the head lines and then each slice's table through line.
 * Line joins fields with the kind's separator and quotes them for .csv, and Save reports a failed
 * write through ErrorText. Numbers use the chosen decimal separator, except the wavelengths, which
 * FormatExportWavelength writes without any locale.
 */
#include "SpectrumExport.h"

#include "FileWriteError.h"
#include "ObjectCamera.h"

#include <cvplatform/Locale.h>
#include <cvplatform/Paths.h>

#include <QDateTime>
#include <QLocale>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>

namespace nox
{

namespace
{

constexpr std::string_view FileMark = "@Corvane_NOX_Spectrum_Data";
constexpr std::string_view FileVersion = "100";

std::string decimal(int64_t value)
{
    return std::to_string(value);
}

// The pixels a slice writes: its count, held to what every column holds.
std::size_t pixelLines(const SpectrumFileSlice &s)
{
    // A negative PixelCount writes no lines. Otherwise the smaller of the count and the shortest
    // of the nine columns bounds every index used in appendSlice.
    std::size_t n = static_cast<std::size_t>(std::max(s.PixelCount, 0));
    for (const auto &column : {s.Wavelength, s.CCDData, s.CalibData, s.DarkSubData, s.ToverRData,
                               s.RefData, s.DarkData, s.AbsorbData, s.AbsIntenData})
        n = std::min(n, column.size());
    return n;
}

} // namespace

std::string FormatExportWavelength(double value)
{
    // NaN and infinities go to the platform's general format, since they have no mantissa and
    // exponent to split.
    if (!std::isfinite(value)) return cvp::formatGeneral(value, '.');
    // 15 significant digits, rounded by to_chars: the process locale never enters.
    char buf[32];
    const auto result =
        std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific, 14);
    const std::string_view text(buf, static_cast<std::size_t>(result.ptr - buf));
    const auto e = text.find('e');
    const int exponent = std::atoi(std::string(text.substr(e + 1)).c_str());
    std::string expDigits = std::to_string(std::abs(exponent));
    // The exponent is padded to four digits: 0.5 gives 5.00000000000000e-01 from to_chars,
    // exponent -1, and so " 5.00000000000000E-0001".
    expDigits.insert(0, 4 - std::min<std::size_t>(4, expDigits.size()), '0');
    return std::string(value < 0 ? "-" : " ") + std::string(text.substr(0, e)) + "E" +
           (exponent < 0 ? "-" : "+") + expDigits;
}

SpectrumExport::SpectrumExport(SpectrumFileKind kind, char decimalSeparator)
    : kind_(kind), separator_(kind == SpectrumFileKind::Nxd ? '\t' : ','),
      decimalSeparator_(decimalSeparator)
{
}

SpectrumFileDialogSettings SpectrumExport::DialogSettings(SpectrumFileKind kind)
{
    if (kind == SpectrumFileKind::Nxd)
        return {"Corvane NOX Spectro-Data Files(*.nxd)|*.nxd", "*.nxd", "nxd"};
    return {"CSV File(*.CSV)|*.csv", "*.csv", "csv"};
}

SpectrumFileContent SpectrumExport::ContentOf(const TCamera &camera)
{
    SpectrumFileContent content;
    content.Head = {camera.ModuleNo(),     camera.SerialNo(),       camera.ColumnNum(),
                    camera.ExposureTime(), camera.WorkMode(),       camera.GreenGain(),
                    camera.OpticBlack(),   camera.AverageFrameNum()};
    for (int32_t k = 1; k <= camera.SliceCount(); ++k) {
        // Slice(k) is dereferenced for every k up to SliceCount, so each of those slots must hold
        // a slice.
        const TCCDSlice &s = *camera.Slice(k);
        const TOutputData &out = s.OutputData();
        content.Slices.push_back({s.PixelCount(), s.Wavelength(), out.CCDData, out.CalibData,
                                  out.DarkSubData, out.ToverRData, s.RefData(), s.DarkData(),
                                  out.AbsorbData, out.AbsIntenData});
    }
    return content;
}

std::string SpectrumExport::ExportTimestamp(const QDateTime &localTime)
{
    // The system locale, not the application's default locale, chooses the formats.
    const QLocale system = QLocale::system();
    return (system.toString(localTime.date(), QLocale::ShortFormat) + " " +
            system.toString(localTime.time(), QLocale::LongFormat))
        .toStdString();
}

// A comma inside a comma-separated field would split it: quote it there.
std::string SpectrumExport::field(std::string_view text) const
{
    // Only .csv fields holding a comma, quote, CR or LF are quoted: 1,5 becomes "1,5" and a"b
    // becomes "a""b". Fields in .nxd pass unchanged.
    if (kind_ != SpectrumFileKind::Csv || text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"') quoted += '"';
        quoted += c;
    }
    return quoted + "\"";
}

std::string SpectrumExport::line(std::initializer_list<std::string_view> fields) const
{
    std::string out;
    bool first = true;
    for (const auto &f : fields) {
        // The separator goes only between fields, so a line of n fields holds n - 1 separators.
        if (!first) out += separator_;
        first = false;
        out += field(f);
    }
    return out + "\r\n";
}

std::string SpectrumExport::fixed(double value) const
{
    return cvp::formatFixed(value, 1, decimalSeparator_);
}

void SpectrumExport::appendSlice(std::string &out, int32_t sliceNo,
                                 const SpectrumFileSlice &s) const
{
    out += line({"SliceIndex", decimal(sliceNo)});
    // The trailing empty field makes the caption line end with a separator, while the data lines
    // carry ten fields with none after the last.
    out += line({"PixelNo", "Wavelength", "CCD", "Calib", "DarkSub", "%T/R", "Ref", "Dark",
                 "Absorbance", "AbsoluteIrrad", ""});
    const std::size_t n = pixelLines(s);
    for (std::size_t i = 0; i < n; ++i) {
        // Pixel numbers start at 0. The wavelength keeps its point, while every other column is
        // written with one decimal and decimalSeparator_.
        out += line({decimal(static_cast<int64_t>(i)), FormatExportWavelength(s.Wavelength[i]),
                     fixed(s.CCDData[i]), fixed(s.CalibData[i]), fixed(s.DarkSubData[i]),
                     fixed(s.ToverRData[i]), fixed(s.RefData[i]), fixed(s.DarkData[i]),
                     fixed(s.AbsorbData[i]), fixed(s.AbsIntenData[i])});
    }
}

std::string SpectrumExport::Format(const SpectrumFileContent &content,
                                   std::string_view exportedAt) const
{
    const SpectrumFileHead &h = content.Head;
    std::string out;
    out += line({FileMark, FileVersion});
    out += line({exportedAt});
    out += line({h.ModuleNo});
    out += line({h.SerialNo});
    // SlicesNumber counts the slices in content, not the device's current count.
    out += line({"SlicesNumber", decimal(static_cast<int64_t>(content.Slices.size()))});
    out += line({"TotalPixelNumber", decimal(h.ColumnNum)});
    out += line({"ExposureTime", decimal(h.ExposureTime)});
    out += line({"WorkMode", decimal(h.WorkMode)});
    out += line({"CCDGain", decimal(h.GreenGain)});
    out += line({"OpticalBlack", decimal(h.OpticBlack)});
    out += line({"AverageFrameNumber", decimal(h.AverageFrameNum)});
    for (std::size_t k = 0; k < content.Slices.size(); ++k)
        appendSlice(out, static_cast<int32_t>(k + 1), content.Slices[k]);
    return out;
}

bool SpectrumExport::Save(const std::string &path, const SpectrumFileContent &content,
                          std::string_view exportedAt)
{
    errorText_.clear();
    // errno is reset first, so the value read after a failed write comes from that write.
    errno = 0;
    if (cvp::writeFileAtomically(path, Format(content, exportedAt))) return true;
    errorText_ = CannotWriteFileText(path, errno);
    return false;
}

} // namespace nox
