// The POSIX text-file driver: a run's files stay under temporary names of
// their own until they are published, and a run that is not stored leaves
// nothing behind.
#include "platform/textfile/posix_text_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

namespace kvpl3::platform {
namespace {

namespace fs = std::filesystem;

// Drives the text-file driver against a real scratch directory that is created for each test and
// deleted with everything in it afterwards. Lines are written through the driver's file objects,
// and the directory listing then shows which temporary and final names exist at that moment. A run
// ends by publish, by discard or by the driver's destruction, and the tests compare the directory
// and the file contents before and after. The driver's firstFailure, prepare and publish return an
// empty optional on success, so EXPECT_FALSE on them means that nothing failed.
class Folder {
 public:
  Folder() {
    // mkdtemp replaces the X characters in place, so the pattern has to be a writable string. The
    // pointer it returns refers to that string and is copied into path_ before the string goes
    // away.
    std::string pattern = (fs::temp_directory_path() / "kvpl3-textfile-XXXXXX").string();
    path_ = mkdtemp(pattern.data());
  }
  ~Folder() { fs::remove_all(path_); }
  const fs::path& path() const { return path_; }
  std::string file(const std::string& name) const { return (path_ / name).string(); }
  // A set makes comparisons independent of the order in which the directory is listed.
  std::set<std::string> names() const {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator(path_))
      names.insert(entry.path().filename().string());
    return names;
  }

