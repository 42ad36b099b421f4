// The module's entry: the semiannual calculation of the withholding
// percentage (second procedure). The caller binds its thread's host
// instances (host/host.h) first.
#pragma once

void KVPL3();
