/*
 * Composes the boxes of a restore by hand, each as a text, a title and a message kind. A failed
 * connection reuses the update's ConnectionErrorMessage, except for the two loader statuses, which
 * get their own text telling the user to click Start to finish the update. The result box is
 * chosen from RestoreSettingsFile's status and whether its report is empty, then lists each
 * reported setting through SettingLine and each cut key.
 */
#include "restore_messages.h"

#include "morv_status.h"
#include "settings_file.h"
#include "update_view.h"

namespace {

constexpr const char* kFileErrorTitle = "Settings File Error";
constexpr const char* kRestoreErrorTitle = "Settings Restore Error";
constexpr const char* kRestoredTitle = "Settings Restored";

std::string Quoted(const std::string& text) { return "\"" + text + "\""; }

// One report line per setting; a failed one shows what was sent beside what the instrument holds,
// e.g. key Name, wanted "A", found "B" gives: FAILED: Name = "A" (the instrument has "B").
std::string SettingLine(const RestoredSetting& setting) {
  if (setting.written) return "written: " + setting.key + " = " + Quoted(setting.wanted);
  return "FAILED: " + setting.key + " = " + Quoted(setting.wanted) + " (the instrument has " +
         Quoted(setting.found) + ")";
}

}  // namespace

RestoreMessage RestoreConnectionMessage(const MessageWords& words, int32_t status, const InstrumentIdentity& found) {
  if (status == kLoaderAnswers || status == kLoaderWaiting) {
    return {{"The " + words.name + " on Comm Port " + Quoted(words.port) + " is waiting for its firmware:\n" +
                 "an update did not finish.\n\nPlease click Start to finish the update; it restores the settings.",
             kConnectionErrorTitle},
            kMessageError};
  }
  return {ConnectionErrorMessage(words, status, found), kMessageError};
}

RestoreMessage RestoreFileErrorMessage(const std::string& path, int32_t status) {
  return {{"The settings file " + Quoted(path) + " can't be read:\n" + SettingsFileErrorText(status) +
               " (error " + std::to_string(status) + ").",
           kFileErrorTitle},
          kMessageError};
}

RestoreMessage RestoreResultMessage(const std::string& path, const std::string& instrument, int32_t status,
                                    const std::vector<RestoredSetting>& report, const std::vector<std::string>& cut) {
  // Checked first, so these two statuses give the no-settings box even when a report came back.
  if (status == kNotUnderstood || status == kTypeNotSupported) {
    return {{"The file " + Quoted(path) + "\nholds no settings of a " + instrument + ".\n\nNothing was written.",
             kFileErrorTitle},
            kMessageError};
  }
  // A negative status with no report means no setting was reported on, so the box points to the
  // cable.
  if (report.empty() && status < 0) {
    return {{"The settings could not be written into the " + instrument + " (error " + std::to_string(status) +
                 ").\n\nPlease check the cable and try again.",
             kRestoreErrorTitle},
            kMessageError};
  }
  if (report.empty()) return {{"The file " + Quoted(path) + "\nholds no settings.", kRestoredTitle}, kMessageInformation};

  // From here the report is non-empty; a negative status makes it a partial restore, shown as a
  // warning that says the file is kept.
  std::string text = status < 0 ? "Some settings of " + Quoted(path) + "\ndid not arrive in the " + instrument + ":\n"
                                : "Every setting of " + Quoted(path) + "\nwas written into the " + instrument + ":\n";
  for (const RestoredSetting& setting : report) text += "\n" + SettingLine(setting);
  for (const std::string& key : cut) {
    text += "\n\nThe value of " + key + " is longer than the setting can hold and was cut.";
  }
  if (status < 0) text += "\n\nThe file is kept; you may restore it again.";
  return {{text, status < 0 ? kRestoreErrorTitle : kRestoredTitle},
          status < 0 ? kMessageWarning : kMessageInformation};
}
