// The time of day at the resolution of the 18.2 Hz timer, the date strings,
// short waits and the environment.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>

#include "platform/internal.h"
#include "platform/platform.h"

namespace zorax {

namespace {
constexpr double kSecondsPerDay = 86400.0;
// The timer ticks 1573040 times a day (about 18.2 times a second).
constexpr double kTicksPerDay = 1573040.0;
float g_lastTimeOfDay = -1.0f;

struct LocalDateTime {
  int year, month, day, hour, minute, second;
};

LocalDateTime BreakDown(double localSeconds) {
  std::time_t t = static_cast<std::time_t>(std::floor(localSeconds));
  std::tm tm{};
  gmtime_r(&t, &tm);  // the host already added the time zone offset
  return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec};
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

std::string GetEnv(std::string_view name) {
  const char* value = std::getenv(std::string(name).c_str());
  return value ? value : "";
}

}  // namespace zorax
