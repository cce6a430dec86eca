// Calibration, reference and dark files from outside. Whatever a file holds: loading it never
// faults, a save either succeeds or leaves the file as it was, a save never makes its file or
// any other slice's data unloadable, and what a save stored reads back. Both decimal
// separators are tried.
//
// Input: one control byte (bit 0: separator; bits 1-3: what to save; bits 4-5: which slice,
// 1..3; bits 6-7: which file the rest of the input becomes), then the file.

#include "FuzzSupport.h"

#include "CalibXml.h"
#include "CameraSlices.h"
#include "ObjectSpectrometer.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

namespace
{

using namespace cvvelda;
using cvfuzz::check;
using cvfuzz::readAll;
namespace fs = std::filesystem;

constexpr int32_t Width = 8;
constexpr int32_t CheckedSlices = 3;
constexpr const char *Root = "NOX1000_SN42";

// Values whose 15-digit text reads back exactly, so a stored block can be compared.
constexpr double Stored[Width] = {1.5, -2.25, 1E-5, 123456.789, 0, 7E20, -3.125E-7, 42};

// One device folder for the whole run.
struct Folder {
    cvfuzz::ScratchFolder scratch{"calib-fuzz"};
    std::string app = scratch.path();
    std::array<std::string, 3> files; // calibration, reference, dark
    Folder()
    {
        const std::string device = app + Root + "/";
        fs::create_directories(device);
        files = {device + "CalibrationPara.xml", device + "REF.xml", device + "DRK.xml"};
    }
};

const Folder &folder()
{
    static const Folder f;
    return f;
}

TDevice device()
{
    TDevice d;
    d.setModuleNo("NOX1000");
    d.setSerialNo("SN42");
    return d;
}

enum File { Calibration, Reference, Dark };
enum class Save { Wavelength, ETC, RRC, AIC, Ref, Drk, SliceRows, SliceCount };

File fileOf(Save what)
{
    return what == Save::Ref ? Reference : what == Save::Drk ? Dark : Calibration;
}

// A fresh slice of the device's file. Slices are large; one place is reused for every
// slice a run makes, which keeps the run quick under the sanitizers.
TSpectrometer &slice(int32_t n, char separator)
{
    static std::optional<TSpectrometer> place;
    place.emplace(n, separator);
    place->SetCalibFileName(folder().files[Calibration]);
    place->SetMaxPixelNum(Width);
    return *place;
}

// What one slice's load of one file gives.
struct SliceState {
    int32_t result = 0; // calibration: the load's answer; spectra: GetRefData's or GetDrkData's
    std::unique_ptr<TSpectrometerProperty> property = std::make_unique<TSpectrometerProperty>();
    std::array<double, Width> spectrum{};

