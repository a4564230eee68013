#include "assist/ui/CatalogueController.h"
#include <QAction>
#include <QClipboard>
#include <QComboBox>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTextBlock>
#include <QTimer>
#include <algorithm>
#include "assist/AssistTexts.h"
#include "client/SchemaCatalogue.h"
#include "client/Table.h"
#include "client/Worker.h"
#include "common/DocumentState.h"
#include "common/Error.h"
#include "common/Settings.h"
#include "common/ui/Dialogs.h"
#include "common/ui/SqlEditor.h"

namespace talvane {

namespace {

const QString LastDataBaseNameKey = QStringLiteral("LastDataBaseName");
// The chosen alias's name beside its index: an index alone selects another database once the
// list changes (an alias added, Client.ini pointing elsewhere).
const QString LastDataBaseTitleKey = QStringLiteral("LastDataBaseTitle");

// Qt menus treat "&" as a mnemonic, so the shown text is escaped and the name itself rides along.
const char *const CaptionProperty = "caption";

// Qt adds a menu item in time that grows with the items already there, so past this many tables
// the rest of the menu comes in slices between events, the tree and the window answering meanwhile.
constexpr qsizetype MenuItemsAtOnce = 2000;
constexpr int MenuSliceMs = 8;

QString captionOf(const QObject *item)
{
    const QVariant raw = item->property(CaptionProperty);
    if (raw.isValid())
        return raw.toString();
    if (const auto *action = qobject_cast<const QAction *>(item))
        return action->text();
    if (const auto *menu = qobject_cast<const QMenu *>(item))
        return menu->title();
    return {};
}

// A table's submenu; its items are made when it first opens.
class TableMenu : public QMenu {
public:
    TableMenu(CatalogueController *controller, const TableSchema &table, QWidget *parent)
        : QMenu(menuDisplayText(table.name), parent),
          m_controller(controller),
          m_fields(table.fields)
    {
        setProperty(CaptionProperty, table.name);
        connect(this, &QMenu::aboutToShow, this, [this] { populate(); });
    }

private:
    void populate()
    {
        if (m_populated)
            return;
        m_populated = true;
        addItem(TableNameCaption);
        for (const QString &field : std::as_const(m_fields))
            addItem(field);
    }

    void addItem(const QString &caption)
    {
        auto *item = new QAction(menuDisplayText(caption), this);
        item->setProperty(CaptionProperty, caption);
        connect(item, &QAction::triggered, m_controller,
                [controller = m_controller, item] { runShowingErrors([&] { controller->insertMenuItem(item); }); });
        addAction(item);
    }

