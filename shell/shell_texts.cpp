/*
 * Builds the texts of the program's boxes and help window from the updater's caption, the
 * instrument name and status codes. HelpText assembles the steps, adding the erase warning only
 * for types whose update erases data. LaunchErrorText and FileErrorText choose a wording by status
 * code and fall back to a generic text with the number. DumpErrorText always uses that generic
 * form.
 */
#include "shell_texts.h"

#include "morv_status.h"
#include "updater_names.h"

namespace {

// Contact details appended, as they stand, at the end of the help text.
constexpr const char* kContactBlock =
    "Morvane Devices, Inc.\n"
    "1207 Quarry Lane\n"
    "Eastbrook, NV 89000, USA\n"
    "Phone: +1 555 014 2300\n"
    "Toll free: +1 800 555 0199\n"
    "E-mail: support@morvane.example\n"
    "Web: www.morvane.example\n";

}  // namespace

std::string HelpText(const std::string& name, const std::string& caption, bool erasesData) {
  std::string text = "The " + caption + " replaces the firmware that operates your " + name + ".\n";
  text += "Following the simple steps will help ensure a successful update.\n\n";
  // erasesData is expected to come from UpdateErasesData for the chosen type, so only such models
  // get the download warning.
  if (erasesData) {
    text += "WARNING: Updating the firmware in your " + name + " will erase any stored measurement data.\n";
    text += "Please download any measurement data stored in your " + name + " that you want to save.\n\n";
  }
  text += "Before beginning these steps, please make sure your instrument is powered on.\n\n";
  text += "Step 1. Connect your " + name + " to an available serial communication port on your computer.\n\n";
  text += "Step 2. Select the correct serial port from the Comm Port control.\n\n";
  text += "Step 3. Click the \"Start\" button. The updater shows progress in the Status area.\n\n";
  text += "WARNING: Do not disconnect your " + name + " from the computer while the updater is running.\n" +
          "An incomplete firmware update could leave your " + name + " unusable.\n\n";
  // The window's caption is derived from the instrument name through WindowCaption; the caption
  // argument names the updater itself.
  text += "WARNING: Do not quit the " + WindowCaption(name) + " while the updater is running.\n" +
          "An incomplete firmware update could leave your " + name + " unusable.\n\n";
  text += "Step 4. Once the update is complete, you can disconnect your " + name + " from the computer.\n" +
          "Please verify your " + name + " configuration is correct. " +
          "Enjoy using the updated firmware version.\n\n";
  text += "If you have trouble with this " + WindowCaption(name) + ", Please contact Morvane or\n" +
          std::string("an authorized Morvane Distributor for help:\n\n");
  text += kContactBlock;
  return text;
}

// Uses the same WindowCaption form as the help text, so the box title matches the window.
std::string AboutTitle(const std::string& name) { return "About " + WindowCaption(name); }

std::string AboutText(const std::string& caption, const std::string& version) {
  return caption + "\nVersion " + version + "\n\n" + "Copyright Morvane Devices, Inc.\n\n" +
         "Use this updater only with Morvane instruments.";
}

std::string DontQuitText(const std::string& caption, const std::string& name) {
  return "The " + caption + " is updating your " + name + "!\nThis process should NOT be interrupted.\n\n" +
         "Your " + name + " may be unusable or have missing settings\n" +
         "until you complete the firmware update process.\n\n" + "Click OK to continue updating your " +
         name + ".\n";
}

std::string EraseWarningText(const std::string& caption, const std::string& name) {
  return "WARNING: The " + caption + " will erase all measurment data\n stored in your " + name +
         ".\n\n Please download any data you want to save before continuing.";
}

std::string LaunchErrorText(int32_t code, const std::string& caption) {
  constexpr const char* kRestart = "Please restart this application and try again.";
  // Only out of memory and a corrupt built-in image get their own wording; every other code is
  // shown as its raw number.
  if (code == kOutOfMemory) {
    return "The " + caption + " ran out of memory while allocating internal buffers.\n\n" + kRestart;
  }
  if (code == kBSLImageCorrupt) return "The internal firware file for this " + caption + " is corrupt.\n\n" + kRestart;
  return "The " + caption + " got an unexpected error starting up.\n" + "[Error: " + std::to_string(code) +
         "]\n\n" + kRestart;
}

std::string FileErrorText(int32_t code, const std::string& caption, const std::string& fileName) {
  // An invalid file and out of memory get their own wording; any other code is shown as
  // ShownStatus gives it, not as the raw code.
  if (code == kBSLInvalidFile) {
    return "The file \"" + fileName + "\" is not a valid firmware file.\n" +
           "Please choose a new firmware file to open.";
  }
  if (code == kOutOfMemory) {
    return "The " + caption + " ran out of memory opening \"" + fileName + "\".\n" +
           "Please restart this application and try again.";
  }
  return "The " + caption + " could not opening \"" + fileName + "\".\n" + "Please try again.\nError " +
         std::to_string(ShownStatus(code));
}

std::string FileNameErrorText(const std::string& caption, const std::string& fileName,
                              const std::string& defaultName) {
  // defaultName is the model the file will be sent as, the same name SelectFirmwareImage puts in
  // its warning.
  return "The " + caption + " could not detirmine the instrument type\nfrom the " + "file name \"" + fileName +
         "\".\n\n" + "Instrument type set to the default (for this build): \"" + defaultName + "\".";
}

std::string OtherModelQuestionText(const std::string& fileName, const std::string& why) {
  // why is placed before a period, so it should not end with its own.
  return "The firmware in the file \"" + fileName + "\" is not what its name says:\n" + why + ".\n\n" +
         "An instrument updated with it identifies itself as that firmware,\n" +
         "and later updates for its own model refuse it.\n\n" + "Use this file all the same?";
}

std::string DumpErrorText(int32_t code) {
  // Like FileErrorText's fallback, the number shown passes through ShownStatus.
  return "Error saving firmware image: " + std::to_string(ShownStatus(code));
}
