/*
 * Gives the choice for the built-in image, and loads a file the user picked into the loader
 * engine. SelectFirmwareImage turns the engine's status and the file's stated type into the choice
 * and the box to show. The engine's image is moved aside first, so a refused file or a declined
 * question puts it back as it was.
 */
#include "image_selection.h"

#include "bsl_operations.h"
#include "files.h"
#include "image_files.h"
#include "instrument_models.h"
#include "morv_status.h"
#include "shell_texts.h"
#include "update_view.h"

ImageChoice BuiltInImage() {
  return {InstrumentModelOf(kDefaultTypeCode).displayName, kDefaultFirmwareVersion, {1, kDefaultProgressFraction}};
}

ImageSelection SelectFirmwareImage(MorvBSLHost* loader, const std::string& path, const std::string& caption,
                                   const ImageChoice& current, const ConfirmOtherModel& confirm) {
  ImageSelection selection;
  selection.choice = current;
  const std::string fileName = Utf8FromPath(PathFromUtf8(path).filename());
  // Kept aside until the user has said whether the new one is taken.
  FirmwareImage previous = std::move(loader->image);
  std::string why;
  selection.status = BSLLoadFirmwareFile(loader, path.c_str(), &why);
  if (selection.status < 0) {
    loader->image = std::move(previous);
    std::string text = FirmwareFileRefusalText(fileName, selection.status, why);
    // An empty refusal text means that status has no specific wording, so the generic file error
    // is shown.
    if (text.empty()) text = FileErrorText(selection.status, caption, fileName);
    selection.notice = ImageNotice{kMessageError, "File Error", text};
    return selection;
  }

  FirmwareImage& image = loader->image;
  // A type code of 0 means the name stated no type. The image is sent as the default type, but the
  // choice keeps current's instrument and version.
  if (image.typeCode == 0) {
    image.typeCode = kDefaultTypeCode;
    const std::string defaultName = InstrumentModelOf(kDefaultTypeCode).displayName;
    selection.notice = ImageNotice{kMessageWarning, "File Name Error", FileNameErrorText(caption, fileName, defaultName)};
  } else {
    selection.typeFromName = true;
    selection.choice.instrumentName = InstrumentModelOf(image.typeCode).displayName;
    selection.choice.firmwareVersion = image.version;
  }
  // For the built-in image's 119336 characters, 35328 / 119336 gives 0.296038, which is
  // kDefaultProgressFraction. A zero length gives a share of 0.
  selection.choice.progress = {1, image.length > 0 ? kProgressSpan / static_cast<float>(image.length) : 0.0f};

  // The claim is checked only when confirm is given, against the version the choice now holds; for
  // an unnamed file that is current's version.
  if (confirm && BSLCheckImageClaim(loader, image.typeCode, selection.choice.firmwareVersion, &why) < 0) {
    if (!confirm(ImageNotice{kMessageWarning, kOtherModelTitle, OtherModelQuestionText(fileName, why)})) {
      loader->image = std::move(previous);
      // A fresh selection carries no notice and no typeFromName, so the refusal shows no box.
      ImageSelection refused;
      refused.status = kBSLImageOtherModel;
      refused.choice = current;
      return refused;
    }
    selection.otherModelAccepted = true;
  }
  return selection;
}
