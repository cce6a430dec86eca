// The row kernels built for AVX2 (this file alone is compiled with -mavx2).
#include "ImageKernels.h"

namespace camera
{

const TKernelSet &Avx2Kernels()
{
    static constexpr TKernelSet set{splitRow,   gradientRow,     bilinearRow,
                                    sharpenRow, lookUpBytes,     lookUpOdd,
                                    lookUpEven, interleaveBytes, interleaveHalves};
    return set;
}

} // namespace camera
