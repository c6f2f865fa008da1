#include <QApplication>

#include <gtest/gtest.h>

// With the sanitizers on: the D-Bus library Qt loads keeps one buffer to the end.
extern "C" const char *__lsan_default_suppressions()
{
    return "leak:libdbus-1.so\n";
}

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
