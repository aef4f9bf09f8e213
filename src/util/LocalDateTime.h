#pragma once

#include <cstdint>

namespace svcw {

// A local wall-clock moment with milliseconds, as the log and its roll-over names need it.
struct LocalDateTime {
    int year = 1899;
    int month = 12;
    int day = 30;
    int hour = 0;
    int minute = 0;
    int second = 0;
    int millisecond = 0;

    bool isMidnight() const { return hour == 0 && minute == 0 && second == 0 && millisecond == 0; }
    friend bool operator==(const LocalDateTime&, const LocalDateTime&) = default;
};

}  // namespace svcw
