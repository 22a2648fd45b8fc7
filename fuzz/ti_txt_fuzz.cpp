// Feeds arbitrary files to BSLLoadTIFile. A file it takes must have become a
// well-formed image text with a reset vector, and must come back unchanged
// through the dump: read, dump, read the dump (as the dump form and, written
// out again as TI-TXT, through the reader) gives the same image. A file it
// refuses must leave the image untouched and say why.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "fuzz_checks.h"
#include "image_files.h"
#include "morv_status.h"
#include "ti_txt_reader.h"

namespace {

constexpr char kHexDigits[] = "0123456789ABCDEF";
constexpr size_t kDumpVectorDigits = kVectorCount * 4;

bool IsHex(char c) { return std::strchr(kHexDigits, c) != nullptr && c != '\0'; }

// Records of "@" and five hex digits within 0xFFFFF, each followed by whole
// four-digit words, nothing else.
bool WellFormed(const char* text, uint32_t length) {
  if (length == 0 || text[0] != '@' || std::strlen(text) != length) return false;
  uint32_t p = 0;
  while (p < length) {
    if (text[p] != '@' || length - p < 6) return false;
    for (uint32_t i = 1; i < 6; ++i) {
      if (!IsHex(text[p + i])) return false;
    }
    p += 6;
    uint32_t digits = 0;
    for (; p < length && text[p] != '@'; ++p, ++digits) {
      if (!IsHex(text[p])) return false;
    }
    if (digits % 4 != 0) return false;
  }
  return true;
}

// A file of this process's own, named by path, that can be written and read.
struct MemoryFile {
  explicit MemoryFile(const char* name) : fd(memfd_create(name, 0)), path("/proc/self/fd/" + std::to_string(fd)) {
    Require(fd >= 0);
  }
  void Put(const void* data, size_t size) const {
    Require(ftruncate(fd, 0) == 0 && pwrite(fd, data, size, 0) == static_cast<ssize_t>(size));
  }
  std::string Get() const {
    std::string text;
    char buffer[65536];
    for (off_t at = 0;;) {
      const ssize_t n = pread(fd, buffer, sizeof buffer, at);
      Require(n >= 0);
      if (n == 0) return text;
      text.append(buffer, static_cast<size_t>(n));
      at += n;
    }
  }
  int fd;
  std::string path;
};

struct Image {
  std::string text;
  uint32_t vectors[kVectorCount] = {};
};

// Reads the dump form back: its line breaks go, the last record is the
// vector table ("@FFE0" and 16 words), everything before it the image text.
Image FromDump(std::string dump) {
  std::erase(dump, '\n');
  const size_t table = dump.rfind('@');
  Require(table != std::string::npos && dump.compare(table, 5, "@FFE0") == 0 &&
          dump.size() == table + 5 + kDumpVectorDigits);
  Image image;
  image.text = dump.substr(0, table);
  for (int i = 0; i < kVectorCount; ++i) {
    image.vectors[i] = static_cast<uint32_t>(std::stoul(dump.substr(table + 5 + 4 * static_cast<size_t>(i), 4), nullptr, 16));
  }
  return image;
}

// The image as TI-TXT, no longer than the file it was read from can have
// been: records without leading zeros, bytes low byte first and 16 to a line,
// each run of set vectors as a section of its own, "q" at the end.
std::string ToTIText(const Image& image) {
  std::string out;
  int onLine = 0;
  auto putByte = [&](const char* digits) {
    out += onLine == 0 ? "" : " ";
    out.append(digits, 2);
    if (++onLine == static_cast<int>(kTITextBytesPerLine)) {
      out += '\n';
      onLine = 0;
    }
  };
  auto startSection = [&](const std::string& digits) {
    if (onLine != 0) out += '\n';
    onLine = 0;
    const size_t first = digits.find_first_not_of('0');
    out += "@" + (first == std::string::npos ? "0" : digits.substr(first)) + "\n";
  };
  for (size_t p = 0; p < image.text.size();) {
    if (image.text[p] == '@') {
      startSection(image.text.substr(p + 1, 5));
      p += 6;
      continue;
    }
    putByte(&image.text[p + 2]);
    putByte(&image.text[p]);
    p += 4;
  }
  for (int i = 0; i < kVectorCount; ++i) {
    const uint32_t vector = image.vectors[i];
    if (vector == 0xFFFF) continue;
    if (i == 0 || image.vectors[i - 1] == 0xFFFF) {
      char address[8];
      std::snprintf(address, sizeof address, "%X", kVectorTableAddress + 2 * static_cast<uint32_t>(i));
      startSection(address);
    }
    const char word[4] = {kHexDigits[vector >> 4 & 0xF], kHexDigits[vector & 0xF], kHexDigits[vector >> 12 & 0xF],
                          kHexDigits[vector >> 8 & 0xF]};
    putByte(word);
    putByte(word + 2);
  }
  if (onLine != 0) out += '\n';
  return out + "q";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static MorvBSLHost* host = new MorvBSLHost(nullptr);
  static const MemoryFile input("LB60 2-00.txt");
  static const MemoryFile dump("dump.txt");
  input.Put(data, size);

  const char* textBefore = host->image.text.get();
  const uint32_t lengthBefore = host->image.length;
  uint32_t vectorsBefore[kVectorCount];
  std::memcpy(vectorsBefore, host->image.vectors, sizeof vectorsBefore);

  std::string why;
  const int32_t status = BSLLoadTIFile(host, input.path.c_str(), &why);
  if (status != 1) {
    Require(status == kBSLInvalidFile && !why.empty());
    Require(host->image.text.get() == textBefore && host->image.length == lengthBefore &&
            std::memcmp(vectorsBefore, host->image.vectors, sizeof vectorsBefore) == 0);
    return 0;
  }
  const FirmwareImage& image = host->image;
  Require(WellFormed(image.text.get(), image.length));
  for (uint32_t vector : image.vectors) Require(vector <= 0xFFFF);
  Require(image.vectors[kVectorCount - 1] != 0xFFFF);

  Require(BSLWriteTIFile(host, dump.path.c_str()) == 1);
  const Image dumped = FromDump(dump.Get());
  Require(dumped.text == std::string(image.text.get(), image.length));
  Require(std::memcmp(dumped.vectors, image.vectors, sizeof dumped.vectors) == 0);

  const std::string again = ToTIText(dumped);
  TITextImage reread;
  Require(TITextConvert(again.data(), again.size(), &reread) == TITextVerdict::kConverted);
  Require(std::string(reread.text.get(), reread.length) == dumped.text);
  Require(std::memcmp(reread.vectors, image.vectors, sizeof reread.vectors) == 0);
  return 0;
}
