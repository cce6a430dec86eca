/*
 * Checks that showMessage hands its text to the handler setMessageBoxHandler last installed, that
 * installing one returns the handler it replaced, and that with none installed the text goes to
 * standard error followed by a newline.
 */
#include "cvplatform/MessageBox.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace cvp
{
namespace
{

TEST(MessageBox, TheInstalledHandlerShowsTheTextAndCanBeReplaced)
{
    std::vector<std::string> first, second;
    setMessageBoxHandler([&](const std::string &text) { first.push_back(text); });
    showMessage("one");
    const MessageBoxHandler previous =
        setMessageBoxHandler([&](const std::string &text) { second.push_back(text); });
    showMessage("two");
    previous("three");
    // Clears the handler so the next test starts with none installed.
    setMessageBoxHandler({});

    EXPECT_EQ(first, (std::vector<std::string>{"one", "three"}));
    EXPECT_EQ(second, (std::vector<std::string>{"two"}));
}

TEST(MessageBox, WithoutAHandlerTheTextGoesToStandardError)
{
    setMessageBoxHandler({});
    testing::internal::CaptureStderr();
    showMessage("Failing Set Gains");
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "Failing Set Gains\n");
}

} // namespace
} // namespace cvp
