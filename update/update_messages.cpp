/*
 * Builds every box of an update as a text and title pair, from the MessageWords a caller fills in
 * and, for some boxes, an identity, a status code or file names. No function keeps state; each
 * only joins strings, many starting with TheUpdater so the boxes read alike.
 * ConnectionErrorMessage picks its text from the connection result, and CalibrationNoticeMessage
 * looks the text up by model and may give none. Titles are literals or the shared title constants.
 */
#include "update_messages.h"

#include "morv_serial.h"

namespace {

// Wraps the port description in double quotes, its only use here.
std::string Quoted(const std::string& port) { return "\"" + port + "\""; }

// "The <caption> <did> your <instrument>": how most boxes begin.
std::string TheUpdater(const MessageWords& w, const char* did) {
  // Gives no closing punctuation; each caller appends its own, e.g. caption "Updater", name
  // "meter" and did "could not save the settings of" give "The Updater could not save the settings
  // of your meter", then " in the folder" follows.
  return "The " + w.caption + " " + did + " your " + w.name;
}

}  // namespace

UpdateMessage ConnectionErrorMessage(const MessageWords& w, int32_t result,
                                     const InstrumentIdentity& found) {
  std::string text;
  // One text per connection result; any result without a case gets the login text of the default.
  switch (result) {
    case kPortBusy:
      text = "Comm Port " + Quoted(w.port) + " is already in use by another application.\n" +
             "Please choose a new Comm Port to use or quit the application using this port.";
      break;
    case kPortMissing:
      text = "Comm Port " + Quoted(w.port) + " isn't available.\nPlease choose a new Comm Port to use.";
      break;
    case kPermissionDenied:
      // Serial ports on this platform belong to a group the user must be in.
      text = "Comm Port " + Quoted(w.port) + " can't be opened: you have no permission to use it.\n" +
             "Please ask your administrator to add you to the group that may use serial ports\n" +
             "(on most Linux systems \"dialout\"), then log in again.";
      break;
    // After the cable check, adds advice about the baud rate for instruments on older firmware.
    case kNothingListening:
      text = TheUpdater(w, "is unable to connect to") + "\n on Comm Port " +
             Quoted(w.port) + ".\n\nPlease check your serial cable and Comm Port choice." +
             "\n\nIf your " + w.name + " is running firmware version older than 2.00, please make" +
             "\nsure the LB-60 baud rate is set to 9600 (see the Setup menu of your LB-60).";
      break;
    case kNotSupported:
    case kTypeNotSupported:  // an old model, refused before it was identified
      // The model and version are named only when both are known; a zero version or type code,
      // e.g. a known type code with version 0, gives the unknown-device text instead.
      if (found.version != 0 && found.typeCode != 0) {
        text = "The " + w.caption + " does not support your " + found.displayName + "\n" +
               "running version " + std::to_string(found.version) + ".";
      } else {
        text = "The " + w.caption + " is unable to connect to your unknown device" +
               "\n on Comm Port " + Quoted(w.port) +
               ".\n\nPlease check your serial cable and Comm Port choice.\n\n" +
               "Please verify the device connected is a \"" + w.name + "\" and has a version of\n" +
               "firmware that supports updates.";
      }
      break;
    // The limit named in the text is kPortNameCapacity, so it follows that constant.
    case kOutOfRange:
      // Only a name that does not fit a port name is refused this way.
      text = "The name of the Comm Port is too long (at most " + std::to_string(kPortNameCapacity) +
             " characters).\nPlease choose a Comm Port from the list.";
      break;
    default:
      text = TheUpdater(w, "is unable to log into to") + "\n on Comm Port " +
             Quoted(w.port) + ".\n\nPlease try again or contact your Morvane representative.";
      break;
  }
  return {text, kConnectionErrorTitle};
}

UpdateMessage WrongDeviceMessage(const MessageWords& w, const InstrumentIdentity& found) {
  // The model name is copied once and used twice in the text.
  const std::string model = found.displayName;
  return {"The " + w.caption + " expected to find a " + w.name + ";\nhowever, it found a " + model +
              ".\n\nThis updater can not update a " + model + ".",
          "Wrong Device"};
}

UpdateMessage FirmwareTooOldMessage(const MessageWords& w) {
  return {"The firmware in the connected " + w.name +
              "\nis too old.\n\nThis updater can not update this device.",
          "Firmware Too Old"};
}

UpdateMessage NewerFirmwareQuestion(const MessageWords& w) {
  return {"The firmware in your " + w.name + "\nis newer than the version in this updater.\n\n" +
              "Are you sure you want to load older firmware.",
          "Newer Firmware"};
}

UpdateMessage BatteryTooLowMessage() {
  // The first literal is made a std::string so that + joins text; two bare literals can't be
  // added.
  return {std::string("The battery power is too low!\n\n") +
              "Please replace the batteries before running this updater.",
          "Batteries Too Low"};
}

