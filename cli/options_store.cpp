/*
 * Fills StoredOptions from the three keys that ReadOptionsStore returns, keeping each field's
 * default when its key is absent.
 */
#include "options_store.h"

#include "stored_options.h"
#include "user_folders.h"

StoredOptions ReadWindowOptions() {
  const auto values = ReadOptionsStore({kFindAllCommsOption, kVerboseLogOption, kCommPortOption});
  StoredOptions options;
  if (auto value = values.find(kFindAllCommsOption); value != values.end()) {
    options.findAllComms = StoredFlagIsOn(value->second);
  }
  if (auto value = values.find(kVerboseLogOption); value != values.end()) {
    options.verboseLog = StoredFlagIsOn(value->second);
  }
  // Any stored value sets commPort, even an empty one.
  if (auto value = values.find(kCommPortOption); value != values.end()) options.commPort = value->second;
  return options;
}
