/*
 * Builds the short strings that are shown or inserted for tables and fields by plain joining, with
 * no state kept. The menu item, join and drop texts share one helper for Table.Field, so a field
 * is spelled the same in each.
 */
#include "assist/AssistTexts.h"

namespace talvane {

QString qualifiedFieldName(const QString &table, const QString &field) { return table + u'.' + field; }

QString schemaItemText(const QString &table, const QString &caption)
{
    return caption == TableNameCaption ? table : qualifiedFieldName(table, caption);
}

QString joinCondition(const QString &leftTable, const QString &leftField, const QString &rightTable,
                      const QString &rightField)
{
    return u'(' + qualifiedFieldName(leftTable, leftField) + u'=' + qualifiedFieldName(rightTable, rightField) + u')';
}

QString dropText(const QString &table, const QStringList &fieldsInListOrder)
{
    if (fieldsInListOrder.isEmpty())
        return {};
    if (fieldsInListOrder.size() == 1)
        return qualifiedFieldName(table, fieldsInListOrder.first());
    QString text = QStringLiteral("\r\n");
    // Fields A and B of T give "T.A, T.B, " between the two line breaks.
    for (const QString &field : fieldsInListOrder)
        text += qualifiedFieldName(table, field) + QStringLiteral(", ");
    return text + QStringLiteral("\r\n");
}

QString caretStatusText(int column, int line) { return QString::number(column) + u' ' + QString::number(line); }

QString menuDisplayText(const QString &caption)
{
    // QString::replace works in place, so the const caption is copied first.
    QString text = caption;
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace talvane
