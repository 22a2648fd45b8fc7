// Every box the update speaks to the user with: the error boxes of the steps,
// the two questions and the calibration notices.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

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
// The image identifies itself as another model or version than the one it
// is sent as (why says both); nothing was erased.
UpdateMessage ImageOfOtherModelMessage(const MessageWords& words, const std::string& imageName,
                                       const std::string& why);
// Settings an unfinished earlier update left in its file are put back.
UpdateMessage UnfinishedUpdateNotice(const MessageWords& words, const std::string& settingsFile);

// The calibration notice of a type after a successful update; none for a
// type without one.
std::optional<UpdateMessage> CalibrationNoticeMessage(int typeCode);

// Titles of the engine-error boxes, one per step that uses the common text.
// Kept settings that may be this instrument's but nothing proves it: which to
// restore (the window asks, naming each file).
UpdateMessage KeptSettingsQuestion(const MessageWords& words, const std::string& file);
// A backup of a run that erased nothing holds settings the instrument would
// not give now: take them from it?
UpdateMessage BackupForUnreadSettingsQuestion(const MessageWords& words, const std::string& file,
                                              const std::string& began, const std::vector<std::string>& keys);
// ... and the run stopped there, before anything changed, naming them all.
UpdateMessage KeptSettingsUnprovenMessage(const MessageWords& words, const std::vector<std::string>& files);
// An instrument in its loader whose pending settings are of another model than the image.
UpdateMessage KeptSettingsOtherModelMessage(const MessageWords& words, const std::string& file,
                                            const std::string& fileModel);
// After the restart, the instrument does not answer as the image just written.
UpdateMessage OtherInstrumentAfterRestartMessage(const MessageWords& words, const std::string& answered,
                                                 const std::string& image, const std::string& settingsFile);
// The run could not record in its settings file that it erases: nothing is erased.
UpdateMessage RunRecordWriteMessage(const MessageWords& words, const std::string& settingsFile,
                                    const std::string& reason);

inline constexpr const char* kInfoEraseErrorTitle = "INFO Memory Erase Error";
inline constexpr const char* kFirmwareEraseErrorTitle = "Firmware Erase Error";
inline constexpr const char* kFirmwareUploadErrorTitle = "Firmware Upload Error";
inline constexpr const char* kConnectionErrorTitle = "Connection Error";
