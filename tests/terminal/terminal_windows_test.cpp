// The windows on the terminal: message box, stop dialog, question,
// clipboard and the progress line, driven through string streams.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/terminal/terminal_input.h"
#include "platform/terminal/terminal_windows.h"

namespace kvpl3::terminal {
namespace {

// Feeds the windows from one string stream and collects their output in another, so a test can
// check both the text shown and how much input was consumed. The stop dialog and the question ask
// again after a line they don't recognise. When the input ends, the stop dialog ends the
// application and the question takes its second button. TerminalOptions switches escape sequences,
// unattended running and employee lines, in that order.
TEST(MessageBox, ShowsTitleAndTextAndWaitsForEnter) {
  std::istringstream in("\nsiguiente\n");
  std::ostringstream out;
  TerminalWindows windows(in, out);
  windows.messageBox("Fechas para el recalculo MAL DEFINIDAS ", "ATENCION proceso no continuado");
  EXPECT_NE(out.str().find("[ ATENCION proceso no continuado ]\n"
                           "Fechas para el recalculo MAL DEFINIDAS \n"
                           "Pulse Enter para continuar... "),
            std::string::npos)
      << out.str();
  std::string rest;
  std::getline(in, rest);
  EXPECT_EQ(rest, "siguiente");  // exactly one line was read
}

TEST(StopDialog, ContinueReturnsAndEndThrows) {
  struct Case {
    const char* typed;
    bool ends;
  };
  // Letters and whole words match in any letter case. An unrecognised or blank line asks again, so
  // "x", a blank line and "c" end in continuing. Input that runs out counts as ending, since there
  // is nobody left to ask.
  const Case cases[] = {
      {"c\n", false},      {"Continuar\n", false}, {"t\n", true}, {"TERMINAR\n", true},
      {"x\n\nc\n", false}, {"?\nt\n", true},       {"", true}};
  for (const Case& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    TerminalWindows windows(in, out);
    bool ended = false;
    try {
      windows.stopDialog("Error al grabar RRU");
    } catch (const host::ApplicationEnded& end) {
      ended = true;
      EXPECT_NE(std::string(end.what()).find("Error al grabar RRU"), std::string::npos);
    }
    EXPECT_EQ(ended, c.ends) << "typed \"" << c.typed << "\"";
    EXPECT_NE(out.str().find("Error al grabar RRU\n"), std::string::npos);
    EXPECT_NE(out.str().find("¿Terminar la aplicación (t) o continuar (c)? "), std::string::npos);
  }
}

TEST(Question, FirstButtonIsSi) {
  struct Case {
    const char* typed;
    bool first;
  };
  // The last two cases differ in what follows the unknown answer: with "s" on the next line the
  // question is asked again and accepted, with nothing left it returns false, as for empty input.
  const Case cases[] = {{"s\n", true},  {"Sí\n", true},   {"SÍ\n", true},
                        {"si\n", true}, {"n\n", false},   {"No\n", false},
                        {"", false},    {"x\ns\n", true}, {"x\n", false}};
  for (const Case& c : cases) {
    std::istringstream in(c.typed);
    std::ostringstream out;
    TerminalWindows windows(in, out);
    // The title comes first here and the text second, the reverse of messageBox.
    EXPECT_EQ(windows.question("Sigue Mostrando?", "1001 %   5.25"), c.first)
        << "typed \"" << c.typed << "\"";
    EXPECT_NE(out.str().find("[ Sigue Mostrando? ]\n1001 %   5.25\nSí (s) / No (n): "),
              std::string::npos)
        << out.str();
  }
}

TEST(Clipboard, SendsOsc52AndShowsTheText) {
  std::istringstream in;
  std::ostringstream out;
  TerminalWindows windows(in, out);
  windows.setClipboard("SELECT * FROM EMP");
  // Equality of the whole output fixes the order: first the escape sequence with the Base64 text,
  // then the readable copy. The 17 bytes of the query encode to 24 characters, one of them
  // padding.
  EXPECT_EQ(out.str(),
            "\x1b]52;c;U0VMRUNUICogRlJPTSBFTVA=\a"
            "Copiado al portapapeles:\nSELECT * FROM EMP\n");
  std::ostringstream plain;
  TerminalWindows noEscapes(in, plain, TerminalOptions{false});
  noEscapes.setClipboard("x");
  EXPECT_EQ(plain.str(), "Copiado al portapapeles:\nx\n");
}

TEST(Clipboard, Base64) {
  struct Case {
    const char* in;
    const char* out;
  };
  // One leftover byte is padded with two signs, two leftover bytes with one. The accented letter
  // takes two bytes in UTF-8, so "Nómina" is 7 bytes long and ends in two signs.
  const Case cases[] = {{"", ""},        {"f", "Zg=="},        {"fo", "Zm8="},
                        {"foo", "Zm9v"}, {"foob", "Zm9vYg=="}, {"Nómina", "TsOzbWluYQ=="}};
  for (const Case& c : cases) EXPECT_EQ(base64(c.in), c.out) << c.in;
}

TEST(Progress, TitleThenEachEmployeeInPlaceWithItsCount) {
  std::istringstream in;
  std::ostringstream out;
  TerminalWindows windows(in, out);
  windows.openProgress("Generando Reporte");
  // Neither the bar position nor an empty text writes anything or counts as an employee, so the
  // first name gets number 1.
  windows.setProgressBar(0);
  windows.setProgressText("");
  windows.setProgressText("PEREZ GOMEZ JUAN");
  windows.setProgressText("RUIZ ANA");
  EXPECT_EQ(windows.progressCount(), 2);
  windows.closeProgress();
  // Each employee line returns to the first column and erases the line, otherwise a shorter name
  // would leave the tail of a longer one. closeProgress ends the open line before it writes the
  // total.
  EXPECT_EQ(out.str(),
            "Generando Reporte\n"
            "\r\x1b[2K  1: PEREZ GOMEZ JUAN"
            "\r\x1b[2K  2: RUIZ ANA\n"
            "Empleados mostrados: 2\n");
}

// Where the host shows the run's progress its own way, the employees are
// only counted: nothing is written per employee, on a terminal or not.
TEST(Progress, WithoutEmployeeLinesTheEmployeesAreOnlyCounted) {
  for (bool escapes : {true, false}) {
    std::istringstream in;
    std::ostringstream out;
    TerminalWindows windows(in, out, TerminalOptions{escapes, false, /*employeeLines=*/false});
    windows.openProgress("Generando Reporte");
    windows.setProgressText("PEREZ GOMEZ JUAN");
    windows.setProgressText("RUIZ ANA");
    EXPECT_EQ(windows.progressCount(), 2);
    windows.closeProgress();
    EXPECT_EQ(out.str(), "Generando Reporte\nEmpleados mostrados: 2\n") << "escapes " << escapes;
  }
}

TEST(Progress, AMessageStartsOnItsOwnLine) {
  std::istringstream in("\n");
  std::ostringstream out;
  TerminalWindows windows(in, out);
  windows.openProgress("Generando Reporte");
  windows.setProgressText("RUIZ ANA");
  windows.messageBox("texto", "titulo");
  // The employee line is still open when the message comes, so one line break ends it and a second
  // leaves a blank line above the title.
  const std::string expected = "Generando Reporte\n\r\x1b[2K  1: RUIZ ANA\n\n[ titulo ]\ntexto\n";
  EXPECT_EQ(out.str().substr(0, expected.size()), expected);
}

TEST(TerminalInput, YesAndNoWords) {
  EXPECT_TRUE(isYes("S"));
  EXPECT_TRUE(isYes("sÍ"));
  EXPECT_FALSE(isYes("sii"));
  EXPECT_TRUE(isNo("NO"));
  EXPECT_FALSE(isNo(""));
  EXPECT_EQ(folded("ÁÉÍÓÚÑ Nómina"), "áéíóúñ nómina");
}

// A batch run with --si: nothing is read, the run goes on, the question
// takes its first button.
TEST(Unattended, NeverReadsAndTakesTheDefaults) {
  // Read as answers, these lines would end the run and decline the question, so the results below
  // can only come from the defaults.
  std::istringstream in("t\nn\n");
  std::ostringstream out;
  TerminalWindows windows(in, out, TerminalOptions{false, true});
  windows.messageBox("Fechas para el recalculo MAL DEFINIDAS ", "ATENCION proceso no continuado");
  EXPECT_NO_THROW(windows.stopDialog("Error de archivo RRU disco lleno"));
  EXPECT_TRUE(windows.question("Sigue Mostrando?", "E0007 %   14.14"));
  std::string untouched;
  std::getline(in, untouched);
  EXPECT_EQ(untouched, "t");
  EXPECT_NE(out.str().find("Error de archivo RRU disco lleno"), std::string::npos);
  EXPECT_NE(out.str().find("Sigue Mostrando?"), std::string::npos);
}

}  // namespace
}  // namespace kvpl3::terminal