 private:
  fs::path path_;
};

// A missing file gives an empty string, just like an empty one; tests that care about the
// difference ask fs::exists.
std::string contents(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

void writeFile(const std::string& path, const std::string& text) {
  // The stream is a temporary, so the file is flushed and closed at the end of this statement. An
  // earlier file of the same name is replaced.
  std::ofstream(path, std::ios::binary) << text;
}

// The module's way of making a file: created fresh, lines added, closed.
void writeLines(host::TextFileDriver& driver, const std::string& name,
                std::initializer_list<const char*> lines) {
  // The results of the calls below are ignored on purpose of the sequence: a failure stays with
  // the driver, where firstFailure finds it.
  auto file = driver.makeFile();
  file->setName(name);
  file->open();
  file->close();
  // When a file with this name is already there, the removal is only noted until publication; that
  // is why an earlier run's file survives a run that is discarded.
  file->remove();
  file->create();
  file->close();
  file->open();
  for (const char* line : lines) file->add(line);
  file->close();
}

TEST(PosixTextFile, AFileReachesItsNameOnlyWhenPublished) {
  Folder folder;
  std::string name = folder.file("KVPL3ana.txt");
  PosixTextFileDriver driver;
  writeLines(driver, name, {"EMPLEADO|", "E1|  "});

  EXPECT_FALSE(fs::exists(name));
  std::set<std::string> before = folder.names();
  ASSERT_EQ(before.size(), 1u);
  const std::string& temp = *before.begin();
  // The temporary name is the final name, the process number, a part that differs between files,
  // and the suffix checked next. Searching backwards from position 0 tests for a prefix.
  EXPECT_EQ(temp.rfind("KVPL3ana.txt." + std::to_string(getpid()) + "-", 0), 0u) << temp;
  EXPECT_TRUE(temp.ends_with(".parcial")) << temp;

  EXPECT_FALSE(driver.firstFailure());
  EXPECT_FALSE(driver.prepare());
  EXPECT_FALSE(driver.publish());
  // The second line was added as "E1|" with two blanks after it: trailing blanks are dropped and
  // each record ends in a line feed.
  EXPECT_EQ(contents(name), "EMPLEADO|\nE1|\n");
  EXPECT_EQ(folder.names(), std::set<std::string>{"KVPL3ana.txt"});
  EXPECT_EQ(driver.published(), std::vector<std::string>{name});
}

TEST(PosixTextFile, ARunThatIsNotStoredLeavesTheEarlierFileAlone) {
  Folder folder;
  std::string name = folder.file("KVPL3ana.txt");
  writeFile(name, "la corrida anterior\n");
  for (bool explicitDiscard : {true, false}) {
    SCOPED_TRACE(explicitDiscard ? "discard()" : "the driver's destructor");
    {
      // The inner block destroys the driver before the checks, so the second round tests what the
      // destructor does without a discard.
      PosixTextFileDriver driver;
      writeLines(driver, name, {"nueva"});
      if (explicitDiscard) driver.discard();
    }
    EXPECT_EQ(contents(name), "la corrida anterior\n");
    EXPECT_EQ(folder.names(), std::set<std::string>{"KVPL3ana.txt"});
  }
}

TEST(PosixTextFile, TwoRunsWithTheSameNameWriteFilesOfTheirOwn) {
  Folder folder;
  std::string name = folder.file("KVPL3ana.txt");
  // Both drivers live in the same process, so the process number alone cannot keep their temporary
  // names apart.
  PosixTextFileDriver first, second;
  writeLines(first, name, {"primera"});
  writeLines(second, name, {"segunda", "corrida"});
  EXPECT_EQ(folder.names().size(), 2u);

  EXPECT_FALSE(second.publish());
  EXPECT_EQ(contents(name), "segunda\ncorrida\n");
  // By now the final name holds the second run's file. Discarding the first run must remove its
  // own temporary file and nothing else.
  first.discard();
  EXPECT_EQ(contents(name), "segunda\ncorrida\n");
  EXPECT_EQ(folder.names(), std::set<std::string>{"KVPL3ana.txt"});
}

TEST(PosixTextFile, AFileTheRunDidNotWriteIsOnlyReadAndRemovedOnPublication) {
  Folder folder;
  std::string other = folder.file("otro.txt");
  writeFile(other, "ajeno\n");
  {
    PosixTextFileDriver driver;
    auto file = driver.makeFile();
    file->setName(other);
    ASSERT_TRUE(file->open().ok());
    // Opening a file that the run did not make succeeds, but adding to it is refused, so its
    // contents cannot change before publication.
    EXPECT_FALSE(file->add("escrito").ok());
    file->close();
    EXPECT_TRUE(file->remove().ok());
    EXPECT_EQ(contents(other), "ajeno\n");
  }
  EXPECT_EQ(contents(other), "ajeno\n") << "a run that was not stored removed it";

  // The same removal once more, this time followed by publish, which carries it out.
  PosixTextFileDriver driver;
  auto file = driver.makeFile();
  file->setName(other);
  EXPECT_TRUE(file->remove().ok());
  EXPECT_TRUE(fs::exists(other));
  EXPECT_FALSE(driver.publish());
  EXPECT_FALSE(fs::exists(other));
}

TEST(PosixTextFile, CopiesAndRenamesOfTheRunsFilesWaitForPublication) {
  Folder folder;
  std::string page = folder.file("pagina.wmf");
  writeFile(page, "imagen");
  PosixTextFileDriver driver;
  auto file = driver.makeFile();
  file->setName(page);
  ASSERT_TRUE(file->copyTo(folder.file("salida001.wmf")).ok());
  writeLines(driver, folder.file("borrador"), {"uno"});
  file->setName(folder.file("borrador"));
  // Renaming a file to the name it already has must succeed and keep the file; the next rename
  // still needs it.
  ASSERT_TRUE(file->renameTo(folder.file("borrador")).ok());
  ASSERT_TRUE(file->renameTo(folder.file("salida.wsy")).ok());
  EXPECT_FALSE(fs::exists(folder.file("salida001.wmf")));
  EXPECT_FALSE(fs::exists(folder.file("salida.wsy")));

  EXPECT_FALSE(driver.publish());
  EXPECT_EQ(contents(folder.file("salida001.wmf")), "imagen");
  EXPECT_EQ(contents(folder.file("salida.wsy")), "uno\n");
  // The copied page remains, while the old name "borrador" and the temporary names are gone.
  EXPECT_EQ(folder.names(), (std::set<std::string>{"pagina.wmf", "salida001.wmf", "salida.wsy"}));
}

TEST(PosixTextFile, ANameNearTheLengthLimitStillGetsATemporaryName) {
  Folder folder;
  // The name is 254 characters long, so appending the process number and suffix in full would pass
  // the usual limit of 255 for one path component. The temporary name has to be shortened.
  std::string name = folder.file(std::string(250, 'n') + ".txt");
  PosixTextFileDriver driver;
  writeLines(driver, name, {"uno"});
  EXPECT_FALSE(driver.firstFailure());
  EXPECT_FALSE(driver.publish());
  EXPECT_EQ(contents(name), "uno\n");
}

// Files that cannot be made, and what the failure says.
TEST(PosixTextFile, FailuresNameTheFileAndTheSystemsError) {
  Folder folder;
  // An ordinary file that one of the cases uses as if it were a folder.
  writeFile(folder.file("archivo"), "");
  fs::create_directory(folder.file("carpeta.txt"));
  struct Case {
    const char* what;
    std::string name;
    int error;
    const char* spanish;
  };
  // clang-format off
  const Case cases[] = {
      {"missing folder", folder.file("no/hay.txt"), ENOENT, "la carpeta no existe"},
      {"folder that is a file", folder.file("archivo/x.txt"), ENOTDIR,
       "una parte de la ruta no es una carpeta"},
      {"name too long", folder.file(std::string(256, 'x')), ENAMETOOLONG,
       "el nombre es demasiado largo"},
      {"name that is a folder", folder.file("carpeta.txt"), EISDIR,
       "ya hay una carpeta con ese nombre"},
  };
  // clang-format on
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PosixTextFileDriver driver;
    writeLines(driver, c.name, {"uno"});
    std::optional<FileFailure> failure = driver.firstFailure();
    ASSERT_TRUE(failure);
    EXPECT_EQ(failure->name, c.name);
    EXPECT_EQ(failure->error, c.error);
    EXPECT_EQ(failure->message(), "no se pudo crear el archivo " + c.name + ": " + c.spanish +
                                      " (" + std::strerror(c.error) + ")");
    // prepare reports a failure too, so a run with a file that could not be made is stopped before
    // publication.
    EXPECT_TRUE(driver.prepare());
  }
  // The failed attempts left no temporary files; only the two entries made above are there.
  EXPECT_EQ(folder.names(), (std::set<std::string>{"archivo", "carpeta.txt"}));
}

// Each record goes at the end of the file, whatever the file's position:
// after the file was opened again (its position at the start), after its
// size was asked for, and across many buffers of lines.
TEST(PosixTextFile, EveryRecordGoesAtTheEndOfTheFile) {
  Folder folder;
  std::string name = folder.file("KVPL3ana.txt");
  PosixTextFileDriver driver;
  writeLines(driver, name, {"uno", "dos  "});
  auto file = driver.makeFile();
  file->setName(name);
  ASSERT_TRUE(file->open().ok());
  std::string expected = "uno\ndos\n";
  // The size is 8 bytes, two records of three letters and a line feed; the blanks after "dos" are
  // not stored.
  EXPECT_EQ(file->size(), static_cast<int64_t>(expected.size()));
  for (int i = 0; i < 20000; ++i) {
    // Zero to six trailing blanks are added, and the expected text leaves them out.
    std::string line = "linea " + std::to_string(i) + std::string(i % 7, ' ');
    ASSERT_TRUE(file->add(line).ok());
    expected += "linea " + std::to_string(i) + "\n";
    // True after 5000, 10000, 15000 and 20000 lines. The size has to include lines added just
    // before, and the record that follows has to land at the end.
    if (i % 5000 == 4999) {
      EXPECT_EQ(file->size(), static_cast<int64_t>(expected.size()));
      ASSERT_TRUE(file->add("tras el tamaño").ok());
      expected += "tras el tamaño\n";
    }
    // Closes and reopens the file in the middle of a block of 5000, away from the size checks.
    if (i == 12345) {
      ASSERT_TRUE(file->close().ok());
      ASSERT_TRUE(file->open().ok());
    }
  }
  ASSERT_TRUE(file->close().ok());
  EXPECT_FALSE(driver.firstFailure());
  EXPECT_FALSE(driver.prepare());
  EXPECT_FALSE(driver.publish());
  EXPECT_EQ(contents(name), expected);
}

TEST(PosixTextFile, ANameThatBecameAFolderIsFoundBeforePublication) {
  Folder folder;
  std::string name = folder.file("KVPL3ana.txt");
  PosixTextFileDriver driver;
  writeLines(driver, name, {"uno"});
  // The lines are already written under the temporary name, so the clash appears only when the
  // final name is looked at again. prepare does that before anything is put in place.
  fs::create_directory(name);
  std::optional<FileFailure> failure = driver.prepare();
  ASSERT_TRUE(failure);
  EXPECT_EQ(failure->error, EISDIR);
  EXPECT_EQ(failure->step, "poner en su lugar el archivo");
}

}  // namespace
}  // namespace kvpl3::platform
