#pragma once
#include <QByteArray>
#include <QJsonDocument>
#include <QList>
#include <QString>
#include <variant>
#include "client/RowStore.h"
#include "support/TestEnv.h"

namespace testenv {

// Cells for a hand-made row store.
struct TextBytes { // a text given by its bytes (not UTF-8, NUL inside)
    QByteArray bytes;
};
struct Blob {
    QByteArray bytes;
};
using CellValue = std::variant<std::monostate, qint64, double, QString, TextBytes, Blob>;
void addRow(talvane::RowStore &store, const QList<CellValue> &cells);

// What Python's csv or json module reads from a file (tests/read_back.py): mode "csv", "tsv" or
// "jsonl". Fails the test's process when Python fails.
QJsonDocument readBack(const QString &mode, const QString &path, QString *error = nullptr);

// Rows 1..n of a statement: i, and a label 'r' || i; extra adds columns ("" or ", x AS y, ...").
QString series(Engine engine, int n, const QString &extra = {});

} // namespace testenv
