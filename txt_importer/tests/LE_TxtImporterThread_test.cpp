// Widgets belong to the application's thread: a call from any other thread opens nothing.
#include "LE_TxtImporter.h"

#include <QApplication>

#include <gtest/gtest.h>

#include <thread>

namespace
{

// A QApplication exists, but the call runs on another std::thread; answer starts at 99 so the
// check proves the call returned, and count stays -1 because nothing was written.
TEST(LE_TxtImporterThreads, AnotherThreadGetsNoDialog)
{
    int argc = 1;
    char name[] = "LE_TxtImporterThread_test";
    char *argv[] = {name, nullptr};
    QApplication app(argc, argv);
    double x[4] = {}, y[4] = {};
    int32_t count = -1;
    int32_t answer = 99;
    std::thread([&] {
        answer = LE_OpenTxtFile(x, 4, y, 4, &count, nullptr, nullptr, nullptr);
    }).join();
    EXPECT_EQ(answer, LE_TXT_NOTHING);
    EXPECT_EQ(count, -1);
}

// Without a live QApplication the call is refused before any dialog, leaving count at -1.
TEST(LE_TxtImporterThreads, NoApplicationGetsNoDialog)
{
    double x[4] = {}, y[4] = {};
    int32_t count = -1;
    EXPECT_EQ(LE_OpenTxtFile(x, 4, y, 4, &count, nullptr, nullptr, nullptr), LE_TXT_NOTHING);
    EXPECT_EQ(count, -1);
}

} // namespace
