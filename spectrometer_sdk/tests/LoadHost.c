/* A host linked against the library at load time, as the operator program is: it starts only
 * when the library could make its data folder. */
#include "CV_VELDA_SDK.h"

#include <stdio.h>

int main(void)
{
    printf("bit option %d\n", (int)CVVELDA_SetDevicesBitOption(12));
    return 0;
}
