/*
 * Puts a search field over a table of history summaries and turns keys and double clicks into
 * signals that carry an entry's id. The window does no searching: an edit of the field goes out as
 * searchChanged, and the answer comes in through showEntries, which replaces the model's rows and
 * selects the first. The rows live in the model alone, so a selection becomes an id by row number
 * at the moment it is needed. An event filter on the field and the list handles the keys before
 * either widget does.
 */
#include "history/ui/HistoryWindow.h"
#include <QHeaderView>
#include <QKeyEvent>
#include <QLineEdit>
#include <QLocale>
#include <QTreeView>
#include <QVBoxLayout>

namespace talvane {

void HistoryListModel::setEntries(QList<HistorySummary> entries)
{
    // The reset makes the attached view drop its current index, so showEntries has to select a row
    // again afterwards.
    beginResetModel();
    m_entries = std::move(entries);
    endResetModel();
}

// The tree view asks for the children of every row; 0 for a valid parent keeps the table flat.
int HistoryListModel::rowCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : int(m_entries.size()); }

int HistoryListModel::columnCount(const QModelIndex &parent) const { return parent.isValid() ? 0 : 4; }

QVariant HistoryListModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid() || role != Qt::DisplayRole)
        return {};
    const HistorySummary &e = m_entries.at(index.row());
    switch (index.column()) {
    case 0:
        return QLocale().toString(e.time, QLocale::ShortFormat);
    case 1:
        return e.alias;
    case 2:
        return e.outcome;
    default:
        return e.firstLine;
    }
}

QVariant HistoryListModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (orientation != Qt::Horizontal || role != Qt::DisplayRole)
        return {};
    static const QStringList titles{QStringLiteral("Time"), QStringLiteral("Alias"), QStringLiteral("Outcome"),
                                    QStringLiteral("Text")};
    // value() gives an empty string for a section outside 0 to 3, where at() would assert.
    return titles.value(section);
}

HistoryWindow::HistoryWindow(QWidget *parent)
    : QWidget(parent, Qt::Window),
      m_search(new QLineEdit(this)),
      m_list(new QTreeView(this)),
      m_model(new HistoryListModel(this))
{
    setObjectName(QStringLiteral("HistoryWindow"));
    setWindowTitle(QStringLiteral("History"));
    m_search->setObjectName(QStringLiteral("EdtHistorySearch"));
    m_search->setPlaceholderText(QStringLiteral("Search the text or the alias"));
    m_search->setClearButtonEnabled(true);
    m_list->setObjectName(QStringLiteral("LVHistory"));
    m_list->setModel(m_model);
    m_list->setRootIsDecorated(false);
    // Lets the view take one row's height for the rest instead of measuring them one by one.
    m_list->setUniformRowHeights(true);
    m_list->setAllColumnsShowFocus(true);
    m_list->setSelectionMode(QAbstractItemView::SingleSelection);
    m_list->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_list->header()->setStretchLastSection(true);
    // Fixed widths: measuring a thousand rows on every keystroke would cost more than the search.
    const int em = fontMetrics().horizontalAdvance(u'M');
    m_list->setColumnWidth(0, 15 * em);
    m_list->setColumnWidth(1, 8 * em);
    m_list->setColumnWidth(2, 12 * em);
    auto *layout = new QVBoxLayout(this);
    layout->addWidget(m_search);
    layout->addWidget(m_list);
    resize(760, 420);

    connect(m_search, &QLineEdit::textChanged, this, &HistoryWindow::searchChanged);
    connect(m_list, &QAbstractItemView::doubleClicked, this, [this] {
        // An id of 0 means that nothing is selected, so no signal goes out.
        if (const qint64 id = selectedId())
            emit entryChosen(id);
    });
    m_search->installEventFilter(this);
    m_list->installEventFilter(this);
}

void HistoryWindow::showEntries(QList<HistorySummary> entries)
{
    m_model->setEntries(std::move(entries));
    if (m_model->rowCount() > 0)
        m_list->setCurrentIndex(m_model->index(0, 0));
}

qint64 HistoryWindow::selectedId() const
{
    const QModelIndex current = m_list->currentIndex();
    return current.isValid() ? m_model->entryAt(current.row()).id : 0;
}

void HistoryWindow::moveSelection(int by)
{
    const int rows = m_model->rowCount();
    if (rows == 0)
        return;
    // Stops at both ends: on the last of 3 rows, Down gives 3 and is held at 2. Without a current
    // index row() is -1, so Down gives 0. The check for no rows must come first, as the upper
    // bound would be -1.
    const int row = qBound(0, m_list->currentIndex().row() + by, rows - 1);
    m_list->setCurrentIndex(m_model->index(row, 0));
}

void HistoryWindow::hideEvent(QHideEvent *event)
{
    QWidget::hideEvent(event);
    emit hidden();
}

bool HistoryWindow::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return QWidget::eventFilter(watched, event);
    auto *key = static_cast<QKeyEvent *>(event);
    // Ctrl+C is the entry's, unless the search field has text selected to copy.
    const bool copy = key->matches(QKeySequence::Copy) && !(watched == m_search && m_search->hasSelectedText());
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    const bool upDown = watched == m_search && (key->key() == Qt::Key_Up || key->key() == Qt::Key_Down);
    const bool escape = key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier;
    if (!copy && !enter && !upDown && !escape)
        return QWidget::eventFilter(watched, event);
    // Qt sends ShortcutOverride before it looks for a matching shortcut. Accepting it makes the
    // same key arrive again as a KeyPress, and only that second event acts, so nothing runs twice.
    if (event->type() == QEvent::ShortcutOverride) {
        event->accept(); // ours, not a shortcut's
        return true;
    }
    // Esc and the arrows need no selection and are tested first. Enter or Ctrl+C with nothing
    // selected emits nothing, yet the key is still consumed.
    if (escape)
        hide();
    else if (upDown)
        moveSelection(key->key() == Qt::Key_Up ? -1 : 1);
    else if (const qint64 id = selectedId(); id != 0 && copy)
        emit copyRequested(id);
    else if (id != 0)
        emit entryChosen(id);
    return true;
}

} // namespace talvane
