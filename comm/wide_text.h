// Windows speaks UTF-16; the core keeps paths and texts in UTF-8.
#pragma once

#include <string>

std::wstring WideText(const std::string& utf8);
std::string Utf8Text(const std::wstring& wide);
