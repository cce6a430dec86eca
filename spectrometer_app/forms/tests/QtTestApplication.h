#pragma once
// One QApplication for a widget test program, made before the first test and destroyed after
// the last, while Qt's own registries (input devices, fonts) still exist.

#include <gtest/gtest.h>

#include <QApplication>

#include <memory>

namespace nox::test
{

class QtTestApplication : public testing::Environment
{
public:
    void SetUp() override
    {
        static int argc = 1;
        static char name[] = "nox_widget_test";
        static char *argv[] = {name, nullptr};
        application_ = std::make_unique<QApplication>(argc, argv);
    }
    void TearDown() override { application_.reset(); }

private:
    std::unique_ptr<QApplication> application_;
};

/// Registers the application with the test program; put in one translation unit.
#define NOX_QT_TEST_APPLICATION                                                                    \
    [[maybe_unused]] static testing::Environment *const qtTestApplication =                        \
        testing::AddGlobalTestEnvironment(new nox::test::QtTestApplication)

} // namespace nox::test
