/*
 * Turns a connect status into one sentence that names the port: known statuses get their own
 * wording, and any other status is shown by its number.
 */
#include "connect_failure.h"

#include "morv_serial.h"
#include "morv_status.h"

std::string ConnectFailureText(int32_t status, const std::string& port) {
  switch (status) {
    case kNotSupported:
      return "this instrument or firmware version is not supported";
    case kLoaderAnswers:
    case kLoaderWaiting:
      // Both loader statuses share one sentence, and the number in parentheses tells them apart.
      return "the MorvBSL loader answers instead of the firmware (" + std::to_string(status) + ")";
    case kPortMissing:
      return "there is no port " + port;
    case kOutOfRange:
      return "the port name " + port + " is too long";
    case kPortBusy:
      return port + " is in use by another program";
    case kPermissionDenied:
      // The cause is nearly always a missing group membership, which the user can mend.
      return "you have no permission to use " + port +
             ".\n  Serial ports belong to the group \"dialout\": add yourself with "
             "\"sudo adduser $USER dialout\", then log out and in again.\n"
             "  Morvane's USB cable needs no group once the package's udev rule is installed: plug it in again.";
    case kNothingListening:
      return "nothing is listening on " + port;
    default:
      // An unlisted status keeps its number so the message still identifies the cause.
      return "cannot connect to the instrument on " + port + " (error " + std::to_string(status) + ")";
  }
}
