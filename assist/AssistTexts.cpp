#include "assist/AssistTexts.h"

namespace talvane {

QString QualifiedFieldName(const QString &table, const QString &field)
{
    return table + u'.' + field;
}

QString SchemaItemText(const QString &table, const QString &caption)
{
    return caption == TableNameCaption ? table : QualifiedFieldName(table, caption);
}

QString JoinCondition(const QString &leftTable, const QString &leftField, const QString &rightTable,
                      const QString &rightField)
{
    return u'(' + QualifiedFieldName(leftTable, leftField) + u'=' + QualifiedFieldName(rightTable, rightField)
        + u')';
}

QString DropText(const QString &table, const QStringList &fieldsInListOrder)
{
    if (fieldsInListOrder.isEmpty())
        return {};
    if (fieldsInListOrder.size() == 1)
        return QualifiedFieldName(table, fieldsInListOrder.first());
    QString text = QStringLiteral("\r\n");
    for (const QString &field : fieldsInListOrder)
        text += QualifiedFieldName(table, field) + QStringLiteral(", ");
    return text + QStringLiteral("\r\n");
}

QString CaretStatusText(int column, int line)
{
    return QString::number(column) + u' ' + QString::number(line);
}

QString MenuDisplayText(const QString &caption)
{
    QString text = caption;
    return text.replace(u'&', QStringLiteral("&&"));
}

} // namespace talvane