    CatalogueController *m_controller;
    QStringList m_fields;
    bool m_populated = false;
};

} // namespace

CatalogueController::CatalogueController(QComboBox *aliasBox, SqlEditor *editor, QMenu *completionMenu,
                                         QLabel *caretStatus, CatalogueReader &session, Table &table,
                                         DocumentState &document, Worker &worker, QObject *parent)
    : QObject(parent),
      m_aliasBox(aliasBox),
      m_editor(editor),
      m_menu(completionMenu),
      m_caretStatus(caretStatus),
      m_session(session),
      m_table(table),
      m_document(document),
      m_worker(worker)
{
    // A Qt submenu costs a window, so a rebuild adds one plain item per table; the table submenus
    // are made when the menu first opens, their items when each submenu first opens. Nothing of it
    // needs the database again.
    connect(m_menu, &QMenu::aboutToShow, this, [this] { attachSubmenus(); });
}

void CatalogueController::listAliases(Done done, Failed failed)
{
    m_worker.call(
        this, [session = m_session](WorkerContext &) mutable { return session.aliasNames(); },
        [this, done](const QStringList &names) {
            {
                const QString shown = m_aliasBox->currentText();
                const QSignalBlocker block(m_aliasBox);
                m_aliasBox->clear();
                m_aliasBox->addItems(names);
                m_aliasBox->setCurrentIndex(-1);
                m_aliasBox->setEditText(shown);
            }
            done();
        },
        [failed](const Failure &failure) { failed(failure.message); });
}

void CatalogueController::selectStoredAlias()
{
    const QString stored = readSetting(LastDataBaseNameKey, QStringLiteral("-1"));
    bool ok = false;
    const int index = stored.toInt(&ok, 10);
    if (!ok)
        throw Error(QStringLiteral("'%1' is not a valid integer value").arg(stored));
    if (index < 0)
        return;
    int chosen = index < m_aliasBox->count() ? index : -1;
    // A value never holds a line break, so this default tells a missing key from an empty one.
    const QString missing = QStringLiteral("\n");
    const QString title = readSetting(LastDataBaseTitleKey, missing);
    if (title != missing && m_aliasBox->itemText(chosen) != title)
        chosen = title.isEmpty() ? -1 : m_aliasBox->findText(title, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (chosen >= 0) {
        const QSignalBlocker block(m_aliasBox);
        m_aliasBox->setCurrentIndex(chosen);
    }
}

void CatalogueController::typedAlias()
{
    QLineEdit *edit = m_aliasBox->lineEdit();
    if (m_aliasBox->currentIndex() < 0 || !edit)
        return;
    const QString text = edit->text();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = int(edit->selectedText().size());
    const int caret = edit->cursorPosition();
    {
        const QSignalBlocker block(m_aliasBox);
        m_aliasBox->setCurrentIndex(-1);
        edit->setText(text);
    }
    if (selectionStart >= 0)
        edit->setSelection(selectionStart, selectionLength);
    else
        edit->setCursorPosition(caret);
}

void CatalogueController::aliasChange(Done done, Failed failed)
{
    const int index = m_aliasBox->currentIndex();
    writeSetting(LastDataBaseNameKey, QString::number(index));
    writeSetting(LastDataBaseTitleKey, index < 0 ? QString() : m_aliasBox->itemText(index));
    if (index < 0) {
        if (done)
            done();
        return;
    }

    read(true, std::move(done), std::move(failed));
}

void CatalogueController::refresh()
{
    if (m_aliasBox->currentIndex() < 0 || m_table.databaseName().isEmpty())
        return;
    read(false, {}, [](const QString &) {});
}

// fromChoice: the user chose the alias, so the menu and completion offer nothing of the one left
// while the new one is read, and a failure is shown in the application's error box.
void CatalogueController::read(bool fromChoice, Done done, Failed failed)
{
    if (fromChoice) {
        clearMenu();
        // Completion offers no names of the database left while the new one is read.
        emit schemaRead({});
        m_table.close();
        m_table.setDatabaseName(m_aliasBox->currentText());
    }
    const QString database = m_table.databaseName();
    const quint64 rebuild = ++m_rebuild;
    const auto overtaken = [this, rebuild, done] {
        if (rebuild == m_rebuild)
            return false;
        if (done)
            done();
        return true;
    };
    m_worker.call(
        this,
        [session = m_session, database](WorkerContext &context) mutable {
            return session.catalogue(database, &context);
        },
        [this, done, overtaken, database](const std::shared_ptr<const Catalogue> &catalogue) {
            if (overtaken())
                return;
            const QList<TableSchema> tables = catalogue->completionTables();
            clearMenu();
            fillMenu(tables);
            emit schemaRead(tables);
            QStringList names;
            names.reserve(tables.size());
            for (const TableSchema &table : tables)
                names << table.name;
            emit tablesListed(names);
            emit catalogueRead(database, catalogue);
            if (!tables.isEmpty())
                m_table.setTableName(tables.last().name);
            if (done)
                done();
        },
        [this, failed, overtaken, database](const Failure &failure) {
            if (overtaken())
                return;
            emit catalogueFailed(database, failure.message);
            if (failed)
                failed(failure.message);
            else
                showApplicationError(failure.message);
        });
}

// Removes and destroys every item, the table submenus with their children included.
void CatalogueController::clearMenu()
{
    const QList<QMenu *> submenus = m_menu->findChildren<QMenu *>(Qt::FindDirectChildrenOnly);
    m_menu->clear();
    qDeleteAll(submenus);
    m_tables.clear();
    m_filled = 0;
    ++m_fill;
}

void CatalogueController::fillMenu(const QList<TableSchema> &tables)
{
    m_tables = tables;
    m_filled = 0;
    ++m_fill;
    fillMenuItems(MenuItemsAtOnce, -1);
}

// Adds items up to the until'th table, or for budgetMs when that is not negative; what is left
// follows after the events waiting.
void CatalogueController::fillMenuItems(qsizetype until, int budgetMs)
{
    QElapsedTimer clock;
    clock.start();
    const qsizetype last = std::min(until, m_tables.size());
    QList<QAction *> items;
    while (m_filled < last && (budgetMs < 0 || clock.elapsed() < budgetMs)) {
        const qsizetype end = std::min(m_filled + 250, last);
        items.clear();
        for (qsizetype i = m_filled; i < end; ++i) {
            auto *item = new QAction(menuDisplayText(m_tables[i].name), m_menu);
            item->setProperty(CaptionProperty, m_tables[i].name);
            items << item;
        }
        m_menu->addActions(items);
        m_filled = end;
    }
    if (m_filled < m_tables.size())
        QTimer::singleShot(0, this, [this, fill = m_fill] {
            if (fill == m_fill)
                fillMenuItems(m_tables.size(), MenuSliceMs);
        });
}

void CatalogueController::attachSubmenus()
{
    fillMenuItems(m_tables.size(), -1); // the menu opens whole
    const QList<QAction *> items = m_menu->actions();
    for (qsizetype i = 0; i < items.size() && i < m_tables.size(); ++i) {
        if (!items[i]->menu())
            items[i]->setMenu(new TableMenu(this, m_tables[i], m_menu));
    }
}

void CatalogueController::insertMenuItem(QObject *item)
{
    const auto *action = qobject_cast<const QAction *>(item);
    if (!action)
        return;
    // Only the items of a table's submenu insert anything.
    const auto *tableMenu = dynamic_cast<const TableMenu *>(action->parent());
    if (!tableMenu || !tableMenu->actions().contains(action))
        return;
    QGuiApplication::clipboard()->setText(schemaItemText(captionOf(tableMenu), captionOf(action)));
    m_editor->paste();
}

void CatalogueController::keyDown(int key, Qt::KeyboardModifiers modifiers)
{
    // An empty Qt menu would still open, invisibly, and grab the next click.
    if (key == Qt::Key_Space && modifiers == Qt::ControlModifier && !m_menu->isEmpty())
        m_menu->exec(caretScreenPos());
    m_document.setModified(true);
}

void CatalogueController::contextMenu(const QPoint &globalPos)
{
    if (!m_menu->isEmpty()) // an empty Qt menu would still grab the next click
        m_menu->exec(globalPos);
}

QPoint CatalogueController::caretScreenPos() const
{
    return m_editor->viewport()->mapToGlobal(m_editor->cursorRect().topLeft());
}

void CatalogueController::showCaretPosition()
{
    // The end of the selection, wherever the caret sits in it.
    const QTextCursor cursor = m_editor->textCursor();
    const int end = cursor.selectionEnd();
    const QTextBlock block = m_editor->document()->findBlock(end);
    m_caretStatus->setText(caretStatusText(end - block.position(), block.blockNumber()));
}

} // namespace talvane
