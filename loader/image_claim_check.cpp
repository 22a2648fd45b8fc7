#include "bsl_operations.h"
#include "image_claim.h"
#include "morv_status.h"

int32_t BSLCheckImageClaim(MorvBSLHost* host, int typeCode, int32_t version, std::string* why) {
  ImageClaim claim;
  std::string mismatch;
  // A file's claim was checked against its checksum when it was read.
  if (BSLReadImageClaim(host->image, &claim, nullptr) <= 0) return 1;
  const int32_t status = BSLImageClaimAgrees(claim, typeCode, version, &mismatch);
  if (status < 0) {
    ErrorLogPrint(host->log, LOG_ERROR, "MorvBSL", "BSLCheckImageClaim: image %s: %s", host->image.name,
                  mismatch.c_str());
    if (why != nullptr) *why = mismatch;
  }
  return status;
}
