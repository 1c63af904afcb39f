#pragma once
// Small PDF files written byte by byte: pages of Helvetica text lines, or a page
// that only shows an image. Shared by the PDF tests and the PDF benchmark.
#include <cstdio>
#include <string>
#include <vector>

namespace zantor::testing {

class PdfFixture {
 public:
  // One page per entry; each page a list of lines (Latin-1 bytes, WinAnsi encoded).
  static std::string textPages(const std::vector<std::vector<std::string>>& pages) {
    PdfFixture pdf;
    std::vector<int> pageIds;
    for (const auto& lines : pages) {
      std::string content;
      double y = 800;
      for (const auto& line : lines) {
        content += "BT /F1 11 Tf 56 " + number(y) + " Td (" + escape(line) + ") Tj ET\n";
        y -= 14;
      }
      int contentId = pdf.add(stream(content));
      pageIds.push_back(pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
                                std::to_string(kFontId) + " 0 R >> >> /Contents " + std::to_string(contentId) +
                                " 0 R >>"));
    }
    return pdf.finish(pageIds);
  }

  // One page of Courier lines (10 pt, 6 pt a character), each a list of runs at their x positions.
  static std::string placedRuns(const std::vector<std::vector<std::pair<double, std::string>>>& lines) {
    PdfFixture pdf;
    int courier = pdf.add("<< /Type /Font /Subtype /Type1 /BaseFont /Courier /Encoding /WinAnsiEncoding >>");
    std::string content;
    double y = 800;
    for (const auto& runs : lines) {
      for (const auto& [x, text] : runs)
        content += "BT /F2 10 Tf " + number(x) + " " + number(y) + " Td (" + escape(text) + ") Tj ET\n";
      y -= 14;
    }
    int contentId = pdf.add(stream(content));
    int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F2 " +
                       std::to_string(courier) + " 0 R >> >> /Contents " + std::to_string(contentId) + " 0 R >>");
    return pdf.finish({page});
  }

  // One page whose text runs, each its own number, all sit at one spot (a file made to keep a
  // text reader busy).
  static std::string runsAtOneSpot(int runs) {
    PdfFixture pdf;
    std::string content;
    for (int i = 0; i < runs; ++i) content += "BT /F1 11 Tf 56 400 Td (" + std::to_string(i) + ") Tj ET\n";
    int contentId = pdf.add(stream(content));
    int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /Font << /F1 " +
                       std::to_string(kFontId) + " 0 R >> >> /Contents " + std::to_string(contentId) + " 0 R >>");
    return pdf.finish({page});
  }

  // One page that draws a 2 x 2 grey image and holds no text.
  static std::string imageOnly() {
    PdfFixture pdf;
    std::string pixels("\x00\x80\x80\xff", 4);
    int image = pdf.add(
        "<< /Type /XObject /Subtype /Image /Width 2 /Height 2 /ColorSpace /DeviceGray "
        "/BitsPerComponent 8 /Length 4 >>\nstream\n" +
        pixels + "\nendstream");
    int content = pdf.add(stream("q 200 0 0 200 100 500 cm /Im1 Do Q\n"));
    int page = pdf.add("<< /Type /Page /Parent 2 0 R /MediaBox [0 0 595 842] /Resources << /XObject << /Im1 " +
                       std::to_string(image) + " 0 R >> >> /Contents " + std::to_string(content) + " 0 R >>");
    return pdf.finish({page});
  }

 private:
  static constexpr int kFontId = 3;

  PdfFixture() {
    objects_.push_back("");  // 1: catalog, written in finish()
    objects_.push_back("");  // 2: page tree, written in finish()
    objects_.push_back("<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>");
  }

  int add(std::string body) {
    objects_.push_back(std::move(body));
    return static_cast<int>(objects_.size());
  }

  std::string finish(const std::vector<int>& pageIds) {
    objects_[0] = "<< /Type /Catalog /Pages 2 0 R >>";
    std::string kids;
    for (int id : pageIds) kids += std::to_string(id) + " 0 R ";
    objects_[1] = "<< /Type /Pages /Kids [" + kids + "] /Count " + std::to_string(pageIds.size()) + " >>";
    std::string out = "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects_.size(); ++i) {
      offsets.push_back(out.size());
      out += std::to_string(i + 1) + " 0 obj\n" + objects_[i] + "\nendobj\n";
    }
    std::size_t xref = out.size();
    out += "xref\n0 " + std::to_string(objects_.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t off : offsets) {
      char entry[24];
      std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", off);
      out += entry;
    }
    out += "trailer\n<< /Size " + std::to_string(objects_.size() + 1) + " /Root 1 0 R >>\nstartxref\n" +
           std::to_string(xref) + "\n%%EOF\n";
    return out;
  }

  static std::string stream(const std::string& content) {
    return "<< /Length " + std::to_string(content.size()) + " >>\nstream\n" + content + "\nendstream";
  }
  static std::string escape(const std::string& text) {
    std::string out;
    for (char c : text) {
      if (c == '(' || c == ')' || c == '\\') out += '\\';
      out += c;
    }
    return out;
  }
  static std::string number(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.0f", v);
    return buf;
  }

  std::vector<std::string> objects_;
};

}  // namespace zantor::testing
