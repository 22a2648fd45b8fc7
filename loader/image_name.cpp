#include "image_name.h"

#include <cctype>
#include <cstdio>
#include <cstring>

#include "instrument_models.h"

namespace {

constexpr int kMaxVersionDigits = 11;

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// The file name: what follows the last folder separator of either kind, since
// a firmware file may be named with a path from another system.
const char* FileNamePart(const char* path) {
  const char* part = path;
  for (const char* p = path; *p != '\0'; ++p) {
    if (*p == '/' || *p == '\\') part = p + 1;
  }
  return part;
}

int8_t TypeCodeOfName(const char* name) {
  char token[kImageNameCapacity + 1] = {};
  size_t n = std::strcspn(name, " -_");
  std::memcpy(token, name, n);  // name holds at most kImageNameCapacity characters
  return TypeCodeForPrefix(token);
}

}  // namespace

int32_t ImageNameVersion(const char* name) {
  const char* p = std::strpbrk(name, " -");
  if (p == nullptr) return 0;
  int64_t value = 0;
  int digits = 0;
  for (++p; *p != '\0' && digits < kMaxVersionDigits; ++p) {
    if (!IsDigit(*p)) continue;
    value = value * 10 + (*p - '0');
    ++digits;
  }
  return value > INT32_MAX ? INT32_MAX : static_cast<int32_t>(value);
}

ImageNameInfo DeriveImageName(const char* path) {
  ImageNameInfo info;
  if (path == nullptr) return info;
  std::snprintf(info.name, sizeof info.name, "%s", FileNamePart(path));
  if (char* extension = std::strstr(info.name, ".txt"); extension != nullptr) *extension = '\0';
  info.typeCode = TypeCodeOfName(info.name);
  info.version = ImageNameVersion(info.name);
  if (char* dash = std::strrchr(info.name, '-');
      dash != nullptr && dash != info.name && IsDigit(dash[-1]) && IsDigit(dash[1])) {
    *dash = '.';
  }
  return info;
}
