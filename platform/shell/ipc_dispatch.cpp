#include "shell/ipc_dispatch.hpp"

#include <utility>

namespace sedorin {

void dispatch_call(const Router& router, WorkerPool& workers, IpcRequest request,
                   std::function<void(IpcResponse)> deliver) {
  // The call takes its place here, in the order calls arrive, so a worker that starts it later
  // cannot let it overtake a call that arrived before it.
  PendingCall call = router.arrive(std::move(request));
  workers.post([call = std::move(call), deliver = std::move(deliver)] { deliver(call.run()); });
}

}  // namespace sedorin
