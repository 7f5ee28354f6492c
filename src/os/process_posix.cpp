#include "os/process.hpp"

namespace velko::os {

Result<int> run_and_wait(const SpawnOptions&) { return fail("not implemented"); }
Status spawn_detached(const SpawnOptions&) { return fail("not implemented"); }
std::size_t pending_released_children() { return 0; }

}  // namespace velko::os
