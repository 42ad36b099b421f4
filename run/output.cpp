/*
 * Turns the state of the employee just calculated into the outputs the module hands over: an
 * export line, a host result record, and the header and detail of the printed report. The export
 * path cleans the four text columns once and appends them and the formatted fields, in a fixed
 * column order, to a single string. The result record reuses the same cleaned texts and export
 * pictures, so its figures agree with the exported line. The report path takes the raw fields and
 * has pictures of its own. Nothing here changes the procedure's state.
 */
#include "run/output.h"

#include <array>
#include <string_view>

#include "run/core/procedure.h"
#include "run/core/text_safety.h"
#include "run/core/values.h"

namespace kvpl3 {

namespace {

// The names pair with the data only by position: exportDataLine must append its 21 values in this
// order, so a column added or moved here has to be added or moved there too. The trailing blank in
// "BASE " reaches the file, because the record is clipped before a name is appended and the bar
// then follows the blank.
constexpr std::array<std::string_view, 21> kExportColumns = {
    "EMPLEADO",    "NOMBRE",         "PTO ANTERIOR",  "PTO ACTUAL",       "PORC ANTERIOR",
    "PORC ACTUAL", "BASE TOTAL DEV", "OTROS ING SAL", "TOTAL PENS Y AFC", "DED. VIVIENDA",
    "DED. SALUD",  "DED. DEPEND",    "BASE SALUD",    "RENTA EXCENTAS",   "BASE ",
    "SAL EXCENTO", "BASE GRAVABLE",  "BASE MES",      "BASE UVT",         "FCHA ANTIGUEDAD",
    "DIV DEV"};

// A numeric column: the field's value read back through its own picture,
// written through the column's picture (so it can be rounded a second time).
std::string repicture(const PictureField& field, const Picture& columnPicture) {
  return formatPicture(field.decimal(), columnPicture);
}

// The record so far without its trailing blanks.
void clipRecord(std::string& record) { record.resize(clipped(record).size()); }

// Each column's text followed by "|", after the record so far without its
// trailing blanks.
void addColumn(std::string& record, std::string_view text) {
  // Only blanks at the very end of the record are cut. A column already closed by its bar keeps
  // its padding, and an empty text still leaves its bar, so later columns do not shift.
  clipRecord(record);
  record += text;
  record += '|';
}

// A numeric column as addColumn adds repicture's text.
void addPictureColumn(std::string& record, const PictureField& field,
                      const Picture& columnPicture) {
  clipRecord(record);
  appendPicture(record, field.decimal(), columnPicture);
  record += '|';
}

// The number a numeric column's text shows (repicture's text without its
// grouping commas and padding), without writing the text.
double shownNumber(const PictureField& field, const Picture& columnPicture) {
  return pictureAmount(field.decimal(), columnPicture);
}

}  // namespace

std::array<ExportText, 4> exportTexts(const Procedure& p) {
  const LocalFields& LOC = p.S.LOC;
  // Same order as the names in texts, because the loop pairs the two arrays by index.
  const std::string_view stored[4] = {p.EMP.EMPLEADO, LOC.APENMB, LOC.PROCEDIMTO, LOC.PROCEDIMTO2};
  std::array<ExportText, 4> texts = {
      {{"EMPLEADO", {}, 0}, {"NOMBRE", {}, 0}, {"PTO ANTERIOR", {}, 0}, {"PTO ACTUAL", {}, 0}}};
  // Trailing blanks are cut before the replacement, so the count in replaced covers just the part
  // of the field that is exported.
  for (std::size_t i = 0; i < texts.size(); ++i)
    texts[i].text = blankUnsafeCharacters(clipped(stored[i]), texts[i].replaced);
  return texts;
}

std::string exportHeaderLine() {
  std::string record;
  for (std::string_view name : kExportColumns) addColumn(record, name);
  return record;
}

// A caller that also needs employeeResult can call exportTexts once and pass the texts to both,
// which avoids cleaning them twice.
std::string exportDataLine(const Procedure& p) { return exportDataLine(p, exportTexts(p)); }

// The four texts come first, then fifteen numeric columns, the date and a last numeric column, 21
// in all to match kExportColumns. The line ends in a bar and carries no line break.
std::string exportDataLine(const Procedure& p, const std::array<ExportText, 4>& texts) {
  const ReportFields& RPT = p.S.RPT;
  const LocalFields& LOC = p.S.LOC;
  std::string record;
  // Just a starting capacity; a longer line makes the string grow.
  record.reserve(256);
  for (const ExportText& column : texts) addColumn(record, column.text);
  addPictureColumn(record, RPT.RFTE_ANT, pic::n5_2);
  addPictureColumn(record, RPT.RFTE_ACT, pic::n5_2);
  addPictureColumn(record, RPT.SALARIO, pic::n13);
  addPictureColumn(record, RPT.OTROS_ING, pic::n13);
  addPictureColumn(record, RPT.DED_OBL, pic::n12);
  addPictureColumn(record, RPT.VAR_VIV, pic::n10);
  addPictureColumn(record, RPT.VAR_SAL, pic::n10);
  addPictureColumn(record, RPT.VAR_DEP, pic::n10);
  addPictureColumn(record, RPT.BASESAL, pic::n12);
  addPictureColumn(record, RPT.OTROS_ING, pic::n13);
  addPictureColumn(record, RPT.BASE_GRAVA, pic::n15_2);
  addPictureColumn(record, RPT.SLR_EXN, pic::n15);
  addPictureColumn(record, RPT.BASE_GRAV, pic::n15_2);
  addPictureColumn(record, RPT.BASE_GRAVM, pic::n15_2);
  addPictureColumn(record, RPT.BASE, pic::n15_2);
  // The date is written straight into the record rather than passed as a column text, so
  // addColumn's clipping and closing bar are spelled out around it.
  clipRecord(record);
  appendDate6(record, p.EMP.F_ANTIGUEDAD);
  record += '|';
  addPictureColumn(record, LOC.DENOM_1, pic::n5_2);
  return record;
}

host::EmployeeResult employeeResult(const Procedure& p) {
  return employeeResult(p, exportTexts(p));
}

// Takes the pictures exportDataLine uses for the same fields; a picture changed in one must be
// changed in the other, or the record stops agreeing with the file.
host::EmployeeResult employeeResult(const Procedure& p, const std::array<ExportText, 4>& texts) {
  const ReportFields& RPT = p.S.RPT;
  const LocalFields& LOC = p.S.LOC;
  host::EmployeeResult result;
  // Read from the employee record and not from texts[0], so a '|' inside the code stays here while
  // the export line shows a blank in its place.
  result.employee = clip(p.EMP.EMPLEADO);
  result.name = texts[1].text;
  result.procedureBefore = texts[2].text;
  result.procedureShown = texts[3].text;
  // Each figure is the number its export column shows.
  result.percentBefore = shownNumber(RPT.RFTE_ANT, pic::n5_2);
  result.percentShown = shownNumber(RPT.RFTE_ACT, pic::n5_2);
  // The order follows the export columns from BASE TOTAL DEV to BASE UVT, then DIV DEV; the date
  // between them is no figure and is left out. Too many entries would not compile, but too few
  // would silently leave zeros at the end.
  const double figures[host::EmployeeResult::kFigures] = {
      shownNumber(RPT.SALARIO, pic::n13),      shownNumber(RPT.OTROS_ING, pic::n13),
      shownNumber(RPT.DED_OBL, pic::n12),      shownNumber(RPT.VAR_VIV, pic::n10),
      shownNumber(RPT.VAR_SAL, pic::n10),      shownNumber(RPT.VAR_DEP, pic::n10),
      shownNumber(RPT.BASESAL, pic::n12),      shownNumber(RPT.OTROS_ING, pic::n13),
      shownNumber(RPT.BASE_GRAVA, pic::n15_2), shownNumber(RPT.SLR_EXN, pic::n15),
      shownNumber(RPT.BASE_GRAV, pic::n15_2),  shownNumber(RPT.BASE_GRAVM, pic::n15_2),
      shownNumber(RPT.BASE, pic::n15_2),       shownNumber(LOC.DENOM_1, pic::n5_2)};
  for (int i = 0; i < host::EmployeeResult::kFigures; ++i) result.figures[i] = figures[i];
  const WorkingRecord& W = p.W;
  const Settings& set = p.S.set;
  // The rate, the two UVT amounts and the tax are handed over only when w_TImp is above 0.
  // Otherwise they are 0, and the 1 or 0 placed before them tells a real zero from the absence of
  // a row.
  bool row = W.w_TImp > 0;
  // The positions are the meaning, so new entries must not shift old ones. A housing, health or
  // dependents cap is given only if its deduction is above 0: with VAR_VIV at 0 the fourth entry
  // is 0 whatever RetTopViv holds.
  const double details[host::EmployeeResult::kDetails] = {
      p.S.RetVlrUVT,
      W.wDedTIK,
      W.MxmObl,
      RPT.VAR_VIV.value() > 0 ? set.RetTopViv : 0,
      RPT.VAR_SAL.value() > 0 ? set.TopSalud : 0,
      RPT.VAR_DEP.value() > 0 ? set.TopDepend : 0,
      set.RetTopeExn,
      row ? 1.0 : 0.0,
      row ? p.TIM.TASA : 0,
      row ? p.TIM.RESTA_UVT : 0,
      row ? p.TIM.SUMA_UVT : 0,
      row ? W.Impuesto : 0};
  for (int i = 0; i < host::EmployeeResult::kDetails; ++i) result.details[i] = details[i];
  return result;
}

// Builds a new header from the current globals at each call, so a header made earlier does not
// follow later changes.
host::ReportHeader reportHeader(const Procedure& p) {
  host::ReportHeader header;
  header.empresa = fitText(p.GLO.EMPRESA, 40);
  header.tipoNom = fitText(p.GLO.TIPO_NOM, 2);
  header.claseNom = fitText(p.GLO.CLASE_NOM, 2);
  header.fecha = formatDate6(p.GLO.FECHA);
  header.usuario = fitText(p.GLO.USUARIO, 12);
  header.hora = formatTime4(p.GLO.HORA);
  header.ano = fitText(p.GLO.ANO, 4);
  header.mes = fitText(p.GLO.MES, 2);
  header.prd = fitText(p.GLO.PRD, 2);
  header.valorUvt = formatPicture(p.S.RetVlrUVT, pic::n10_2);
  return header;
}

// The index is the field's place in the printed line. Several pictures differ from the export's,
// for example SALARIO uses n15 here and n13 there, so the two must not be assumed to print alike.
// DENOM_1 is exported but not printed, which is why there are 20 fields against 21 columns.
host::ReportDetail reportDetail(const Procedure& p) {
  const ReportFields& RPT = p.S.RPT;
  const LocalFields& LOC = p.S.LOC;
  host::ReportDetail detail;
  auto& f = detail.fields;
  f[0] = fitText(p.EMP.EMPLEADO, 12);
  f[1] = fitText(LOC.APENMB, 30);
  f[2] = fitText(LOC.PROCEDIMTO, 1);
  f[3] = fitText(LOC.PROCEDIMTO2, 1);
  f[4] = repicture(RPT.RFTE_ANT, pic::n5_2);
  f[5] = repicture(RPT.RFTE_ACT, pic::n5_2);
  f[6] = repicture(RPT.SALARIO, pic::n15);
  f[7] = repicture(RPT.OTROS_ING, pic::n13);
  f[8] = repicture(RPT.DED_OBL, pic::n15);
  f[9] = repicture(RPT.VAR_VIV, pic::n12);
  f[10] = repicture(RPT.VAR_SAL, pic::n12);
  f[11] = repicture(RPT.VAR_DEP, pic::n12);
  f[12] = repicture(RPT.BASESAL, pic::n13);
  f[13] = repicture(RPT.OTROS_ING, pic::n13);
  f[14] = repicture(RPT.BASE_GRAVA, pic::n15);
  f[15] = repicture(RPT.SLR_EXN, pic::n12);
  f[16] = repicture(RPT.BASE_GRAV, pic::n15);
  f[17] = repicture(RPT.BASE_GRAVM, pic::n13);
  f[18] = repicture(RPT.BASE, pic::n9_2b);
  f[19] = formatDate6(p.EMP.F_ANTIGUEDAD);
  return detail;
}

}  // namespace kvpl3
