#include "assist/SchemaTreeModel.h"
#include <QHash>
#include <QLocale>
#include <QMimeData>
#include <algorithm>
#include "client/SqlName.h"

namespace talvane {

namespace {

constexpr int NodeShift = 56;
constexpr quintptr PayloadMask = (quintptr(1) << NodeShift) - 1;

quintptr idOf(SchemaTreeModel::Node node, int shown) { return (quintptr(node) << NodeShift) | quintptr(shown); }

// A name may hold line breaks or run to thousands of characters: the tree shows it on one line,
// shortened; what goes into the editor is the name itself.
QString shownText(const QString &name)
{
    constexpr int Longest = 120;
    QString text = name.size() > Longest ? name.left(Longest) + QChar(0x2026) : name;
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
    QStringList shown;
    for (const QString &name : names)
        shown << shownText(name);
    return shown.join(QStringLiteral(", "));
}

} // namespace

SchemaTreeModel::SchemaTreeModel(QObject *parent) : QAbstractItemModel(parent) {}

void SchemaTreeModel::setCatalogue(std::shared_ptr<const Catalogue> catalogue)
{
    beginResetModel();
    m_catalogue = std::move(catalogue);
    indexCatalogue();
    rebuild(nullptr);
    endResetModel();
}

void SchemaTreeModel::setFilter(const QString &text)
{
    if (text == m_filter)
        return;
    const QString folded = text.toCaseFolded();
    // More of the same text can only keep fewer: only what is shown now is looked at again.
    const bool narrower = !m_filter.isEmpty() && folded.contains(m_foldedFilter);
    emit layoutAboutToBeChanged();
    const QModelIndexList before = persistentIndexList();
    std::vector<NodeKey> keys;
    keys.reserve(std::size_t(before.size()));
    for (const QModelIndex &index : before)
        keys.push_back(keyOf(index));
    m_filter = text;
    m_foldedFilter = folded;
    const std::vector<ShownRelation> shown = narrower ? std::move(m_shown) : std::vector<ShownRelation>();
    rebuild(narrower ? &shown : nullptr);
    QModelIndexList after;
    after.reserve(before.size());
    for (qsizetype i = 0; i < before.size(); ++i)
        after << indexOf(keys[std::size_t(i)], before[i].column());
    changePersistentIndexList(before, after);
    emit layoutChanged();
}

// Each relation's schema, looked up once per catalogue.
void SchemaTreeModel::indexCatalogue()
{
    m_schemaOf.clear();
    m_foldedRelations.clear();
    m_foldedColumns.clear();
    m_columnStart.clear();
    if (!m_catalogue)
        return;
    const Catalogue &c = *m_catalogue;
    QHash<QString, int> schemas;
    for (int s = 0; s < c.schemas.size(); ++s)
        schemas.insert(c.schemas[s].name, s);
    m_schemaOf.reserve(std::size_t(c.relations.size()));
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

// Names already in folded case share their text with the catalogue.
void SchemaTreeModel::foldNames()
{
    if (!m_catalogue || !m_columnStart.empty())
        return;
    const Catalogue &c = *m_catalogue;
    m_foldedRelations.reserve(std::size_t(c.relations.size()));
    m_columnStart.reserve(std::size_t(c.relations.size()) + 1);
    for (const CatalogueRelation &r : c.relations) {
        m_foldedRelations.push_back(r.name.toCaseFolded());
        m_columnStart.push_back(int(m_foldedColumns.size()));
        for (const CatalogueColumn &column : r.columns)
            m_foldedColumns.push_back(column.name.toCaseFolded());
    }
    m_columnStart.push_back(int(m_foldedColumns.size()));
}

// Whether the filter keeps the relation, and what of it: everything when its name matches, else
// the columns that match (of `columns`, when given, else of all).
bool SchemaTreeModel::keep(int relation, const std::vector<int> *columns, ShownRelation &shown) const
{
    shown = {relation, 0, 0, {}, true};
    if (m_filter.isEmpty() || m_foldedRelations[std::size_t(relation)].contains(m_foldedFilter))
        return true;
    shown.allColumns = false;
    const int first = m_columnStart[std::size_t(relation)];
    const auto matches = [&](int i) { return m_foldedColumns[std::size_t(first + i)].contains(m_foldedFilter); };
    if (columns) {
        for (int i : *columns)
            if (matches(i))
                shown.columns.push_back(i);
    } else {
        for (int i = 0, n = m_columnStart[std::size_t(relation) + 1] - first; i < n; ++i)
            if (matches(i))
                shown.columns.push_back(i);
    }
    return !shown.columns.empty();
}

// candidates: the relations shown under the previous, wider filter; null for all.
void SchemaTreeModel::rebuild(const std::vector<ShownRelation> *candidates)
{
    m_schemas.clear();
    m_shown.clear();
    m_shownOf.assign(m_schemaOf.size(), -1);
    m_schemaRowOf.assign(m_catalogue ? std::size_t(m_catalogue->schemas.size()) : 0, -1);
    if (!m_catalogue)
        return;
    if (!m_filter.isEmpty())
        foldNames();
    const Catalogue &c = *m_catalogue;
    if (m_filter.isEmpty()) {
        for (int s = 0; s < c.schemas.size(); ++s) {
            m_schemaRowOf[std::size_t(s)] = int(m_schemas.size());
            m_schemas.push_back({s, {}});
        }
    }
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
        schema.relations.push_back(int(m_shown.size()));
        m_shownOf[std::size_t(shown.relation)] = int(m_shown.size());
        m_shown.push_back(std::move(shown));
    };
    ShownRelation shown;
    if (candidates) {
        for (const ShownRelation &was : *candidates)
            if (keep(was.relation, was.allColumns ? nullptr : &was.columns, shown))
                add(std::move(shown));
        return;
    }
    m_shown.reserve(std::size_t(c.relations.size()));
    for (int r = 0; r < c.relations.size(); ++r)
        if (keep(r, nullptr, shown))
            add(std::move(shown));
}

SchemaTreeModel::NodeKey SchemaTreeModel::keyOf(const QModelIndex &index) const
{
    const Node node = nodeOf(index);
    if (node == Node::Schema)
        return {node, m_schemas[std::size_t(index.row())].schema, -1};
    const ShownRelation &shown = shownOf(index);
    switch (node) {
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
    int row = columnRows(shown);
    if (folder == Node::IndexFolder)
        return r.indexes.isEmpty() ? -1 : row;
    if (!r.indexes.isEmpty())
        ++row;
    return r.foreignKeys.isEmpty() ? -1 : row;
}

QModelIndex SchemaTreeModel::index(int row, int column, const QModelIndex &parent) const
{
    if (row < 0 || column < 0 || column > 1 || row >= rowCount(parent))
        return {};
    if (!parent.isValid())
        return createIndex(row, column, quintptr(0));
    switch (nodeOf(parent)) {
    case Node::Schema:
        return createIndex(row, column,
                           idOf(Node::Relation, m_schemas[std::size_t(parent.row())].relations[std::size_t(row)]));
    case Node::Relation: {
        const int s = int(parent.internalId() & PayloadMask);
        const ShownRelation &shown = m_shown[std::size_t(s)];
        const Node node = row < columnRows(shown)                      ? Node::Column
                          : row == folderRow(shown, Node::IndexFolder) ? Node::IndexFolder
                                                                       : Node::ForeignKeyFolder;
        return createIndex(row, column, idOf(node, s));
    }
    case Node::IndexFolder:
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
    if (parent.column() != 0)
        return 0;
    switch (nodeOf(parent)) {
    case Node::Schema:
        return int(m_schemas[std::size_t(parent.row())].relations.size());
    case Node::Relation: {
        const ShownRelation &shown = shownOf(parent);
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
    return &r.columns[shown.allColumns ? index.row() : shown.columns[std::size_t(index.row())]];
}

QModelIndex SchemaTreeModel::relationIndex(const QString &schema, const QString &name) const
{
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
            return schema.name.left(1000);
        case SystemRole:
            return schema.system;
        case InsertTextRole:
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
        return u'(' + nameList(i.columns) + u')'
               + (i.primary  ? QStringLiteral(" primary key")
                  : i.unique ? QStringLiteral(" unique")
                             : QString());
    }
    case Node::ForeignKey: {
        const CatalogueForeignKey &k = r.foreignKeys[row];
        if (role != Qt::DisplayRole)
            return {};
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
    if (nodeOf(index) == Node::Column || nodeOf(index) == Node::Relation)
        f |= Qt::ItemIsDragEnabled;
    return f;
}

QStringList SchemaTreeModel::mimeTypes() const { return {QStringLiteral("text/plain")}; }

QMimeData *SchemaTreeModel::mimeData(const QModelIndexList &indexes) const
{
    QStringList names;
    for (const QModelIndex &index : indexes)
        if (index.column() == 0)
            names << data(index, InsertTextRole).toString();
    auto *mime = new QMimeData;
    mime->setText(names.join(QStringLiteral(", ")));
    return mime;
}

} // namespace talvane