// Offers OK to go on without the settings and Cancel to try reading them again, so the box shown
// needs those two buttons.
UpdateMessage SettingsRetrieveQuestion(const MessageWords& w) {
  return {TheUpdater(w, "could not retrieve the settings from") +
              ".\nThis can happen when an intrument is new or doesn't have " +
              "a serial number set yet.\n\nClick OK to continue loading new firmware." +
              "\nClick CANCEL to try retrieving the settings again.",
          "Settings Retrieve Error"};
}

UpdateMessage SettingsErrorMessage(const MessageWords& w) {
  return {"This " + w.caption + " could not retrieve the settings from your " + w.name +
              ".\nPlease try again or contact Morvane for help.",
          "Settings Error"};
}

UpdateMessage NoLoaderMessage(const MessageWords& w) {
  return {"This " + w.name + " does not have a working firmware loader." +
              "\n\nPlease contact Morvane for help.",
          "Firmware Loader Error"};
}

UpdateMessage LoaderConnectMessage(const MessageWords& w) {
  return {TheUpdater(w, "is unable to connect to the firmware loader in") +
              ".\n\nPlease try again.",
          "Firmware Loader Error"};
}

// The title comes from the caller, so one text serves every failed step that uses it; the code is
// shown in brackets at the end, e.g. code -5 ends the text with [Error -5].
UpdateMessage EngineErrorMessage(const MessageWords& w, const char* title, int32_t code) {
  return {TheUpdater(w, "encountered an error working with") +
              ".\n\nPlease try again.\n\n[Error " + std::to_string(code) + "]",
          title};
}

UpdateMessage FirmwareCorruptMessage(const MessageWords& w) {
  return {"The new firmware for your " + w.name +
              " is corrupt!\n\nPlease try again or contact Morvane.",
          "Firmware Error"};
}

UpdateMessage SettingsFileMissingMessage(const MessageWords& w) {
  return {TheUpdater(w, "couldn't find the settings file for") +
              ".\n\nPlease try again or contact Morvane for help.",
          "Settings Error"};
}

UpdateMessage SettingsFileUnreadableMessage(const MessageWords& w, int32_t code) {
  // The code follows the text after an "Error:" label, without brackets, unlike the restore and
  // erase boxes.
  return {TheUpdater(w, "failed to read the settings file for") +
              ".\n\nPlease try again or contact Morvane for help." + "\n\nError: " +
              std::to_string(code),
          "Settings Error"};
}

UpdateMessage SettingsPartlyRestoredMessage(const MessageWords& w) {
  // Gives no code: the user is only told to check the settings afterwards, unlike
  // SettingsNotRestoredMessage, which shows one.
  return {TheUpdater(w, "failed to restore some of the settings for") +
              ".\n\nPlease check the settings after this updater is finished.",
          "Settings Error"};
}

UpdateMessage SettingsNotRestoredMessage(const MessageWords& w, int32_t code) {
  return {TheUpdater(w, "failed to restore the settings for") +
              ".\n\nPlease try again.\n\n[Error " + std::to_string(code) + "]",
          "Settings Error"};
}

UpdateMessage DataChipErrorMessage(const MessageWords& w) {
  // Same lead-in as DataEraseErrorMessage, but the chip's own errors are named and no code is
  // given.
  return {TheUpdater(w, "was unable to erase the data in") +
              " because the data storage chip is reporting errors.\n\nPlease contact Morvane for help.",
          "Data Erase Error"};
}

UpdateMessage DataEraseErrorMessage(const MessageWords& w, int32_t code) {
  return {TheUpdater(w, "was unable to erase the data in") +
              ".\nPlease try again.\n[Error: " + std::to_string(code) + "]",
          "Data Erase Error"};
}

UpdateMessage AnotherRunMessage(const MessageWords& w, const std::string& settingsFile) {
  // The other run's settings file is named so the user can tell which run is meant.
  return {"Another update of a " + w.name + " is running on this computer (its settings file is\n" +
              settingsFile + ").\n\nNothing was changed on this " + w.name +
              ". Start this update again when the other one has finished.",
          "Update Running"};
}

UpdateMessage RunLockErrorMessage(const MessageWords& w, const std::string& what, const std::string& reason) {
  // what goes on its own line, with reason in parentheses after it.
  return {TheUpdater(w, "could not take the lock that keeps other updates away from") + ":\n" + what + "\n(" +
              reason + ").\n\nNothing was changed on your " + w.name + ". Please fix the cause, then try again.",
          "Update Lock Error"};
}

UpdateMessage SettingsFileWriteMessage(const MessageWords& w, const std::string& folder,
                                       const std::string& reason) {
  // The folder goes on its own line and the reason in parentheses, so a long path does not run
  // into the sentence.
  return {TheUpdater(w, "could not save the settings of") + " in the folder\n" +
              folder + "\n(" + reason + ").\n\nNothing was changed on your " + w.name +
              ". Make room on the disk or fix the folder's permissions, then try again.",
          "Settings File Error"};
}

