#pragma once
#include <QObject>

class QComboBox;
class QPlainTextEdit;

namespace talvane {

enum class CellEditor;
class ParamGridView;

class DocumentState;
class Query;

// The parameter table's commands: the cell editors, Refresh, "Delete unused param" and emptying
// the table.
class ParamTableController : public QObject {
public:
    ParamTableController(ParamGridView *table, QComboBox *aliasBox, QPlainTextEdit *editor, Query &query,
                         DocumentState &document, QObject *parent = nullptr);

    void loadTypeList(); // the Type column's drop-down list
    void chooseEditor(int col, int row, CellEditor &editor);
    void listQueryParams(); // the query gets the alias and the editor's text, without running
    void refresh();
    void deleteUnused();
    void emptyRows();
    // Before anything reads the table: a value still being typed in a cell goes into it.
    void commitEditing();

private:
    ParamGridView *m_table;
    QComboBox *m_aliasBox;
    QPlainTextEdit *m_editor;
    Query &m_query;
    DocumentState &m_document;
};

} // namespace talvane
