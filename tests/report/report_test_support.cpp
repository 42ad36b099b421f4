/*
 * Builds fixed sample records for a report and reads rendered output back by running command-line
 * tools and picking their text output apart with regular expressions. Each reader starts a child
 * process, records a non-fatal test failure if it did not succeed, and still parses whatever came
 * out, so callers may receive empty results. XML entities are decoded only after an element has
 * been matched. A scratch directory supplies the disk space for a test and must outlive the files
 * made in it.
 */
#include "report_test_support.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <fstream>
#include <regex>
#include <sstream>

#include "platform/report/child_process.h"

namespace kvpl3::report::testing {
namespace {

// The ampersand entity comes last so that text is decoded once: "&amp;lt;" becomes "&lt;", not
// "<". Moving past each replacement has the same purpose, so "&amp;amp;" ends as "&amp;".
std::string unescapeXml(std::string text) {
  const std::pair<const char*, const char*> entities[] = {
      {"&lt;", "<"}, {"&gt;", ">"}, {"&quot;", "\""}, {"&apos;", "'"}, {"&amp;", "&"}};
  for (const auto& [entity, plain] : entities) {
    size_t at = 0;
    while ((at = text.find(entity, at)) != std::string::npos) {
      text.replace(at, std::strlen(entity), plain);
      at += std::strlen(plain);
    }
  }
  return text;
}

// Bytes come through unchanged, which keeps Windows-1252 text intact; a file that cannot be opened
// gives an empty string.
std::string readAll(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

}  // namespace

host::ReportHeader sampleHeader(const std::string& valorUvt) {
  host::ReportHeader header;
  header.empresa = "COMERCIALIZADORA ANDINA S.A.S.          ";
  header.tipoNom = "01";
  header.claseNom = "QU";
  header.fecha = "15.07.2012";
  header.usuario = "nomina      ";
  header.hora = "10.30.05";
  header.ano = "2012";
  header.mes = "06";
  header.prd = "02";
  header.valorUvt = valorUvt;
  return header;
}

host::ReportDetail sampleLine(int number) {
  host::ReportDetail line;
  std::string n = std::to_string(number);
  // The code is padded to 12 characters: for 45, "E45" and nine blanks. The numeric columns add
  // the number to different bases, giving 3000045, 200045 and so on, so a value found in the wrong
  // column or line shows up.
  line.fields = {"E" + n + std::string(11 - n.size(), ' '),
                 "RAMIREZ" + n,
                 "2",
                 "1",
                 " 4.50",
                 "11.25",
                 std::to_string(3000000 + number),
                 std::to_string(200000 + number),
                 std::to_string(300000 + number),
                 std::to_string(40000 + number),
                 std::to_string(50000 + number),
                 std::to_string(60000 + number),
                 std::to_string(700000 + number),
                 std::to_string(800000 + number),
                 std::to_string(9000000 + number),
                 std::to_string(100000 + number),
                 std::to_string(1100000 + number),
                 std::to_string(1200000 + number),
                 "   " + std::to_string(10 + number) + ".50",
                 "01.02.2005"};
  return line;
}

PdfText readPdf(const std::string& path) {
  ProcessResult result = runProcess({"pdftotext", "-bbox", path, "-"});
  EXPECT_TRUE(result.succeeded()) << "pdftotext: " << result.startError << result.errors;
  PdfText pdf;
  // The raw strings need the "re" delimiter because the patterns themselves contain a parenthesis
  // followed by a quote.
  static const std::regex page(R"re(<page width="([0-9.]+)" height="([0-9.]+)">)re");
  static const std::regex word(
      R"re(<word xMin="([0-9.-]+)" yMin="([0-9.-]+)" xMax="([0-9.-]+)" yMax="([0-9.-]+)">([^<]*)</word>)re");
  std::istringstream lines(result.output);
  std::string line;
  std::smatch match;
  while (std::getline(lines, line)) {
    if (std::regex_search(line, match, page)) {
      pdf.pages.push_back({std::stod(match[1]), std::stod(match[2])});
      continue;
    }
    if (std::regex_search(line, match, word)) {
      // A page element precedes its words, so the count of pages so far is the current page
      // number, starting at 1.
      pdf.words.push_back({static_cast<int>(pdf.pages.size()), std::stod(match[1]),
                           std::stod(match[2]), std::stod(match[3]), std::stod(match[4]),
                           unescapeXml(match[5])});
    }
  }
  return pdf;
}

std::vector<PdfWord> wordsOf(const PdfText& pdf, int page, const std::string& text) {
  std::vector<PdfWord> found;
  for (const PdfWord& word : pdf.words) {
    if (word.page == page && word.text == text) found.push_back(word);
  }
  return found;
}

std::vector<SvgText> readWmfTexts(const std::string& path,
                                  const std::filesystem::path& workDirectory) {
  std::filesystem::path svg = workDirectory / "page.svg";
  ProcessResult result = runProcess({"wmf2svg", "-o", svg.string(), path});
  EXPECT_TRUE(result.succeeded()) << "wmf2svg: " << result.startError << result.errors;
  std::string text = readAll(svg);
  // The last two matrix numbers are the translation, taken as the text's position. Matching runs
  // over the whole file, so an element may span lines.
  static const std::regex element(
      R"re(matrix\([^ ]+ [^ ]+ [^ ]+ [^ ]+ ([0-9.-]+) ([0-9.-]+)\)"\s*>([^<]*)</text>)re");
  std::vector<SvgText> texts;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), element);
       it != std::sregex_iterator(); ++it) {
    texts.push_back({std::stod((*it)[1]), std::stod((*it)[2]), unescapeXml((*it)[3])});
  }
  return texts;
}

std::vector<std::string> pdfFontNames(const std::string& path) {
  ProcessResult result = runProcess({"pdffonts", path});
  EXPECT_TRUE(result.succeeded()) << "pdffonts: " << result.startError << result.errors;
  std::vector<std::string> names;
  std::istringstream lines(result.output);
  std::string line;
  int number = 0;
  while (std::getline(lines, line)) {
    if (++number <= 2) continue;  // the title and the rule under it
    // The name ends at the first blank; "ABCDEF+ArialNarrow" is then cut to "ArialNarrow".
    std::string name = line.substr(0, line.find(' '));
    size_t plus = name.find('+');  // subset prefix "ABCDEF+"
    if (plus != std::string::npos) name = name.substr(plus + 1);
    if (!name.empty()) names.push_back(name);
  }
  return names;
}

ScratchDirectory::ScratchDirectory() {
  std::string pattern =
      (std::filesystem::temp_directory_path() / "kvpl3-report-test-XXXXXX").string();
  // mkdtemp overwrites the X characters in place, so the buffer must be writable and holds the
  // real name only after the call.
  if (mkdtemp(pattern.data()) == nullptr) {
    ADD_FAILURE() << "mkdtemp failed";
  }
  path_ = pattern;
}

ScratchDirectory::~ScratchDirectory() {
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(path_, ignored);
}

}  // namespace kvpl3::report::testing
