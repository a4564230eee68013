#pragma once
#include <QDialog>
#include <QString>
#include "client/Cursor.h"
#include "client/RowStore.h"

class QPlainTextEdit;

namespace talvane {

// A read-only window with the whole value of one cell: text as it is (all of it, not the grid's
// cut), binary as a hex dump, and a Copy button that puts the raw value on the clipboard (see
// appendRawText). It holds a copy of the value, so the result may change while it is open.
class CellViewer : public QDialog {
    Q_OBJECT
public:
    // A hex dump shows at most this many bytes; Copy always takes the whole value.
    static constexpr qsizetype MaxDumpBytes = 1 << 20;

    CellViewer(const RowStore::Cell &cell, ColumnKind kind, Engine engine, const QString &columnName,
               QWidget *parent = nullptr);

    // What the viewer shows and what Copy puts on the clipboard.
    QString shownText() const;
    QString copyText() const { return m_copy; }

    // Lines of 16 bytes: offset, hex bytes, and the printable ASCII characters.
    static QString hexDump(const QByteArray &bytes, qsizetype maxBytes = MaxDumpBytes);

private:
    QPlainTextEdit *m_text = nullptr;
    QString m_copy;
};

} // namespace talvane
