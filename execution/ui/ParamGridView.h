#pragma once
#include <QPointer>
#include <QTableView>
#include <functional>

class QSortFilterProxyModel;

namespace talvane {

class ParamGrid;

// The editor kinds the parameter grid can open on a cell.
enum class CellEditor { Text, DropDownList };

// The parameter table: shows the grid's row 0 as its fixed header and column 0 as a fixed
// column; Type edits with a drop-down list, Value with plain text.
class ParamGridView : public QTableView {
public:
    explicit ParamGridView(ParamGrid *grid, QWidget *parent = nullptr);
    ParamGrid &grid() const { return *m_grid; }

    // Asked each time an in-place editor is about to open on a cell (grid coordinates).
    std::function<void(int col, int row, CellEditor &editor)> editorTypeHandler;

    // The view's index of a grid cell; invalid for the header row.
    QModelIndex viewIndex(int col, int row) const;

    // A cell editor still open (a value typed without Enter) writes its text into the grid and
    // closes, so that what reads the grid next sees what the user sees.
    void commitEditing();

private:
    friend class ParamCellDelegate;
    ParamGrid *m_grid;
    QSortFilterProxyModel *m_proxy;
    QPointer<QWidget> m_openEditor;
};

} // namespace talvane
