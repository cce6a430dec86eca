/* A host that loads the transport at run time, talks to the first camera and ends normally
 * (DlopenHost.h). Stages:
 *   uninit the frame status asked and answered, then the transport released;
 *   open   the same, and the process ends with the transport still started. */

#include "DlopenHost.h"
#include "ZapCameraUsbLib.h"

static struct {
    __typeof__(CVUSBInit) *Init;
    __typeof__(CVUSBUnInit) *UnInit;
    __typeof__(CVOurDevices) *OurDevices;
    __typeof__(CVOpenDevice) *OpenDevice;
    __typeof__(CVBulkOutEP1_SendData) *SendData;
    __typeof__(CVBulkInEP1_GetData) *GetData;
} usb;

static int run(const DlopenHost *host)
{
    if (usb.Init(0) != 1 || usb.OurDevices(0x04B4, 0x0528) < 1 ||
        usb.OpenDevice(0x04B4, 0x0528, 1) != 1) {
        fprintf(stderr, "no camera\n");
        return 1;
    }
    uint8_t status[3] = {0x33, 1, 0}; /* frame status, answered with 8 bytes */
    uint8_t reply[8];
    if (usb.SendData(status, sizeof status) != sizeof status ||
        usb.GetData(reply, sizeof reply) != sizeof reply) {
        fprintf(stderr, "the camera did not answer\n");
        return 1;
    }
    if (IsStage(host, "open")) return 0;
    return usb.UnInit() == 1 ? 0 : 1;
}

int main(int argc, char **argv)
{
    DlopenHost host = OpenHost(argc, argv);
    HOST_BIND(&host, usb.Init, "CVUSBInit");
    HOST_BIND(&host, usb.UnInit, "CVUSBUnInit");
    HOST_BIND(&host, usb.OurDevices, "CVOurDevices");
    HOST_BIND(&host, usb.OpenDevice, "CVOpenDevice");
    HOST_BIND(&host, usb.SendData, "CVBulkOutEP1_SendData");
    HOST_BIND(&host, usb.GetData, "CVBulkInEP1_GetData");
    const int status = run(&host);
    printf("%s: %s\n", host.stage, status == 0 ? "answered" : "failed");
    return EndHost(&host, status);
}
