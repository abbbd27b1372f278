#pragma once

#include <QFile>

#include <sys/resource.h>
#include <unistd.h>

namespace lumeno::test {

// Runs f with the address space limited to what is in use now plus a margin,
// so that an allocation in proportion to a huge file fails.
template <typename F>
auto withMemoryMargin(rlim_t margin, F f)
{
    QFile status(QStringLiteral("/proc/self/statm"));
    status.open(QIODevice::ReadOnly);
    const rlim_t pages = status.readAll().split(' ').value(0).toULongLong();
    rlimit saved{};
    getrlimit(RLIMIT_AS, &saved);
    rlimit limited{pages * rlim_t(sysconf(_SC_PAGESIZE)) + margin, saved.rlim_max};
    setrlimit(RLIMIT_AS, &limited);
    auto result = f();
    setrlimit(RLIMIT_AS, &saved);
    return result;
}

} // namespace lumeno::test
