// Every modal dialog of the window runs through RunDialog, so that a test can
// answer it in place of a user.
#pragma once

#include <QDialog>
#include <QWidget>
#include <cstdint>
#include <functional>
#include <string>

// Gets the fully set-up dialog and returns what its exec() would have
// returned (for a file dialog, after selecting the file it picks).
using DialogRunner = std::function<int(QDialog& dialog)>;

// An empty runner restores the real dialogs.
void SetDialogRunner(DialogRunner runner);
int RunDialog(QDialog& dialog);

// The platform has one system beep for every message kind.
void SystemBeep();

// Modal box with one OK button and the icon of kind (warning, error,
// information, confirmation, anything else none), centred on parent and kept
// on top, preceded by a beep. Returns kAnswerOk, or 0 when it was dismissed
// some other way.
int32_t ShowMessageDialog(QWidget* parent, const std::string& text, const std::string& title, int32_t kind);

// Modal box with one OK button and the warning icon, without a beep.
int32_t ShowWarningBox(QWidget* parent, const std::string& text, const std::string& title);

// Modal OK/Cancel question with the warning icon: kAnswerOk or kAnswerCancel.
int32_t AskOkCancel(QWidget* parent, const std::string& text, const std::string& title);

// A Yes/No/Cancel question with the question icon, No the default button:
// kAnswerOk for Yes, kKeptNone for No, kKeptStop for Cancel (or Esc).
int32_t AskYesNoCancel(QWidget* parent, const std::string& text, const std::string& title);

// Modal Yes/No question with the warning icon and No as the default button:
// true only for Yes.
bool AskYesNo(QWidget* parent, const std::string& text, const std::string& title);
