// The time of day at the resolution of the 18.2 Hz timer, the date strings,
// short waits.
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "machine/internal.h"
#include "machine/platform.h"

namespace zorax {

namespace {
constexpr double kSecondsPerDay = 86400.0;
// The timer ticks 1573040 times a day (about 18.2 times a second).
constexpr double kTicksPerDay = 1573040.0;
float g_lastTimeOfDay = -1.0f;

struct LocalDateTime {
  int year, month, day, hour, minute, second;
};

// The host already added the time zone offset. The calendar is C++'s own,
// the same on every system; a time beyond the years it counts (about 32767
// either side of year 0) breaks down as the zero date and time.
LocalDateTime BreakDown(double localSeconds) {
  using namespace std::chrono;
  constexpr double kMaxSeconds = 32000.0 * 366 * 86400;
  double whole = std::floor(localSeconds);
  if (!(std::fabs(whole) < kMaxSeconds)) return {1900, 1, 0, 0, 0, 0};
  sys_seconds t{seconds{static_cast<std::int64_t>(whole)}};
  sys_days day = floor<days>(t);
  year_month_day date{day};
  hh_mm_ss<seconds> time{t - day};
  return {static_cast<int>(date.year()),          static_cast<int>(static_cast<unsigned>(date.month())),
          static_cast<int>(static_cast<unsigned>(date.day())), static_cast<int>(time.hours().count()),
          static_cast<int>(time.minutes().count()), static_cast<int>(time.seconds().count())};
}
}  // namespace

void internal::ResetClock() { g_lastTimeOfDay = -1.0f; }

void internal::YieldBriefly() { CurrentHost().Yield(kYieldSeconds); }

float SecondsSinceMidnight() {
  double local = CurrentHost().LocalSeconds();
  double sinceMidnight = local - std::floor(local / kSecondsPerDay) * kSecondsPerDay;
  double ticks = std::floor(sinceMidnight * kTicksPerDay / kSecondsPerDay);
  double seconds = ticks * kSecondsPerDay / kTicksPerDay;
  // Reported in hundredths of a second.
  float value = static_cast<float>(std::nearbyint(seconds * 100.0) / 100.0);
  if (value == g_lastTimeOfDay) internal::YieldBriefly();
  g_lastTimeOfDay = value;
  return value;
}

void WaitSeconds(double seconds) {
  // A wait of no length (or of no number at all) is over at once.
  if (!(seconds > 0)) return;
  float start = SecondsSinceMidnight();
  double end = start + seconds;
  for (;;) {
    float now = SecondsSinceMidnight();
    // After midnight the clock starts again at 0: count on from the new day.
    if (now < start) {
      end -= kSecondsPerDay;
      start = now;
    }
    if (now >= end) return;
  }
}

std::string CurrentDate() {
  LocalDateTime t = BreakDown(CurrentHost().LocalSeconds());
  char text[16];
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", t.month % 100, t.day % 100, t.year % 10000);
  return text;
}

std::string CurrentTime() {
  LocalDateTime t = BreakDown(CurrentHost().LocalSeconds());
  char text[16];
  std::snprintf(text, sizeof text, "%02d:%02d:%02d", t.hour, t.minute, t.second);
  return text;
}

}  // namespace zorax
