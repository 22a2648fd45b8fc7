/*
 * Fills the port table from the system enumeration, then appends names from the
 * MORVBSL_EXTRA_PORTS variable as extra rows.
 */
#include "port_list.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

namespace {

bool Listed(const std::array<PortEntry, kPortListCapacity>& table, int32_t rows, std::string_view name) {
  for (int32_t i = 0; i < rows; ++i) {
    if (name == table[static_cast<size_t>(i)].name) return true;
  }
  return false;
}

}  // namespace

int32_t ListCommPorts(std::array<PortEntry, kPortListCapacity>* table, bool findAll) {
  *table = {};
  int32_t rows = kPortListCapacity;
  // rows goes in as the table's capacity and comes back as the count filled.
  if (CommPortEnum(table->data(), &rows, findAll) <= 0) rows = 0;

  const char* extra = std::getenv(kExtraPortsVariable);
  std::string_view names = extra != nullptr ? extra : "";
  // Names left over once the table is full are dropped.
  while (!names.empty() && rows < kPortListCapacity) {
    size_t end = names.find(':');
    std::string_view name = names.substr(0, end);
    names = end == std::string_view::npos ? std::string_view() : names.substr(end + 1);
    // Empty names, from "a::b" or a trailing ':', are skipped. Listed also checks rows already
    // added here, so a repeated name appears once.
    if (name.empty() || name.size() > kPortEntryNameCapacity || Listed(*table, rows, name)) continue;
    PortEntry& row = (*table)[static_cast<size_t>(rows)];
    std::string display = std::string(name) + " Extra Port";
    std::snprintf(row.name, sizeof row.name, "%.*s", static_cast<int>(name.size()), name.data());
    std::snprintf(row.displayName, sizeof row.displayName, "%s", display.c_str());
    // Extra ports carry number 0.
    row.number = 0;
    ++rows;
  }
  return rows;
}
