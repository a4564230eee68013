#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QString>
#include <QStringList>
#include <functional>

namespace talvane {

// The parameter table's cells. Row 0 is the header row held as real cells ("Name", "Type",
// "Value"); data rows are 1 .. rows()-1. Column 0 is the name column. Every row has an integer
// mark slot on its Name cell. Cells are addressed (col, row) as the grid addresses them.
class ParamGrid : public QAbstractTableModel {
public:
    static const QStringList &typeNames(); // the seven names, in drop-down order

    explicit ParamGrid(QObject *parent = nullptr); // header row and one empty data row

    int rows() const { return int(m_cells.size()); }
    int cols() const { return m_cols; }
    void setRows(int n); // new rows are empty and unmarked; at least 1
    void setCols(int n); // grows or shrinks every row

    QString cell(int col, int row) const;
    void setCell(int col, int row, const QString &text); // grows the table as needed
    int mark(int row) const;
    void setMark(int row, int value);

    void insertRowsAt(int row, int count); // empty, unmarked
    void removeRowsAt(int row, int count); // rows below move up with their cells and marks

    // Bulk forms for tables of any size: each costs one pass and tells views once (a range when it
    // can, a model reset otherwise), so a large parameter file never costs time per row squared.
    // Rows after the last, each holding a name and nothing else, unmarked.
    void appendNamedRows(const QStringList &names);
    // Sets the mark of the given rows.
    void setMarks(const QList<int> &rows, int value);
    // Removes every data row the predicate picks; it sees the table as it was before any removal.
    void removeRowsWhere(const std::function<bool(int row)> &remove);
    // What reading a file makes of the table: `rows` rows, at least `cols` columns; line i fills
    // row i from column 0 on, the cells after its last field and the marks of the rows kept stay.
    void fill(QList<QStringList> lines, int rows, int cols);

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

} // namespace talvane
