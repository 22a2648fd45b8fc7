// Times the engine's TI-TXT reader against srec_cat on the same file: a
// generated 256 KB image (about 800 KB of TI-TXT), read by BSLLoadTIFile and
// converted by srec_cat to binary. Prints both medians and their ratio, after
// checking that both saw the same bytes. Then reads files of the largest
// accepted size in awkward shapes (address records without line ends, tiny
// sections, ...) and prints each time and the worst.
//   morv_ti_txt_bench [REPEATS]
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "firmware_builder.h"
#include "image_files.h"
#include "ti_txt_reader.h"

namespace fs = std::filesystem;

namespace {

constexpr uint32_t kImageStart = 0x10000;
constexpr uint32_t kImageBytes = 256 * 1024;

using Clock = std::chrono::steady_clock;

double Median(std::vector<double> samples) {
  std::sort(samples.begin(), samples.end());
  return samples[samples.size() / 2];
}

template <typename Run>
double TimeMs(int repeats, Run run) {
  std::vector<double> samples;
  for (int i = 0; i < repeats; ++i) {
    const auto start = Clock::now();
    if (!run()) return -1;
    samples.push_back(std::chrono::duration<double, std::milli>(Clock::now() - start).count());
  }
  return Median(samples);
}

// The image's bytes back out of the engine's text (words are high byte first).
std::vector<uint8_t> ImageBytes(const FirmwareImage& image) {
  std::vector<uint8_t> bytes;
  const std::string text(image.text.get(), image.length);
  for (size_t p = text.find('@') + kAddressRecordLength; p + 4 <= text.size(); p += 4) {
    const unsigned word = static_cast<unsigned>(std::stoul(text.substr(p, 4), nullptr, 16));
    bytes.push_back(static_cast<uint8_t>(word & 0xFF));
    bytes.push_back(static_cast<uint8_t>(word >> 8));
  }
  return bytes;
}

}  // namespace

int main(int argc, char** argv) {
  const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 7;
  char pattern[] = "/tmp/morv-bench-XXXXXX";
  if (mkdtemp(pattern) == nullptr) return 1;
  const fs::path dir = pattern;
  const std::string source = (dir / "bench.txt").string();
  const std::string binary = (dir / "bench.bin").string();

  FirmwareBuild build;
  build.segments.push_back({kImageStart, std::vector<uint8_t>(kImageBytes)});
  uint32_t state = 12345;
  for (uint8_t& b : build.segments[0].bytes) b = static_cast<uint8_t>((state = state * 1103515245 + 12345) >> 24);
  for (size_t i = 0; i < build.vectors.size(); ++i) build.vectors[i] = static_cast<uint16_t>(0x1100 + 2 * i);
  const std::string text = FormatTIText(build);
  std::ofstream(source, std::ios::binary) << text;

  MorvBSLHost host(nullptr);
  const double ours = TimeMs(repeats, [&] { return BSLLoadTIFile(&host, source.c_str()) == 1; });

  char command[512];
  std::snprintf(command, sizeof command,
                "srec_cat '%s' -TI_Txt -crop 0x%X 0x%X -offset -0x%X -o '%s' -binary", source.c_str(),
                kImageStart, kImageStart + kImageBytes, kImageStart, binary.c_str());
  const double reference = TimeMs(repeats, [&] {
    const int status = std::system(command);
    return status != -1 && WIFEXITED(status) && WEXITSTATUS(status) == 0;
  });

  // Whole files of the largest size the reader accepts, in the shapes that
  // would cost a careless reader most. Refused or not, each must be done fast.
  std::vector<std::pair<const char*, double>> stress;
  MorvBSLHost stressHost(nullptr);
  for (const ReaderStressShape& shape : ReaderStressShapes(kMaxTITextSize)) {
    const std::string file = (dir / "stress.txt").string();
    std::ofstream(file, std::ios::binary) << shape.text;
    stress.emplace_back(shape.label, TimeMs(repeats, [&] {
                          BSLLoadTIFile(&stressHost, file.c_str());
                          return true;
                        }));
  }

  std::ifstream in(binary, std::ios::binary);
  const std::vector<uint8_t> theirs{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  const bool same = ours > 0 && reference > 0 && theirs == ImageBytes(host.image) &&
                    theirs == build.segments[0].bytes;
  fs::remove_all(dir);
  if (!same) {
    std::fprintf(stderr, "morv_ti_txt_bench: the reader and srec_cat disagree, or one of them failed\n");
    return 1;
  }
  std::printf("TI-TXT file: %zu bytes, image %u bytes, median of %d runs\n", text.size(), kImageBytes, repeats);
  std::printf("BSLLoadTIFile: %.2f ms\nsrec_cat:      %.2f ms\nratio:         %.1f times faster\n", ours,
              reference, reference / ours);
  std::printf("\nFiles of %zu bytes (the size limit), median of %d runs:\n", kMaxTITextSize, repeats);
  double worst = 0;
  for (const auto& [label, ms] : stress) {
    std::printf("  %-30s %8.2f ms\n", label, ms);
    worst = std::max(worst, ms);
  }
  std::printf("worst case:                      %8.2f ms\n", worst);
  return 0;
}
