// The clock of the run: elapsed seconds for the timer, the local date for the
// player file's day numbers. Abstract so tests can fix both.
#pragma once

#include <string>

namespace fragsum {

class Clock {
 public:
  virtual ~Clock() = default;
  // Seconds on a monotonic clock (never running backwards).
  virtual double Seconds() = 0;
  // The local date as two month digits, a hyphen, two day digits, a hyphen
  // and four year digits: "12-21-1997".
  virtual std::string DateText() = 0;
};

class SystemClock : public Clock {
 public:
  double Seconds() override;
  std::string DateText() override;
};

class FixedClock : public Clock {
 public:
  explicit FixedClock(std::string date = "12-21-1997", double seconds = 0)
      : date_(std::move(date)), seconds_(seconds) {}
  double Seconds() override { return seconds_; }
  std::string DateText() override { return date_; }
  void Set(double seconds) { seconds_ = seconds; }

 private:
  std::string date_;
  double seconds_;
};

}  // namespace fragsum
