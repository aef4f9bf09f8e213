// gtest main for every suite: installs the real platform ports before any test runs, so a test
// that overrides single ports restores the real ones afterwards.
#include <gtest/gtest.h>

#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    svcw::test::installRealPlatform();
    int result = RUN_ALL_TESTS();
#if defined(__SANITIZE_ADDRESS__)
    // Check for leaks now, while the threads that libraries started (the embedded database
    // engine's among them) are idle; the check at exit races with their shutdown and can crash
    // the leak checker itself. A leak found here ends the process with a failure, as it would
    // at exit, and the check at exit is then skipped.
    __lsan_do_leak_check();
#endif
    return result;
}
