/* A host that loads the colorimetry library at run time, computes the colour of equal-energy
 * light and ends normally (DlopenHost.h). Stage: colour. */

#include "DlopenHost.h"
#include "LE_Colorimetry.h"

int main(int argc, char **argv)
{
    DlopenHost host = OpenHost(argc, argv);
    __typeof__(LE_CIEChromaticityCoords) *chromaticity;
    __typeof__(LE_CIECCT) *cct;
    __typeof__(LE_CIECRI) *cri;
    HOST_BIND(&host, chromaticity, "LE_CIEChromaticityCoords");
    HOST_BIND(&host, cct, "LE_CIECCT");
    HOST_BIND(&host, cri, "LE_CIECRI");

    double spectrum[471];
    for (int i = 0; i < 471; ++i) spectrum[i] = 1.0;
    double x = 0, y = 0, kelvin = 0, ra = 0, special[14];
    const int computed = chromaticity(spectrum, CIEChart1931, &x, &y) == 1 &&
                         cct(spectrum, &kelvin, true) == 1 &&
                         cri(spectrum, &ra, special, true) == 1;
    printf("%s: x %.4f y %.4f, %.0f K, Ra %.1f\n", host.stage, x, y, kelvin, ra);
    return EndHost(&host, computed && x > 0.33 && x < 0.334 ? 0 : 1);
}
