// Every box the update speaks to the user with: the error boxes of the steps,
// the two questions and the calibration notices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "identification.h"

// The words that the texts are composed from.
struct MessageWords {
  std::string caption;  // the window caption: name + " Firmware Updater"
  std::string name;     // the instrument this updater serves
  std::string port;     // description of the chosen port-list entry
};

struct UpdateMessage {
  std::string text;
  std::string title;
};

// Connection failures of the first connect (F1 to F6, and a port the user
// may not open), chosen by the result.
UpdateMessage ConnectionErrorMessage(const MessageWords& words, int32_t result,
                                     const InstrumentIdentity& found);
UpdateMessage WrongDeviceMessage(const MessageWords& words, const InstrumentIdentity& found);  // F7
UpdateMessage FirmwareTooOldMessage(const MessageWords& words);                               // F8
UpdateMessage NewerFirmwareQuestion(const MessageWords& words);                               // Q1
UpdateMessage BatteryTooLowMessage();                                                         // F9
UpdateMessage SettingsRetrieveQuestion(const MessageWords& words);                            // Q2
UpdateMessage SettingsErrorMessage(const MessageWords& words);                                // F10
UpdateMessage NoLoaderMessage(const MessageWords& words);                                     // F11
UpdateMessage LoaderConnectMessage(const MessageWords& words);                                // F12
// The common engine-error text under the title of the failed step (F13 to F17).
UpdateMessage EngineErrorMessage(const MessageWords& words, const char* title, int32_t code);
UpdateMessage FirmwareCorruptMessage(const MessageWords& words);                              // F18
UpdateMessage SettingsFileMissingMessage(const MessageWords& words);                          // F19
UpdateMessage SettingsFileUnreadableMessage(const MessageWords& words, int32_t code);         // F20
UpdateMessage SettingsPartlyRestoredMessage(const MessageWords& words);                       // F21
UpdateMessage SettingsNotRestoredMessage(const MessageWords& words, int32_t code);            // F22
UpdateMessage DataChipErrorMessage(const MessageWords& words);                                // F23
UpdateMessage DataEraseErrorMessage(const MessageWords& words, int32_t code);                 // F24

// Beyond the fixed boxes: another run holds this model's settings file.
UpdateMessage AnotherRunMessage(const MessageWords& words, const std::string& settingsFile);
// A run's lock (the file, or the port, what) could not be taken for another
// reason than another run holding it; nothing was changed.
UpdateMessage RunLockErrorMessage(const MessageWords& words, const std::string& what, const std::string& reason);
// The settings file could not be written: the computer's fault, not the
// instrument's; nothing was erased.
UpdateMessage SettingsFileWriteMessage(const MessageWords& words, const std::string& folder,
                                       const std::string& reason);
// Settings an unfinished earlier update left in its file are put back.
UpdateMessage UnfinishedUpdateNotice(const MessageWords& words, const std::string& settingsFile);

// The calibration notice of a type after a successful update; none for a
// type without one.
std::optional<UpdateMessage> CalibrationNoticeMessage(int typeCode);

// Titles of the engine-error boxes, one per step that uses the common text.
inline constexpr const char* kInfoEraseErrorTitle = "INFO Memory Erase Error";
inline constexpr const char* kFirmwareEraseErrorTitle = "Firmware Erase Error";
inline constexpr const char* kFirmwareUploadErrorTitle = "Firmware Upload Error";
inline constexpr const char* kConnectionErrorTitle = "Connection Error";
