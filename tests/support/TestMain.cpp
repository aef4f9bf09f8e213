// gtest main for every suite: makes the platform's own adapters before any test runs, so that
// every test sees the process locale set from the environment.
#include <gtest/gtest.h>

#include "TestSupport.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    svcw::test::systemLog();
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
