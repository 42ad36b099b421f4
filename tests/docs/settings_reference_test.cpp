// The reference of the policy settings cannot drift from the code: the keys
// the calculation reads are the keys of the settings catalog, and the
// reference in docs/politicas.md is the catalog as written there. With
// KVPL3_UPDATE_DOCS=1 the test writes the reference from the catalog.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>
#include <set>
#include <sstream>
#include <string>

#include "platform/store/setting_catalog.h"

namespace kvpl3::testing {
namespace {

namespace fs = std::filesystem;

const fs::path kSource = KVPL3_SOURCE_DIR;
const std::string kBegin =
    "<!-- referencia de políticas: inicio (generada de platform/store/setting_catalog.cpp) -->";
const std::string kEnd = "<!-- referencia de políticas: fin -->";

std::string readFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Every key that a setting reader of the calculation is called with.
std::set<std::string> keysReadByTheCalculation() {
  const std::regex call(R"re(\b\w*(Setting|Count)\(p, "([^"]+)")re");
  std::set<std::string> keys;
  for (const char* folder : {"calc", "run", "denominators"})
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kSource / folder)) {
      if (entry.path().extension() != ".cpp") continue;
      std::string text = readFile(entry.path());
      for (std::sregex_iterator it(text.begin(), text.end(), call), end; it != end; ++it)
        keys.insert((*it)[2]);
    }
  return keys;
}

std::string cell(std::string_view text) {
  std::string out;
  for (char c : text) out += c == '|' ? '/' : c;
  return out.empty() ? "-" : out;
}

// The reference as the guide shows it: one table per step of the
// calculation, in the catalog's order, the settings that only show in the
// trace last.
std::string renderedReference() {
  std::string out;
  std::vector<std::string_view> steps;
  for (const store::SettingInfo& s : store::settingCatalog())
    if (std::find(steps.begin(), steps.end(), s.step) == steps.end()) steps.push_back(s.step);
  std::stable_partition(steps.begin(), steps.end(),
                        [](std::string_view s) { return s != "traza"; });
  for (std::string_view step : steps) {
    std::string title(step);
    title[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(title[0])));
    out += "\n### " + title + "\n\n";
    out += "| Clave | Qué es | Unidad | En blanco o 0 | Ejemplo |\n";
    out += "|---|---|---|---|---|\n";
    for (const store::SettingInfo& s : store::settingCatalog()) {
      if (s.step != step) continue;
      out += "| `" + std::string(s.key) + "` | " + cell(s.meaning) + " | " + cell(s.unitText) +
             " | " + cell(s.byDefault) + " | " +
             (s.example.empty() ? std::string("-") : "`" + std::string(s.example) + "`") + " |\n";
    }
  }
  return out + "\n";
}

TEST(SettingsReference, TheCatalogHoldsEveryKeyTheCalculationReads) {
  std::set<std::string> read = keysReadByTheCalculation();
  ASSERT_GT(read.size(), 50u) << "the setting readers were not found in " << kSource;
  std::set<std::string> listed;
  for (const store::SettingInfo& s : store::settingCatalog()) {
    EXPECT_TRUE(listed.insert(std::string(s.key)).second) << "listed twice: " << s.key;
    EXPECT_FALSE(s.meaning.empty() || s.unitText.empty() || s.byDefault.empty() || s.step.empty())
        << s.key;
  }
  for (const std::string& key : read)
    EXPECT_TRUE(listed.count(key)) << "not in the catalog: " << key;
  for (const std::string& key : listed) EXPECT_TRUE(read.count(key)) << "read by no step: " << key;
}

TEST(SettingsReference, TheGuideShowsTheCatalog) {
  const fs::path path = kSource / "docs" / "politicas.md";
  std::string text = readFile(path);
  std::size_t begin = text.find(kBegin), end = text.find(kEnd);
  ASSERT_NE(begin, std::string::npos) << path << " lacks " << kBegin;
  ASSERT_NE(end, std::string::npos) << path << " lacks " << kEnd;
  begin += kBegin.size();
  std::string expected = renderedReference();
  if (std::getenv("KVPL3_UPDATE_DOCS")) {
    text.replace(begin, end - begin, expected);
    std::ofstream(path, std::ios::binary) << text;
    return;
  }
  EXPECT_EQ(text.substr(begin, end - begin), expected)
      << "docs/politicas.md differs from the catalog; run the test with KVPL3_UPDATE_DOCS=1";
}

// The developer notes on the caps name only keys that exist.
TEST(SettingsReference, TheCapNotesNameKnownKeys) {
  std::istringstream lines(readFile(kSource / "docs" / "settings.md"));
  std::string line;
  const std::regex key("`([A-Za-z][A-Za-z0-9_:]*)`");
  int named = 0;
  while (std::getline(lines, line)) {
    if (!line.starts_with("| `")) continue;
    std::string first = line.substr(1, line.find('|', 1) - 1);
    for (std::sregex_iterator it(first.begin(), first.end(), key), end; it != end; ++it, ++named)
      EXPECT_NE(store::findSetting((*it)[1].str()), nullptr) << "docs/settings.md: " << line;
  }
  EXPECT_GT(named, 10);
}

}  // namespace
}  // namespace kvpl3::testing
