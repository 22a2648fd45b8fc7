// Choosing the firmware image a run sends: the built-in one, or a TI-TXT
// file the user picked, loaded into the loader engine. One rule for the
// window, the command line and the benchmark.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "morv_bsl_host.h"
#include "update_sequence.h"

// The version of the built-in image (of type kDefaultTypeCode).
inline constexpr int32_t kDefaultFirmwareVersion = 200;
// Progress per 512 characters sent: 69 bar points spread over the built-in
// image's 119336 characters.
inline constexpr float kProgressSpan = 35328.0f;
inline constexpr float kDefaultProgressFraction = 0.296038f;

// What a run needs to know of the image the loader engine holds.
struct ImageChoice {
  std::string instrumentName;  // the model it is for
  int32_t firmwareVersion = 0;
  ProgressShare progress;
};

// A box to show about the chosen file.
struct ImageNotice {
  int32_t kind = 0;
  std::string title;
  std::string text;
};

struct ImageSelection {
  // BSLLoadFirmwareFile's status: 1 loaded, negative refused (the engine's
  // image and the choice stay as they were).
  int32_t status = 0;
  // "File Error" for a refused file, "File Name Error" for one whose name
  // states no type (it is sent as the default type's).
  std::optional<ImageNotice> notice;
  // The file's name stated its type: the instrument and version follow it.
  bool typeFromName = false;
  // The firmware in it identifies itself as another model or version, and
  // the user said to send it all the same.
  bool otherModelAccepted = false;
  ImageChoice choice;
};

// The built-in image: the default type at its version.
ImageChoice BuiltInImage();

// Asked when the firmware in the chosen file identifies itself as another
// model or version than it would be sent as; true sends it all the same.
using ConfirmOtherModel = std::function<bool(const ImageNotice& question)>;

// Loads the firmware file at path into the loader engine. A file whose name
// states no type keeps current's instrument and version; the progress share
// always follows the loaded image's length. caption: the updater's, for the
// boxes' texts. With confirm, a file whose firmware identifies itself as
// another model or version is asked about, and refused (kBSLImageOtherModel,
// no notice, the engine's image as it was) unless confirmed; without, the
// update's own check refuses it unless its request accepts it.
ImageSelection SelectFirmwareImage(MorvBSLHost* loader, const std::string& path, const std::string& caption,
                                   const ImageChoice& current, const ConfirmOtherModel& confirm = nullptr);
