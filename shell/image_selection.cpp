#include "image_selection.h"

#include "files.h"
#include "identification.h"
#include "image_files.h"
#include "shell_texts.h"
#include "update_view.h"

ImageChoice BuiltInImage() {
  return {IdentificationRowFor(kDefaultTypeCode).displayName, kDefaultFirmwareVersion, {1, kDefaultProgressFraction}};
}

ImageSelection SelectFirmwareImage(MorvBSLHost* loader, const std::string& path, const std::string& caption,
                                   const ImageChoice& current) {
  ImageSelection selection;
  selection.choice = current;
  const std::string fileName = Utf8FromPath(PathFromUtf8(path).filename());
  std::string why;
  selection.status = BSLLoadFirmwareFile(loader, path.c_str(), &why);
  if (selection.status < 0) {
    std::string text = FirmwareFileRefusalText(fileName, selection.status, why);
    if (text.empty()) text = FileErrorText(selection.status, caption, fileName);
    selection.notice = ImageNotice{kMessageError, "File Error", text};
    return selection;
  }

  FirmwareImage& image = loader->image;
  if (image.typeCode == 0) {
    image.typeCode = kDefaultTypeCode;
    const std::string defaultName = IdentificationRowFor(kDefaultTypeCode).displayName;
    selection.notice = ImageNotice{kMessageWarning, "File Name Error", FileNameErrorText(caption, fileName, defaultName)};
  } else {
    selection.typeFromName = true;
    selection.choice.instrumentName = IdentificationRowFor(image.typeCode).displayName;
    selection.choice.firmwareVersion = image.version;
  }
  selection.choice.progress = {1, image.length > 0 ? kProgressSpan / static_cast<float>(image.length) : 0.0f};
  return selection;
}
