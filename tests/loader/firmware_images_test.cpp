/*
 * Checks the committed firmware image files. Each is rebuilt from its recipe in images.txt and
 * must match the file exactly. Each loaded file is programmed into a simulated flash, and the
 * descriptor at its model's flash start must agree with the model, version, length, checksum and
 * vectors. The image built into the host must equal the committed LB60 file.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "embedded_image.h"
#include "firmware_builder.h"
#include "image_files.h"
#include "instrument_models.h"
#include "temp_folder.h"

namespace {

const std::string kFolder = MORV_FIRMWARE_DIR;

std::vector<FirmwareRecipe> Recipes() {
  std::vector<FirmwareRecipe> recipes;
  std::string error;
  EXPECT_TRUE(ParseRecipes(TempFolder::ReadFile(kFolder + "/images.txt"), &recipes, &error)) << error;
  return recipes;
}

// Flash as the instrument holds it after programming the image text.
std::vector<uint8_t> Programmed(const std::string& text) {
  std::vector<uint8_t> flash(0x100000, 0xFF);
  uint32_t address = 0;
  for (size_t p = 0; p < text.size();) {
    if (text[p] == '@') {
      address = static_cast<uint32_t>(std::stoul(text.substr(p + 1, 5), nullptr, 16));
      p += 6;
      continue;
    }
    const auto word = static_cast<uint32_t>(std::stoul(text.substr(p, 4), nullptr, 16));
    flash[address++] = static_cast<uint8_t>(word & 0xFF);
    flash[address++] = static_cast<uint8_t>(word >> 8);
    p += 4;
  }
  return flash;
}

// Reads a little-endian value: bytes 0x34, 0x12 give 0x1234.
uint32_t Little(const std::vector<uint8_t>& flash, uint32_t at, int bytes) {
  uint32_t value = 0;
  for (int i = bytes - 1; i >= 0; --i) value = value << 8 | flash[at + static_cast<uint32_t>(i)];
  return value;
}

TEST(FirmwareImages, CommittedFilesAreWhatTheirRecipesMake) {
  const std::vector<FirmwareRecipe> recipes = Recipes();
  ASSERT_GE(recipes.size(), 3u);
  for (const FirmwareRecipe& recipe : recipes) {
    FirmwareBuild build;
    std::string error;
    ASSERT_TRUE(BuildFirmware(recipe, &build, &error)) << recipe.fileName << ": " << error;
    EXPECT_EQ(FormatTIText(build), TempFolder::ReadFile(kFolder + "/" + recipe.fileName))
        << recipe.fileName << " differs from its recipe; rebuild the target firmware_images";
  }
}

// The descriptor holds eight marker bytes, eight bytes of model prefix, the version at +16, a
// checksum at +18 and a length at +20. The checksum covers start + 24 up to start + length.
TEST(FirmwareImages, EachCarriesADescriptorTheInstrumentAccepts) {
  for (const FirmwareRecipe& recipe : Recipes()) {
    SCOPED_TRACE(recipe.fileName);
    MorvBSLHost host(nullptr);
    ASSERT_EQ(BSLLoadTIFile(&host, (kFolder + "/" + recipe.fileName).c_str()), 1);
    const InstrumentModel& row = InstrumentModelOf(host.image.typeCode);
    ASSERT_NE(host.image.typeCode, 0);
    EXPECT_STREQ(row.prefix, recipe.model.c_str());

    const std::vector<uint8_t> flash = Programmed(host.image.text.get());
    const uint32_t start = row.flashStart;
    EXPECT_EQ(std::memcmp(&flash[start], "MORVFWID", 8), 0);
    char model[9] = {};
    std::memcpy(model, &flash[start + 8], 8);
    EXPECT_STREQ(model, row.prefix);
    EXPECT_EQ(Little(flash, start + 16, 2), static_cast<uint32_t>(host.image.version));
    const uint32_t length = Little(flash, start + 20, 4);
    uint32_t sum = 0;
    for (uint32_t a = start + 24; a < start + length; ++a) {
      // Bytes from 0xFA00 to 0xFFFF are left out of the sum, and only its low 16 bits are
      // compared.
      if (a < 0xFA00 || a > 0xFFFF) sum += flash[a];
    }
    EXPECT_EQ(Little(flash, start + 18, 2), sum & 0xFFFF);
    // Each vector must point into the described code after the 24-byte descriptor.
    EXPECT_NE(host.image.vectors[15], 0xFFFFu) << "the reset vector is programmed";
    for (uint32_t vector : host.image.vectors) {
      EXPECT_GE(vector, start + 24);
      EXPECT_LT(vector, start + length);
    }
  }
}

// A host built with nullptr already holds the built-in image. Its text and vectors are saved and
// then compared after loading the committed file.
TEST(FirmwareImages, BuiltInImageIsTheCommittedLB60File) {
  MorvBSLHost host(nullptr);
  const std::string builtIn(host.image.text.get(), host.image.length);
  const std::vector<uint32_t> builtInVectors(host.image.vectors, host.image.vectors + kVectorCount);
  ASSERT_EQ(BSLLoadTIFile(&host, (kFolder + "/LB60 2-00.txt").c_str()), 1);
  EXPECT_EQ(std::string(host.image.text.get(), host.image.length), builtIn);
  EXPECT_EQ(std::vector<uint32_t>(host.image.vectors, host.image.vectors + kVectorCount), builtInVectors);
  EXPECT_STREQ(host.image.name, kEmbeddedImage.name);
}

}  // namespace
