#include "LE_TxtImporter.h"

#include "TxtFileDialog.h"

#include <algorithm>

extern "C" {

/** Lets the operator choose a two-column text table and delivers its pairs.
 * \param[out] X first column, XCapacity entries of room
 * \param[in] XCapacity room in X
 * \param[out] Y second column, YCapacity entries of room
 * \param[in] YCapacity room in Y
 * \param[out] Count number of pairs written
 * \param[in] Reserved1, Reserved2, Reserved3 pass null
 * \retval LE_TXT_LOADED the pairs are in X and Y
 * \retval LE_TXT_NOTHING cancelled or refused; nothing written
 * \retval LE_TXT_BAD_ARGS null output or capacity below 1
 * Call on the Qt application's thread; it runs a modal dialog there. */
int32_t LE_OpenTxtFile(double *X, int32_t XCapacity, double *Y, int32_t YCapacity, int32_t *Count,
                       const char * /*Reserved1*/, const char * /*Reserved2*/,
                       const char * /*Reserved3*/)
{
    if (X == nullptr || Y == nullptr || Count == nullptr || XCapacity < 1 || YCapacity < 1)
        return LE_TXT_BAD_ARGS;
    try {
        const int32_t room = std::min({XCapacity, YCapacity, int32_t{LE_TXT_MAX_PAIRS}});
        const auto table = letxt::ChooseTxtTable(static_cast<std::size_t>(room));
        if (!table) return LE_TXT_NOTHING;
        std::copy(table->X.begin(), table->X.end(), X);
        std::copy(table->Y.begin(), table->Y.end(), Y);
        *Count = static_cast<int32_t>(table->X.size());
        return LE_TXT_LOADED;
    } catch (...) {
        return LE_TXT_NOTHING;
    }
}
}
