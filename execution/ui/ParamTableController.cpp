/*
 * Carries out the parameter table's commands on the grid behind the view. Refreshing and deleting
 * follow one sequence: close any open cell editor, give the query the current alias and text, then
 * compare the rows with the parameter names the query reports. The widgets, query and document are
 * only pointed to, so they must outlive their use here.
 */
#include "execution/ui/ParamTableController.h"
#include <QComboBox>
#include <QPlainTextEdit>
#include "common/DocumentState.h"
#include "common/ui/MemoEdit.h"
#include "execution/Binding.h"
#include "execution/ParamGrid.h"
#include "execution/ParamRows.h"
#include "execution/Query.h"
#include "execution/ui/ParamGridView.h"

namespace talvane {

ParamTableController::ParamTableController(ParamGridView *table, QComboBox *aliasBox, QPlainTextEdit *editor,
                                           Query &query, DocumentState &document, QObject *parent)
    : QObject(parent),
      m_table(table),
      m_aliasBox(aliasBox),
      m_editor(editor),
      m_query(query),
      m_document(document)
{}

void ParamTableController::loadTypeList()
{
    ParamGrid &grid = m_table->grid();
    // Emptied first, so that loading the list again does not enter a type name twice.
    grid.clearComboItems();
    for (const QString &name : ParamGrid::typeNames())
        grid.addComboItem(name);
}

void ParamTableController::chooseEditor(int col, int, CellEditor &editor)
{
    if (col == 1)
        editor = CellEditor::DropDownList;
    if (col == 2)
        editor = CellEditor::Text;
    // Merely opening an editor counts as a change.
    m_document.setModified(true);
}

void ParamTableController::listQueryParams()
{
    assignQueryText(m_query, m_aliasBox->currentText(), memoSqlText(memoLines(memoText(m_editor))));
}

void ParamTableController::commitEditing() { m_table->commitEditing(); }

void ParamTableController::refresh()
{
    commitEditing();
    listQueryParams();
    addMissingParamRows(m_table->grid(), m_query.params().names());
}

void ParamTableController::deleteUnused()
{
    // The edit ends before rows are removed, while its cell is still in place.
    commitEditing();
    listQueryParams();
    removeUnusedParamRows(m_table->grid(), m_query.params().names());
}

void ParamTableController::emptyRows()
{
    // An editor left open would write its text into the emptied table when it closes.
    commitEditing();
    emptyParamRows(m_table->grid());
}

} // namespace talvane
