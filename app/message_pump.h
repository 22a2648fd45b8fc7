// The message pump that long waits of the engines run, so that the window
// stays painted and its menu usable while an instrument is busy.
#pragma once

#include <cstdint>

#include "clock.h"

class QtMessagePump final : public MessagePump {
 public:
  // Waits for user-interface events for at most remainingMs and dispatches
  // them; returns after the first batch or when the time is up.
  void Run(uint32_t remainingMs) override;
};
