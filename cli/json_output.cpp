/*
 * Both functions replace bytes that are not UTF-8 instead of throwing, and flush so a reading
 * script gets each document at once.
 */
#include "json_output.h"

void PrintJsonDocument(const Json& document, std::FILE* out) {
  std::fprintf(out, "%s\n", document.dump(2, ' ', false, Json::error_handler_t::replace).c_str());
  std::fflush(out);
}

void PrintJsonLine(const Json& object, std::FILE* out) {
  std::fprintf(out, "%s\n", object.dump(-1, ' ', false, Json::error_handler_t::replace).c_str());
  std::fflush(out);
}
