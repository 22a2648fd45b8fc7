// The settings table of the non-logger instruments: for every flag bit of
// InstrumentSettings, its field, its command option, the word its success
// message names and its settings-file key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

#include "instrument_settings.h"

// How an item's value is held.
enum class SettingKind {
  kText,     // "get -<option>", "set -<option> <text>"
  kNumber,   // "get -<option>", "set -<option> <decimal>"
  kList,     // "get -<option> <i>", "set -<option> <i> <text>" for entries 0, 1, ...
  kHadjTau,  // the text hadj and the number tau, read and written as one item
};

// One row of the table. Text and list rows name their field through text()
// (a list row's text(settings, i) is entry i), number rows through number();
// the hadj-and-tau row has both.
struct SettingItem {
  uint32_t flag;
  SettingKind kind;
  const char* option;   // "-sn": the word after "get" and "set"
  const char* logWord;  // the word the success message names
  const char* fileKey;  // the settings-file key (a list's entries add "%02d")
  std::span<char> (*text)(InstrumentSettings& settings, size_t entry);
  int32_t* (*number)(InstrumentSettings& settings);
  size_t entries;       // list rows: how many entries the list holds
  bool optional = false;  // kept only when read: never fails the collection
};

// The row of a flag bit, or null for a bit without a setting (0x4, unused bits).
const SettingItem* SettingItemFor(uint32_t flag);

// The settings DPSaveInfo collects from an instrument of this type and version;
// 0 for a type without instrument settings.
uint32_t InstrumentSaveFlags(int typeCode, uint32_t version);

// Read-only views of a field.
std::span<const char> SettingText(const InstrumentSettings& settings, const SettingItem& item,
                                  size_t entry = 0);
int32_t SettingNumber(const InstrumentSettings& settings, const SettingItem& item);

// Copies value into a text field, cut to its capacity and terminated.
void StoreSettingText(std::span<char> field, const char* value);

// True when a value holds a character the instrument's line would act on
// (carriage return, line feed or another control character). Such a value is
// never put into a command.
bool HoldsControlCharacter(const char* value);
