#pragma once

#include "support/WorkCount.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

namespace quenmire::network {

// A thread that names itself, runs one job once and ends. Nothing joins it,
// so the job must hold whatever it uses (weakly where it must not keep its
// owner alive). Any thread may start one.
namespace ShortLivedThread {

// Starts the thread; `name` is shortened to Linux's 15 bytes as thread names
// are (see support::shortThreadName). `stackSize` 0 keeps the system's
// default. False when no thread could be started: the job then never runs
// and the caller must clean up in its place. When `count` is given, the
// thread is counted in it until the job and all it held have been let go.
bool start(const std::string& name, std::size_t stackSize, std::function<void()> job,
           const std::shared_ptr<support::WorkCount>& count = nullptr);

} // namespace ShortLivedThread

} // namespace quenmire::network
