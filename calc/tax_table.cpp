#include "calc/tax_table.h"

#include "run/core/procedure.h"
#include "run/core/values.h"
#include "trace/trace.h"

namespace kvpl3 {

void Ubica_RFT(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  ReportFields& RPT = S.RPT;
  RPT.RFTE_ANT.set(p.EMP.PORC_RFTE);
  RPT.RFTE_ACT.set(0.0);
  // The taxable base of the period becomes a monthly base; an employee
  // without months has no monthly base.
  W.wBaseconvertir = divideOrZero(RPT.BASE_GRAV.value(), W.Denom_1);
  BASE_TABLA(p);
  RPT.BASE.set(W.BaseTabla);
  RPT.RFTE_ACT.set(S.Tarifa);
  // The tax-table record is shown as it stands: the row found now, or the
  // last row found for an earlier employee.
  trace(p, " Ubica_RFT % Retencion  ", RPT.RFTE_ACT, " tasa marginal Variable 1 Tabla ", p.TIM.TASA,
        " el descuento de UVT Variable 2 Tabla ", p.TIM.RESTA_UVT,
        " las UVT a adicionar Variable 3 Tabla ", p.TIM.SUMA_UVT, " Impuesto$ ", W.Impuesto,
        " RPT:Base ", RPT.BASE);
}

void BASE_TABLA(Procedure& p) {
  WorkingRecord& W = p.W;
  RunState& S = p.S;
  S.TasaMarginal = 0;
  S.DescuentoUVT = 0;
  S.AdicionUVT = 0;
  S.Tarifa = 0;
  // The monthly base in tax units, to the cent, is what the table is read with.
  double baseUvt = divideOrZero(W.wBaseconvertir, S.RetVlrUVT);
  W.BaseTabla = Decimal::fromDouble(baseUvt).rounded(2).toDouble();
  W.w_TImp = p.functions().O_TABIMP(p.PRF.Clase_TImp, W.BaseTabla);
  traceDirect(p, " Base de Tabla ", W.BaseTabla, " wBaseconvertir$  ", W.wBaseconvertir,
              " w_TImp#  ", W.w_TImp, " PRF:Clase_TImp ", p.PRF.Clase_TImp, " VlrUVT ",
              S.RetVlrUVT);
  // Without a row the percentage is 0 and the tax of the last employee with
  // a row is left as it was.
  if (W.w_TImp <= 0) return;
  S.TasaMarginal = p.TIM.TASA / 100;
  S.DescuentoUVT = p.TIM.RESTA_UVT;
  S.AdicionUVT = p.TIM.SUMA_UVT;
  // The tax stays in tax units: the percentage is the ratio of two amounts
  // in tax units.
  W.Impuesto = (W.BaseTabla - S.DescuentoUVT) * S.TasaMarginal + S.AdicionUVT;
  S.Tarifa = divideOrZero(W.Impuesto, W.BaseTabla) * 100;
  traceDirect(p, " Base de Tabla ", W.BaseTabla, " Tasa Marginal  ", S.TasaMarginal,
              " Descuento UVT  ", S.DescuentoUVT, " Adicion UVT ", S.AdicionUVT, " Impuesto$ ",
              W.Impuesto, " Tarifa ", S.Tarifa, " VlrUVT ", S.RetVlrUVT);
}

}  // namespace kvpl3
