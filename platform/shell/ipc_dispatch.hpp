#pragma once

#include <functional>

#include "core/ipc.hpp"
#include "core/router.hpp"
#include "shell/worker_pool.hpp"

namespace sedorin {

// Hands a page call that arrived on the main thread to the router: it is checked and takes its place
// at once, in arrival order; its work runs on `workers` so that the main thread never waits for a
// plugin, and `deliver` then receives the answer on a worker thread.
void dispatch_call(const Router& router, WorkerPool& workers, IpcRequest request,
                   std::function<void(IpcResponse)> deliver);

}  // namespace sedorin
