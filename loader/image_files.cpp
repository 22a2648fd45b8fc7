/*
 * Moves firmware between files and the host's image. Load reads a regular file whole, converts it
 * from TI-TXT into a temporary image, checks any descriptor against its checksum, and with
 * checkFit checks that the named model's loader could write it. Only then does it replace
 * host->image, so every failure leaves the previous image in place. BSLWriteTIFile dumps the
 * current text and vectors in a line layout of its own, and FirmwareFileRefusalText turns a
 * refusal status and reason into the message shown for a chosen file.
 */
#include "image_files.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "bsl_operations.h"
#include "files.h"
#include "image_claim.h"
#include "image_name.h"
#include "instrument_models.h"
#include "morv_status.h"
#include "ti_txt_reader.h"

namespace {

constexpr char kTag[] = "MorvBSL";
constexpr uint32_t kDumpLineCharacters = 32;

// Closes the file when the File goes out of scope, including on each early return.
struct FileCloser {
  void operator()(std::FILE* file) const { std::fclose(file); }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// The unsigned subtraction keeps the difference right even across a wrap of the millisecond
// counter.
int Elapsed(uint32_t start) { return static_cast<int>(DSMilliseconds() - start); }

void Tell(std::string* why, const std::string& what) {
  if (why != nullptr) *why = what;
}

// Reads the whole regular file, refusing one larger than any TI-TXT file
// could be before reading it. Returns 1 or a status.
int32_t ReadWhole(std::FILE* file, std::unique_ptr<char[]>* input, size_t* size, std::string* why) {
  uint64_t fileSize = 0;
  if (!RegularFileSize(file, &fileSize)) return kBSLReadFailed;
  // The size is checked before anything is allocated.
  if (fileSize > kMaxTITextSize) {
    Tell(why, "it is larger than " + std::to_string(kMaxTITextSize >> 20) + " MiB");
    return kBSLInvalidFile;
  }
  const size_t room = static_cast<size_t>(fileSize);
  // One byte more than the file holds leaves room for the terminator written after the read.
  input->reset(new (std::nothrow) char[room + 1]);
  if (*input == nullptr) return kOutOfMemory;
  *size = std::fread(input->get(), 1, room, file);
  // ferror separates a read error from a read that merely came up short at end of file.
  if (std::ferror(file)) return kBSLReadFailed;
  (*input)[*size] = '\0';  // a file that shrank meanwhile counts as it is now
  return 1;
}

// BSLLoadTIFile, and with checkFit also the refusal of an image that the
// loader of the type its name states could not write whole.
int32_t Load(MorvBSLHost* host, const char* path, bool checkFit, std::string* why) {
  const uint32_t start = DSMilliseconds();
  bool notRegular = false;
  int error = EINVAL;
  File file(path != nullptr ? OpenRegularFile(path, &error, &notRegular) : nullptr);
  // OpenRegularFile reports a non-regular file through the flag, so this is checked before the
  // null-file case.
  if (notRegular) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: not a regular file: %s", path);
    Tell(why, "it is not a regular file");
    return kBSLInvalidFile;
  }
  if (file == nullptr) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile got error %d trying to open datafile %s",
                  error, path != nullptr ? path : "");
    return SystemErrorStatus(error);
  }
  std::unique_ptr<char[]> input;
  size_t size = 0;
  std::string reason;
  // reason collects the size refusal, the converter's message or the descriptor mismatch; it
  // reaches why only for an invalid file.
  int32_t status = ReadWhole(file.get(), &input, &size, &reason);
  file.reset();

  TITextImage converted;
  if (status > 0) {
    // A file that is not TI-TXT at all returns at once with its own message, without the
    // invalid-file log lines.
    switch (TITextConvert(input.get(), size, &converted, &reason)) {
      case TITextVerdict::kConverted: status = 1; break;
      case TITextVerdict::kNotTIText:  // not even an attempt at TI-TXT: no line
        Tell(why, "it does not start with \"@\" or has no \"q\" line");
        return kBSLInvalidFile;
      case TITextVerdict::kInvalid: status = kBSLInvalidFile; break;
      case TITextVerdict::kNoMemory: return kOutOfMemory;
    }
  }
  // The converted text owns its own copy, so the raw input can go before the descriptor check.
  input.reset();

  FirmwareImage loaded;
  if (status > 0) {
    loaded.text = std::move(converted.text);
    loaded.length = converted.length;
    // A line lost or changed on the way shows against the checksum the
    // firmware carries, before anything is erased for it.
    ImageClaim claim;
    // Only a refusal counts against the file; an image without a descriptor loads as one that
    // claims nothing.
    if (BSLReadImageClaim(loaded, &claim, &reason) < 0) status = kBSLInvalidFile;
  }
  if (status == kBSLInvalidFile) {
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLLoadTIFile: file %s is not a valid TI-Text file (%d ms)",
                  path, Elapsed(start));
    ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLLoadTIFile: %s", reason.c_str());
    Tell(why, reason);
    return status;
  }
  if (status == kOutOfMemory) return status;
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile failed with error %d (%d ms)", status,
                  Elapsed(start));
    return status;
  }

  const ImageNameInfo derived = DeriveImageName(path);
  // A file name that states no known model skips the fit check, even for a firmware the user
  // chose.
  if (checkFit && derived.typeCode != 0) {
    uint32_t at = 0;
    // at receives the address of the data that does not fit, which the message names.
    status = BSLImageFits(loaded, LoaderMemoryMapOf(InstrumentModelOf(derived.typeCode)), &at);
    if (status < 0) {
      reason = ImageMisfitText(status, at);
      ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLLoadTIFile: file %s cannot be written whole to a %s: %s (%d ms)",
                    path, InstrumentModelOf(derived.typeCode).displayName, reason.c_str(), Elapsed(start));
      Tell(why, reason);
      return status;
    }
  }

  // Every check has passed; from here the host's image is replaced field by field.
  FirmwareImage& image = host->image;
  image.text = std::move(loaded.text);
  image.length = loaded.length;
  image.ownedByLoad = true;
  // converted.text was moved out, but its vectors are still in place to copy.
  std::memcpy(image.vectors, converted.vectors, sizeof image.vectors);
  std::memcpy(image.name, derived.name, sizeof image.name);
  image.typeCode = derived.typeCode;
  image.version = derived.version;
  ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLLoadTIFile loaded file %s (%d ms)", path, Elapsed(start));
  return 1;
}

}  // namespace

