#pragma once
#include <QList>
#include <QModelIndex>
#include <QObject>
#include <QPersistentModelIndex>
#include <QPoint>
#include <functional>
#include <memory>

class QDockWidget;
class QLabel;
class QLineEdit;
class QMainWindow;
class QTreeView;

namespace talvane {

class CatalogueReader;
class SchemaTreeModel;
class SqlEditor;
class Worker;
struct Catalogue;
struct CatalogueRelation;

// The "Schema" dock: the chosen alias's catalogue as a tree with a filter above it. Names go
// into the editor quoted by the one rule (a double click, Enter, a drag); its context menu selects
// rows, copies a name, shows the statement that creates an object and reads the catalogue again.
class SchemaDockController : public QObject {
    Q_OBJECT
public:
    struct Widgets {
        QDockWidget *dock;
        QLineEdit *filter;
        QTreeView *tree;
        QLabel *status; // one line: a catalogue that could not be read
    };
    struct Commands {
        std::function<void()> refresh;      // reads the alias's catalogue again
        std::function<void()> runStatement; // runs the editor's selection
    };

    SchemaDockController(const Widgets &widgets, SqlEditor *editor, CatalogueReader &session, Worker &worker,
                         Commands commands, QObject *parent = nullptr);
    ~SchemaDockController() override;

    void setCatalogue(const QString &database, std::shared_ptr<const Catalogue> catalogue);
    void showFailure(const QString &database, const QString &message);

    SchemaTreeModel &model() const { return *m_model; }

    // The node's name at the editor's caret (a table or a column).
    void insertName(const QModelIndex &index);
    void selectTopRows(const QModelIndex &index);
    void copyName(const QModelIndex &index);
    // Opens a window with the relation's CREATE statement once it is known.
    void showDdl(const QModelIndex &index);
    void contextMenu(const QPoint &viewportPos);

    // The editor's drag handlers: columns of the tree go in as from the join builder. True when
    // the source is the tree.
    bool dragOver(QObject *source, bool &accept) const;
    bool dragDrop(QObject *source);

    // The dock's visibility and width, from Param.ini and back. The window grows by the dock so
    // the rest keeps its size.
    void restoreLayout(QMainWindow &window);
    void saveLayout() const;

private:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void filterChanged(const QString &text);
    void expandDefault();
    void openDdlWindow(const QString &title, const QString &text);

    Widgets m_ui;
    SqlEditor *m_editor;
    CatalogueReader &m_session;
    Worker &m_worker;
    Commands m_commands;
    SchemaTreeModel *m_model;
    QList<QPersistentModelIndex> m_autoExpanded; // nodes expandDefault opened, not the user
    QString m_database;
    quint64 m_ddlRequest = 0;
};

} // namespace talvane
