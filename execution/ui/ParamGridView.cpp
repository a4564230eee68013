/*
 * Shows a parameter grid as a table and opens editors on its cells. A proxy model leaves out grid
 * row 0 and serves its texts as the horizontal header, so a view row is always one less than its
 * grid row. The delegate asks the view's editorTypeHandler which editor a cell gets, and notes the
 * open editor in the view's m_openEditor. commitEditing() uses that note to push a half-typed
 * value through the delegate and the proxy into the grid.
 */
#include "execution/ui/ParamGridView.h"
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QSortFilterProxyModel>
#include <QStyledItemDelegate>
#include "execution/ParamGrid.h"

namespace talvane {

namespace {

// Grid row 0 becomes the horizontal header; the body shows the data rows only.
class HeaderRowProxy : public QSortFilterProxyModel {
public:
    explicit HeaderRowProxy(ParamGrid *grid, QObject *parent) : QSortFilterProxyModel(parent), m_grid(grid)
    {
        setSourceModel(grid);
        // Row 0 is filtered out of the body, so a change there has to be passed on as a header
        // change or the old title would stay on screen. A change that spans several rows from row
        // 0 counts too.
        connect(grid, &QAbstractItemModel::dataChanged, this,
                [this](const QModelIndex &topLeft, const QModelIndex &bottomRight) {
                    if (topLeft.row() == 0)
                        emit headerDataChanged(Qt::Horizontal, topLeft.column(), bottomRight.column());
                });
    }

    // The section serves directly as the grid column because the proxy neither filters nor moves
    // columns. Other roles, such as alignment, take the base class's answer.
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override
    {
        if (orientation == Qt::Horizontal && (role == Qt::DisplayRole || role == Qt::EditRole))
            return m_grid->cell(section, 0);
        return QSortFilterProxyModel::headerData(section, orientation, role);
    }

protected:
    bool filterAcceptsRow(int sourceRow, const QModelIndex &) const override { return sourceRow != 0; }

private:
    ParamGrid *m_grid;
};

} // namespace

class ParamCellDelegate : public QStyledItemDelegate {
public:
    ParamCellDelegate(ParamGridView *view, QSortFilterProxyModel *proxy)
        : QStyledItemDelegate(view),
          m_view(view),
          m_proxy(proxy)
    {}

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        // The handler expects grid coordinates, while the index is the proxy's: view row 0 is
        // passed on as grid row 1. With no handler set, the cell gets a text editor.
        const QModelIndex cell = m_proxy->mapToSource(index);
        CellEditor kind = CellEditor::Text;
        if (m_view->editorTypeHandler)
            m_view->editorTypeHandler(cell.column(), cell.row(), kind);
        if (kind == CellEditor::DropDownList) {
            auto *combo = new QComboBox(parent);
            combo->setObjectName(QStringLiteral("ParamTypeEditor"));
            combo->setEditable(false);
            combo->addItems(m_view->grid().comboItems());
            // A choice ends the edit at once, as a drop-down list does.
            connect(combo, &QComboBox::activated, this, [this, combo] {
                // This method is const but the two signals are not, hence the cast. The commit has
                // to come before the close, which gives up the editor holding the choice.
                auto *self = const_cast<ParamCellDelegate *>(this);
                emit self->commitData(combo);
                emit self->closeEditor(combo);
            });
            m_view->m_openEditor = combo;
            return combo;
        }
        auto *edit = new QLineEdit(parent);
        edit->setObjectName(QStringLiteral("ParamValueEditor"));
        edit->setFrame(false);
        m_view->m_openEditor = edit;
        return edit;
    }

    void destroyEditor(QWidget *editor, const QModelIndex &index) const override
    {
        // Only the editor on record clears the record; if another one has opened meanwhile, the
        // pointer already belongs to that one.
        if (m_view->m_openEditor == editor)
            m_view->m_openEditor = nullptr;
        QStyledItemDelegate::destroyEditor(editor, index);
    }

    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        const QString text = index.data(Qt::EditRole).toString();
        if (auto *combo = qobject_cast<QComboBox *>(editor))
            combo->setCurrentIndex(combo->findText(text)); // none when the text is not a type name
        else if (auto *edit = qobject_cast<QLineEdit *>(editor))
            edit->setText(text);
    }

    void setModelData(QWidget *editor, QAbstractItemModel *model, const QModelIndex &index) const override
    {
        if (auto *combo = qobject_cast<QComboBox *>(editor)) {
            // With nothing chosen the cell keeps its text, so opening and closing the list does
            // not wipe out a text that is no type name.
            if (combo->currentIndex() >= 0)
                model->setData(index, combo->currentText(), Qt::EditRole);
        } else if (auto *edit = qobject_cast<QLineEdit *>(editor)) {
            model->setData(index, edit->text(), Qt::EditRole);
        }
    }

protected:
    void initStyleOption(QStyleOptionViewItem *option, const QModelIndex &index) const override
    {
        QStyledItemDelegate::initStyleOption(option, index);
        // The name column is painted like the header: it is fixed.
        if (index.column() == 0) {
            option->backgroundBrush = option->palette.button();
            option->palette.setBrush(QPalette::Text, option->palette.buttonText());
        }
    }

private:
    ParamGridView *m_view;
    QSortFilterProxyModel *m_proxy;
};

ParamGridView::ParamGridView(ParamGrid *grid, QWidget *parent)
    : QTableView(parent),
      m_grid(grid),
      m_proxy(new HeaderRowProxy(grid, this))
{
    setModel(m_proxy);
    setItemDelegate(new ParamCellDelegate(this, m_proxy));

    verticalHeader()->hide();
    verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    verticalHeader()->setDefaultSectionSize(21);
    horizontalHeader()->setSectionResizeMode(QHeaderView::Interactive);
    horizontalHeader()->setSectionsMovable(false);
    horizontalHeader()->setHighlightSections(false);
    horizontalHeader()->setFixedHeight(21);
    horizontalHeader()->setDefaultSectionSize(64);
    // These widths come after setModel, as the header has no sections before it, and after
    // setDefaultSectionSize, which resizes the sections already there.
    setColumnWidth(0, 100);
    setColumnWidth(1, 147);
    setColumnWidth(2, 116);

    setShowGrid(true);
    setWordWrap(false);
    setCornerButtonEnabled(false);
    setSortingEnabled(false);
    setSelectionMode(QAbstractItemView::ContiguousSelection);
    setSelectionBehavior(QAbstractItemView::SelectItems);
    setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::SelectedClicked
                    | QAbstractItemView::EditKeyPressed | QAbstractItemView::AnyKeyPressed);
}

// The column comes first here but second in index(). Column 1 of grid row 3 gives view row 2,
// column 1.
QModelIndex ParamGridView::viewIndex(int col, int row) const
{
    if (row < 1)
        return {};
    return m_proxy->mapFromSource(m_grid->index(row, col));
}

void ParamGridView::commitEditing()
{
    if (QWidget *editor = m_openEditor.data()) {
        // Write first, then close: closing releases the editor and its text. NoHint keeps the view
        // from moving on to edit a neighbouring cell.
        commitData(editor);
        closeEditor(editor, QAbstractItemDelegate::NoHint);
    }
}

} // namespace talvane
