#pragma once

#include <csignal>
#include <sys/resource.h>

namespace lumeno::test {

// Runs f with every file write limited to a number of bytes, so that a write
// fails midway (as on a full disk) whoever runs the test, root included.
template <typename F>
auto withFileSizeLimit(rlim_t bytes, F f)
{
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, SIG_IGN);
    rlimit small{bytes, saved.rlim_max};
    setrlimit(RLIMIT_FSIZE, &small);
    auto result = f();
    setrlimit(RLIMIT_FSIZE, &saved);
    return result;
}

} // namespace lumeno::test