    bool operator==(const SliceState &o) const
    {
        return result == o.result &&
               std::memcmp(property.get(), o.property.get(), sizeof(TSpectrometerProperty)) == 0 &&
               std::memcmp(spectrum.data(), o.spectrum.data(), sizeof spectrum) == 0;
    }
};

SliceState load(File file, int32_t n, char separator)
{
    TSpectrometer &s = slice(n, separator);
    SliceState state;
    if (file == Calibration) {
        state.result = s.LoadSpectrometerProperty();
        *state.property = s.SpectroProperty();
    } else if (file == Reference) {
        s.LoadRefData();
        state.result = s.GetRefData(state.spectrum.data());
    } else {
        s.LoadDarkData();
        state.result = s.GetDrkData(state.spectrum.data());
    }
    return state;
}

// The file a save may change, and what every slice loads from it. The other files must keep
// their bytes, which keeps their loads as they were.
struct State {
    std::array<std::string, 3> bytes;
    bool plain = false, valid = false;
    std::array<SliceState, CheckedSlices> slices;
    std::array<bool, CheckedSlices> sliceInFile{};
};

State snapshot(File file, char separator)
{
    State state;
    for (int f = 0; f < 3; ++f) state.bytes[f] = readAll(folder().files[f]);
    const std::string &path = folder().files[file];
    state.valid = xml::ParseFile(path, xml::ParseMode::Validating) != nullptr;
    const xml::Document doc = xml::ParseFile(path, xml::ParseMode::Plain);
    state.plain = doc != nullptr;
    for (int32_t n = 1; n <= CheckedSlices; ++n) {
        state.slices[n - 1] = load(file, n, separator);
        state.sliceInFile[n - 1] = doc && xml::FindSlice(xml::Root(doc.get()), n) != nullptr;
    }
    return state;
}

// Runs one save on slice n; true when it answered success (the spectrum saves answer
// nothing: true when they wrote their file).
bool save(Save what, int32_t n, char separator)
{
    TSpectrometer &s = slice(n, separator);
    switch (what) {
    case Save::Wavelength: {
        TWavelengthCalibPara p{1,
                               {},
                               {Stored[0], Stored[1], Stored[2], Stored[3]},
                               {Stored[4], Stored[5], Stored[6], Stored[7]}};
        s.SetSpectrometerWavelengthProperty(p);
        return s.SaveWavelength() == 0;
    }
    case Save::ETC: {
        TETCCalibPara p{};
        p.Existed = 1;
        p.slope = Stored[3];
        p.PolyDegree = Width;
        std::copy_n(Stored, Width, p.PolyCoeff);
        s.SetSpectrometerETCProperty(p);
        return s.SaveETC() == 0;
    }
    case Save::RRC: {
        auto p = std::make_unique<TRRCCalibPara>();
        p->Existed = 1;
        std::copy_n(Stored, Width, p->CalibData);
        s.SetSpectrometerRRCProperty(*p);
        return s.SaveRRC() == 0;
    }
    case Save::AIC: {
        auto p = std::make_unique<TAICCalibPara>();
        p->Existed = 1;
        p->IntenUnit = mWcmnm;
        std::copy_n(Stored, Width, p->CalibData);
        s.SetSpectrometerAICProperty(*p);
        return s.SaveAIC() == 0;
    }
    case Save::Ref:
    case Save::Drk: {
        const std::string &path = folder().files[fileOf(what)];
        const std::string before = readAll(path);
        what == Save::Ref ? s.SetRefData(Stored) : s.SetDarkData(Stored);
        return readAll(path) != before;
    }
    case Save::SliceRows:
    case Save::SliceCount: {
        TCameraSlices slices(device(), folder().app, Width, separator);
        slices.LoadCameraProperty();
        if (what == Save::SliceCount) {
            slices.SetCameraSlicNum(n);
            return slices.SaveCameraSlicNum() == 1;
        }
        slices.SetCameraSliceRect(n, {n, 0, 2, Width});
        return slices.SaveCameraSlice(n) == 1;
    }
    }
    return false;
}

bool holdsStored(const double *values, int count = Width)
{
    return std::memcmp(values, Stored, static_cast<size_t>(count) * sizeof(double)) == 0;
}

// The block or spectrum a successful save stored reads back as it was given.
bool readsBack(Save what, const SliceState &after)
{
    const TSpectrometerProperty &p = *after.property;
    switch (what) {
    case Save::Wavelength:
        return p.WCalibPara.existed && holdsStored(p.WCalibPara.WCalCoeff, 4) &&
               std::memcmp(p.WCalibPara.PCalCoeff, Stored + 4, 4 * sizeof(double)) == 0;
    case Save::ETC:
        return p.ETCCalibPara.Existed && p.ETCCalibPara.PolyDegree == Width &&
               holdsStored(p.ETCCalibPara.PolyCoeff);
    case Save::RRC:
        return p.RRCCalibPara.Existed && holdsStored(p.RRCCalibPara.CalibData);
    case Save::AIC:
        return p.AICCalibPara.Existed && holdsStored(p.AICCalibPara.CalibData);
    case Save::Ref:
    case Save::Drk:
        return after.result == 1 && holdsStored(after.spectrum.data());
    case Save::SliceRows:
    case Save::SliceCount:
        return true;
    }
    return false;
}

void run(const uint8_t *data, size_t size)
{
    if (size < 1) return;
    const uint8_t control = data[0];
    const char separator = (control & 1) ? ',' : '.';
    const auto what = static_cast<Save>((control >> 1) & 7);
    const int32_t n = 1 + ((control >> 4) & 3) % CheckedSlices;
    const File target = static_cast<File>((control >> 6) % 3);

    // The input becomes one of the files; the others start as the system makes them.
    for (const std::string &path : folder().files) fs::remove(path);
    cvfuzz::writeAll(folder().files[target], data + 1, size - 1);
    {
        TCameraSlices slices(device(), folder().app, Width, separator);
        slices.LoadCameraProperty(); // builds the slices, or makes a missing file
        slices.CheckCameraRefFile();
        slices.CheckCameraDrkFile();
    }

    const File file = fileOf(what);
    const State before = snapshot(file, separator);
    const bool saved = save(what, n, separator);
    const State after = snapshot(file, separator);

    check(!before.plain || after.plain, "a file that parsed still parses");
    check(!before.valid || after.valid, "a valid file stays valid");
    for (int f = 0; f < 3; ++f) {
        if (f != file || !saved)
            check(after.bytes[f] == before.bytes[f], "a save writes its own file or nothing");
    }
    for (int32_t m = 1; m <= CheckedSlices; ++m) {
        const SliceState &is = after.slices[m - 1];
        if (m != n || what == Save::SliceCount) {
            check(is == before.slices[m - 1], "other slices load as before");
            continue;
        }
        // The saved slice reads back what was saved, unless something else in it was bad
        // before; the spectrum saves replace the whole slice.
        const bool couldLoad =
            file != Calibration || before.slices[m - 1].result == 0 || !before.sliceInFile[m - 1];
        if (saved && couldLoad) {
            check(file != Calibration || is.result == 0, "a slice loads after its own save");
            check(readsBack(what, is), "what a save stored reads back");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    run(data, size);
    return 0;
}
