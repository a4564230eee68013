#pragma once
#include <QList>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include <functional>
#include <memory>
#include "client/CatalogueReader.h"

class QComboBox;
class QLabel;
class QMenu;

namespace talvane {

class SqlEditor;

class DocumentState;
class Table;
class Worker;

// The alias box, the schema catalogue of the chosen alias with its completion menu, and the
// editor's caret position in the status bar. The server is read on the worker: the calls that
// need it return at once and report through their callbacks, on this thread.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    using Done = std::function<void()>;
    using Failed = std::function<void(const QString &message)>;

    CatalogueController(QComboBox *aliasBox, SqlEditor *editor, QMenu *completionMenu, QLabel *caretStatus,
                        CatalogueReader &session, Table &table, DocumentState &document, Worker &worker,
                        QObject *parent = nullptr);

    // Start-up: the server's aliases (the box keeps showing its text), then the one chosen last time.
    void listAliases(Done done, Failed failed);
    void selectStoredAlias();
    // Text typed into the alias box selects no entry of its list (the list closed), as the
    // platform's editable combo box has it; the typed text stays as it is.
    void typedAlias();

    // Stores the choice and, with an alias chosen, empties the menu and reads the catalogue; the
    // menu and the join builder's tables fill when it arrives, then done(). A failure goes to
    // failed (by default the application's error box). A newer change overtakes one still being
    // read, which then counts as done.
    void aliasChange(Done done = {}, Failed failed = {});
    // Reads the chosen alias's catalogue again (the schema browser's Refresh, a statement that
    // changed the schema); a failure is only reported by catalogueFailed.
    void refresh();
    void insertMenuItem(QObject *item); // a table's submenu item: its text goes into the editor
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void contextMenu(const QPoint &globalPos);
    QPoint caretScreenPos() const;
    void showCaretPosition();

signals:
    // The schema of the alias after each rebuild (tables in catalogue order, with their fields).
    void schemaRead(const QList<talvane::TableSchema> &tables);
    // The table names of the alias after each rebuild, in catalogue order.
    void tablesListed(const QStringList &names);
    // The whole catalogue of the alias after each rebuild, and a rebuild that failed.
    void catalogueRead(const QString &database, std::shared_ptr<const talvane::Catalogue> catalogue);
    void catalogueFailed(const QString &database, const QString &message);

private:
    void read(bool fromChoice, Done done, Failed failed);
    void clearMenu();
    void fillMenu(const QList<TableSchema> &tables);
    void fillMenuItems(qsizetype until, int budgetMs);
    void attachSubmenus();

    QComboBox *m_aliasBox;
    SqlEditor *m_editor;
    QMenu *m_menu;
    QLabel *m_caretStatus;
    CatalogueReader &m_session;
    Table &m_table;
    DocumentState &m_document;
    Worker &m_worker;
    QList<TableSchema> m_tables; // the schema of the last rebuild, in the order of the menu's items
    quint64 m_rebuild = 0;       // answers to a rebuild that was overtaken are dropped
    qsizetype m_filled = 0;      // how many of m_tables have their item in the menu
    quint64 m_fill = 0;          // slices of a fill that a newer one replaced are dropped
};

} // namespace talvane
