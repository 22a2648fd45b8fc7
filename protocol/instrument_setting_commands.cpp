#include "instrument_setting_commands.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <initializer_list>
#include <span>

#include "morv_status.h"
#include "setting_items.h"

namespace {

constexpr uint32_t kValueTimeoutMs = 1000;
constexpr uint32_t kSetTimeoutMs = 1000;
constexpr uint32_t kSetAnswerSize = 32;
constexpr size_t kLongestValue = 100;

// The order the settings are asked for and sent in.
// clang-format off
constexpr uint32_t kGetOrder[] = {
    kSetLanguage, kSetSerialNumber, kSetContrast, kSetConfig, kSetFvals, kSetUvals, kSetUnitsNumber, kSetAdc,
    kSetSample, kSetInt, kSetAdccal, kSetWtoffset, kSetWtfactory, kSetP1offset, kSetSys, kSetAuto, kSetBuildNumber,
    kSetUnitsText, kSetName, kSetAdc15, kSetAdc30, kSetCalibrations, kSetLocation, kSetChai,
    kSetExternalCalibration, kSetUserEntries, kSetEquations, kSetTadj, kSetHadjAndTau};
// The int setting is read only and never sent.
constexpr uint32_t kSetOrder[] = {
    kSetSerialNumber, kSetLanguage, kSetContrast, kSetFvals, kSetConfig, kSetUvals, kSetUnitsNumber, kSetAdc,
    kSetSample, kSetAdccal, kSetWtoffset, kSetWtfactory, kSetP1offset, kSetSys, kSetAuto, kSetBuildNumber,
    kSetUnitsText, kSetName, kSetAdc15, kSetAdc30, kSetCalibrations, kSetLocation, kSetChai,
    kSetExternalCalibration, kSetUserEntries, kSetEquations, kSetTadj, kSetHadjAndTau};
// clang-format on

template <size_t N>
constexpr std::array<uint32_t, N> Reversed(const uint32_t (&order)[N]) {
  std::array<uint32_t, N> reversed{};
  for (size_t i = 0; i < N; ++i) reversed[i] = order[N - 1 - i];
  return reversed;
}
constexpr auto kGetOrderReversed = Reversed(kGetOrder);

// The highest-priority bit of flags, or 0 when none of order is left.
uint32_t NextBit(uint32_t flags, std::span<const uint32_t> order) {
  for (uint32_t bit : order) {
    if (flags & bit) return bit;
  }
  return 0;
}

// The bit of flags that order takes last, or 0 when flags holds a bit order
// does not take (then no item is the last one).
uint32_t LastBit(uint32_t flags, std::span<const uint32_t> order) {
  uint32_t last = 0;
  for (uint32_t bit : order) {
    if (flags & bit) last = bit;
    flags &= ~bit;
  }
  return flags == 0 ? last : 0;
}

// Runs item for each bit of flags in sequence (order, or order reversed). A
// negative status stops the run when it is one of the stop statuses, else
// makes the result -35 (some items missing); when only the item that order
// takes last failed, the result is its own status, whichever way they ran.
template <typename Item>
int32_t RunItems(uint32_t flags, std::span<const uint32_t> order, std::span<const uint32_t> sequence,
                 std::initializer_list<int32_t> stops, Item item) {
  const uint32_t lastBit = LastBit(flags, order);
  bool otherFailed = false;
  int32_t lastStatus = 1;
  int32_t status = 0;
  while (flags != 0) {
    if (std::find(stops.begin(), stops.end(), status) != stops.end()) return status;
    uint32_t bit = NextBit(flags, sequence);
    if (bit == 0) break;
    status = item(bit);
    flags &= ~bit;
    if (status < 0 && bit == lastBit) lastStatus = status;
    if (status < 0 && bit != lastBit) otherFailed = true;
  }
  return otherFailed ? kPartial : lastStatus;
}

// ---- reading ------------------------------------------------------------------

// Reads one text value into field. A value holding control characters could
// never be sent back, so it is not taken.
int32_t ReadText(Morv_protocol* protocol, const char* command, std::span<char> field) {
  char value[kLongestValue + 1] = {};
  const size_t capacity = field.size() - 1;
  int32_t status = GetValueString(protocol, command, kValueTimeoutMs, value, capacity);
  if (status < 0) return status;
  if (HoldsControlCharacter(value)) {
    ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                  "GetInstInfo can't keep the answer to \"%s\": it holds control characters", command);
    return kNotUnderstood;
  }
  StoreSettingText(field, value);
  return 1;
}