int32_t BSLLoadTIFile(MorvBSLHost* host, const char* path, std::string* why) { return Load(host, path, false, why); }

int32_t BSLLoadFirmwareFile(MorvBSLHost* host, const char* path, std::string* why) {
  return Load(host, path, true, why);
}

std::string FirmwareFileRefusalText(const std::string& fileName, int32_t status, const std::string& why) {
  constexpr const char* kChooseAnother = "Please choose a new firmware file to open.";
  if (why.empty()) return {};
  if (status == kBSLInvalidFile) {
    return "The file \"" + fileName + "\" is not a valid firmware file:\n" + why + ".\n" + kChooseAnother;
  }
  // Only the two fit statuses get a message of their own; the model comes from the file name
  // again.
  if (status != kBSLImageNeedsFiveDigits && status != kBSLImageOutsideFlash) return {};
  const ImageNameInfo derived = DeriveImageName(fileName.c_str());
  return "The file \"" + fileName + "\" cannot be written whole to a " +
         InstrumentModelOf(derived.typeCode).displayName + ":\n" + why + ".\n" + kChooseAnother;
}

int32_t BSLWriteTIFile(const MorvBSLHost* host, const char* path) {
  const uint32_t start = DSMilliseconds();
  File file(path != nullptr ? OpenFileAt(path, "wb") : nullptr);
  if (file == nullptr) {
    // errno is read right after the failed open, before any other call can change it.
    const int error = path != nullptr ? errno : EINVAL;
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLWriteTIFile got error %d trying to open datafile %s",
                  error, path != nullptr ? path : "");
    return SystemErrorStatus(error);
  }
  std::FILE* out = file.get();
  // Cleared so that a failure found at the end reports an error from writing, not an older one.
  errno = 0;
  const FirmwareImage& image = host->image;
  const char* text = image.text.get();
  uint32_t column = 0;
  for (uint32_t p = 0; text != nullptr && p < image.length;) {
    if (text[p] == '@') {
      // A record cut short at the end of the text is written as far as it goes.
      const uint32_t record = image.length - p < kAddressRecordLength ? image.length - p : kAddressRecordLength;
      std::fwrite(text + p, 1, record, out);
      std::fputc('\n', out);
      p += record;
      column = 0;
      continue;
    }
    std::fputc(text[p++], out);
    // 32 characters is eight four-digit words per line.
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
  // release() hands the file to fclose here so the closer does not close it a second time; fclose
  // flushes what buffering held back.
  const int closed = std::fclose(file.release());
  if (failed || closed != 0) {
    // EIO stands in when the failing call left errno unset.
    const int error = errno != 0 ? errno : EIO;
    ErrorLogPrint(host->log, LOG_ERROR, kTag, "BSLWriteTIFile failed with error %d writing datafile %s",
                  error, path);
    return SystemErrorStatus(error);
  }
  ErrorLogPrint(host->log, LOG_INFO, kTag, "BSLWriteTIFile wrote file %s (%d ms)", path, Elapsed(start));
  return 1;
}
