// The tests' skip policy. A test that cannot run here for want of what the
// test scripts set up (a locale, a simulated port, a tool) is skipped, but
// under CI=true it fails: a CI run that lost part of its set-up does not pass
// with fewer tests. What a platform is (Wine's behaviour, running as root, a
// face that comes with Windows only) stays a plain skip.
#pragma once

#include <cstdlib>
#include <cstring>

namespace TestSupport {

inline bool UnderCi() {
    const char* ci = std::getenv("CI");
    return ci != nullptr && std::strcmp(ci, "true") == 0;
}

}  // namespace TestSupport

// GoogleTest: RS485_CANNOT_RUN("RS485_TEST_WIN_COM is not set" << ...);
#define RS485_CANNOT_RUN(message)                                               \
    do {                                                                        \
        if (::TestSupport::UnderCi()) {                                         \
            GTEST_FAIL() << "cannot run, and under CI that fails: " << message; \
        } else {                                                                \
            GTEST_SKIP() << message;                                            \
        }                                                                       \
    } while (0)

// Qt Test: RS485_QT_CANNOT_RUN("RS485_TEST_WIN_WINDOW_PULL_COM is not set");
#define RS485_QT_CANNOT_RUN(message)    \
    do {                                \
        if (::TestSupport::UnderCi()) { \
            QFAIL(message);             \
        } else {                        \
            QSKIP(message);             \
        }                               \
    } while (0)
