/* A host that loads the text importer at run time, without a Qt application of its own, asks
 * for a table and ends normally (DlopenHost.h). Stage: refused (no dialog can be shown, so
 * nothing is read). */

#include "DlopenHost.h"
#include "LE_TxtImporter.h"

int main(int argc, char **argv)
{
    DlopenHost host = OpenHost(argc, argv);
    __typeof__(LE_OpenTxtFile) *openTxtFile;
    HOST_BIND(&host, openTxtFile, "LE_OpenTxtFile");
    double x[4], y[4];
    int32_t count = -1;
    const int32_t answer = openTxtFile(x, 4, y, 4, &count, NULL, NULL, NULL);
    printf("%s: answer %d\n", host.stage, (int)answer);
    return EndHost(&host, answer == LE_TXT_NOTHING && count == -1 ? 0 : 1);
}
