// Feeds arbitrary files to BSLLoadTIFile. A file it takes must have become a
// well-formed image text; a file it refuses must leave the image untouched.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "image_files.h"
#include "morv_status.h"

namespace {

// Records of "@" and five hex digits within 0xFFFFF, each followed by whole
// four-digit words, nothing else.
bool WellFormed(const char* text, uint32_t length) {
  if (length == 0 || text[0] != '@' || std::strlen(text) != length) return false;
  uint32_t p = 0;
  while (p < length) {
    if (text[p] != '@' || length - p < 6) return false;
    for (uint32_t i = 1; i < 6; ++i) {
      if (std::strchr("0123456789ABCDEF", text[p + i]) == nullptr || text[p + i] == '\0') return false;
    }
    p += 6;
    uint32_t digits = 0;
    for (; p < length && text[p] != '@'; ++p, ++digits) {
      if (std::strchr("0123456789ABCDEF", text[p]) == nullptr) return false;
    }
    if (digits % 4 != 0) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MorvBSLHost* host = new MorvBSLHost(nullptr);
  static const int fd = memfd_create("LB60 2-00.txt", 0);
  static const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (fd < 0 || ftruncate(fd, 0) != 0 ||
      pwrite(fd, data, size, 0) != static_cast<ssize_t>(size)) {
    std::abort();
  }

  const char* textBefore = host->image.text.get();
  const uint32_t lengthBefore = host->image.length;
  uint32_t vectorsBefore[kVectorCount];
  std::memcpy(vectorsBefore, host->image.vectors, sizeof vectorsBefore);

  const int32_t status = BSLLoadTIFile(host, path.c_str());
  if (status == 1) {
    if (!WellFormed(host->image.text.get(), host->image.length)) std::abort();
    for (uint32_t vector : host->image.vectors) {
      if (vector > 0xFFFF) std::abort();
    }
  } else {
    if (status != kBSLInvalidFile) std::abort();
    if (host->image.text.get() != textBefore || host->image.length != lengthBefore ||
        std::memcmp(vectorsBefore, host->image.vectors, sizeof vectorsBefore) != 0) {
      std::abort();
    }
  }
  return 0;
}
