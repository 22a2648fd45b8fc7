/*
 * Carries out a restore by hand in two layers. RunRestore reads the whole file first, so an
 * unreadable file gets its box without touching the controls or the port; otherwise it saves and
 * disables the controls, shows the busy state, calls Restore and gives everything back before the
 * one box. Restore connects, writes the file through RestoreSettingsFile, copies the protocol's
 * cut and damaged lists, disconnects and builds the box, overwriting outcome status at each stage
 * so it ends with the last step's status.
 */
#include "restore_run.h"

#include "morv_protocol.h"
#include "morv_serial.h"
#include "restore_messages.h"
#include "run_lock.h"
#include "settings_file.h"

namespace {

constexpr const char* kLogTag = "MorvBSL frmMain";

// The controls a restore disables while it talks to the instrument: as in a
// run, nothing else may start and nothing the request was made of may change.
constexpr ViewControl kHeldControls[] = {ViewControl::kStartButton, ViewControl::kCloseButton,
                                         ViewControl::kUpdateFirmwareItem, ViewControl::kPortList,
                                         ViewControl::kRunSettings};

// Connects, restores and reads back; the box that tells the outcome.
RestoreMessage Restore(const UpdateEngines& engines, const RestoreRequest& request, RestoreOutcome* outcome) {
  Morv_protocol* protocol = engines.protocol;
  const std::string& path = request.settingsFile;
  // Filled by ConnectForRestore and kept in scope until Restore returns, across the write and the
  // disconnect.
  RunLock portLock;
  InstrumentIdentity found;
  outcome->status = ConnectForRestore(protocol, request.port, &portLock, &found);
  RestoreMessage shown;
  // Zero counts as a failed connection, as does a negative status.
  if (outcome->status <= 0) {
    DPDisconnect(protocol, false);
    outcome->end = RestoreEnd::kNotConnected;
    const MessageWords words{request.caption, request.instrumentName, request.portLabel};
    shown = RestoreConnectionMessage(words, outcome->status, found);
  } else {
    const std::string& newSerial = request.newSerial;
    outcome->end = RestoreEnd::kRestored;
    outcome->instrument = found.displayName;
    // An empty new serial number is passed as null, so the file's own is written.
    outcome->status = RestoreSettingsFile(protocol, path.c_str(), newSerial.empty() ? nullptr : newSerial.c_str(),
                                          &outcome->settings);
    // Read after the restore and before the disconnect, from the protocol's state left by this
    // call.
    outcome->cut = protocol->cutSettings;
    outcome->damaged = protocol->damagedSettings;
    DPDisconnect(protocol, true);
    // Only settings that did not arrive are logged, each with the value read back.
    for (const RestoredSetting& setting : outcome->settings) {
      if (setting.written) continue;
      ErrorLogPrint(engines.log, LOG_ERROR, kLogTag, "Setting %s not restored: the instrument has \"%s\"",
                    setting.key.c_str(), setting.found.c_str());
    }
    shown = RestoreResultMessage(path, outcome->instrument, outcome->status, outcome->settings, outcome->cut);
    // A serial number goes into one instrument only, as after a run.
    if (!newSerial.empty() && outcome->status > 0) request.view->ClearNewSerialNumber();
  }
  ErrorLogPrint(engines.log, LOG_ERROR, kLogTag, "Settings restore from %s ended (%d)", path.c_str(),
                static_cast<int>(outcome->status));
  return shown;
}

}  // namespace

RestoreOutcome RunRestore(const UpdateEngines& engines, const RestoreRequest& request) {
  UpdateView& view = *request.view;
  const std::string& path = request.settingsFile;
  RestoreOutcome outcome;
  std::string text;
  // On failure end keeps its default, kFileUnreadable, and the box is the only change in the view.
  if (const int32_t status = ReadWholeFile(path.c_str(), &text); status < 0) {
    outcome.status = status;
    const RestoreMessage shown = RestoreFileErrorMessage(path, status);
    view.ShowMessage(shown.box.text, shown.box.title, shown.kind);
    return outcome;
  }

  // Saved before disabling so these two get back exactly the state they had.
  const bool startEnabled = view.ControlEnabled(ViewControl::kStartButton);
  const bool updateEnabled = view.ControlEnabled(ViewControl::kUpdateFirmwareItem);
  const std::string connectText = view.ConnectText();
  for (ViewControl control : kHeldControls) view.EnableControl(control, false);
  view.SetCursor(ViewCursor::kBusy);
  view.SetConnectText("Do NOT disconnect " + request.instrumentName + " until finished.");
  view.SetStatusText("Restoring settings...");
  view.ShowStatusText(true);
  ErrorLogPrint(engines.log, LOG_ERROR, kLogTag, "Restoring settings from %s", path.c_str());
  // Refreshed so the busy state shows before Restore runs on this thread.
  view.Refresh();

  const RestoreMessage shown = Restore(engines, request, &outcome);

  view.ShowStatusText(false);
  view.SetConnectText(connectText);
  view.SetCursor(ViewCursor::kNormal);
  view.ShowMessage(shown.box.text, shown.box.title, shown.kind);
  view.EnableControl(ViewControl::kStartButton, startEnabled);
  view.EnableControl(ViewControl::kUpdateFirmwareItem, updateEnabled);
  // The other held controls are enabled again whatever their state before.
  for (ViewControl control : {ViewControl::kCloseButton, ViewControl::kPortList, ViewControl::kRunSettings}) {
    view.EnableControl(control, true);
  }
  return outcome;
}
