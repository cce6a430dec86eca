#pragma once
// The scene of simulated cameras: what the benchmarks on the transport and on the engine share.

#include <SceneFile.h>
#include <SimulatedBus.h>

namespace bench
{

/// Empties the bus and writes `scene`: `count` cameras of 1392 x 1040 pixels seeing the test
/// pattern.
inline void sceneOfCameras(cvsim::SceneFile &scene, int count)
{
    cvsim::SimulatedBus &bus = cvsim::SimulatedBus::instance();
    bus.clear();
    bus.setPacketDataLimit(16);
    for (int k = 0; k < count; ++k)
        scene.addDevice({{"ModuleNo", "CV-MV31PL"}, {"Source", "pattern"}});
    scene.save();
}

} // namespace bench
