/*
 * Holds the pointer to the bound host separately for each thread.
 */
#include "host/host.h"

namespace kvpl3::host {
namespace {
thread_local HostInstances* boundInstances = nullptr;
}

// Overwrites any earlier binding without saving it.
void bindThreadHost(HostInstances* instances) { boundInstances = instances; }
HostInstances* threadHost() { return boundInstances; }

}  // namespace kvpl3::host
