#pragma once
// A settings text without the line's keys, which a station's first start
// writes into a file that carries none: the rest of the file is compared.
#include <string>

inline std::string WithoutLineKeys(std::string text) {
  for (const char* key : {"\r\nLineId=", "\r\nLineFile="}) {
    const size_t at = text.find(key);
    if (at == std::string::npos) continue;
    const size_t end = text.find("\r\n", at + 2);
    text.erase(at, end == std::string::npos ? std::string::npos : end - at);
  }
  return text;
}
