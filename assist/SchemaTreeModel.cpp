/*
 * Presents a shared catalogue as a two-column tree of schemas, relations, their columns and
 * folders of indexes and foreign keys, narrowed by a filter. rebuild chooses what is shown and
 * records it in m_schemas and m_shown, with m_schemaRowOf and m_shownOf leading back from
 * catalogue positions; the Qt model methods read these. An index's id refers to a position in
 * m_shown, so a rebuild makes old ids stale: setCatalogue wraps it in a model reset, setFilter in
 * a layout change that carries the persistent indexes over. The names to filter by are prepared on
 * a pool thread.
 */
#include "assist/SchemaTreeModel.h"
#include <QHash>
#include <QLocale>
#include <QMimeData>
#include <QThreadPool>
#include <algorithm>
#include <condition_variable>
#include <mutex>
#include "client/SqlName.h"

namespace talvane {

namespace {

// The node kind sits in the bits from 56 up and the position in m_shown in those below, which
// needs a 64-bit quintptr.
constexpr int NodeShift = 56;
constexpr quintptr PayloadMask = (quintptr(1) << NodeShift) - 1;

// Schema indexes do not come through here: they are made with the id 0, so Node::Schema has to be
// the value 0, and their row alone tells which schema is meant.
quintptr idOf(SchemaTreeModel::Node node, int shown) { return (quintptr(node) << NodeShift) | quintptr(shown); }

// A name may hold line breaks or run to thousands of characters: the tree shows it on one line,
// shortened; what goes into the editor is the name itself.
QString shownText(const QString &name)
{
    constexpr int Longest = 120;
    QString text = name.size() > Longest ? name.left(Longest) + QChar(0x2026) : name;
    // Replaced one for one, so the length stays the same and a CR LF pair shows as two marks.
    for (QChar &c : text)
        if (c == u'\n' || c == u'\r' || c == u'\t')
            c = QChar(0x21B5);
    return text;
}

QString columnDetails(const CatalogueColumn &column)
{
    QString text = column.type;
    if (column.notNull)
        text += QStringLiteral(" NOT NULL");
    // For a generated column defaultValue holds the expression, so this case goes before the plain
    // default; tested later, the expression would be shown as a DEFAULT.
    if (column.generated == 's')
        text += QStringLiteral(" GENERATED AS (") + column.defaultValue + u')';
    else if (column.identity)
        text += QStringLiteral(" IDENTITY");
    else if (column.hasDefault)
        text += QStringLiteral(" DEFAULT ") + column.defaultValue;
    return shownText(text);
}

QString nameList(const QStringList &names)
{
    // Each name is shortened on its own, so one very long name does not push the others out of the
    // list.
    QStringList shown;
    for (const QString &name : names)
        shown << shownText(name);
    return shown.join(QStringLiteral(", "));
}

} // namespace

// All names case-folded in two texts, each name closed by U+0000 (which no name holds): a filter
// is one search through each text, not one per name.
struct SchemaTreeModel::NameIndex {
    QString relations;               // relation after relation
    std::vector<int> relationStart;  // where each relation's name begins; one more at the end
    QString columns;                 // all columns, one relation after another
    std::vector<int> columnStart;    // where each column's name begins; one more at the end
    std::vector<int> columnRelation; // the relation of each column
    std::vector<int> firstColumn;    // each relation's first column in `columns`

    explicit NameIndex(const Catalogue &c)
    {
        const auto n = std::size_t(c.relations.size());
        relationStart.reserve(n + 1);
        firstColumn.reserve(n);
        // Relation Ab with columns x and yz, then relation c with column x: the relation names
        // start at 0 and 3, and the text ends at 5; the column names start at 0, 2 and 5, and the
        // text ends at 7. firstColumn is 0 and 2, columnRelation is 0, 0, 1.
        for (std::size_t r = 0; r < n; ++r) {
            const CatalogueRelation &relation = c.relations[qsizetype(r)];
            relationStart.push_back(int(relations.size()));
            relations += relation.name.toCaseFolded();
            relations += QChar(0);
            firstColumn.push_back(int(columnStart.size()));
            for (const CatalogueColumn &column : relation.columns) {
                columnStart.push_back(int(columns.size()));
                columnRelation.push_back(int(r));
                columns += column.name.toCaseFolded();
                columns += QChar(0);
            }
        }
        // The extra entry gives the last name an end, which search reads as starts[name + 1].
        relationStart.push_back(int(relations.size()));
        columnStart.push_back(int(columns.size()));
    }

