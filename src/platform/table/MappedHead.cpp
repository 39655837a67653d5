/*
 * Owns a read-only shared mapping of a file's first bytes: a move hands it over, while destruction
 * or reassignment unmaps it.
 */
#include "platform/table/MappedHead.h"

#include <atomic>
#include <cstring>
#include <sys/mman.h>
#include <utility>

MappedHead::MappedHead(int descriptor, qint64 length)
{
    void* bytes = ::mmap(nullptr, static_cast<size_t>(length), PROT_READ, MAP_SHARED, descriptor, 0);
    // On failure the object stays empty, and isMapped() tells the caller to read the file instead.
    if (bytes == MAP_FAILED)
        return;
    m_bytes = static_cast<const char*>(bytes);
    m_length = length;
}

MappedHead::MappedHead(MappedHead&& other) noexcept
    : m_bytes(std::exchange(other.m_bytes, nullptr))
    , m_length(std::exchange(other.m_length, 0))
{
}

MappedHead& MappedHead::operator=(MappedHead&& other) noexcept
{
    if (this != &other) {
        unmap();
        m_bytes = std::exchange(other.m_bytes, nullptr);
        m_length = std::exchange(other.m_length, 0);
    }
    return *this;
}

MappedHead::~MappedHead()
{
    unmap();
}

void MappedHead::copy(void* to, qint64 size) const
{
    // Other processes change these bytes behind the compiler's back: read them again.
    std::atomic_signal_fence(std::memory_order_seq_cst);
    std::memcpy(to, m_bytes, static_cast<size_t>(size));
}

void MappedHead::unmap()
{
    // A moved-from or already unmapped object holds null and unmaps nothing, so unmap() may run
    // twice.
    if (m_bytes)
        ::munmap(const_cast<char*>(m_bytes), static_cast<size_t>(m_length));
    m_bytes = nullptr;
    m_length = 0;
}
