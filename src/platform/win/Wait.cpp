#include "platform/win/Wait.h"

#include <chrono>
#include <thread>

namespace win {
namespace {

WaitService*& Current() {
  static RealWaits real;
  static WaitService* current = &real;
  return current;
}

}  // namespace

void RealWaits::Sleep(int milliseconds) {
  if (milliseconds > 0) std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

WaitService& Waits() {
  return *Current();
}

void Sleep(int milliseconds) {
  Waits().Sleep(milliseconds);
}
int Deferral(int milliseconds) {
  return Waits().Deferral(milliseconds);
}

ScopedWaitService::ScopedWaitService(WaitService& service) : previous_(Current()) {
  Current() = &service;
}

ScopedWaitService::~ScopedWaitService() {
  Current() = previous_;
}

}  // namespace win
