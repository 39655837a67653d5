#pragma once

#include <QtGlobal>

// The first bytes of an open file, mapped read-only and shared with every process
// that has the file open: what any of them writes there is seen at the next look,
// without a system call. The index keeps its header this way, so that the check of
// its change counter before every navigation costs a few memory reads.
//
// The file must not shrink below the mapped bytes while they are mapped; this engine
// only ever lets its files grow (packs write new files). Empty (isMapped() false)
// when the system cannot map the file; the caller then reads the file instead.
class MappedHead
{
public:
    MappedHead() = default;
    // Maps the first length bytes of the open file descriptor.
    MappedHead(int descriptor, qint64 length);
    MappedHead(MappedHead&& other) noexcept;
    MappedHead& operator=(MappedHead&& other) noexcept;
    MappedHead(const MappedHead&) = delete;
    MappedHead& operator=(const MappedHead&) = delete;
    ~MappedHead();

    bool isMapped() const { return m_bytes != nullptr; }
    // Copies the first size bytes (at most the mapped length) as they are in the file now.
    void copy(void* to, qint64 size) const;

private:
    void unmap();

    const char* m_bytes = nullptr;
    qint64 m_length = 0;
};
