// Which links the system's open tool may get.
#include <sys/stat.h>

#include <cctype>
#include <fstream>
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

// The open tool starts a launcher (.desktop) or an executable program or script instead of
// showing it; the program itself only ever opens documents and folders.
bool launchesProgram(const std::filesystem::path& path) {
  std::error_code ec;
  const auto target = std::filesystem::canonical(path, ec);
  if (ec) return false;
  struct stat info {};
  if (::stat(target.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  for (const auto& name : {path.filename().string(), target.filename().string()}) {
    if (name.size() >= 8 && fieldName(name.substr(name.size() - 8)) == ".desktop") return true;
  }
  if ((info.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)) == 0) return false;
  char head[4] = {};
  std::ifstream file(target, std::ios::binary);
  file.read(head, sizeof head);
  const auto read = file.gcount();
  return (read >= 2 && head[0] == '#' && head[1] == '!') ||
         (read == 4 && head[0] == 0x7F && head[1] == 'E' && head[2] == 'L' && head[3] == 'F');
}

}  // namespace zantor
