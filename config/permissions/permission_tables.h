#pragma once
// The permission data of the program, fixed when it is built (permissions.txt): made once at
// start-up for the application context, read only from then on.
#include "platform/permissions.h"

namespace config {

// Every permission group of the shell and its plug-ins, by group key ("core" gathers the
// default sets of the shell's own groups).
platform::PermissionManifests make_permission_manifests();

// What the pages may call: operation keys "<group>|<operation>", each granted to every window
// for local pages, with the command scope of open path and the global scopes of "fs" and
// "opener".
platform::AllowedOperationsTable make_allowed_operations_table();

}  // namespace config
