#include "run/core/procedure.h"

#include "run/core/values.h"

namespace kvpl3 {

Procedure::Procedure(host::HostInstances& h)
    : host(h),
      EMP(*h.EMP),
      PRF(*h.PRF),
      VSY(*h.VSY),
      CPT(*h.CPT),
      TIM(*h.TIM),
      TNM(*h.TNM),
      EMV(*h.EMV),
      GLO(*h.GLO),
      SYF(*h.SYF) {}

bool Procedure::isWebRun() const { return upper(clip(SYF.PROCESO_WEB)) == upper("Vexo.exe"); }

bool Procedure::destinationIsArchivo() const {
  return upper(clip(SYF.DESTINO)) == upper("Archivo");
}

bool Procedure::destinationIsMetaFile() const {
  return upper(clip(SYF.DESTINO)) == upper("MetaFile");
}

bool Procedure::destinationIsDisco() const { return clip(SYF.DESTINO) == "Disco"; }

}  // namespace kvpl3
