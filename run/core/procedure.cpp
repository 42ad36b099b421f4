/*
 * Sets up a Procedure from the host's instances and tells from the texts in SYF whether the run is
 * a web run and which destination it has.
 */
#include "run/core/procedure.h"

#include "run/core/values.h"

namespace kvpl3 {

// Each pointer is dereferenced here, so all nine must be set beforehand.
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

namespace {

// upper(clip(text)) == upper(word), without building either text.
bool sameWordAnyCase(std::string_view text, std::string_view word) {
  std::string_view shown = clipped(text);
  // Equal lengths also keep both indexes of the loop in range.
  if (shown.size() != word.size()) return false;
  // Bytes outside a to z must match exactly.
  auto upperAscii = [](char c) {
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
  };
  for (std::size_t i = 0; i < word.size(); ++i)
    if (upperAscii(shown[i]) != upperAscii(word[i])) return false;
  return true;
}

}  // namespace

bool Procedure::isWebRun() const { return sameWordAnyCase(SYF.PROCESO_WEB, "Vexo.exe"); }

bool Procedure::destinationIsArchivo() const { return sameWordAnyCase(SYF.DESTINO, "Archivo"); }

bool Procedure::destinationIsMetaFile() const { return sameWordAnyCase(SYF.DESTINO, "MetaFile"); }

// Letter case counts here: "DISCO" does not match.
bool Procedure::destinationIsDisco() const { return clipped(SYF.DESTINO) == "Disco"; }

}  // namespace kvpl3
