// Writes the seed corpus of the settings-file target: for every type with
// settings, a file as the writer writes it with every setting held, prefixed
// by the type byte the target reads first.
//   morv_fuzz_settings_file_seeds DIRECTORY
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string>

#include "filled_settings.h"
#include "instrument_models.h"
#include "logger_items.h"
#include "setting_items.h"
#include "settings_file_format.h"

namespace {

uint32_t EveryLoggerItem() {
  uint32_t flags = 0;
  for (const LoggerItem& item : LoggerItems()) flags |= item.flag;
  return flags;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s DIRECTORY\n", argv[0]);
    return 2;
  }
  const SettingsFileContent logger = FilledLogger(EveryLoggerItem());
  const SettingsFileContent instrument = FilledInstrument(~0u);
  for (int typeCode = 0; typeCode < kInstrumentTypeCount; ++typeCode) {
    std::string text;
    if (FormatSettingsFile(typeCode, IsLoggerType(typeCode) ? logger : instrument, &text) != 1) continue;
    std::ofstream seed(std::string(argv[1]) + "/type" + std::to_string(typeCode), std::ios::binary);
    seed << static_cast<char>(typeCode) << text;
    if (!seed.flush()) return 1;
  }
  // The Rk2b's files of earlier versions carry its ports under their own keys.
  std::ofstream rk2b(std::string(argv[1]) + "/type2-port-keys", std::ios::binary);
  rk2b << '\x02' << kSettingsFileHeader << "\r\n\r\ntype=\"" << LoggerClassName(kClassRk2b)
       << "\"\r\nname=\"FIELD7\"\r\n";
  for (int port = 1; port <= 5; ++port) {
    rk2b << "Port number=\"" << port << "\" value=\"" << port * 10 << "\"\r\n";
  }
  return rk2b.flush() ? 0 : 1;
}
