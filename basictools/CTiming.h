#pragma once

#include <chrono>
#include <cstdint>
#include <string>

namespace Corvane {

// Measures the scope it lives in and, when it ends, reports
//   <name> : <duration> <unit>
// to the log engine (CSingleton<CLog>) under the category "timing" at level notice; the
// engine is created by the first report. The engine records the line only when its
// configuration gives "timing" that level. Belongs to the thread that created it. Times
// come from the wall clock: a clock set back during the scope gives a negative duration.
class CTiming
{
public:
    CTiming(std::string const& name, bool inMilliseconds);
    // Reports the duration; never throws.
    virtual ~CTiming();

    CTiming(CTiming const&) = delete;
    CTiming& operator=(CTiming const&) = delete;

    // Time since construction, in milliseconds or microseconds (rounded toward zero).
    virtual std::int64_t GetDuration();
    // "ms" or "micros".
    virtual std::string GetUnit();

private:
    using Clock = std::chrono::system_clock;

    std::string mName;
    bool mInMilliseconds = true;
    Clock::time_point mStartTime;
    Clock::time_point mEndTime{};
};

} // namespace Corvane