    // Calls found(name) for each name of `text` that holds the needle, in order.
    template <typename Found>
    static void search(const QString &text, const std::vector<int> &starts, const QString &needle, Found found)
    {
        // Hits come in order, so the name of each is found by walking on from the last one.
        std::size_t name = 0;
        // The needle must not be empty: it would also match at the very end of the text, and the
        // walk would run past the last start. Nor may it hold U+0000, or a hit could span two
        // names. rebuild sees to both.
        qsizetype from = 0;
        for (;;) {
            const qsizetype at = text.indexOf(needle, from);
            if (at < 0)
                return;
            while (starts[name + 1] <= at)
                ++name;
            found(int(name));
            // Going on from the next name reports a name once, however often it holds the needle.
            from = starts[name + 1]; // the next name
        }
    }
};

// Held by both the model and the pool task, so either may be done with it first.
struct SchemaTreeModel::PendingNames {
    std::mutex mutex;
    std::condition_variable done;
    std::shared_ptr<const NameIndex> names;
};

SchemaTreeModel::SchemaTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void SchemaTreeModel::setCatalogue(std::shared_ptr<const Catalogue> catalogue)
{
    // The reset spans both steps, because between them the tables built from the old catalogue no
    // longer fit the new one.
    beginResetModel();
    m_catalogue = std::move(catalogue);
    indexCatalogue();
    rebuild();
    endResetModel();
    // The filter's index is made away from the window meanwhile, so the first keystroke finds it.
    if (m_catalogue && !m_names) {
        // Reached unless a filter kept from the previous catalogue has made rebuild prepare the
        // names already. The task holds its own reference to the catalogue, so the names it reads
        // stay alive if the model moves on to another.
        auto pending = std::make_shared<PendingNames>();
        m_pending = pending;
        QThreadPool::globalInstance()->start([pending, catalogue = m_catalogue] {
            auto names = std::make_shared<const NameIndex>(*catalogue);
            const std::lock_guard<std::mutex> lock(pending->mutex);
            pending->names = std::move(names);
            pending->done.notify_all();
        });
    }
}

void SchemaTreeModel::setFilter(const QString &text)
{
    if (text == m_filter)
        return;
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    // The keys have to be taken before the rebuild, while rows and ids still fit m_shown. They
    // hold catalogue positions, which a filter does not change.
    std::vector<NodeKey> keys;
    keys.reserve(std::size_t(before.size()));
    for (const QModelIndex &index : before)
        keys.push_back(keyOf(index));
    m_filter = text;
    rebuild();
    QModelIndexList after;
    after.reserve(before.size());
    // One entry for each old index, in the same order, as changePersistentIndexList pairs them by
    // position. A node that is now hidden gets an invalid index.
    for (qsizetype i = 0; i < before.size(); ++i)
        after << indexOf(keys[std::size_t(i)], before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// Each relation's schema, looked up once per catalogue.
void SchemaTreeModel::indexCatalogue()
{
    m_schemaOf.clear();
    // Names prepared for the old catalogue must not be used with the new one. A task still running
    // finishes into its own PendingNames, which is no longer read.
    m_names.reset();
    m_pending.reset();
    if (!m_catalogue)
        return;
    const Catalogue &c = *m_catalogue;
    QHash<QString, int> schemas;
    for (int s = 0; s < c.schemas.size(); ++s)
        schemas.insert(c.schemas[s].name, s);
    m_schemaOf.reserve(std::size_t(c.relations.size()));
    // The hash is asked only when the schema differs from that of the relation before. Relations
    // in another order would cost more lookups but get the same answers; a schema that is not
    // listed gives -1.
    const QString *last = nullptr;
    int lastSchema = -1;
    for (const CatalogueRelation &r : c.relations) {
        // Relations come grouped by schema.
        if (!last || *last != r.schema)
            lastSchema = schemas.value(r.schema, -1);
        last = &r.schema;
        m_schemaOf.push_back(lastSchema);
    }
}

// Tables and columns whose names hold the filter, without regard to case: a relation whose name
// matches keeps everything, one that matches only by columns keeps those.
void SchemaTreeModel::rebuild()
{
    m_schemas.clear();
    m_shown.clear();
    // -1 marks what the filter hides; indexOf depends on it.
    m_shownOf.assign(m_schemaOf.size(), -1);
    m_schemaRowOf.assign(m_catalogue ? std::size_t(m_catalogue->schemas.size()) : 0, -1);
    if (!m_catalogue)
        return;
    const Catalogue &c = *m_catalogue;
    // Appends a relation to its schema and fills in schemaRow and row, which is why the callers
    // pass zeros for them. A schema gets its row with its first shown relation, so under a filter
    // a schema without matches does not appear.
    const auto add = [&](ShownRelation &&shown) {
        const int s = m_schemaOf[std::size_t(shown.relation)];
        if (s < 0)
            return; // a relation of a schema the read did not list
        int &schemaRow = m_schemaRowOf[std::size_t(s)];
        if (schemaRow < 0) {
            schemaRow = int(m_schemas.size());
            m_schemas.push_back({s, {}});
        }
        ShownSchema &schema = m_schemas[std::size_t(schemaRow)];
        shown.schemaRow = schemaRow;
        shown.row = int(schema.relations.size());
        // The size before the push is the position the relation is about to take; the schema's
        // list and m_shownOf both record it.
        schema.relations.push_back(int(m_shown.size()));
        m_shownOf[std::size_t(shown.relation)] = int(m_shown.size());
        m_shown.push_back(std::move(shown));
    };
    if (m_filter.isEmpty()) {
        // Without a filter the schemas get their rows first, in the catalogue's order, so that
        // those with no relations appear too.
        for (int s = 0; s < c.schemas.size(); ++s) {
            m_schemaRowOf[std::size_t(s)] = int(m_schemas.size());
            m_schemas.push_back({s, {}});
        }
        m_shown.reserve(std::size_t(c.relations.size()));
        for (int r = 0; r < c.relations.size(); ++r)
            add({r, 0, 0, {}, true});
        return;
    }
    const QString needle = m_filter.toCaseFolded();
    if (needle.contains(QChar(0)))
        return; // no name holds it
    // A filter typed before the pool thread is done waits here rather than doing the same work
    // twice.
    if (!m_names && m_pending) {
        std::unique_lock<std::mutex> lock(m_pending->mutex);
        m_pending->done.wait(lock, [this] { return m_pending->names != nullptr; });
        m_names = m_pending->names;
    }
    // No task was started: setCatalogue calls rebuild before it starts one, so a filter that was
    // already set builds the names here.
    if (!m_names)
        m_names = std::make_shared<const NameIndex>(c);
    // Done after the block above has released the lock, since this may destroy the mutex.
    m_pending.reset();
    const NameIndex &names = *m_names;
    // Marks relations that match by name. Their columns are skipped in the second search because
    // the relation is shown whole.
    std::vector<char> byName(std::size_t(c.relations.size()), 0);
    NameIndex::search(names.relations, names.relationStart, needle, [&](int r) { byName[std::size_t(r)] = 1; });
    std::vector<int> columns; // matching columns of relations whose name does not match, in order
    NameIndex::search(names.columns, names.columnStart, needle, [&](int column) {
        if (!byName[std::size_t(names.columnRelation[std::size_t(column)])])
            columns.push_back(column);
    });
    // The matching columns are in relation order, like the loop, so one cursor walks them once.
    // Relations matched by name have none in the list and cannot hold it up.
    std::size_t next = 0;
    for (int r = 0; r < c.relations.size(); ++r) {
        if (byName[std::size_t(r)]) {
            add({r, 0, 0, {}, true});
            continue;
        }
        ShownRelation shown{r, 0, 0, {}, false};
        // Turns a position among all columns into one within the relation: column 2 overall, with
        // firstColumn 2, is the relation's column 0.
        for (; next < columns.size() && names.columnRelation[std::size_t(columns[next])] == r; ++next)
            shown.columns.push_back(columns[next] - names.firstColumn[std::size_t(r)]);
        if (!shown.columns.empty())
            add(std::move(shown));
    }
}

SchemaTreeModel::NodeKey SchemaTreeModel::keyOf(const QModelIndex &index) const
{
    const Node node = nodeOf(index);
    // The row of a schema depends on the filter, so the key takes its catalogue position instead.
    if (node == Node::Schema)
        return {node, m_schemas[std::size_t(index.row())].schema, -1};
    const ShownRelation &shown = shownOf(index);
    switch (node) {
    // When only matching columns are shown, the row is a place in shown.columns, which holds the
    // real column number.
    case Node::Column:
        return {node, shown.relation, shown.allColumns ? index.row() : shown.columns[std::size_t(index.row())]};
    case Node::Index:
    case Node::ForeignKey:
        return {node, shown.relation, index.row()};
    default:
        return {node, shown.relation, -1};
    }
}

// The node's index under the current filter; invalid when the filter hides it.
QModelIndex SchemaTreeModel::indexOf(const NodeKey &key, int column) const
{
    if (key.node == Node::Schema) {
        const int row = m_schemaRowOf[std::size_t(key.item)];
        return row < 0 ? QModelIndex() : createIndex(row, column, quintptr(0));
    }
    const int s = m_shownOf[std::size_t(key.item)];
    if (s < 0)
        return {};
    const ShownRelation &shown = m_shown[std::size_t(s)];
    switch (key.node) {
    case Node::Relation:
        return createIndex(shown.row, column, idOf(Node::Relation, s));
    case Node::Column: {
        if (shown.allColumns)
            return createIndex(key.child, column, idOf(Node::Column, s));
        // shown.columns is in ascending order, because the search reports its hits in order, so it
        // can be searched by halves.
        const auto it = std::lower_bound(shown.columns.begin(), shown.columns.end(), key.child);
        if (it == shown.columns.end() || *it != key.child)
            return {};
        return createIndex(int(it - shown.columns.begin()), column, idOf(Node::Column, s));
    }
    case Node::IndexFolder:
    case Node::ForeignKeyFolder: {
        const int row = folderRow(shown, key.node);
        return row < 0 ? QModelIndex() : createIndex(row, column, idOf(key.node, s));
    }
    case Node::Index:
    case Node::ForeignKey:
        // Indexes and foreign keys appear only under a relation that is shown whole, and there
        // their row is their catalogue position.
        return shown.allColumns ? createIndex(key.child, column, idOf(key.node, s)) : QModelIndex();
    default:
        return {};
    }
}

SchemaTreeModel::Node SchemaTreeModel::nodeOf(const QModelIndex &index) const
{
    return Node(index.internalId() >> NodeShift);
}

const SchemaTreeModel::ShownRelation &SchemaTreeModel::shownOf(const QModelIndex &index) const
{
    // Not for schema nodes: their id of 0 would be read as the first shown relation, so callers
    // deal with Node::Schema before they come here.
    return m_shown[index.internalId() & PayloadMask];
}

int SchemaTreeModel::columnRows(const ShownRelation &shown) const
{
    return shown.allColumns ? int(m_catalogue->relations[shown.relation].columns.size()) : int(shown.columns.size());
}

// -1 when the relation has no such node.
int SchemaTreeModel::folderRow(const ShownRelation &shown, Node folder) const
{
    if (!shown.allColumns)
        return -1;
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    // The columns come first, then Indexes, then Foreign keys. With 3 columns and both folders
    // these are rows 3 and 4; without indexes, Foreign keys moves up to row 3.
    int row = columnRows(shown);
    if (folder == Node::IndexFolder)
        return r.indexes.isEmpty() ? -1 : row;
    if (!r.indexes.isEmpty())
        ++row;
    return r.foreignKeys.isEmpty() ? -1 : row;
}

QModelIndex SchemaTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    // The check against rowCount covers the lookups below, which index their vectors without
    // further tests.
    if (row < 0 || column < 0 || column > 1 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    switch (nodeOf(parent)) {
    // A relation's id carries its place in m_shown, not its row, so the nodes under it can find it
    // without asking their parent.
    case Node::Schema:
        return createIndex(row, column,
                           idOf(Node::Relation, m_schemas[std::size_t(parent.row())].relations[std::size_t(row)]));
    case Node::Relation: {
        const int s = int(parent.internalId() & PayloadMask);
        const ShownRelation &shown = m_shown[std::size_t(s)];
        // folderRow gives -1 for a missing Indexes folder, which no row equals, so the row after
        // the columns is then Foreign keys.
        const Node node = row < columnRows(shown)                      ? Node::Column
                          : row == folderRow(shown, Node::IndexFolder) ? Node::IndexFolder
                                                                       : Node::ForeignKeyFolder;
        return createIndex(row, column, idOf(node, s));
    }
    case Node::IndexFolder:
        // Children of a folder keep the relation's position and change only the node kind; their
        // own place is the row.
        return createIndex(row, column, idOf(Node::Index, int(parent.internalId() & PayloadMask)));
    case Node::ForeignKeyFolder:
        return createIndex(row, column, idOf(Node::ForeignKey, int(parent.internalId() & PayloadMask)));
    default:
        return {};
    }
}

QModelIndex SchemaTreeModel::parent(const QModelIndex &child) const
{
    if (!child.isValid())
        return {};
    const Node node = nodeOf(child);
    if (node == Node::Schema)
        return {};
    const int s = int(child.internalId() & PayloadMask);
    const ShownRelation &shown = m_shown[std::size_t(s)];
    // Parents are made in column 0, the column under which rowCount reports children. The rows
    // come from schemaRow, row and folderRow, so no search is needed.
    switch (node) {
    case Node::Relation:
        return createIndex(shown.schemaRow, 0, quintptr(0));
    case Node::Column:
    case Node::IndexFolder:
    case Node::ForeignKeyFolder:
        return createIndex(shown.row, 0, idOf(Node::Relation, s));
    case Node::Index:
        return createIndex(folderRow(shown, Node::IndexFolder), 0, idOf(Node::IndexFolder, s));
    case Node::ForeignKey:
        return createIndex(folderRow(shown, Node::ForeignKeyFolder), 0, idOf(Node::ForeignKeyFolder, s));
    default:
        return {};
    }
}

int SchemaTreeModel::rowCount(const QModelIndex &parent) const
{
    if (!parent.isValid())
        return int(m_schemas.size());
    // By Qt's convention only the first column has children; without this the tree would repeat
    // them under the second.
    if (parent.column() != 0)
        return 0;
    switch (nodeOf(parent)) {
    case Node::Schema:
        return int(m_schemas[std::size_t(parent.row())].relations.size());
    case Node::Relation: {
        const ShownRelation &shown = shownOf(parent);
        // Has to agree with index(), which counts the same columns and folders to decide what a
        // row is.
        return columnRows(shown) + (folderRow(shown, Node::IndexFolder) >= 0 ? 1 : 0)
               + (folderRow(shown, Node::ForeignKeyFolder) >= 0 ? 1 : 0);
    }
    case Node::IndexFolder:
        return int(m_catalogue->relations[shownOf(parent).relation].indexes.size());
    case Node::ForeignKeyFolder:
        return int(m_catalogue->relations[shownOf(parent).relation].foreignKeys.size());
    default:
        return 0;
    }
}

int SchemaTreeModel::columnCount(const QModelIndex &) const { return 2; }

const CatalogueRelation *SchemaTreeModel::relationAt(const QModelIndex &index) const
{
    // The model test matters because the id of another model's index, such as a proxy's, would be
    // read as a position here. Nodes below a relation give that relation. The pointer leads into
    // the catalogue, so it holds only as long as the catalogue does.
    if (!index.isValid() || index.model() != this || nodeOf(index) == Node::Schema)
        return nullptr;
    return &m_catalogue->relations[shownOf(index).relation];
}

const CatalogueColumn *SchemaTreeModel::columnAt(const QModelIndex &index) const
{
    if (!index.isValid() || index.model() != this || nodeOf(index) != Node::Column)
        return nullptr;
    const ShownRelation &shown = shownOf(index);
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    // Under a filter that matched only columns, the row is translated to the relation's own column
    // number.
    return &r.columns[shown.allColumns ? index.row() : shown.columns[std::size_t(index.row())]];
}

QModelIndex SchemaTreeModel::relationIndex(const QString &schema, const QString &name) const
{
    // Walks the shown relations only, so one that the filter hides gives an invalid index. Both
    // names must match exactly, case included.
    for (std::size_t s = 0; s < m_shown.size(); ++s) {
        const CatalogueRelation &r = m_catalogue->relations[m_shown[s].relation];
        if (r.schema == schema && r.name == name)
            return createIndex(m_shown[s].row, 0, idOf(Node::Relation, int(s)));
    }
    return {};
}

QVariant SchemaTreeModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    const Node node = nodeOf(index);
    // Answered before the kinds part ways, so each valid index has it.
    if (role == NodeRole)
        return QVariant::fromValue(int(node));
    if (node == Node::Schema) {
        const CatalogueSchemaEntry &schema = m_catalogue->schemas[m_schemas[std::size_t(index.row())].schema];
        switch (role) {
        case Qt::DisplayRole:
            if (index.column() == 1)
                return schema.usable ? QVariant() : QStringLiteral("no USAGE privilege");
            return shownText(schema.name);
        case Qt::ToolTipRole:
            // The tooltip gives more of a long name than the tree does and keeps its line breaks,
            // but is still cut at 1000 characters.
            return schema.name.left(1000);
        case SystemRole:
            return schema.system;
        case InsertTextRole:
            // Made from the full name, not from the shortened text on show.
            return quoteIdentifier(schema.name);
        default:
            return {};
        }
    }
    const ShownRelation &shown = shownOf(index);
    if (node == Node::Relation)
        return relationData(shown, index.column(), role);
    return childData(shown, node, index.row(), index.column(), role);
}

QVariant SchemaTreeModel::relationData(const ShownRelation &shown, int column, int role) const
{
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    switch (role) {
    case Qt::DisplayRole:
        if (column == 0)
            return shownText(r.name);
        if (r.kind == CatalogueRelation::Kind::View)
            return QStringLiteral("view");
        // A negative estimate means there is none to show. A materialized view with an estimate
        // shows its rows; its kind appears only without one.
        if (r.rowEstimate >= 0)
            return QStringLiteral("~") + QLocale().toString(r.rowEstimate) + QStringLiteral(" rows");
        return r.kind == CatalogueRelation::Kind::MaterializedView ? QStringLiteral("materialized view") : QVariant();
    case Qt::ToolTipRole:
        return r.name.left(1000);
    case KindRole:
        return int(r.kind);
    case InsertTextRole:
        return m_catalogue->sqlName(r);
    default:
        return {};
    }
}

QVariant SchemaTreeModel::childData(const ShownRelation &shown, Node node, int row, int column, int role) const
{
    const CatalogueRelation &r = m_catalogue->relations[shown.relation];
    switch (node) {
    case Node::Column: {
        // The same translation from row to column as in columnAt.
        const CatalogueColumn &c = r.columns[shown.allColumns ? row : shown.columns[std::size_t(row)]];
        switch (role) {
        case Qt::DisplayRole:
            return column == 0 ? shownText(c.name) : columnDetails(c);
        case Qt::ToolTipRole:
            return c.name.left(1000);
        case PrimaryKeyRole:
            return c.primaryKey;
        case InsertTextRole:
            return quoteIdentifier(c.name);
        default:
            return {};
        }
    }
    case Node::IndexFolder:
    case Node::ForeignKeyFolder:
        if (role == Qt::DisplayRole && column == 0)
            return node == Node::IndexFolder ? QStringLiteral("Indexes") : QStringLiteral("Foreign keys");
        return {};
    case Node::Index: {
        const CatalogueIndex &i = r.indexes[row];
        if (role != Qt::DisplayRole)
            return {};
        if (column == 0)
            return shownText(i.name);
        // Columns a and b of a unique index show as "(a, b) unique". Primary is tested first, so a
        // primary key index gets that label alone.
        return u'(' + nameList(i.columns) + u')'
               + (i.primary  ? QStringLiteral(" primary key")
                  : i.unique ? QStringLiteral(" unique")
                             : QString());
    }
    case Node::ForeignKey: {
        const CatalogueForeignKey &k = r.foreignKeys[row];
        if (role != Qt::DisplayRole)
            return {};
        // The columns swap roles here: the constraint's name goes in the second, and the first
        // shows what it links, such as "(customer_id) → customers(id)". The target's schema is put
        // in front only when it differs from the relation's own.
        if (column == 1)
            return shownText(k.name);
        const QString target = k.targetSchema == r.schema ? shownText(k.targetTable)
                                                          : shownText(k.targetSchema) + u'.' + shownText(k.targetTable);
        return u'(' + nameList(k.columns) + QStringLiteral(") \u2192 ") + target + u'(' + nameList(k.targetColumns)
               + u')';
    }
    default:
        return {};
    }
}

Qt::ItemFlags SchemaTreeModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags f = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    // Schemas are left out although they have a text to insert; folders, indexes and foreign keys
    // have none.
    if (nodeOf(index) == Node::Column || nodeOf(index) == Node::Relation)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList SchemaTreeModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData *SchemaTreeModel::mimeData(const QModelIndexList &indexes) const
{
    // A selected row may come as one index per column; taking column 0 alone puts each name in
    // once. The names are the quoted ones of InsertTextRole, in the order the indexes were given.
    QStringList names;
    for (const QModelIndex &index : indexes)
        if (index.column() == 0)
            names << data(index, InsertTextRole).toString();
    // The caller takes ownership of the object, as Qt's drag and drop expects of mimeData.
    auto *mime = new QMimeData;
    mime->setText(names.join(QStringLiteral(", ")));
    return mime;
}

} // namespace talvane
