/*
 * Packs result rows into byte blocks and reads them back. The add functions encode cells into a
 * scratch row, and endRow() copies that row whole into the last block, so a row never spans two
 * blocks. A read finds the block by its first row number, the row by its offset, and the cell by
 * walking the tags from the row's start. Text and blob cells point into the block instead of
 * owning a copy.
 */
#include "client/RowStore.h"
#include <algorithm>
#include <cstring>

namespace talvane {

namespace {

// Blocks start small so that a short result stays small, and grow to a size where the waste at
// the end of the last block no longer matters.
constexpr std::size_t FirstBlockSize = 16 * 1024;
// Reached after eight doublings from 16 KB. A row longer than this gets a block of exactly its own
// size.
constexpr std::size_t MaxBlockSize = 4 * 1024 * 1024;
// The largest value five bits can hold, used as a mark; 30 bytes is therefore the longest length
// kept in the tag itself.
constexpr std::uint8_t LongLength = 31;

// Folds the sign into the lowest bit so that small negative numbers stay short: 0, -1, 1, -2
// become 0, 1, 2, 3. Unfolded, -1 would take ten bytes as a varint.
std::uint64_t zigzag(qint64 v) { return (std::uint64_t(v) << 1) ^ std::uint64_t(v >> 63); }
qint64 unzigzag(std::uint64_t v) { return qint64(v >> 1) ^ -qint64(v & 1); }

// Seven bits a byte, lowest first, the top bit set while more follow: AC 02 reads as 44 + (2 << 7)
// = 300. There is no bound on the read, so p must stand at a varint written by putVarint().
std::uint64_t readVarint(const char *&p)
{
    std::uint64_t value = 0;
    int shift = 0;
    for (;;) {
        const auto byte = std::uint8_t(*p++);
        value |= std::uint64_t(byte & 0x7F) << shift;
        if (!(byte & 0x80))
            return value;
        shift += 7;
    }
}

} // namespace

RowStore::RowStore() : m_nextCapacity(FirstBlockSize) {}
RowStore::~RowStore() = default;

// Also discards a row that was begun but not ended.
void RowStore::clear()
{
    m_blocks.clear();
    m_blocks.shrink_to_fit();
    m_row = std::string();
    m_rows = 0;
    m_nextCapacity = FirstBlockSize;
    m_closedBytes = 0;
    m_lastBlock.store(0, std::memory_order_relaxed);
}

// Writes value as a varint at out; returns the bytes written (at most 10).
std::size_t RowStore::putVarint(char *out, std::uint64_t value)
{
    std::size_t n = 0;
    while (value >= 0x80) {
        out[n++] = char(std::uint8_t(value) | 0x80);
        value >>= 7;
    }
    out[n++] = char(value);
    return n;
}

void RowStore::addNull() { m_row.push_back(char(Kind::Null)); }

// A cell's head is built on the stack and appended once: a byte at a time through the row's
// string was most of the cost of storing a row.
void RowStore::addInt(qint64 value)
{
    // One tag byte and at most ten varint bytes, as 64 bits are cut into sevens.
    char head[11];
    head[0] = char(Kind::Int);
    m_row.append(head, 1 + putVarint(head + 1, zigzag(value)));
}

void RowStore::addReal(double value)
{
    char head[1 + sizeof value];
    head[0] = char(Kind::Real);
    std::memcpy(head + 1, &value, sizeof value);
    m_row.append(head, sizeof head);
}

// Five bytes of text get the tag 3 | 5 << 3 = 43 and no length bytes. For 200 bytes the tag is 3 |
// 31 << 3 = 251, followed by the varint C8 01.
void RowStore::addBytes(std::uint8_t kind, const char *data, qsizetype size)
{
    char head[11];
    std::size_t n = 1;
    if (size < LongLength)
        head[0] = char(kind | (size << 3));
    else {
        head[0] = char(kind | (LongLength << 3));
        n += putVarint(head + 1, std::uint64_t(size));
    }
    m_row.append(head, n);
    // An empty text is its tag alone and data is not touched; the kind in the tag keeps it apart
    // from Null.
    if (size > 0)
        m_row.append(data, std::size_t(size));
}

void RowStore::addText(const char *data, qsizetype size) { addBytes(std::uint8_t(Kind::Text), data, size); }
void RowStore::addBlob(const char *data, qsizetype size) { addBytes(std::uint8_t(Kind::Blob), data, size); }

void RowStore::addCell(const Cell &cell)
{
    switch (cell.kind) {
    case Kind::Null:
        addNull();
        break;
    case Kind::Int:
        addInt(cell.integer);
        break;
    case Kind::Real:
        addReal(cell.real);
        break;
    case Kind::Text:
        addText(cell.data, cell.size);
        break;
    case Kind::Blob:
        addBlob(cell.data, cell.size);
        break;
    }
}

// A row without cells takes no bytes but still gets an offset and counts as a row.
void RowStore::endRow()
{
    const std::size_t size = m_row.size();
    if (m_blocks.empty() || m_blocks.back().capacity - m_blocks.back().used < size) {
        // The block before the new one takes no more rows, so the spare room of its offsets is
        // given back.
        if (!m_blocks.empty())
            m_blocks.back().offsets.shrink_to_fit();
        Block block;
        block.capacity = std::max(m_nextCapacity, size);
        // Plain new leaves the bytes unset, which spares zeroing up to 4 MB that rows will
        // overwrite.
        block.data.reset(new char[block.capacity]);
        block.firstRow = m_rows;
        m_nextCapacity = std::min(m_nextCapacity * 2, MaxBlockSize);
        m_blocks.push_back(std::move(block));
        countClosedBlocks();
    }
    Block &block = m_blocks.back();
    // A row longer than the largest usual block starts its own block at 0, so its start fits 32
    // bits however long it is.
    block.offsets.push_back(std::uint32_t(block.used));
    if (size > 0)
        std::memcpy(block.data.get() + block.used, m_row.data(), size);
    block.used += size;
    m_row.clear();
    ++m_rows;
}

void RowStore::fitLastBlock()
{
    if (m_blocks.empty())
        return;
    // A batch's last block is seldom full; its unused end would stay with every batch.
    Block &last = m_blocks.back();
    // Copies only when over a quarter is unused: a 16,384-byte block with 12,288 used stays, with
    // 12,287 used it is cut to size.
    if (last.capacity - last.used > last.capacity / 4) {
        const std::size_t size = std::max<std::size_t>(last.used, 1);
        std::unique_ptr<char[]> fitted(new char[size]);
        std::memcpy(fitted.get(), last.data.get(), last.used);
        last.data = std::move(fitted);
        last.capacity = size;
    }
    last.offsets.shrink_to_fit();
}

// An empty store takes over the other's blocks and growth step as they are. Otherwise the blocks
// are moved behind its own without copying rows, apart from trimming the two last blocks. A row
// still being built in other is lost.
void RowStore::append(RowStore &&other)
{
    if (m_rows == 0) {
        clear();
        std::swap(m_blocks, other.m_blocks);
        m_rows = other.m_rows;
        m_nextCapacity = other.m_nextCapacity;
    } else {
        fitLastBlock();
        other.fitLastBlock();
        for (Block &block : other.m_blocks) {
            // Needs the row count from before the addition below: behind 1,000 rows, blocks
            // starting at 0 and 400 now start at 1000 and 1400.
            block.firstRow += m_rows;
            m_blocks.push_back(std::move(block));
        }
        m_rows += other.m_rows;
    }
    m_lastBlock = 0;
    countClosedBlocks();
    other.clear();
}

void RowStore::countClosedBlocks()
{
    m_closedBytes = 0;
    // Written as i + 1 because size() - 1 would wrap round for an empty store.
    for (std::size_t i = 0; i + 1 < m_blocks.size(); ++i)
        m_closedBytes += m_blocks[i].capacity + m_blocks[i].offsets.capacity() * sizeof(std::uint32_t);
}

// The row must exist; cell() and cells() check that before they get here. The remembered index is
// only a hint and is checked against the block's range, so relaxed ordering is enough.
const RowStore::Block &RowStore::blockOf(qsizetype row) const
{
    const std::size_t last = m_lastBlock.load(std::memory_order_relaxed);
    if (last < m_blocks.size()) {
        const Block &b = m_blocks[last];
        if (row >= b.firstRow && row < b.firstRow + qsizetype(b.offsets.size()))
            return b;
    }
    // Finds the first block that starts after the row, then steps back one. With blocks starting
    // at 0, 400 and 900, row 450 finds the third and yields the second.
    const auto it = std::upper_bound(m_blocks.begin(), m_blocks.end(), row,
                                     [](qsizetype r, const Block &b) { return r < b.firstRow; });
    const std::size_t found = std::size_t(it - m_blocks.begin()) - 1;
    m_lastBlock.store(found, std::memory_order_relaxed);
    return m_blocks[found];
}

// No row length is stored: a row ends where the next begins, or at the used end of its block if it
// is the last.
const char *RowStore::rowBytes(qsizetype row, const char **end) const
{
    const Block &block = blockOf(row);
    const std::size_t index = std::size_t(row - block.firstRow);
    *end = block.data.get() + (index + 1 < block.offsets.size() ? block.offsets[index + 1] : block.used);
    return block.data.get() + block.offsets[index];
}

// Reads the cell at p and moves p past it.
RowStore::Cell RowStore::readCell(const char *&p)
{
    Cell cell;
    const auto tag = std::uint8_t(*p++);
    cell.kind = Kind(tag & 7);
    switch (cell.kind) {
    case Kind::Null:
        break;
    case Kind::Int:
        cell.integer = unzigzag(readVarint(p));
        break;
    case Kind::Real:
        // Copied because the payload may lie at any address, aligned for a double or not.
        std::memcpy(&cell.real, p, sizeof cell.real);
        p += sizeof(double);
        break;
    case Kind::Text:
    case Kind::Blob: {
        const std::size_t length = (tag >> 3) == LongLength ? std::size_t(readVarint(p)) : std::size_t(tag >> 3);
        // Not NUL-terminated. The pointer holds until the store is cleared or an append() trims
        // the block.
        cell.data = p;
        cell.size = qsizetype(length);
        p += length;
        break;
    }
    }
    return cell;
}

RowStore::Cell RowStore::cell(qsizetype row, int column) const
{
    if (row < 0 || row >= m_rows || column < 0)
        return {};
    const char *end = nullptr;
    const char *p = rowBytes(row, &end);
    for (int c = 0; p < end; ++c) {
        const auto tag = std::uint8_t(*p);
        if (c == column)
            return readCell(p);
        // Skips the cell without building it.
        ++p;
        switch (Kind(tag & 7)) {
        case Kind::Null:
            break;
        case Kind::Int:
            readVarint(p);
            break;
        case Kind::Real:
            p += sizeof(double);
            break;
        case Kind::Text:
        case Kind::Blob:
            // The right side is evaluated before p is read for the addition (C++17), so
            // readVarint() has already moved p past the length bytes.
            p += (tag >> 3) == LongLength ? std::size_t(readVarint(p)) : std::size_t(tag >> 3);
            break;
        }
    }
    return {};
}

void RowStore::cells(qsizetype row, Cell *out, int columns) const
{
    int c = 0;
    if (row >= 0 && row < m_rows) {
        const char *end = nullptr;
        const char *p = rowBytes(row, &end);
        for (; c < columns && p < end; ++c)
            out[c] = readCell(p);
    }
    // Fills the rest for a short row or one out of range, so that out keeps nothing from an
    // earlier row.
    for (; c < columns; ++c)
        out[c] = Cell();
}

std::size_t RowStore::bytesHeld() const
{
    if (m_blocks.empty())
        return 0;
    const Block &last = m_blocks.back();
    return m_closedBytes + last.capacity + last.offsets.capacity() * sizeof(std::uint32_t);
}

} // namespace talvane
