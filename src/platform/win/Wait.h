// Fixed waits go through one service, so that tests and batch runs can take them without
// sleeping while the interactive product keeps the real waits.
#pragma once

#include <memory>

namespace win {

class WaitService {
 public:
  virtual ~WaitService() = default;
  virtual void Sleep(int milliseconds) = 0;
  // How long an action put off by `milliseconds` (a timer's interval) waits: the real time,
  // or none where waits take no time, so that a test runs it at the next pass of the event
  // loop.
  virtual int Deferral(int milliseconds) { return milliseconds; }
};

// Blocks the calling thread for the time asked.
class RealWaits : public WaitService {
 public:
  void Sleep(int milliseconds) override;
};

// Returns at once and keeps count of what was asked.
class ImmediateWaits : public WaitService {
 public:
  void Sleep(int milliseconds) override {
    ++count_;
    total_ += milliseconds;
  }
  int Deferral(int) override { return 0; }
  int Count() const { return count_; }
  long long TotalMilliseconds() const { return total_; }

 private:
  int count_ = 0;
  long long total_ = 0;
};

// The service in use; RealWaits unless replaced.
WaitService& Waits();
void Sleep(int milliseconds);
int Deferral(int milliseconds);

// Puts a service in place for the life of this object, then restores the previous one.
class ScopedWaitService {
 public:
  explicit ScopedWaitService(WaitService& service);
  ~ScopedWaitService();
  ScopedWaitService(const ScopedWaitService&) = delete;
  ScopedWaitService& operator=(const ScopedWaitService&) = delete;

 private:
  WaitService* previous_;
};

}  // namespace win
