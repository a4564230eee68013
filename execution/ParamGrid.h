#pragma once
#include <QAbstractTableModel>
#include <QDateTime>
#include <QLocale>
#include <QList>
#include <QString>
#include <QStringList>

namespace talvane {

// The parameter table's cells. Row 0 is the header row held as real cells ("Name", "Type",
// "Value"); data rows are 1 .. rows()-1. Column 0 is the name column. Every row has an integer
// mark slot on its Name cell. Cells are addressed (col, row) as the grid addresses them.
class ParamGrid : public QAbstractTableModel {
    Q_OBJECT
public:
    static const QStringList &typeNames();   // the seven names, in drop-down order

    explicit ParamGrid(QObject *parent = nullptr);   // header row and one empty data row

    int rows() const { return int(m_cells.size()); }
    int cols() const { return m_cols; }
    void setRows(int n);          // new rows are empty and unmarked; at least 1
    void setCols(int n);          // grows or shrinks every row

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text);   // grows the table as needed
    int mark(int row) const;
    void setMark(int row, int value);

    void insertRowsAt(int row, int count);   // empty, unmarked
    void removeRowsAt(int row, int count);   // rows below move up with their cells and marks

    // Every cell, row by row, header row included.
    QList<QStringList> allCells() const;

    // The drop-down list of the Type column.
    QStringList comboItems() const { return m_comboItems; }
    void clearComboItems() { m_comboItems.clear(); }
    void addComboItem(const QString &item) { m_comboItems.append(item); }

    // Model view: every row, row 0 included.
    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role = Qt::EditRole) override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // The used mark of a row, for views and tests.
    static constexpr int MarkRole = Qt::UserRole + 1;

private:
    struct Row {
        QStringList cells;
        int mark = 0;
    };
    QList<Row> m_cells;
    int m_cols = 3;
    QStringList m_comboItems;
};

class Query;

// The rows' commands, on the query's parameter names.
void refreshRows(ParamGrid &grid, const QStringList &paramNames);        // Refresh, after the query refresh
void deleteUnusedRows(ParamGrid &grid, const QStringList &paramNames);   // "Delete unused param"
void clearParamGrid(ParamGrid &grid);

// Close, set database and SQL (which rebuilds the parameter list), ignoring every error; closes
// again in every case. The statement is not run: listing parameters never touches the data.
void refreshQueryParams(Query &query, const QString &database, const QString &sql);

// The editor's lines as a memo holds them: a line break after the last line adds no line, so an
// empty editor has none.
QStringList memoLines(const QString &plainText);
// The query text of those lines: every line ended by a line break.
QString memoSqlText(const QStringList &lines);

// Cell text conversions under the locale. Each throws Error when the text does not convert.
int textToInt32(const QString &text);
double textToDouble(const QString &text, const QLocale &locale);
QDate textToDate(const QString &text, const QLocale &locale);          // short date order, or ISO
QTime textToTime(const QString &text, const QLocale &locale);
QDateTime textToDateTime(const QString &text, const QLocale &locale);  // date, then optional time

// The elapsed time as a time of day in the locale's long time format, without time zone and
// without the fraction of a second.
QString elapsedText(qint64 msecs, const QLocale &locale);

// Binds every data row to the query's parameters by name, type and value; a row that fails is
// skipped silently. Conversions follow the given locale.
void bindParamRows(Query &query, const ParamGrid &grid, const QLocale &locale);

// The generated procedure text, one entry per line.
QStringList buildDelphiSource(const QString &alias, const QStringList &sqlLines, const ParamGrid &grid);

} // namespace talvane