UpdateMessage ImageOfOtherModelMessage(const MessageWords& w, const std::string& imageName, const std::string& why) {
  // why is inserted after a colon, and the text points to the command-line option that overrides
  // the refusal.
  return {"The " + w.caption + " will not send the firmware \"" + imageName + "\" to your " + w.name + ":\n" +
              why + ".\n\nNothing was erased. Please choose the firmware file for your " + w.name +
              ",\nor confirm the mismatch if this firmware is really meant for it\n(--force-model on the "
              "command line).",
          "Wrong Firmware"};
}

UpdateMessage UnfinishedUpdateNotice(const MessageWords& w, const std::string& settingsFile) {
  // Tells, without asking, that the kept settings go back only where the instrument has lost them.
  return {"An earlier update of your " + w.name + " did not finish. The settings it saved in\n" +
              settingsFile + "\nwill be restored wherever your " + w.name + " has lost them.",
          "Unfinished Update"};
}

UpdateMessage KeptSettingsQuestion(const MessageWords& w, const std::string& file) {
  // The text names three answers, Yes, No and Cancel, so the box shown needs those buttons to
  // match it.
  return {"Settings of an unfinished update are kept in\n" + file +
              "\nNothing proves that they are this " + w.name + "'s. Restore them into the " + w.name + " on " +
              w.port + "?\n\nYes restores them; No updates without them (the file stays); Cancel stops here, "
              "with nothing changed.",
          "Kept Settings"};
}

UpdateMessage BackupForUnreadSettingsQuestion(const MessageWords& w, const std::string& file,
                                              const std::string& began, const std::vector<std::string>& keys) {
  std::string list;
  // Joins the keys with commas, e.g. {"a", "b"} gives "a, b"; an empty began drops the begun part
  // with its parentheses.
  for (const std::string& key : keys) list += (list.empty() ? "" : ", ") + key;
  return {"Your " + w.name + " would not give these settings now: " + list + ".\nA backup made by an earlier " +
              "update that erased nothing" + (began.empty() ? "" : " (begun " + began + ")") + " holds them:\n" + file +
              "\nTake them from that backup? Cancel goes on without them.",
          "Kept Settings"};
}

UpdateMessage KeptSettingsUnprovenMessage(const MessageWords& w, const std::vector<std::string>& files) {
  std::string list;
  // Each file gets its own line, the newline put in front so the list starts below "kept in".
  for (const std::string& file : files) list += "\n" + file;
  return {"Settings of an unfinished update are kept in" + list + "\nNothing proves which of them, if any, are " +
              "this " + w.name + "'s, so nothing was changed. Run the update again naming the file that is this " +
              w.name + "'s (--settings-file FILE on the command line), or answer No to update without them.",
          "Kept Settings"};
}

UpdateMessage KeptSettingsOtherModelMessage(const MessageWords& w, const std::string& file,
                                            const std::string& fileModel) {
  // Uses kFirmwareUploadErrorTitle, declared at the end of the header, like the title-constant
  // boxes below it.
  return {"The instrument waiting in its loader on " + w.port + " was being updated as a " + fileModel +
              ": its settings are kept in\n" + file + "\nThe firmware chosen is for a " + w.name +
              ". Nothing was erased. Choose the " + fileModel + " firmware, or confirm the other model knowingly "
              "(--force-model on the command line).",
          kFirmwareUploadErrorTitle};
}

UpdateMessage OtherInstrumentAfterRestartMessage(const MessageWords& w, const std::string& answered,
                                                 const std::string& image, const std::string& settingsFile) {
  // Both the answered and the image names are quoted so the two can be compared in the text.
  return {"After its restart the instrument on " + w.port + " answers as \"" + answered + "\", not as the \"" +
              image + "\" just written: it may be another instrument. Nothing was restored into it, and its data " +
              "was not erased. The settings stay in\n" + settingsFile,
          kConnectionErrorTitle};
}

UpdateMessage RunRecordWriteMessage(const MessageWords& w, const std::string& settingsFile,
                                    const std::string& reason) {
  // Tells that nothing was erased, under the erase step's title.
  return {"The update could not record in\n" + settingsFile + "\nthat it erases the " + w.name + " (" + reason +
              "). Nothing was erased. Please try again.",
          kFirmwareEraseErrorTitle};
}

std::optional<UpdateMessage> CalibrationNoticeMessage(int typeCode) {
  // The model's notice pointer decides: null gives no box, otherwise its text and title are used
  // as they are.
  const CalibrationNotice* notice = InstrumentModelOf(typeCode).notice;
  if (notice == nullptr) return std::nullopt;
  return UpdateMessage{notice->text, notice->title};
}