// Every entry: one left empty does not end the list, or the entries after a
// gap would be lost. An entry without a value reads as empty; the item fails
// when no entry has one, or at once when the instrument stops answering. A
// list whose every entry is blank is a list without entries (-31, blank).
int32_t ReadList(Morv_protocol* protocol, const SettingItem& item, ReadOrder order) {
  int32_t first = 1;
  bool any = false;
  bool allBlank = true;
  for (size_t n = 0; n < item.entries; ++n) {
    const size_t i = order == ReadOrder::kForward ? n : item.entries - 1 - n;
    char command[32];
    std::snprintf(command, sizeof command, "get %s %zu", item.option, i);
    const int32_t status = ReadText(protocol, command, item.text(protocol->settings, i));
    if (status >= 0) {
      any = true;
      continue;
    }
    StoreSettingText(item.text(protocol->settings, i), "");
    if (i == 0) first = status;
    allBlank = allBlank && status == kEmptyAnswer;
    // A blank answer or an ERROR is an entry without a value; anything else
    // means the instrument is gone.
    if (status != kNotUnderstood && status != kEmptyAnswer && status != kRejected) return any ? 1 : status;
  }
  if (any) return 1;
  return allBlank ? kEmptyAnswer : first;
}

// Returns the item's status; *held tells whether its value was read. A blank
// answer is a setting without a value: read, with nothing to keep.
int32_t ReadItem(Morv_protocol* protocol, const SettingItem& item, ReadOrder order, bool* held) {
  char command[32];
  std::snprintf(command, sizeof command, "get %s", item.option);
  int32_t status = kNotUnderstood;
  switch (item.kind) {
    case SettingKind::kText:
      status = ReadText(protocol, command, item.text(protocol->settings, 0));
      break;
    case SettingKind::kNumber: {
      int32_t value = 0;
      status = GetValueLong(protocol, command, kValueTimeoutMs, &value);
      if (status >= 0) *item.number(protocol->settings) = value;
      break;
    }
    case SettingKind::kList:
      status = ReadList(protocol, item, order);
      break;
    case SettingKind::kHadjTau: {
      // hadj first, tau only after it (the other way round in reverse); both
      // are kept or neither, and the item is blank when hadj is.
      InstrumentSettings& settings = protocol->settings;
      char hadj[sizeof settings.hadj] = {};
      int32_t tau = 0;
      const bool reverse = order == ReadOrder::kReverse;
      const int32_t tauFirst = reverse ? GetValueLong(protocol, "get -tau", kValueTimeoutMs, &tau) : 0;
      status = ReadText(protocol, command, hadj);
      const int32_t tauStatus =
          status <= 0 ? status : reverse ? tauFirst : GetValueLong(protocol, "get -tau", kValueTimeoutMs, &tau);
      if (status > 0 && tauStatus <= 0) status = kNotUnderstood;
      if (status > 0) {
        StoreSettingText(item.text(settings, 0), hadj);
        *item.number(settings) = tau;
      }
      break;
    }
  }
  *held = status > 0;
  if (status == kEmptyAnswer) {
    protocol->blankFlags |= item.flag;
    status = 1;
  }
  return item.optional ? 1 : status;
}

// ---- writing ------------------------------------------------------------------

// Sends one set command; 1 confirmed with "OK", 0 answered without it, or
// the session's status.
int32_t SendSetting(Morv_protocol* protocol, const char* command, uint32_t* elapsedMs) {
  char answer[kSetAnswerSize] = {};
  uint32_t length = sizeof answer;
  int32_t status = DeviceCommand(&protocol->comm, command, '>', kSetTimeoutMs, answer, &length,
                                 elapsedMs);
  if (status < 0) return status;
  return std::strstr(answer, "OK") != nullptr ? 1 : 0;
}

// A value with control characters would end the command early and hand the
// rest of it to the instrument's shell: it is never sent.
bool Sendable(Morv_protocol* protocol, const char* option, const char* value) {
  if (!HoldsControlCharacter(value)) return true;
  ErrorLogPrint(protocol->log, LOG_ERROR, kProtocolTag,
                "SetInstInfo refused to send %s: the value holds control characters", option);
  return false;
}

