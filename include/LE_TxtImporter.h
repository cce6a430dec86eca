/* LE_TxtImporter: lets the operator pick a text table of two numeric columns and hands its
 * value pairs to the caller. */
#ifndef LE_TXTIMPORTER_H
#define LE_TXTIMPORTER_H

#include <stdint.h>

#if defined(__GNUC__)
#define LE_TXTIMPORTER_API __attribute__((visibility("default")))
#else
#define LE_TXTIMPORTER_API
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* The most value pairs one call delivers. */
enum { LE_TXT_MAX_PAIRS = 4000 };

/* Result codes. */
enum {
    LE_TXT_LOADED = 1,   /* *Count pairs were written to X and Y */
    LE_TXT_NOTHING = 0,  /* cancelled, or the file was refused (the operator was told why) */
    LE_TXT_BAD_ARGS = -1 /* a null pointer or a capacity below 1 */
};

/* Shows a file dialog on the calling thread, which must be the thread of the program's Qt
 * application, and reads the chosen file: one pair per line, two numbers separated by tabs or
 * blanks, a point (or the locale's decimal separator) in each; blank lines are skipped. The
 * file is refused, with a message box that names the line, when a line holds anything else,
 * a value is not finite, the first column does not strictly ascend, it has no pair, or more
 * pairs than min(4000, XCapacity, YCapacity). X, Y and Count are written only when the
 * answer is LE_TXT_LOADED. The three texts are reserved: pass null. */
LE_TXTIMPORTER_API int32_t LE_OpenTxtFile(double *X, int32_t XCapacity, double *Y,
                                          int32_t YCapacity, int32_t *Count, const char *Reserved1,
                                          const char *Reserved2, const char *Reserved3);

#ifdef __cplusplus
}
#endif

#endif
