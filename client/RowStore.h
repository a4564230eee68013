#pragma once
#include <QtGlobal>
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace talvane {

// Result rows packed into large byte blocks: per cell a tag byte and its payload, per row one
// 32-bit offset. No heap object per row or cell, so a row costs about what its text costs.
//
// Cell layout: tag = kind (low 3 bits) | small length (high 5 bits, 31 = a varint length follows).
//   Null: tag only. Int: zigzag varint. Real: 8 bytes. Text, Blob: length, then the bytes.
class RowStore {
public:
    enum class Kind : std::uint8_t { Null = 0, Int = 1, Real = 2, Text = 3, Blob = 4 };

    struct Cell {
        Kind kind = Kind::Null;
        qint64 integer = 0;
        double real = 0;
        const char *data = nullptr; // Text (UTF-8) and Blob
        qsizetype size = 0;
    };

    RowStore();
    ~RowStore();
    RowStore(const RowStore &) = delete;
    RowStore &operator=(const RowStore &) = delete;

    void clear();
    qsizetype rowCount() const { return m_rows; }

    // A row is built cell by cell and becomes visible with endRow().
    void addNull();
    void addInt(qint64 value);
    void addReal(double value);
    void addText(const char *data, qsizetype size);
    void addBlob(const char *data, qsizetype size);
    void addCell(const Cell &cell);
    void endRow();

    // Moves every row of other behind the rows held here; other is left empty.
    void append(RowStore &&other);

    // Cell of a finished row; a column past the row's end reads as Null.
    Cell cell(qsizetype row, int column) const;
    // The first columns cells of a finished row in one pass (a scan over every cell of a row
    // would otherwise walk the row once per column); cells past the row's end read as Null.
    void cells(qsizetype row, Cell *out, int columns) const;

    // Bytes held for rows (blocks and offsets), for the figures of the bench.
    std::size_t bytesHeld() const;

private:
    struct Block {
        std::unique_ptr<char[]> data;
        std::size_t used = 0;
        std::size_t capacity = 0;
        qsizetype firstRow = 0;
        std::vector<std::uint32_t> offsets; // start of each row in data
    };

    void fitLastBlock();
    void countClosedBlocks();
    void addBytes(std::uint8_t kind, const char *data, qsizetype size);
    static std::size_t putVarint(char *out, std::uint64_t value);
    const Block &blockOf(qsizetype row) const;
    const char *rowBytes(qsizetype row, const char **end) const;
    static Cell readCell(const char *&p);

    std::vector<Block> m_blocks;
    std::string m_row; // the row being built; keeps its capacity from row to row
    qsizetype m_rows = 0;
    std::size_t m_nextCapacity;
    // Bytes of every block but the last, which alone still grows: bytesHeld() is asked per row.
    std::size_t m_closedBytes = 0;
    // Sequential reads hit the same block. Atomic, so that reads from several threads (a sort
    // beside the view) stay sound while nothing is added.
    mutable std::atomic<std::size_t> m_lastBlock = 0;
};

} // namespace talvane
