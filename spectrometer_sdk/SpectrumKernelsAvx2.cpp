// The pipeline's loops built for AVX2 (this file alone is compiled with -mavx2).
#include "SpectrumKernels.h"

namespace cvvelda
{

const TSpectrumKernelSet &Avx2SpectrumKernels()
{
    return KernelsOfThisBuild;
}

} // namespace cvvelda
