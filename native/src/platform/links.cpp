// Which links the system's open tool may get.
#include <cctype>
#include <string>

#include "platform/platform.h"

namespace zantor {
namespace {

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A field name of the link, percent-decoded and in lower case.
std::string fieldName(std::string_view encoded) {
  std::string out;
  for (std::size_t i = 0; i < encoded.size(); ++i) {
    if (encoded[i] == '%' && i + 2 < encoded.size() && hexValue(encoded[i + 1]) >= 0 && hexValue(encoded[i + 2]) >= 0) {
      out.push_back(static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2])));
      i += 2;
    } else {
      out.push_back(encoded[i]);
    }
  }
  for (char& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return out;
}

}  // namespace

bool mailLinkAttachesFiles(std::string_view link) {
  if (link.size() < 7 || fieldName(link.substr(0, 7)) != "mailto:") return false;
  const auto query = link.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view fields = link.substr(query + 1);
  while (!fields.empty()) {
    const auto end = fields.find('&');
    const std::string_view field = fields.substr(0, end);
    const std::string name = fieldName(field.substr(0, field.find('=')));
    if (name == "attach" || name == "attachment") return true;
    if (end == std::string_view::npos) break;
    fields.remove_prefix(end + 1);
  }
  return false;
}

}  // namespace zantor
