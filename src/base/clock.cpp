/*
 * Seconds count from an arbitrary start, so only differences between readings mean anything; the
 * date is local time.
 */
#include "base/clock.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace fragsum {

double SystemClock::Seconds() {
  auto now = std::chrono::steady_clock::now().time_since_epoch();
  return std::chrono::duration<double>(now).count();
}

std::string SystemClock::DateText() {
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  char text[48];
  // tm_mon 11 and tm_year 97 print as 12 and 1997.
  std::snprintf(text, sizeof text, "%02d-%02d-%04d", local.tm_mon + 1, local.tm_mday,
                local.tm_year + 1900);
  return text;
}

}  // namespace fragsum
