// The engine that reads or writes any set of logger settings, one item per
// round, logging in again when the logger stops answering mid-way.
#include <span>

#include "logger_commands.h"
#include "morv_status.h"

namespace {

constexpr uint32_t kFailurePauseMs = 100;
// Kept at four types so that it stays a separate name from kShowItems: on old firmware these are
// the bits that count as collected once the identity or show answer arrives.
constexpr uint32_t kShowItems = kItemName | kItemWake | kItemRmode;               // what "show" reports
constexpr uint32_t kShowCollects = kShowItems | kItemIdentity;
// Once the identity round has run on old firmware, all of these bits leave the request, so name,
// wake, rmode and serial number are never asked for one by one.
constexpr uint32_t kOldFirmwareDropped = kShowCollects | kItemSerialNumber;        // old firmware has no "get -sn"
constexpr uint32_t kShowClears = kShowItems | kItemSerialNumber;

// Only the RK2 class with newFirmware at zero counts as old firmware.
bool OldFirmware(const LoggerSettings& logger) {
  return logger.loggerClass == kClassRk2 && logger.newFirmware == 0;
}

// When all three are already filled, Next counts the identity as got without sending a command.
bool IdentityKnown(const LoggerSettings& logger) {
  return logger.loggerClass != kClassUnknown && logger.firmwareString[0] != '\0' && logger.version > 0;
}

// A radio is worth asking for unless the trait says there is none.
bool RadioPossible(const LoggerSettings& logger) {
  // For example, a trait of 0 (not yet known) gives true, and a known trait without the radio bit
  // gives false.
  return (logger.trait & kTraitKnown) == 0 || (logger.trait & kTraitRadio) != 0;
}

// The items in the order a forward reading takes them; the trait goes before
// the radio group either way, which asks for the radio only when the trait
// tells of one.
// clang-format off
constexpr uint32_t kForwardItems[] = {
    kItemName, kItemSerialNumber, kItemWake, kItemPadc, kItemPorts, kItemTrait, kItemRmode, kItemRadioGroup,
    kItemDataParameter, kItemBuildNumber, kItemAdc30, kItemAdc15};
// Only read rounds use this order; Next always takes writes forward.
constexpr uint32_t kReverseItems[] = {
    kItemAdc15, kItemAdc30, kItemBuildNumber, kItemDataParameter, kItemTrait, kItemRadioGroup, kItemRmode,
    kItemPorts, kItemPadc, kItemWake, kItemSerialNumber, kItemName};
// clang-format on

struct Round {
  MorvComm* comm;
  int mode;
  // request and collected point at DeviceSettings' locals, so every clear made here persists
  // between rounds, and the caller can put the request back after a fresh login.
  uint32_t* request;
  uint32_t* collected;
  ReadOrder order;

  // Runs one item's operation; its bit leaves the request and, on success,
  // joins the collected bits.
  template <typename Operation>
  int32_t Item(uint32_t bit, Operation operation) {
    *request &= ~bit;
    // The bit is cleared before the operation runs, so a failed item is dropped rather than asked
    // again; only kNoAnswer brings it back, through DeviceSettings' saved request.
    int32_t status = operation();
    if (status > 0) *collected |= bit;
    return status;
  }

  // Each call does exactly one step and returns its status: the identity first, then the
  // old-firmware show answer, then the first wanted bit in the chosen order.
  int32_t Next() {
    LoggerSettings& logger = comm->logger;
    const uint32_t wanted = *request;
    if ((wanted & kItemIdentity) != 0) {
      *request &= ~kItemIdentity;
      int32_t status = IdentityKnown(logger) ? 1 : VerCommand(comm, false);
      // This is checked after the identity step, so the class and firmware flag that VerCommand
      // has just filled decide it.
      if (OldFirmware(logger)) {
        *request &= ~kOldFirmwareDropped;
        if (status > 0) *collected |= kShowCollects;
      }
      if (status > 0) *collected |= kItemIdentity;
      return status;
    }
    // On old firmware, a read that wants any of name, wake or rmode gets all of them from one show
    // answer, and the serial number is cleared with them.
    if (mode == kModeRead && OldFirmware(logger) && (wanted & (kItemName | kItemWake | kItemRmode)) != 0) {
      *request &= ~kShowClears;
      int32_t status = ParseShowCommand(comm, nullptr);
      if (status > 0) *collected |= kShowCollects;
      return status;
    }
    const bool reverse = mode == kModeRead && order == ReadOrder::kReverse;
    for (uint32_t bit : reverse ? std::span<const uint32_t>(kReverseItems) : std::span<const uint32_t>(kForwardItems)) {
      if ((wanted & bit) != 0) return Run(bit);
    }
    return 1;  // only bits without an operation are left: the request stays as it is and the loop ends
  }

