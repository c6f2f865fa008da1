/*
 * Starts gtest, stops with code 1 when no X display is available, and creates the TApplication
 * titled "Platform test" that message-box titles are checked against.
 */
#include "platform/application.h"

#include <gtest/gtest.h>

#include <cstdio>

int main(int argc, char **argv)
{
    ::testing::InitGoogleTest(&argc, argv);
    if (!TApplication::DisplayAvailable(argc, argv)) {
        std::fputs("platform_test needs an X display (DISPLAY)\n", stderr);
        return 1;
    }
    TApplication application(argc, argv);
    application.SetTitle(QStringLiteral("Platform test"));
    return RUN_ALL_TESTS();
}
