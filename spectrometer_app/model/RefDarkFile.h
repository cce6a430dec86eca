#pragma once
// The device's reference and dark spectra as stored beside its calibration (REF.xml and
// DRK.xml): read whole and checked before any slice takes its spectrum; and a slice's last
// result taken as its spectrum, with what the operator hears when its file is not written.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace nox
{

class TCamera;
class TSpectrometer;

enum class RefDarkKind { Reference, Dark };

/// "ref.xml" or "drk.xml": the name the program looks for, in any letter case.
const char *RefDarkFileName(RefDarkKind kind);
/// "REF.xml" or "DRK.xml": the name the engine writes.
const char *EngineRefDarkFileName(RefDarkKind kind);

/// The file in `folder` (with a trailing '/') whose name equals `name` regardless of letter
/// case: the exact spelling first, else the first in name order; nullopt when there is none.
std::optional<std::string> FindFileIgnoringCase(const std::string &folder, const std::string &name);

/// One slice's spectrum from the file.
struct SliceSpectrum {
    int32_t SliceNo;
    std::vector<double> Values;
};

/// The spectra of slices 1..pixelCounts.size() in the file: for slice i the first
/// pixelCounts[i - 1] children of its REF (DRK) element, read as reals with `separator`.
/// A slice without an element in the file is left out. nullopt when the file cannot be read or
/// parsed, or a slice's element lacks values or holds one that is not a number.
std::optional<std::vector<SliceSpectrum>> ReadSliceSpectra(const std::string &path,
                                                           RefDarkKind kind,
                                                           std::span<const int32_t> pixelCounts,
                                                           char separator);

/// Hands every slice of the device its spectrum from the device's file. The number of slices
/// that took one; 0 when the device has no slice or no such file; -1, and no slice changed,
/// when the file is refused.
int32_t LoadSliceSpectra(TCamera &camera, RefDarkKind kind, char separator);

/// Takes the slice's last result as its reference spectrum (the calibrated one) or its dark
/// spectrum (the CCD's). The engine uses it from now on, also when it cannot write it into its
/// file in the device's `folder` (with a trailing '/'). Empty when the file took it; else what
/// the operator is told: which file was not written and, where the engine's file writer said
/// why, the reason.
std::string TakeSpectrumOfLastResult(TSpectrometer &slice, RefDarkKind kind,
                                     const std::string &folder);

} // namespace nox
