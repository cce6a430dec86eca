#include "LE_Colorimetry.h"

#include "Cct.h"
#include "ColourRendering.h"
#include "Tristimulus.h"

#include <algorithm>

namespace
{

constexpr int32_t kDone = 1;
constexpr int32_t kFailed = 0;

void zero(double *out, std::size_t count = 1)
{
    if (out != nullptr) std::fill_n(out, count, 0.0);
}

// Runs compute; when it fails (or throws) clear leaves every output the caller gave at 0.
template <class Compute, class Clear> int32_t guarded(Compute &&compute, Clear &&clear) noexcept
{
    try {
        if (compute()) return kDone;
    } catch (...) {
    }
    clear();
    return kFailed;
}

} // namespace

extern "C" {

/** Chromaticity coordinates of a spectrum.
 * \param[in] spectrum 471 values, 360..830 nm at 1 nm
 * \param[in] chart CIEChart1931 (x, y), CIEChart1960 (u, v) or CIEChart1976 (u', v')
 * \param[out] first x, u or u'
 * \param[out] second y, v or v'
 * \retval 1 written
 * \retval 0 not evaluable or unknown chart; both outputs 0
 * Thread-safe. */
int32_t LE_CIEChromaticityCoords(const double *spectrum, int32_t chart, double *first,
                                 double *second)
{
    return guarded(
        [&] {
            if (first == nullptr || second == nullptr) return false;
            if (chart < CIEChart1931 || chart > CIEChart1976) return false;
            const auto source = cvcolor::evaluableSpectrum(spectrum);
            if (!source) return false;
            const auto coords = cvcolor::chromaticity(cvcolor::tristimulus(*source),
                                                      static_cast<cvcolor::Chart>(chart));
            *first = coords.first;
            *second = coords.second;
            return true;
        },
        [&] {
            zero(first);
            zero(second);
        });
}

/** Correlated colour temperature of a spectrum: the Planckian radiator nearest in the CIE 1960
 * uv diagram, searched from 500 K to 100000 K.
 * \param[in] spectrum 471 values, 360..830 nm at 1 nm
 * \param[out] cct kelvin
 * \param[in] withinCieLimit refuse a colour farther than 0.05 from the Planckian locus
 * \retval 1 written
 * \retval 0 not evaluable, or no correlated colour temperature; output 0
 * Thread-safe. */
int32_t LE_CIECCT(const double *spectrum, double *cct, bool withinCieLimit)
{
    return guarded(
        [&] {
            if (cct == nullptr) return false;
            const auto source = cvcolor::evaluableSpectrum(spectrum);
            if (!source) return false;
            const auto kelvin = cvcolor::correlatedColourTemperature(
                cvcolor::uv1960(cvcolor::tristimulus(*source)), withinCieLimit);
            if (!kelvin) return false;
            *cct = *kelvin;
            return true;
        },
        [&] { zero(cct); });
}

/** Colour rendering indices of a light source (test-colour-sample method).
 * \param[in] spectrum 471 values, 360..830 nm at 1 nm
 * \param[out] ra general colour rendering index
 * \param[out] specialIndices 14 doubles: R1..R14
 * \param[in] withinCieLimit as for LE_CIECCT
 * \retval 1 written
 * \retval 0 not evaluable, or no correlated colour temperature; all 15 outputs 0
 * Thread-safe. */
int32_t LE_CIECRI(const double *spectrum, double *ra, double *specialIndices, bool withinCieLimit)
{
    constexpr std::size_t n = cvcolor::kTestColourSampleCount;
    return guarded(
        [&] {
            if (ra == nullptr || specialIndices == nullptr) return false;
            const auto source = cvcolor::evaluableSpectrum(spectrum);
            if (!source) return false;
            const auto indices = cvcolor::colourRendering(*source, withinCieLimit);
            if (!indices) return false;
            *ra = indices->general;
            std::copy_n(indices->special.begin(), n, specialIndices);
            return true;
        },
        [&] {
            zero(ra);
            zero(specialIndices, n);
        });
}
}
