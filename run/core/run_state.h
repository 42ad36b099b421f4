// The two stores that every step of one call shares: the run state (the
// procedure's own variables: settings, dates, switches and the
// picture-formatted report fields) and the working record (the amounts,
// dates and counters the calculation steps hand to one another).
//
// Both are created blank and zero at every call of KVPL3. The working record
// is never cleared between employees: a field that a step writes only under
// a condition still holds the previous employee's value when the condition
// fails, and later readers see that value.
#pragma once

#include <cstdint>
#include <string>

#include "run/core/values.h"

namespace kvpl3 {

// Working record (LONG = int32_t, REAL = double), in its field order.
struct WorkingRecord {
  int32_t ErrFechas = 0;
  int32_t NumProcesados = 0;
  double F_I = 0;
  double DiasPeriodo = 0;
  int32_t ERR = 0;
  double Denom_1 = 0;
  double Denom_2 = 0;
  double Denom_4 = 0;
  double DENOMG = 0;
  double FECHA_FINAL = 0;
  double DIAS = 0;
  double Denom_3 = 0;
  double Meses = 0;
  double Denombase11 = 0;
  double Denom11 = 0;
  double Denom12 = 0;
  double F_CORTE1 = 0;
  double Denombase21 = 0;
  double Denom21 = 0;
  double Denom22 = 0;
  int32_t DIA_FIN = 0;
  int32_t DiaAus = 0;
  double wDiaAus = 0;
  double W_VLRAG2 = 0;
  double W_OTROING = 0;
  double W_VLRAGint = 0;
  double W_VLR11 = 0;
  double W_VLR12 = 0;
  double W_VLRAGDEV = 0;  // no step writes it: it stays 0
  int32_t wSalInt = 0;
  double wPrcPrest = 0;
  double BASEVLR = 0;
  double MxmObl = 0;
  double wDedObl = 0;
  double MxmObl11 = 0;
  double MxmObl12 = 0;
  double wDedObl11 = 0;
  double wDedObl12 = 0;
  double wDedTIK = 0;
  double DivisorTiket = 0;
  double wBaseTIK = 0;
  double TopBase = 0;
  double TopTik = 0;
  double wDed = 0;
  double wDed11 = 0;
  double wDed12 = 0;
  double wPrcExn = 0;
  double wPrcExn11 = 0;
  double wPrcExn12 = 0;
  double SalExcento = 0;
  double DenomExc1 = 0;
  double DenomExc2 = 0;
  double MesesExc1 = 0;
  double wDedsld = 0;
  double DedViv = 0;
  double DedSld = 0;
  double Dependiente = 0;
  double wVivieda = 0;
  double F_I_SALUD = 0;
  int32_t moverden3 = 0;
  double F_I_ANTERIOR = 0;
  double VALOR_SALUD = 0;
  double wBaseconvertir = 0;
  double BaseTabla = 0;
  double Impuesto = 0;
  int32_t w_TImp = 0;

  // The global cap of exempt income and deductions (current-law rule, only
  // written when it is switched on).
  double wAporVol = 0;     // voluntary pension and AFC contributions paid
  double wAporVolExn = 0;  // the part of wDedObl counted as exempt income
  double wIngNetoGlb = 0;  // income net of non-taxed income
  double MxmGlbPor = 0;    // the share cap
  double MxmGlbUVT = 0;    // the absolute cap in money
  double MxmGlb = 0;       // the cap that applies
  double wTotGlb = 0;      // exempt income and deductions under the cap
  double wExcGlb = 0;      // the excess taken back
};

// Procedure variables with the LOC: prefix.
struct LocalFields {
  int32_t F_INI = 0;
  int32_t F_FIN = 0;
  double BASEVLR = 0;
  double ING_BRUT = 0;
  int32_t DIASLAB = 0;
  uint8_t MOVDEN = 0;
  uint8_t MOVDENSAL = 0;
  PictureField DENOM_1{pic::n7_2};
  PictureField BASE_EXN{pic::n15};
  std::string APENMB = std::string(30, ' ');
  std::string PROCEDIMTO = " ";
  std::string PROCEDIMTO2 = " ";
};

// Report fields with the RPT: prefix: texts that hold an amount through
// their picture; later steps read the rounded amount back.
struct ReportFields {
  PictureField RFTE_ANT{pic::n7_2};
  PictureField RFTE_ACT{pic::n7_2};
  PictureField SALARIO{pic::n13_2};
  PictureField SLR_EXN{pic::n13_2};
  PictureField OTROS_ING{pic::n12};
  PictureField DED_OBL{pic::n12};
  PictureField VAR_VIV{pic::n12};
  PictureField VAR_SAL{pic::n12};
  PictureField VAR_DEP{pic::n12};
  PictureField BASESAL{pic::n_14_2b};
  PictureField BASE{pic::n_14_2b};
  PictureField BASE_GRAV{pic::n15};
  PictureField BASE_GRAVM{pic::n15};
  PictureField BASE_GRAVA{pic::n15};
};

// Policy settings, one variable per setting key (':' in a key becomes '_').
// Texts are held blank-padded to their width, except RetDebugEmp and
// RteBaseMes, which are terminated texts of up to 20 and 4 characters.
struct Settings {
  // Read once per run.
  int32_t RetDebug = 0;
  std::string RetDebugEmp;  // terminated, up to 20
  std::string RetSemBas = std::string(4, ' ');
  std::string RetSemPen = std::string(4, ' ');
  std::string RetSemPm1Ps1 = " ";
  std::string RetSemPm1Ps2 = " ";
  std::string RetSemPm1Ps3 = " ";
  int32_t RetSemDenB = 0;
  std::string RetDen1Prop = std::string(4, ' ');
  int32_t RetSemDenP = 0;
  int32_t RetSemDenS = 0;
  std::string RetAgTik = std::string(4, ' ');
  std::string RetAgrupa_2 = std::string(4, ' ');
  std::string RetAgrupa_Int = std::string(4, ' ');
  int32_t RetSemDenD = 0;

