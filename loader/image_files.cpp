#include "image_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bsl_operations.h"
#include "files.h"
#include "identification.h"
#include "image_name.h"
#include "morv_status.h"
#include "ti_txt_reader.h"

namespace {

constexpr char kTag[] = "MorvBSL";
constexpr uint32_t kDumpLineCharacters = 32;

struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

int Elapsed(uint32_t start) { return static_cast<int>(DSMilliseconds() - start); }

// Reads the whole regular file, refusing one larger than any TI-TXT file
// could be before reading it. Returns 1 or a status.
int32_t ReadWhole(std::FILE* file, std::unique_ptr<char[]>* input, size_t* size) {
  uint64_t fileSize = 0;
  if (!RegularFileSize(file, &fileSize)) return kBSLReadFailed;
  if (fileSize > kMaxTITextSize) return kBSLInvalidFile;
  const size_t room = static_cast<size_t>(fileSize);
  input->reset(new (std::nothrow) char[room + 1]);
  if (*input == nullptr) return kOutOfMemory;
  *size = std::fread(input->get(), 1, room, file);
  if (std::ferror(file)) return kBSLReadFailed;
  (*input)[*size] = '\0';  // a file that shrank meanwhile counts as it is now
  return 1;
}

// BSLLoadTIFile, and with checkFit also the refusal of an image that the
// loader of the type its name states could not write whole.
int32_t Load(MorvBSLHost* host, const char* path, bool checkFit, uint32_t* misfit) {
  const uint32_t start = DSMilliseconds();
  bool notRegular = false;
  int error = EINVAL;
  File file(path != nullptr ? OpenRegularFile(path, &error, &notRegular) : nullptr);
  if (notRegular) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: not a regular file: %s", path);
    return kBSLInvalidFile;
  }
  if (file == nullptr) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile got error %d trying to open datafile %s",
                  error, path != nullptr ? path : "");
    return SystemErrorStatus(error);
  }
  std::unique_ptr<char[]> input;
  size_t size = 0;
  int32_t status = ReadWhole(file.get(), &input, &size);
  file.reset();

  TITextImage converted;
  if (status > 0) {
    switch (TITextConvert(input.get(), size, &converted)) {
      case TITextVerdict::kConverted: status = 1; break;
      case TITextVerdict::kNotTIText: return kBSLInvalidFile;  // not even an attempt at TI-TXT: no line
      case TITextVerdict::kInvalid: status = kBSLInvalidFile; break;
      case TITextVerdict::kNoMemory: return kOutOfMemory;
    }
  }
  input.reset();
  if (status == kBSLInvalidFile) {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)",
                  path, Elapsed(start));
    return status;
  }
  if (status == kOutOfMemory) return status;
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile failed with error %d (%d ms)", status,
                  Elapsed(start));
    return status;
  }

  FirmwareImage loaded;
  loaded.text = std::move(converted.text);
  loaded.length = converted.length;
  const ImageNameInfo derived = DeriveImageName(path);
  if (checkFit && derived.typeCode != 0) {
    uint32_t at = 0;
    status = BSLImageFits(loaded, LoaderMemoryMapOfType(derived.typeCode), &at);
    if (status < 0) {
      if (misfit != nullptr) *misfit = at;
      ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: file %s cannot be written whole to a %s: %s (%d ms)",
                    path, IdentificationRowFor(derived.typeCode).displayName, ImageMisfitText(status, at).c_str(),
                    Elapsed(start));
      return status;
    }
  }

  FirmwareImage& image = host->image;
  image.text = std::move(loaded.text);
  image.length = loaded.length;
  image.ownedByLoad = true;
  std::memcpy(image.vectors, converted.vectors, sizeof image.vectors);
  std::memcpy(image.name, derived.name, sizeof image.name);
  image.typeCode = derived.typeCode;
  image.version = derived.version;
  ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLLoadTIFile loaded file %s (%d ms)", path, Elapsed(start));
  return 1;
}

}  // namespace

int32_t BSLLoadTIFile(MorvBSLHost* host, const char* path) { return Load(host, path, false, nullptr); }

int32_t BSLLoadFirmwareFile(MorvBSLHost* host, const char* path, uint32_t* misfit) {
  return Load(host, path, true, misfit);
}

std::string FirmwareFileMisfitText(const std::string& fileName, int32_t status, uint32_t misfit) {
  const std::string why = ImageMisfitText(status, misfit);
  if (why.empty()) return {};
  const ImageNameInfo derived = DeriveImageName(fileName.c_str());
  return "The file \"" + fileName + "\" cannot be written whole to a " +
         IdentificationRowFor(derived.typeCode).displayName + ":\n" + why + ".\n" +
         "Please choose a new firmware file to open.";
}

int32_t BSLWriteTIFile(const MorvBSLHost* host, const char* path) {
  const uint32_t start = DSMilliseconds();
  File file(path != nullptr ? OpenFileAt(path, "wb") : nullptr);
  if (file == nullptr) {
    const int error = path != nullptr ? errno : EINVAL;
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLWriteTIFile got error %d trying to open datafile %s",
                  error, path != nullptr ? path : "");
    return SystemErrorStatus(error);
  }
  std::FILE* out = file.get();
  errno = 0;
  const FirmwareImage& image = host->image;
  const char* text = image.text.get();
  uint32_t column = 0;
  for (uint32_t p = 0; text != nullptr && p < image.length;) {
    if (text[p] == '@') {
      const uint32_t record = image.length - p < kAddressRecordLength ? image.length - p : kAddressRecordLength;
      std::fwrite(text + p, 1, record, out);
      std::fputc('\n', out);
      p += record;
      column = 0;
      continue;
    }
    std::fputc(text[p++], out);
    if (++column == kDumpLineCharacters) {
      std::fputc('\n', out);
      column = 0;
    }
  }
  std::fprintf(out, "\n@%X\n", kVectorTableAddress);
  const uint32_t* v = image.vectors;
  std::fprintf(out, "%04X%04X%04X%04X%04X%04X%04X%04X\n%04X%04X%04X%04X%04X%04X%04X%04X\n", v[0], v[1],
               v[2], v[3], v[4], v[5], v[6], v[7], v[8], v[9], v[10], v[11], v[12], v[13], v[14], v[15]);
  // A full disk shows only here; a dump cut short must not count as written.
  const bool failed = std::ferror(out) != 0;
  const int closed = std::fclose(file.release());
  if (failed || closed != 0) {
    const int error = errno != 0 ? errno : EIO;
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLWriteTIFile failed with error %d writing datafile %s",
                  error, path);
    return SystemErrorStatus(error);
  }
  ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLWriteTIFile wrote file %s (%d ms)", path, Elapsed(start));
  return 1;
}
