// Calibration, reference and dark files from outside. Whatever a file holds: loading it never
// faults, a save either succeeds or leaves the file as it was, and a save never makes the
// file, or any other slice's data, unloadable. Both decimal separators are tried.
//
// Input: one control byte (bit 0: separator; bits 1-3: what to save; bits 4-5: which slice,
// 1..3; bits 6-7: which file the rest of the input becomes), then the file.

#include "CalibXml.h"
#include "CameraSlices.h"
#include "ObjectSpectrometer.h"
#include "dataoperator.h"

#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace
{

using namespace cvvelda;
namespace fs = std::filesystem;

constexpr int32_t Width = 8;
constexpr int32_t CheckedSlices = 3;
constexpr const char *Root = "NOX1000_SN42";

// Values whose 15-digit text reads back exactly, so a stored block can be compared.
constexpr double Stored[Width] = {1.5, -2.25, 1E-5, 123456.789, 0, 7E20, -3.125E-7, 42};

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "invariant broken: %s\n", what);
    std::abort();
}

void check(bool holds, const char *what)
{
    if (!holds) fail(what);
}

std::string readAll(const std::string &path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void writeAll(const std::string &path, const std::string &text)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// One device folder for the whole run, in memory where the system offers it.
struct Folder {
    std::string app, device;
    Folder()
    {
        const fs::path base = fs::is_directory("/dev/shm") ? "/dev/shm" : fs::temp_directory_path();
        app = (base / ("calib-fuzz-" + std::to_string(::getpid()))).string() + "/";
        device = app + Root + "/";
        fs::create_directories(device);
    }
    ~Folder()
    {
        std::error_code error;
        fs::remove_all(app, error);
    }
    std::string calib() const { return device + "CalibrationPara.xml"; }
    std::string ref() const { return device + "REF.xml"; }
    std::string drk() const { return device + "DRK.xml"; }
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

// Everything a slice's loads give.
struct SliceState {
    int32_t calibLoad = 0;
    std::unique_ptr<TSpectrometerProperty> property = std::make_unique<TSpectrometerProperty>();
    int32_t ref = -1, drk = -1;
    std::array<double, Width> refData{}, drkData{};

    bool operator==(const SliceState &o) const
    {
        return calibLoad == o.calibLoad &&
               std::memcmp(property.get(), o.property.get(), sizeof(TSpectrometerProperty)) == 0 &&
               ref == o.ref && drk == o.drk &&
               std::memcmp(refData.data(), o.refData.data(), sizeof refData) == 0 &&
               std::memcmp(drkData.data(), o.drkData.data(), sizeof drkData) == 0;
    }
};

std::unique_ptr<TSpectrometer> reader(int32_t n, char separator)
{
    auto s = std::make_unique<TSpectrometer>(n, separator);
    s->SetCalibFileName(folder().calib());
    s->SetMaxPixelNum(Width);
    return s;
}

SliceState loadSlice(int32_t n, char separator)
{
    const auto s = reader(n, separator);
    SliceState state;
    state.calibLoad = s->LoadSpectrometerProperty();
    *state.property = s->SpectroProperty();
    s->LoadRefData();
    s->LoadDarkData();
    state.ref = s->GetRefData(state.refData.data());
    state.drk = s->GetDrkData(state.drkData.data());
    return state;
}

struct FileState {
    std::string bytes;
    bool plain = false, valid = false;
};

FileState fileState(const std::string &path)
{
    return {readAll(path), xml::ParseFile(path, xml::ParseMode::Plain) != nullptr,
            xml::ParseFile(path, xml::ParseMode::Validating) != nullptr};
}

struct State {
    std::array<FileState, 3> files;
    std::array<SliceState, CheckedSlices> slices;
    std::array<bool, CheckedSlices> sliceInFile{};
};

State snapshot(char separator)
{
    State state;
    const std::string paths[3] = {folder().calib(), folder().ref(), folder().drk()};
    for (int i = 0; i < 3; ++i) state.files[i] = fileState(paths[i]);
    const xml::Document doc = xml::ParseFile(folder().calib(), xml::ParseMode::Plain);
    for (int32_t n = 1; n <= CheckedSlices; ++n) {
        state.slices[n - 1] = loadSlice(n, separator);
        state.sliceInFile[n - 1] = doc && xml::FindSlice(xml::Root(doc.get()), n) != nullptr;
    }
    return state;
}

enum class Save { Wavelength, ETC, RRC, AIC, Ref, Dark, SliceRows, SliceCount };

// Runs one save on slice n; true when it answered success.
bool save(Save what, int32_t n, char separator)
{
    auto s = reader(n, separator);
    switch (what) {
    case Save::Wavelength: {
        TWavelengthCalibPara p{1,
                               {},
                               {Stored[0], Stored[1], Stored[2], Stored[3]},
                               {Stored[4], Stored[5], Stored[6], Stored[7]}};
        s->SetSpectrometerWavelengthProperty(p);
        return s->SaveWavelength() == 0;
    }
    case Save::ETC: {
        TETCCalibPara p{};
        p.Existed = 1;
        p.slope = Stored[3];
        p.PolyDegree = Width;
        std::copy_n(Stored, Width, p.PolyCoeff);
        s->SetSpectrometerETCProperty(p);
        return s->SaveETC() == 0;
    }
    case Save::RRC: {
        auto p = std::make_unique<TRRCCalibPara>();
        p->Existed = 1;
        std::copy_n(Stored, Width, p->CalibData);
        s->SetSpectrometerRRCProperty(*p);
        return s->SaveRRC() == 0;
    }
    case Save::AIC: {
        auto p = std::make_unique<TAICCalibPara>();
        p->Existed = 1;
        p->IntenUnit = mWcmnm;
        std::copy_n(Stored, Width, p->CalibData);
        s->SetSpectrometerAICProperty(*p);
        return s->SaveAIC() == 0;
    }
    case Save::Ref:
        s->SetRefData(Stored);
        return true; // answers nothing; the checks below tell
    case Save::Dark:
        s->SetDarkData(Stored);
        return true;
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

// The block a successful save stored reads back from the slice as it was given.
void checkStored(Save what, const SliceState &after)
{
    const TSpectrometerProperty &p = *after.property;
    const auto same = [](const double *values) {
        return std::memcmp(values, Stored, sizeof Stored) == 0;
    };
    switch (what) {
    case Save::Wavelength:
        check(p.WCalibPara.existed &&
                  std::memcmp(p.WCalibPara.WCalCoeff, Stored, 4 * sizeof(double)) == 0 &&
                  std::memcmp(p.WCalibPara.PCalCoeff, Stored + 4, 4 * sizeof(double)) == 0,
              "the saved wavelength block reads back");
        break;
    case Save::ETC:
        check(p.ETCCalibPara.Existed && p.ETCCalibPara.PolyDegree == Width &&
                  same(p.ETCCalibPara.PolyCoeff),
              "the saved ETC block reads back");
        break;
    case Save::RRC:
        check(p.RRCCalibPara.Existed && same(p.RRCCalibPara.CalibData),
              "the saved RRC block reads back");
        break;
    case Save::AIC:
        check(p.AICCalibPara.Existed && same(p.AICCalibPara.CalibData),
              "the saved AIC block reads back");
        break;
    case Save::Ref:
        check(after.ref == 1 && std::memcmp(after.refData.data(), Stored, sizeof Stored) == 0,
              "the saved reference reads back");
        break;
    case Save::Dark:
        check(after.drk == 1 && std::memcmp(after.drkData.data(), Stored, sizeof Stored) == 0,
              "the saved dark spectrum reads back");
        break;
    case Save::SliceRows:
    case Save::SliceCount:
        break;
    }
}

void run(const uint8_t *data, size_t size)
{
    if (size < 1) return;
    const uint8_t control = data[0];
    const char separator = (control & 1) ? ',' : '.';
    const auto what = static_cast<Save>((control >> 1) & 7);
    const int32_t n = 1 + ((control >> 4) & 3) % CheckedSlices;
    const std::string input(reinterpret_cast<const char *>(data + 1), size - 1);

    // The input becomes one of the files; the others start as the system makes them.
    const std::string paths[3] = {folder().calib(), folder().ref(), folder().drk()};
    const int target = (control >> 6) % 3;
    for (const std::string &p : paths) std::filesystem::remove(p);
    writeAll(paths[target], input);
    {
        TCameraSlices slices(device(), folder().app, Width, separator);
        slices.LoadCameraProperty(); // makes the missing calibration file
        slices.CheckCameraRefFile();
        slices.CheckCameraDrkFile();
    }

    const State before = snapshot(separator);
    const bool saved = save(what, n, separator);
    const State after = snapshot(separator);

    for (int i = 0; i < 3; ++i) {
        check(!before.files[i].plain || after.files[i].plain, "a file that parsed still parses");
        check(!before.files[i].valid || after.files[i].valid, "a valid file stays valid");
    }
    const bool touchesCalib = what != Save::Ref && what != Save::Dark;
    if (!saved || !touchesCalib)
        check(after.files[0].bytes == before.files[0].bytes, "a failed save writes nothing");
    for (int file : {1, 2}) {
        const bool own = (what == Save::Ref && file == 1) || (what == Save::Dark && file == 2);
        if (!own)
            check(after.files[file].bytes == before.files[file].bytes, "only its file changes");
    }

    for (int32_t m = 1; m <= CheckedSlices; ++m) {
        const bool own = m == n && what != Save::SliceCount;
        if (!own) {
            check(after.slices[m - 1] == before.slices[m - 1], "other slices load as before");
            continue;
        }
        const SliceState &is = after.slices[m - 1];
        if (what == Save::Ref || what == Save::Dark) {
            // These saves answer nothing: one that wrote its file must read back.
            const int file = what == Save::Ref ? 1 : 2;
            if (after.files[file].bytes != before.files[file].bytes) checkStored(what, is);
            continue;
        }
        const bool couldLoad = before.slices[m - 1].calibLoad == 0 || !before.sliceInFile[m - 1];
        if (saved && what != Save::SliceRows && couldLoad) {
            check(is.calibLoad == 0, "a slice that loaded loads after its own save");
            checkStored(what, is);
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    run(data, size);
    return 0;
}
