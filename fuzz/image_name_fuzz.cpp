// Feeds arbitrary file paths to the file-name rules: the name must stay within
// its field and the version must never go negative.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_name.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string path(reinterpret_cast<const char*>(data), size);
  const ImageNameInfo info = DeriveImageName(path.c_str());
  if (strnlen(info.name, sizeof info.name) > kImageNameCapacity) std::abort();
  if (info.version < 0 || info.typeCode < 0 || info.typeCode > 16) std::abort();
  return 0;
}
