// gtest main for every suite: installs the real platform ports before any test runs, so a test
// that overrides single ports restores the real ones afterwards.
#include <gtest/gtest.h>

#include "TestSupport.h"

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    svcw::test::installRealPlatform();
    return RUN_ALL_TESTS();
}
