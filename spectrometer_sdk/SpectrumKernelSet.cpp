// The pipeline's loops for every x86-64 processor, and the choice of the widest set.
#include "SpectrumKernels.h"

namespace cvvelda
{

const TSpectrumKernelSet &BaselineSpectrumKernels()
{
    return KernelsOfThisBuild;
}

const TSpectrumKernelSet &BestSpectrumKernels()
{
    static const TSpectrumKernelSet &best = []() -> const TSpectrumKernelSet & {
        __builtin_cpu_init();
        return __builtin_cpu_supports("avx2") ? Avx2SpectrumKernels() : BaselineSpectrumKernels();
    }();
    return best;
}

} // namespace cvvelda
