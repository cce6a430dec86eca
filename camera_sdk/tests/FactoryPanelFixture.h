#pragma once
// The factory control panel over four simulated cameras, through the real USB transport on
// the simulated bus, with a real settings table and command queues standing in for the
// engine. What reached each camera is read from the bus's packet log.

#include "CameraExchange.h"
#include "CameraFirmware.h"
#include "FactoryPanel.h"
#include "ImageCtlManager.h"
#include "SimulatedBus.h"
#include "SimulatedTransportTest.h"
#include "TempFolder.h"
#include "USBCommandQueue.h"

#include <gtest/gtest.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

namespace camera
{

using Bytes = std::vector<uint8_t>;

/// The engine as the panel sees it: a real settings table over real command queues.
class PanelTestEngine final : public PanelEngine
{
public:
    PanelTestEngine()
    {
        EngineLinks links;
        for (size_t k = 0; k < queues_.size(); ++k) links.queues[k] = &queues_[k];
        settings_.Connect(links);
    }

    int32_t SelectedCamera() const override { return selected; }
    TImageCtlManager &Settings() override { return settings_; }
    bool MinimumFrameDelay() const override { return minimumFrameDelay; }
    void SetMinimumFrameDelay(bool on) override { minimumFrameDelay = on; }
    PoolCounters Counters() const override { return {}; }

    TCommandQueue &queue(int32_t deviceId) { return queues_[static_cast<size_t>(deviceId - 1)]; }

    int32_t selected = 0;
    bool minimumFrameDelay = false;

private:
    std::array<TCommandQueue, kMaxCameras> queues_;
    TImageCtlManager settings_;
};

class FactoryPanelFixture : public cvsim::SimulatedTransportTest
{
protected:
    void SetUp() override
    {
        SimulatedTransportTest::SetUp();
        const char *versions[] = {"1.0.7,2.1.0", "1.0.6,2.0.1", "0.1.0,3.0.0", "2.0.0,1.1.1"};
        for (int k = 0; k < 4; ++k)
            scene_.addDevice({{"ModuleNo", "MV31-PL"},
                              {"SerialNo", "SN-PANEL-" + std::to_string(k + 1)},
                              {"UserSerialNo", "NOX-" + std::to_string(k + 1)},
                              {"FirmwareVersion", versions[k]}});
        startTransport();
        ASSERT_EQ(CVOurDevices(kVendorId, kProductId), 4);
        CameraExchange::instance().forgetOpenCamera();
        int32_t maxResolutionIndex = 0;
        for (int32_t id = 1; id <= 4; ++id)
            engine_.Settings().QueryDevice(id, true, maxResolutionIndex);
        panel_.Open(1, true);
        bus().clearPacketLog();
    }

    void TearDown() override
    {
        SimulatedTransportTest::TearDown();
        CameraExchange::instance().forgetOpenCamera();
    }

    static cvsim::SimulatedBus &bus() { return cvsim::SimulatedBus::instance(); }

    /// Unplugs and replugs a camera; its next command opens it anew.
    static void powerCycle(size_t device)
    {
        bus().unplug(device);
        bus().replug(device);
        CameraExchange::instance().forgetOpenCamera();
    }

    /// The EEPROM of the first camera, read through its firmware.
    static Bytes eeprom(uint16_t address, size_t count)
    {
        Bytes bytes;
        bus().device(0).withFirmware([&](cvsim::Firmware &firmware, cvsim::DeviceIo &) {
            bytes =
                dynamic_cast<cvsim::CameraFirmware &>(firmware).flash().readEeprom(address, count);
        });
        return bytes;
    }

    /// Sends a command to the first camera as if from outside the panel.
    static void commandFirmware(const Bytes &packet)
    {
        bus().device(0).withFirmware([&](cvsim::Firmware &firmware, cvsim::DeviceIo &io) {
            firmware.onCommand(packet, io);
        });
    }

    std::string firmwareFile(const std::string &name, size_t size)
    {
        const std::string path = files_.file(name);
        std::ofstream out(path, std::ios::binary);
        for (size_t k = 0; k < size; ++k) out.put(static_cast<char>((k * 7 + 3) & 0xFF));
        return path;
    }

    static Bytes fileBytes(size_t size)
    {
        Bytes bytes(size);
        for (size_t k = 0; k < size; ++k) bytes[k] = static_cast<uint8_t>((k * 7 + 3) & 0xFF);
        return bytes;
    }

    /// Downloads `path`, recording the progress bar's values.
    PanelMessage download(const std::string &path, std::vector<int32_t> &progress,
                          const std::function<void(int32_t)> &also = {})
    {
        return panel_.DownloadFirmware(path, [&](int32_t percent) {
            progress.push_back(percent);
            if (also) also(percent);
        });
    }

    /// The EEPROM writes (address, data length) the panel sent, in order.
    static std::vector<std::pair<int, size_t>> eepromWrites()
    {
        std::vector<std::pair<int, size_t>> writes;
        for (const Bytes &c : commandsTo(0))
            if (c[0] == CMD_EEPROM_WRITE) writes.emplace_back(c[2] << 8 | c[3], c.size() - 4);
        return writes;
    }

    PanelTestEngine engine_;
    FactoryPanel panel_{engine_};
    cvp::test::TempFolder files_;
};

} // namespace camera
