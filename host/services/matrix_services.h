// Host services of the matrix library: memory pools that grow as blocks are
// taken, the clock count, and the outermost-call hook.
#pragma once

namespace pelox::host {

class Host;

// Installs the services (called by the Host constructor).  The pools draw
// their blocks from the host's matrix arena, so Host::matrix_arena()'s byte
// cap and failure injection reach them, and the step's end frees them.
void install_matrix_services(Host& h);

// Forgets the pools: the step's memory, where they live, is being freed.
void forget_pools();

// Pool statistics for tests: pools alive and bytes they hold.
int live_pool_count();
long long live_pool_bytes();
// Calls of the outermost-call hook since the process started.
long long outermost_call_count();

}  // namespace pelox::host
