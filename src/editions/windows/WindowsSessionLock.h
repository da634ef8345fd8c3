#pragma once

#include <functional>
#include <mutex>
#include <optional>
#include <variant>

namespace quenmire::windows {

// Whether the Windows session is locked (true), not (false), or unknown
// (absent). Shells only: the reading and the keeping of the answer are the
// Windows platform layer's. `read` and `ask` may be called from any thread.
namespace WindowsSessionLock {

using Read = std::function<std::optional<bool>()>;

struct Reader {
    Read read;
};

// The last answer kept, or an answer being fetched; `state` is guarded by
// `lock`.
struct Kept {
    struct Asking {};
    using State = std::variant<std::optional<bool>, Asking>;

    std::mutex lock;
    State state = std::optional<bool>();
    Read ask;
};

} // namespace WindowsSessionLock

} // namespace quenmire::windows
