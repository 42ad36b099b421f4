// O_GETDEV on the terminal: answers typed, defaults accepted with --si,
// cancelling, and the globals it fills.
#include <gtest/gtest.h>

#include <sstream>

#include "platform/terminal/device_selection.h"

namespace kvpl3::terminal {
namespace {

// Remembers the device name and discards the other settings. The initial "Predeterminada" is what
// the cases expect when no printer was chosen.
class RecordingPrinter : public host::Printer {
 public:
  std::string device() const override { return device_; }
  void setDevice(std::string_view name) override { device_ = name; }
  void setPrintToFile(bool) override {}
  void setOutputFile(std::string_view) override {}
  void setCopies(int) override {}
  std::string device_ = "Predeterminada";
};

struct Outcome {
  host::SystemGlobals SYF;
  std::string printer;
  std::string output;
};

// Runs one dialog on fresh globals, with typed as the whole input. Each newline ends one answer,
// and running out of text counts as cancelling.
Outcome select(const DeviceDefaults& defaults, const std::string& typed) {
  Outcome outcome;
  RecordingPrinter printer;
  std::istringstream in(typed);
  std::ostringstream out;
  TerminalDeviceLibrary library(outcome.SYF, printer, defaults, in, out);
  library.O_GETDEV();
  // Copied out because the printer and the stream end with this function, while the globals were
  // already written in place in outcome.
  outcome.printer = printer.device();
  outcome.output = out.str();
  return outcome;
}

// The typed lines follow the order of the questions: destination, file, printer, copies, font,
// landscape. The file is asked only for Archivo, Disco and MetaFile, and the printer is skipped
// for Disco, so the number of lines differs: five for Pantalla, six for Archivo. A refused answer
// uses up a line and the same question comes again, as with "cero" and "0" before the accepted 4
// copies.
TEST(DeviceSelection, AnswersFillTheGlobals) {
  struct Case {
    const char* what;
    DeviceDefaults defaults;
    std::string typed;
    const char* destino;
    const char* tmpfile;
    const char* printer;
    int copies;
    int slcfont;
    // Expected at 20 characters: "DejaVu Sans" gains nine blanks, and "Liberation Sans Narrow", 22
    // long, is cut to "Liberation Sans Narr".
    const char* typeface;
    int fontsize;
    int landscape;
  };
  DeviceDefaults plain;
  DeviceDefaults filled;
  // Lower case on purpose: the global must still receive the canonical spelling "Archivo", padded.
  filled.destino = "archivo";
  filled.archivo = "/tmp/retencion";
  filled.impresora = "Contabilidad";
  filled.copias = 2;
  filled.horizontal = true;
  // Name and size share one text; the expected result splits it into the typeface "DejaVu Sans"
  // and size 8. Typing "-" drops this default, whereas an empty line keeps it.
  filled.fuente = "DejaVu Sans 8";
  // clang-format off
  const Case cases[] = {
      {"all defaults, plain", plain, "\n\n\n\n\n", "Pantalla ", "",
       "Predeterminada", 1, 0, "", 0, 0},
      {"all defaults, filled", filled, "\n\n\n\n\n\n", "Archivo  ",
       "/tmp/retencion", "Contabilidad", 2, 1, "DejaVu Sans         ", 8, 1},
      {"printer by number", plain, "2\nOficina_2\n3\n-\ns\n", "Impresora", "",
       "Oficina_2", 3, 0, "", 0, 1},
      {"disk asks no printer", plain, "disco\n/tmp/r.pdf\n\n\nn\n",
       "Disco    ", "/tmp/r.pdf", "Predeterminada", 1, 0, "", 0, 0},
      {"metafile with a font", plain,
       "5\n/tmp/pag\n\n1\nLiberation Sans Narrow,7\n\n", "MetaFile ",
       "/tmp/pag", "Predeterminada", 1, 1, "Liberation Sans Narr", 7, 0},
      {"wrong answers asked again", plain,
       "Fax\n3\n\n/tmp/x\n\ncero\n0\n4\n\nquizas\nS\n", "Archivo  ",
       "/tmp/x", "Predeterminada", 4, 0, "", 0, 1},
      {"font default cleared", filled, "\n\n\n\n-\n\n", "Archivo  ",
       "/tmp/retencion", "Contabilidad", 2, 0, "", 0, 1},
  };
  // clang-format on
  for (const Case& c : cases) {
    Outcome got = select(c.defaults, c.typed);
    EXPECT_EQ(got.SYF.GLOBALRESPONSE, 1) << c.what << "\n" << got.output;
    EXPECT_EQ(got.SYF.DESTINO, c.destino) << c.what;
    // Nine is the length of "Impresora", the longest name; "Disco" gets four blanks.
    EXPECT_EQ(got.SYF.DESTINO.size(), 9u) << c.what;
    EXPECT_EQ(got.SYF.TMPFILE, c.tmpfile) << c.what;
    EXPECT_EQ(got.SYF.GENPRINT, "PDF") << c.what;
    EXPECT_EQ(got.printer, c.printer) << c.what;
    EXPECT_EQ(got.SYF.NCOPIAS, c.copies) << c.what;
    EXPECT_EQ(got.SYF.SLCFONT, c.slcfont) << c.what;
    // Without a chosen font the three font globals are left unchecked, so the empty typeface and
    // size 0 in such rows are only fillers.
    if (c.slcfont) {
      EXPECT_EQ(got.SYF.TYPEFACE, c.typeface) << c.what;
      EXPECT_EQ(got.SYF.FONTSIZE, c.fontsize) << c.what;
      EXPECT_EQ(got.SYF.FONTSTYLE, 400) << c.what;
    }
    EXPECT_EQ(got.SYF.LANDSCAPE, c.landscape) << c.what;
  }
}

TEST(DeviceSelection, PromptsShowThePrefilledChoice) {
  DeviceDefaults defaults;
  defaults.destino = "Disco";
  defaults.archivo = "/tmp/informe.pdf";
  defaults.copias = 2;
  // Five empty lines are enough, since Disco skips the printer question.
  Outcome got = select(defaults, "\n\n\n\n\n");
  EXPECT_NE(got.output.find("5 MetaFile) [Disco]: "), std::string::npos) << got.output;
  EXPECT_NE(got.output.find("Archivo [/tmp/informe.pdf]: "), std::string::npos);
  // Searching with the bracket matches only the question itself, not the word Impresora elsewhere
  // in the output.
  EXPECT_EQ(got.output.find("Impresora ["), std::string::npos);
  EXPECT_NE(got.output.find("Copias [2]: "), std::string::npos);
  EXPECT_NE(got.output.find("Horizontal (s/n) [n]: "), std::string::npos);
}

// Cancelling late must have the same effect as cancelling at once. In "c at the copies" the
// destination and printer were already answered, yet neither may show up, so answers can be stored
// only after the last question.
TEST(DeviceSelection, CancellingLeavesEverythingAsItWas) {
  struct Case {
    const char* what;
    std::string typed;
  };
  // clang-format off
  const Case cases[] = {
      {"c at the destination", "c\n"},
      {"C at the file", "3\nC\n"},
      {"c at the copies", "1\n\nc\n"},
      {"end of input at once", ""},
      {"end of input midway", "2\nOficina\n"},
  };
  // clang-format on
  for (const Case& c : cases) {
    Outcome got = select(DeviceDefaults{}, c.typed);
    // Freshly built globals supply the expected initial values, so the test needs no copy of them.
    host::SystemGlobals untouched;
    EXPECT_EQ(got.SYF.GLOBALRESPONSE, 0) << c.what;
    EXPECT_EQ(got.SYF.DESTINO, untouched.DESTINO) << c.what;
    EXPECT_EQ(got.SYF.TMPFILE, untouched.TMPFILE) << c.what;
    EXPECT_EQ(got.printer, "Predeterminada") << c.what;
    EXPECT_NE(got.output.find("cancelada"), std::string::npos) << c.what;
  }
}

// With acceptWithoutAsking the defaults go through the same normalising as typed answers:
// "METAFILE" becomes "MetaFile ", and 0 copies become 1.
TEST(DeviceSelection, AcceptWithoutAskingTakesTheDefaults) {
  DeviceDefaults defaults;
  defaults.destino = "METAFILE";
  defaults.archivo = "/tmp/paginas";
  defaults.impresora = "Nomina";
  defaults.copias = 0;  // below one counts as one
  // No size is given, so the size expected below is the fallback of 6.
  defaults.fuente = "DejaVu Serif";
  defaults.acceptWithoutAsking = true;
  Outcome got = select(defaults, "");  // nothing is read
  EXPECT_EQ(got.SYF.GLOBALRESPONSE, 1) << got.output;
  EXPECT_EQ(got.SYF.DESTINO, "MetaFile ");
  EXPECT_EQ(got.SYF.TMPFILE, "/tmp/paginas");
  EXPECT_EQ(got.printer, "Nomina");
  EXPECT_EQ(got.SYF.NCOPIAS, 1);
  EXPECT_EQ(got.SYF.SLCFONT, 1);
  EXPECT_EQ(got.SYF.TYPEFACE, "DejaVu Serif        ");
  EXPECT_EQ(got.SYF.FONTSIZE, 6);
  // "Destino (" opens the first question, so its absence shows that nothing was asked; the summary
  // line must still be printed.
  EXPECT_EQ(got.output.find("Destino ("), std::string::npos) << got.output;
  EXPECT_NE(got.output.find("Salida: MetaFile, archivo /tmp/paginas"), std::string::npos)
      << got.output;
}

// A bad answer at the prompt is asked again, but here nobody can correct it, so the call must end
// with response 0 and a message saying what is wrong. For a missing file the message names the
// option that supplies it.
TEST(DeviceSelection, AcceptWithoutAskingRefusesAChoiceThatCannotStand) {
  struct Case {
    const char* what;
    const char* destino;
    const char* archivo;
    const char* message;
  };
  // clang-format off
  const Case cases[] = {
      {"unknown destination", "Fax", "", "Destino desconocido"},
      {"file destination without file", "Archivo", "", "--archivo"},
      {"disk without file", "Disco", "", "--archivo"},
  };
  // clang-format on
  for (const Case& c : cases) {
    DeviceDefaults defaults;
    defaults.destino = c.destino;
    defaults.archivo = c.archivo;
    defaults.acceptWithoutAsking = true;
    Outcome got = select(defaults, "");
    EXPECT_EQ(got.SYF.GLOBALRESPONSE, 0) << c.what;
    EXPECT_NE(got.output.find(c.message), std::string::npos) << c.what << ": " << got.output;
  }
}

// A destination is its full name in any case or its number from 1 to 5; "6" and the shortened
// "Disc" give nothing. In a font text a final number is the size, with or without a comma before
// it, and outer blanks are dropped.
TEST(DeviceSelection, ParsingDestinationsAndFonts) {
  EXPECT_EQ(parseDestination("pantalla"), Destination::Pantalla);
  EXPECT_EQ(parseDestination("IMPRESORA"), Destination::Impresora);
  EXPECT_EQ(parseDestination("4"), Destination::Disco);
  EXPECT_EQ(parseDestination("6"), std::nullopt);
  EXPECT_EQ(parseDestination("Disc"), std::nullopt);
  struct Case {
    const char* text;
    bool some;
    const char* typeface;
    int size;
  };
  // clang-format off
  const Case cases[] = {
      {"", false, "", 0},
      {"-", false, "", 0},
      {"Arial Narrow", true, "Arial Narrow", 6},
      {"Arial Narrow 8", true, "Arial Narrow", 8},
      {"DejaVu Sans, 9", true, "DejaVu Sans", 9},
      {"  Noto Sans Mono 10 ", true, "Noto Sans Mono", 10},
  };
  // clang-format on
  for (const Case& c : cases) {
    std::optional<FontChoice> font = parseFont(c.text);
    // Fatal, unlike the EXPECT checks: a mismatch here ends the test before the later cases run.
    ASSERT_EQ(font.has_value(), c.some) << "\"" << c.text << "\"";
    // Rows that expect no font stop here, because the optional must not be dereferenced when
    // empty.
    if (!font) continue;
    EXPECT_EQ(font->typeface, c.typeface) << c.text;
    EXPECT_EQ(font->size, c.size) << c.text;
  }
}

}  // namespace
}  // namespace kvpl3::terminal
