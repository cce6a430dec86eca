/* A host that loads the platform layer at run time, pumps its message loop and ends normally
 * (DlopenHost.h). Stage: loop. */

#include "DlopenHost.h"

int main(int argc, char **argv)
{
    DlopenHost host = OpenHost(argc, argv);
    BindMessageLoop(&host);
    const int fd = host.loopFd();
    const int handled = host.loopDispatch(10);
    printf("%s: descriptor %s, %d handled\n", host.stage, fd >= 0 ? "open" : "missing", handled);
    return EndHost(&host, fd >= 0 && handled == 0 ? 0 : 1);
}