int32_t WriteText(Morv_protocol* protocol, const SettingItem& item, const char* value) {
  if (!Sendable(protocol, item.option, value)) return kOutOfRange;
  char command[160];
  std::snprintf(command, sizeof command, "set %s %s\r", item.option, value);
  uint32_t elapsed = 0;
  int32_t status = SendSetting(protocol, command, &elapsed);
  if (status > 0) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "SetInstInfo set %s to \"%s\" (%d ms)",
                  item.logWord, value, static_cast<int>(elapsed));
  }
  return status;
}

int32_t WriteNumber(Morv_protocol* protocol, const char* option, const char* logWord, int32_t value) {
  char command[48];
  std::snprintf(command, sizeof command, "set %s %ld\r", option, static_cast<long>(value));
  uint32_t elapsed = 0;
  int32_t status = SendSetting(protocol, command, &elapsed);
  if (status > 0) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "SetInstInfo set %s to \"%ld\" (%d ms)",
                  logWord, static_cast<long>(value), static_cast<int>(elapsed));
  }
  return status;
}

// Every entry that is not empty, gaps and all.
int32_t WriteList(Morv_protocol* protocol, const SettingItem& item) {
  int32_t status = 0;
  for (size_t i = 0; i < item.entries; ++i) {
    const char* value = item.text(protocol->settings, i).data();
    if (*value == '\0') continue;
    if (!Sendable(protocol, item.option, value)) return kOutOfRange;
    char command[160];
    std::snprintf(command, sizeof command, "set %s %zu %s\r", item.option, i, value);
    uint32_t elapsed = 0;
    int32_t entry = SendSetting(protocol, command, &elapsed);
    if (entry < 0) return entry;
    if (entry > 0) {
      status = 1;
      ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "SetInstInfo set %s %zu to \"%s\" (%d ms)",
                    item.logWord, i, value, static_cast<int>(elapsed));
    }
  }
  return status;
}

int32_t WriteItem(Morv_protocol* protocol, const SettingItem& item) {
  switch (item.kind) {
    case SettingKind::kText: {
      int32_t status = WriteText(protocol, item, item.text(protocol->settings, 0).data());
      // The instrument refusing a serial number is a refused write.
      return item.flag == kSetSerialNumber && status == kRejected ? kWriteRefused : status;
    }
    case SettingKind::kNumber:
      return WriteNumber(protocol, item.option, item.logWord, *item.number(protocol->settings));
    case SettingKind::kList:
      return WriteList(protocol, item);
    case SettingKind::kHadjTau: {
      int32_t status = WriteNumber(protocol, "-tau", "tau", *item.number(protocol->settings));
      if (status < 0) return status;
      return WriteText(protocol, item, item.text(protocol->settings, 0).data());
    }
  }
  return kNotUnderstood;
}

}  // namespace

int32_t GetInstInfo(Morv_protocol* protocol, uint32_t flags, ReadOrder order) {
  if (flags == 0) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "GetInstInfo should be called with non-zero flags");
    return 0;
  }
  const std::span<const uint32_t> sequence = order == ReadOrder::kForward
                                                 ? std::span<const uint32_t>(kGetOrder)
                                                 : std::span<const uint32_t>(kGetOrderReversed);
  int32_t result = RunItems(flags, kGetOrder, sequence, {kEchoing, kNoAnswer}, [protocol, order](uint32_t bit) {
    bool held = false;
    int32_t status = ReadItem(protocol, *SettingItemFor(bit), order, &held);
    if (held) protocol->collectedFlags |= bit;
    return status;
  });
  if (result < 0) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "GetInstInfo could not collect all settings");
  }
  return result;
}

int32_t SetInstInfo(Morv_protocol* protocol, uint32_t flags) {
  if (flags == 0) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "SetInstInfo should be called with non-zero flags");
    return 0;
  }
  int32_t result = RunItems(flags, kSetOrder, kSetOrder, {kEchoing, kRelayActive, kNoAnswer}, [protocol](uint32_t bit) {
    return WriteItem(protocol, *SettingItemFor(bit));
  });
  if (result < 0) {
    ErrorLogPrint(protocol->log, LOG_INFO, kProtocolTag, "SetInstInfo could not restore all settings");
  }
  return result;
}
