#pragma once
#include <QString>
#include <QStringList>

namespace talvane {

// The menu item caption that inserts the bare table name.
inline const QString TableNameCaption = QStringLiteral("TABLE_NAME");

// Table + "." + field, with no quoting: names go in exactly as the catalogue lists them.
QString qualifiedFieldName(const QString &table, const QString &field);

// What a level-2 item of the completion menu inserts: the table for "TABLE_NAME", else Table.Field.
QString schemaItemText(const QString &table, const QString &caption);

// "(" + left + "=" + right + ")", no blanks.
QString joinCondition(const QString &leftTable, const QString &leftField, const QString &rightTable,
                      const QString &rightField);

// The text a drop of fields inserts: one field alone, or several between CR LF pairs, each
// followed by ", " (the last one too). Empty when nothing is selected.
QString dropText(const QString &table, const QStringList &fieldsInListOrder);

// "column line", both 0-based.
QString caretStatusText(int column, int line);

// A caption for a Qt menu, where "&" marks a mnemonic: every "&" doubled so it shows as it is.
QString menuDisplayText(const QString &caption);

} // namespace talvane