  // Read once per employee.
  std::string RetSinActEMP = " ";
  std::string RetSemPm1Ps4 = " ";
  int32_t RettopProc1 = 0;
  std::string PRf_NPAG = std::string(4, ' ');
  std::string RetAgrupa_Otr = std::string(4, ' ');
  std::string RetTipAu = std::string(4, ' ');
  std::string RteAgrup_Cpt_Au = std::string(4, ' ');
  int32_t RetFechaCorte = 0;
  std::string RetSinDivDen = " ";
  std::string RteBaseMes;  // terminated, up to 4
  int32_t RteTopDias = 0;
  std::string Prf_TipCld = " ";
  double TopDed = 0;  // becomes money in use
  int16_t PRF_Vrb_Dep = 0;
  int32_t PrfFechaCorteE = 0;

  // Read on use.
  double RetTopeExn = 0;  // × 100, then money
  // Current-law rules, off when 0 or less (blank): the annual tax units of
  // the 25 % exempt income's cap, and the share (percent) and annual tax
  // units of the global cap of exempt income and deductions; the concept
  // group of the voluntary pension and AFC contributions.
  double RetTopExnUVT = 0;
  double RetTopGlbPor = 0;
  double RetTopGlbUVT = 0;
  std::string RetSemVol = std::string(4, ' ');
  std::string Prf_TipExe = std::string(15, ' ');
  double RetExcAnt = 0;  // ÷ 100
  std::string PrfAgr_Ded_Sl = std::string(4, ' ');
  std::string RetTipDivTik = std::string(5, ' ');
  double RetDivTik = 0;
  std::string RetAgBaseTik = std::string(4, ' ');
  std::string RetFactPres = std::string(5, ' ');
  std::string RetSalTopeBas = std::string(20, ' ');
  double RetNSalTopeBas = 0;
  double RetTopTik = 0;  // ÷ 100
  std::string RetSalTopeTik = std::string(20, ' ');
  double RetNSalTopeTik = 0;
  std::string RetTopeDedObl = " ";
  double TopDepend = 0;
  double PorcDep = 0;  // ÷ 100
  std::string Ret_DenDep = std::string(4, ' ');
  double RetTopViv = 0;
  std::string RetAgrupBaseViv = std::string(4, ' ');
  double TopSalud = 0;
  std::string PrfAgrup_Cpt_Sl = std::string(4, ' ');
  std::string Prf_VaribSldObl = std::string(35, ' ');
  int32_t Prf_Fechaini = 0;
  int32_t Prf_Fechafin = 0;
  std::string Prf_NoVerAnt = std::string(5, ' ');
  std::string Prf_SldVlrCero = std::string(5, ' ');
  std::string Prf_VerPerAct = std::string(4, ' ');
  int32_t Prf_FechafinN = 0;
};

// The run state: everything of the procedure that is not a host record.
struct RunState {
  uint8_t traceSwitch = 0;  // zero is off

  Settings set;
  LocalFields LOC;
  ReportFields RPT;

  std::string RetSinActEMPOrg = std::string(4, ' ');
  double RetVlrUVT = 0;   // the year's tax unit, then the per-employee setting
  double RetVlrUVT1 = 0;  // the previous year's tax unit
  double Otros_Ing = 0;

  // Day bases of Denom_1 to Denom_4.
  int32_t DIASDEN1 = 0;
  int32_t DIASDEN2 = 0;
  int32_t DIASDEN3 = 0;
  int32_t DIASDEN4 = 0;

  // Caps of the exempt income (money).
  double PrfTopeExn1 = 0;
  double PrfTopeExn2 = 0;

  // The health period as DED_SAL leaves it (start before the seniority rule).
  int32_t Prf_FechainiO = 0;

  // Tax-table row and the resulting percentage.
  double TasaMarginal = 0;
  double DescuentoUVT = 0;
  double AdicionUVT = 0;
  double Tarifa = 0;

  // Statement buffers: the parameter query and the employee query.
  std::string parameterStatement;
  std::string employeeStatement;
};

}  // namespace kvpl3