  int32_t Run(uint32_t bit) {
    LoggerSettings& logger = comm->logger;
    switch (bit) {
      case kItemName: return Item(bit, [&] { return NameCommand(comm, logger.deviceName, mode); });
      case kItemSerialNumber: return Item(bit, [&] { return SNCommand(comm, logger.serialNumber, mode); });
      case kItemWake: return Item(bit, [&] { return WakeCommand(comm, &logger.wakeInterval, mode); });
      case kItemPadc: return Item(bit, [&] { return PADCCommand(comm, &logger.padc, mode); });
      case kItemPorts: return Item(bit, [&] { return PortsCommand(comm, logger.ports, mode); });
      case kItemTrait: return Item(bit, [&] { return TraitCommand(comm, &logger.trait, mode); });
      case kItemRmode: return Item(bit, [&] { return RmodeCommand(comm, &logger.rmode, mode); });
      case kItemRadioGroup: {
        // The wanted bits are taken before the clear, so MSRadioCommand is told which radio items
        // were asked for.
        const uint32_t wanted = *request;
        *request &= ~kItemRadioGroup;
        if (mode == kModeRead && !RadioPossible(logger)) return kNoRadioModule;
        uint32_t items = wanted & kItemRadioGroup;
        // Whatever MSRadioCommand leaves in items joins the collected bits, whatever its status.
        int32_t status = MSRadioCommand(comm, &logger.rch, &logger.rsch, logger.rver, mode, &items);
        *collected |= items;
        return status;
      }
      case kItemDataParameter:
        return Item(bit, [&] { return DataParameterCommand(comm, &logger.dataParameter, mode); });
      case kItemBuildNumber: return Item(bit, [&] { return MorvBuildCommand(comm, logger.buildNumber, mode); });
      case kItemAdc30:
        return Item(bit, [&] { return ADCcalCommand(comm, kAdc30, logger.adc30Slopes, logger.adc30Offsets, mode); });
      case kItemAdc15:
        return Item(bit, [&] { return ADCcalCommand(comm, kAdc15, logger.adc15Slopes, logger.adc15Offsets, mode); });
      default:
        return 1;
    }
  }
};

}  // namespace

// flags carries the wanted bits in and the collected bits out. The loop runs rounds until the
// request is empty or stops changing, and logs in again on kNoAnswer.
int32_t DeviceSettings(MorvComm* comm, LoggerSettings* record, uint32_t* flags, int mode, ReadOrder order) {
  if (record == nullptr || flags == nullptr) return kMissingArgument;
  if (mode != kModeRead && mode != kModeWrite) return kOutOfRange;
  LoggerSettings& logger = comm->logger;
  uint32_t request = *flags;
  uint32_t collected = 0;
  if (mode == kModeWrite) {
    // The record is copied into comm->logger first, because every item's command takes its value
    // from there.
    logger = *record;
    request &= ~(kItemIdentity | kItemTrait);  // identity is never written, the trait is read-only
  } else {
    // In a read, a version above zero counts as a known identity; otherwise the identity is forced
    // in, so the first round sends VerCommand.
    if (logger.version > 0) {
      collected |= kItemIdentity;
      request &= ~kItemIdentity;
    } else {
      request |= kItemIdentity;
    }
    // The trait is added so that RadioPossible has it, since the trait comes before the radio
    // group in both orders.
    if ((request & kItemRadioGroup) != 0 && (logger.validFlags & kItemTrait) == 0) request |= kItemTrait;
  }
  const bool anythingRequested = request != 0;

  Round round{comm, mode, &request, &collected, order};
  int32_t status = 1;
  int32_t result = 1;
  uint32_t previousRequest = 0;
  bool firstRound = true;
  // These snapshots hold the request and result from before the latest item, so a kNoAnswer can
  // retry that item after the login.
  uint32_t requestBeforeItem = request;
  int32_t resultBeforeItem = result;
  uint32_t retries = 0;
  for (;;) {
    if (status == kEchoing || status == kRelayActive || status == kUninitialised) {
      result = status;
      break;
    }
    if (status == kTypeNotSupported) {
      ErrorLogPrint(comm->log, LOG_VERBOSE, PortTag(comm), "DeviceSettings: old SecureVault model 007 not supported");
      *flags = collected;
      return kTypeNotSupported;
    }
    // Every negative status, kNoAnswer included, makes the result partial and pauses; after a
    // successful login the result is set back to its snapshot.
    if (status < 0) {
      result = kPartial;
      DSDelay(kFailurePauseMs);
    }
    if (status == kNoAnswer) {
      // retries counts kNoAnswer statuses in a row for one item and is reset by any other status.
      // With tries at 2, the third in a row ends the loop.
      if (++retries > comm->tries ||
          DeviceLogin(comm, comm->loggedInName, nullptr, &comm->connection.baudCode) < 0) {
        result = kNoAnswer;
        break;
      }
      ErrorLogPrint(comm->log, LOG_VERBOSE, "******", "DeviceSettings re-connected to device");
      request = requestBeforeItem;
      result = resultBeforeItem;
    } else {
      // An unchanged request means no round can clear the bits that are left, so the loop would
      // otherwise never end.
      if (request == 0 || (!firstRound && request == previousRequest)) break;
      firstRound = false;
      previousRequest = request;
      requestBeforeItem = request;
      resultBeforeItem = result;
      retries = 0;
    }
    status = round.Next();
  }
  // A request where every command answered 0 (neither positive nor negative) collects nothing and
  // keeps result 1, so it becomes kRefused.
  if (anythingRequested && collected == 0 && result == 1) result = kRefused;
  *flags = collected;
  // Only a read merges the collected bits into validFlags and copies the logger back; a write
  // leaves the record as the caller gave it.
  if (mode == kModeRead) {
    logger.validFlags |= collected;
    *record = logger;
  }
  return result;
}
