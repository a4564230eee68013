#pragma once
#include <QList>
#include <QObject>
#include <QPoint>
#include <QStringList>
#include "client/Session.h"

class QComboBox;
class QLabel;
class QMenu;
class SqlEditor;

namespace talvane {

class DocumentState;
class Table;

// The alias box, the schema catalogue of the chosen alias with its completion menu, and the
// editor's caret position in the status bar.
class CatalogueController : public QObject {
    Q_OBJECT
public:
    CatalogueController(QComboBox *aliasBox, SqlEditor *editor, QMenu *completionMenu, QLabel *caretStatus,
                        Session &session, Table &table, DocumentState &document, QObject *parent = nullptr);

    // Start-up: the server's aliases (the box keeps showing its text), then the one chosen last time.
    void listAliases();
    void selectStoredAlias();

    void aliasChange();                       // stores the choice and rebuilds the catalogue
    void insertMenuItem(QObject *item);       // a table's submenu item: its text goes into the editor
    void keyDown(int key, Qt::KeyboardModifiers modifiers);
    void contextMenu(const QPoint &globalPos);
    QPoint caretScreenPos() const;
    void showCaretPosition();

signals:
    // The table names of the alias after each rebuild, in catalogue order.
    void tablesListed(const QStringList &names);

private:
    void clearMenu();
    void fillMenu(const QList<TableSchema> &tables);
    void attachSubmenus();

    QComboBox *m_aliasBox;
    SqlEditor *m_editor;
    QMenu *m_menu;
    QLabel *m_caretStatus;
    Session &m_session;
    Table &m_table;
    DocumentState &m_document;
    QList<TableSchema> m_tables;   // the schema of the last rebuild, in the order of the menu's items
};

} // namespace talvane
