#pragma once
#include <QAbstractTableModel>
#include <QList>
#include <QWidget>
#include "history/HistoryEntry.h"

class QLineEdit;
class QTreeView;

namespace talvane {

// The entries a search found, newest first: time, alias, outcome, first line of the text.
class HistoryListModel : public QAbstractTableModel {
public:
    using QAbstractTableModel::QAbstractTableModel;
    void setEntries(QList<HistorySummary> entries);
    const HistorySummary &entryAt(int row) const { return m_entries.at(row); }

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

private:
    QList<HistorySummary> m_entries;
};

// The history window: a search field over the list of entries. Not modal; it is hidden, not
// closed, so it keeps its size and position. Enter or a double click chooses the selected entry,
// Ctrl+C copies its text, Esc hides the window.
class HistoryWindow : public QWidget {
    Q_OBJECT
public:
    explicit HistoryWindow(QWidget *parent = nullptr);

    QLineEdit *searchField() const { return m_search; }
    QTreeView *list() const { return m_list; }
    HistoryListModel *model() const { return m_model; }

    // A search's answer; the newest entry is selected.
    void showEntries(QList<HistorySummary> entries);
    // The id of the selected entry, 0 when none.
    qint64 selectedId() const;

signals:
    void searchChanged(const QString &needle);
    void entryChosen(qint64 id);
    void copyRequested(qint64 id);
    // Hidden by Esc, its close button or the main window's end: its place is worth keeping.
    void hidden();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void hideEvent(QHideEvent *event) override;

private:
    void moveSelection(int by);

    QLineEdit *m_search;
    QTreeView *m_list;
    HistoryListModel *m_model;
};

} // namespace talvane
