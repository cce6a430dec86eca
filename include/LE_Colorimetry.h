/* LE_Colorimetry: CIE chromaticity, correlated colour temperature and colour rendering of a
 * light source's spectrum.
 *
 * Every function takes the spectrum as 471 doubles, the relative spectral power at 360, 361,
 * ..., 830 nm (any scale). The functions answer 1 when they wrote results, and 0 when the
 * spectrum cannot be evaluated (null pointer, a value that is not finite, no positive
 * luminance, a colour without a correlated colour temperature) or an argument is invalid; then
 * every output they were given holds 0. All functions are thread-safe. */
#ifndef LE_COLORIMETRY_H
#define LE_COLORIMETRY_H

#include <stdint.h>

#ifndef __cplusplus
#include <stdbool.h>
#endif

#if defined(__GNUC__)
#define LE_COLORIMETRY_API __attribute__((visibility("default")))
#else
#define LE_COLORIMETRY_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Chromaticity diagrams. */
typedef enum TCIEChart {
    CIEChart1931 = 0, /* x, y */
    CIEChart1960 = 1, /* u, v */
    CIEChart1976 = 2  /* u', v' */
} TCIEChart;

LE_COLORIMETRY_API int32_t LE_CIEChromaticityCoords(const double *spectrum, int32_t chart,
                                                    double *first, double *second);

LE_COLORIMETRY_API int32_t LE_CIECCT(const double *spectrum, double *cct, bool withinCieLimit);

LE_COLORIMETRY_API int32_t LE_CIECRI(const double *spectrum, double *ra, double *specialIndices,
                                     bool withinCieLimit);

#ifdef __cplusplus
}
#endif

#endif
