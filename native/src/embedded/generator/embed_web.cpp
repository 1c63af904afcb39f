// Build tool: compresses every file of the front-end build with Brotli into one blob and
// writes the table source that indexes it. Rewrites nothing when no file changed.
//   zantor_embed_web <web dir> <output dir>
#include <brotli/encode.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct File {
  std::string key;
  fs::path path;
  std::uintmax_t size = 0;
  std::string compressed;
};

std::string readFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::ostringstream ss;
  ss << in.rdbuf();
  if (!in && !in.eof()) throw std::runtime_error("cannot read " + p.string());
  return ss.str();
}

void writeIfChanged(const fs::path& p, const std::string& content) {
  if (fs::exists(p)) {
    std::error_code ec;
    if (fs::file_size(p, ec) == content.size() && readFile(p) == content) return;
  }
  fs::path tmp = p;
  tmp += ".tmp";
  {
    std::ofstream out(tmp, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + tmp.string());
  }
  fs::rename(tmp, p);
}

std::string compress(const std::string& data) {
  // Large files (OCR data, bundles) take a faster level; small ones the best.
  int quality = data.size() > (2u << 20) ? 9 : 11;
  std::size_t outSize = BrotliEncoderMaxCompressedSize(data.size());
  if (outSize == 0) outSize = data.size() + 1024;
  std::string out(outSize, '\0');
  if (!BrotliEncoderCompress(quality, BROTLI_DEFAULT_WINDOW, BROTLI_MODE_GENERIC, data.size(),
                             reinterpret_cast<const uint8_t*>(data.data()), &outSize,
                             reinterpret_cast<uint8_t*>(out.data()))) {
    throw std::runtime_error("brotli failed");
  }
  out.resize(outSize);
  return out;
}

std::string cppString(const std::string& s) {
  std::string out = "\"";
  for (unsigned char c : s) {
    if (c == '"' || c == '\\')
      out += '\\', out += static_cast<char>(c);
    else if (c < 0x20 || c >= 0x7F) {
      char buf[8];
      std::snprintf(buf, sizeof buf, "\\%03o", c);
      out += buf;
    } else
      out += static_cast<char>(c);
  }
  return out + "\"";
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::cerr << "usage: zantor_embed_web <web dir> <output dir>\n";
    return 2;
  }
  try {
    fs::path web = argv[1], outDir = argv[2];
    fs::create_directories(outDir);
    std::vector<File> files;
    std::ostringstream manifest;
    if (fs::is_directory(web)) {
      for (const auto& e : fs::recursive_directory_iterator(web)) {
        if (!e.is_regular_file()) continue;
        File f;
        f.path = e.path();
        f.key = "/" + fs::relative(e.path(), web).generic_string();
        f.size = e.file_size();
        files.push_back(std::move(f));
      }
    }
    std::sort(files.begin(), files.end(), [](const File& a, const File& b) { return a.key < b.key; });
    for (const auto& f : files) {
      auto mtime = fs::last_write_time(f.path).time_since_epoch().count();
      manifest << f.key << '\t' << f.size << '\t' << mtime << '\n';
    }
    fs::path manifestPath = outDir / "web_manifest.txt";
    fs::path blobPath = outDir / "web.bin", tablePath = outDir / "web_table.cpp";
    if (fs::exists(manifestPath) && fs::exists(blobPath) && fs::exists(tablePath) &&
        readFile(manifestPath) == manifest.str()) {
      return 0;
    }

    std::atomic<std::size_t> next{0};
    std::vector<std::string> errors(files.size());
    auto work = [&] {
      for (std::size_t i; (i = next++) < files.size();) {
        try {
          files[i].compressed = compress(readFile(files[i].path));
        } catch (const std::exception& ex) {
          errors[i] = ex.what();
        }
      }
    };
    std::vector<std::thread> pool;
    unsigned n = std::max(1u, std::min(16u, std::thread::hardware_concurrency()));
    for (unsigned t = 0; t < n; ++t) pool.emplace_back(work);
    for (auto& t : pool) t.join();
    for (const auto& e : errors)
      if (!e.empty()) throw std::runtime_error(e);

    std::string blob;
    std::ostringstream table;
    table << "// Generated from the front-end build; do not edit.\n"
             "#include \"embedded/embedded_table.h\"\n\n"
             "extern \"C\" const std::uint8_t zantor_web_blob[];\n\n"
             "namespace zantor {\n\nconst EmbeddedTable& webAssets() {\n"
             "  static const EmbeddedTable table({\n";
    std::uintmax_t raw = 0;
    for (const auto& f : files) {
      table << "      {" << cppString(f.key) << ", zantor_web_blob + " << blob.size() << ", " << f.compressed.size()
            << ", " << f.size << "},\n";
      blob += f.compressed;
      raw += f.size;
    }
    table << "  });\n  return table;\n}\n\n}  // namespace zantor\n";
    if (blob.empty()) blob.push_back('\0');
    writeIfChanged(blobPath, blob);
    writeIfChanged(tablePath, table.str());
    writeIfChanged(manifestPath, manifest.str());
    std::cout << "embedded " << files.size() << " files: " << raw << " bytes, " << blob.size() << " compressed\n";
    return 0;
  } catch (const std::exception& ex) {
    std::cerr << "zantor_embed_web: " << ex.what() << "\n";
    return 1;
  }
}
