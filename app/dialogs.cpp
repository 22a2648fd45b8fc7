/*
 * Wraps Qt message boxes in the updater's answer codes and sends every modal dialog through one
 * replaceable runner. Each box is built on the stack, kept on top and handed to RunDialog.
 * RunDialog calls the installed runner, or else the dialog's own exec(). The raw button code that
 * comes back is then mapped to a kAnswer or kKept value. The runner sits in one file-level
 * variable shared by every call.
 */
#include "dialogs.h"

#include <QApplication>
#include <QMessageBox>
#include <utility>

#include "update_view.h"

namespace {

// Empty until SetDialogRunner installs a runner; RunDialog tests it on every call.
DialogRunner gDialogRunner;

// Any kind value not listed here gets a box with no icon.
QMessageBox::Icon IconOf(int32_t kind) {
  switch (kind) {
    case kMessageWarning: return QMessageBox::Warning;
    case kMessageError: return QMessageBox::Critical;
    case kMessageInformation: return QMessageBox::Information;
    case kMessageConfirmation: return QMessageBox::Question;
    default: return QMessageBox::NoIcon;
  }
}

// Only OK and Cancel have codes; any other result becomes 0, so a caller comparing with kAnswerOk
// reads it as not accepted.
int32_t AnswerOf(int button) {
  if (button == QMessageBox::Ok) return kAnswerOk;
  if (button == QMessageBox::Cancel) return kAnswerCancel;
  return 0;
}

// Shared body of the boxes that have one or two buttons: it converts the texts, runs the box
// through RunDialog so a test runner sees it, and maps the result.
int32_t RunBox(QWidget* parent, QMessageBox::Icon icon, const std::string& text, const std::string& title,
               QMessageBox::StandardButtons buttons) {
  QMessageBox box(icon, QString::fromStdString(title), QString::fromStdString(text), buttons, parent);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  return AnswerOf(RunDialog(box));
}

}  // namespace

void SetDialogRunner(DialogRunner runner) { gDialogRunner = std::move(runner); }

// With a runner installed, exec() is never called, so the runner alone decides the returned code.
int RunDialog(QDialog& dialog) {
  if (gDialogRunner) return gDialogRunner(dialog);
  return dialog.exec();
}

void SystemBeep() { QApplication::beep(); }

int32_t ShowMessageDialog(QWidget* parent, const std::string& text, const std::string& title, int32_t kind) {
  SystemBeep();
  return RunBox(parent, IconOf(kind), text, title, QMessageBox::Ok);
}

int32_t ShowWarningBox(QWidget* parent, const std::string& text, const std::string& title) {
  return RunBox(parent, QMessageBox::Warning, text, title, QMessageBox::Ok);
}

// Built by hand because it needs a third button plus a default and an escape button, which RunBox
// does not set.
int32_t AskYesNoCancel(QWidget* parent, const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Question, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No | QMessageBox::Cancel, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setEscapeButton(QMessageBox::Cancel);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  const int answer = RunDialog(box);
  if (answer == QMessageBox::Yes) return kAnswerOk;
  // Anything that is neither Yes nor No falls to kKeptStop, so an unexpected code from a test
  // runner also stops.
  return answer == QMessageBox::No ? kKeptNone : kKeptStop;
}

int32_t AskOkCancel(QWidget* parent, const std::string& text, const std::string& title) {
  return RunBox(parent, QMessageBox::Warning, text, title, QMessageBox::Ok | QMessageBox::Cancel);
}

bool AskYesNo(QWidget* parent, const std::string& text, const std::string& title) {
  QMessageBox box(QMessageBox::Warning, QString::fromStdString(title), QString::fromStdString(text),
                  QMessageBox::Yes | QMessageBox::No, parent);
  box.setDefaultButton(QMessageBox::No);
  box.setWindowFlag(Qt::WindowStaysOnTopHint);
  // A runner that returns any code other than Yes reads as No.
  return RunDialog(box) == QMessageBox::Yes;
}
