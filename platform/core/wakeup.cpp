// SPDX-License-Identifier: MIT
#include "wakeup.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <system_error>

namespace platform {

Wakeup::Wakeup()
    : m_descriptor(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK))
{
    if (m_descriptor < 0)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

Wakeup::~Wakeup()
{
    // Linux releases the descriptor whatever close() returns; there is nothing to redo.
    [[maybe_unused]] const int closed = ::close(m_descriptor);
}

void Wakeup::signal()
{
    const std::uint64_t one = 1;
    // EAGAIN: the counter is full, so readable already.
    if (::write(m_descriptor, &one, sizeof one) < 0 && errno != EAGAIN)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

void Wakeup::clear()
{
    std::uint64_t count = 0;
    // EAGAIN: nothing to clear.
    if (::read(m_descriptor, &count, sizeof count) < 0 && errno != EAGAIN)
        throw std::system_error(errno, std::generic_category(), "eventfd");
}

} // namespace platform
