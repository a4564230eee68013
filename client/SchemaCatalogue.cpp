#include "client/SchemaCatalogue.h"
#include <algorithm>
#include <cstring>
#include <iterator>
#include <libpq-fe.h>
#include <sqlite3.h>
#include <string_view>
#include "client/EngineCalls.h"
#include "client/SqlName.h"

namespace talvane {

namespace {

// The order of their UTF-8 bytes, without making them: UTF-16 units compare as code points but
// for the surrogates (code points past U+FFFF), which must come after U+E000..U+FFFF.
char16_t codePointKey(char16_t unit)
{
    return unit < 0xD800 ? unit : char16_t(unit >= 0xE000 ? unit - 0x800 : unit + 0x2000);
}

bool byCodePoint(QStringView a, QStringView b)
{
    const qsizetype common = std::min(a.size(), b.size());
    for (qsizetype i = 0; i < common; ++i) {
        const char16_t x = a[i].unicode();
        const char16_t y = b[i].unicode();
        if (x != y)
            return codePointKey(x) < codePointKey(y);
    }
    return a.size() < b.size();
}

bool isSystemSchema(Engine engine, const QString &name)
{
    return engine == Engine::Postgres
           && (name == QLatin1String("pg_catalog") || name == QLatin1String("information_schema"));
}

// Twenty thousand tables repeat a handful of type names, and many column names: one copy of
// each is kept.
class Interned {
public:
    QString operator()(const QString &text)
    {
        auto it = m_texts.constFind(text);
        if (it == m_texts.cend())
            it = m_texts.insert(text, text);
        return it.value();
    }
    // The same from UTF-8, converted only the first time it is seen.
    QString operator()(const QByteArray &utf8)
    {
        auto it = m_bytes.constFind(utf8);
        if (it == m_bytes.cend())
            it = m_bytes.insert(QByteArray(utf8.constData(), utf8.size()), (*this)(QString::fromUtf8(utf8)));
        return it.value();
    }
    // Neighbouring columns mostly repeat one of the last few types, which a comparison finds
    // sooner than a hash.
    QString recent(const QByteArray &utf8)
    {
        for (const Recent &recent : m_recent)
            if (recent.bytes == utf8)
                return recent.text;
        auto it = m_bytes.constFind(utf8);
        if (it == m_bytes.cend())
            it = m_bytes.insert(QByteArray(utf8.constData(), utf8.size()), (*this)(QString::fromUtf8(utf8)));
        Recent &slot = m_recent[m_next++ % std::size(m_recent)];
        slot.bytes = it.key();
        slot.text = it.value();
        return it.value();
    }

private:
    struct Recent {
        QByteArray bytes;
        QString text;
    };
    QHash<QString, QString> m_texts;
    QHash<QByteArray, QString> m_bytes;
    Recent m_recent[4];
    std::size_t m_next = 0;
};

// Relations of one schema are listed by name; sorting by index keeps the moves cheap.
void sortRelations(Catalogue &catalogue)
{
    QHash<QString, int> schemaOrder;
    for (int i = 0; i < catalogue.schemas.size(); ++i)
        schemaOrder.insert(catalogue.schemas[i].name, i);
    struct Key {
        int schema;
        QByteArray name;
        qsizetype index;
    };
    std::vector<Key> keys;
    keys.reserve(std::size_t(catalogue.relations.size()));
    for (qsizetype i = 0; i < catalogue.relations.size(); ++i) {
        const CatalogueRelation &r = catalogue.relations[i];
        keys.push_back({schemaOrder.value(r.schema, int(catalogue.schemas.size())), r.name.toUtf8(), i});
    }
    std::stable_sort(keys.begin(), keys.end(), [](const Key &a, const Key &b) {
        return a.schema != b.schema ? a.schema < b.schema : a.name < b.name;
    });
    QList<CatalogueRelation> sorted;
    sorted.reserve(catalogue.relations.size());
    for (const Key &key : keys)
        sorted.append(std::move(catalogue.relations[key.index]));
    catalogue.relations = std::move(sorted);
}

// ---- SQLite

// The schema goes into the text as a quoted name (the engine takes no parameter there); the
// tables are bound.
QByteArray sqliteStatement(const char *pattern, const QString &schema)
{
    QString quoted = schema;
    quoted.replace(u'"', QStringLiteral("\"\""));
    return QByteArray(pattern).replace("$S", (u'"' + quoted + u'"').toUtf8());
}

// A column's text as bytes, without a copy; valid until the row moves on.
QByteArray sqliteBytes(sqlite3_stmt *row, int column)
{
    const auto *text = reinterpret_cast<const char *>(sqlite3_column_text(row, column));
    return QByteArray::fromRawData(text ? text : "", sqlite3_column_bytes(row, column));
}

// Whether the statement holds "without" and "references", ASCII letters folded as SQLite's
// lower() folds them; one pass over the text for both.
void findWords(const QByteArray &sql, bool &without, bool &references)
{
    const auto holds = [](const char *at, const char *end, const char *word) {
        for (; *word; ++at, ++word)
            if (at == end || (*at | 0x20) != *word)
                return false;
        return true;
    };
    const char *const end = sql.constData() + sql.size();
    for (const char *at = sql.constData(); at != end && !(without && references); ++at) {
        const char c = char(*at | 0x20);
        if (c == 'w' && !without)
            without = holds(at, end, "without");
        else if (c == 'r' && !references)
            references = holds(at, end, "references");
    }
}

// plainNames: a bare name reaches the schema's tables, as it reaches main's when no temporary
// table hides one; it spares the engine a schema's lookup per table.
void readSqliteSchema(sqlite3 *db, const QString &schema, bool plainNames, Catalogue &catalogue, Interned &intern)
{
    const QList<QByteArray> bound{schema.toUtf8()};
    const qsizetype first = catalogue.relations.size();
    QHash<QByteArray, qsizetype> byName; // the name's UTF-8, as the rows give it
    std::vector<QByteArray> sortKeys;    // each relation's name as the engine orders it
    // The relations with their statements, and what decides whether the index and key statements
    // below are needed at all: they cost a table's lookup each, which a catalogue without indexes
    // or foreign keys need not pay.
    QHash<QString, QString> indexSql;
    bool anyIndex = false;
    bool anyKey = false;
    const QByteArray relations = sqliteStatement(
        "SELECT m.type, m.name, m.sql FROM $S.sqlite_schema AS m "
        "WHERE m.type = 'index' OR (m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\')",
        schema);
    sqliteEach(db, relations.constData(), {}, [&](sqlite3_stmt *row) {
        const QByteArray type = sqliteBytes(row, 0);
        if (type == "index") {
            anyIndex = true;
            if (sqlite3_column_type(row, 2) != SQLITE_NULL)
                indexSql.insert(sqliteText(row, 1), sqliteText(row, 2));
            return;
        }
        const QByteArray rawName = sqliteBytes(row, 1);
        const QByteArray name(rawName.constData(), rawName.size());
        if (byName.contains(name))
            return;
        CatalogueRelation r;
        r.schema = schema;
        r.name = QString::fromUtf8(name);
        r.plainlyReachable = schema == QLatin1String("main");
        r.displayName = r.plainlyReachable ? r.name : schema + u'.' + r.name;
        const bool table = type != "view";
        r.kind = table ? CatalogueRelation::Kind::Table : CatalogueRelation::Kind::View;
        const QByteArray sql = sqliteBytes(row, 2);
        r.sql = QString::fromUtf8(sql);
        // A WITHOUT ROWID table's primary key has no index row of its own; a foreign key is
        // written in the table's statement, always with REFERENCES.
        if (table)
            findWords(sql, anyIndex, anyKey);
        byName.insert(name, catalogue.relations.size());
        sortKeys.push_back(name);
        catalogue.relations.append(std::move(r));
    });
    const auto relationOf = [&](const QByteArray &name) -> CatalogueRelation * {
        const qsizetype i = byName.value(name, -1);
        return i < 0 ? nullptr : &catalogue.relations[i];
    };

    // No ORDER BY: sorting two hundred thousand rows costs more than the read. A relation's rows
    // come together; relations are put in order below.
    const QByteArray columns =
        sqliteStatement(plainNames ? "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk "
                                     "FROM $S.sqlite_schema AS m LEFT JOIN pragma_table_info(m.name) AS p "
                                     "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'"
                                   : "SELECT m.name, p.cid, p.name, p.type, p.\"notnull\", p.dflt_value, p.pk "
                                     "FROM $S.sqlite_schema AS m LEFT JOIN pragma_table_info(m.name, ?1) AS p "
                                     "WHERE m.type IN ('table', 'view') AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\'",
                        schema);
    // Each call into the library takes the connection's lock, so a row asks for no more than it
    // needs: a relation's name only where its rows may begin (the engine numbers a relation's
    // columns from 0 up), and no lengths of names and types, which hold no NUL.
    QByteArray lastName;
    CatalogueRelation *current = nullptr;
    int lastNumber = -1;
    bool columnsInOrder = true;
    sqliteEach(db, columns.constData(), plainNames ? QList<QByteArray>{} : bound, [&](sqlite3_stmt *row) {
        const auto *name = reinterpret_cast<const char *>(sqlite3_column_text(row, 2));
        const int number = name ? sqlite3_column_int(row, 1) : -1;
        if (!current || number <= 0 || number != lastNumber + 1) {
            const QByteArray rawName = sqliteBytes(row, 0);
            if (!current || rawName != lastName) {
                lastName = QByteArray(rawName.constData(), rawName.size());
                current = relationOf(lastName); // null for one made since the list above was read
            }
        }
        lastNumber = number;
        // A relation without columns gives one row of NULLs; no column is without a name.
        if (!current || !name)
            return;
        CatalogueColumn c;
        c.name = intern(QByteArray::fromRawData(name, qsizetype(std::strlen(name))));
        c.number = number;
        const auto *type = reinterpret_cast<const char *>(sqlite3_column_text(row, 3));
        c.type = intern.recent(QByteArray::fromRawData(type ? type : "", type ? qsizetype(std::strlen(type)) : 0));
        c.notNull = sqlite3_column_int(row, 4) != 0;
        c.hasDefault = sqlite3_column_type(row, 5) != SQLITE_NULL;
        if (c.hasDefault)
            c.defaultValue = sqliteText(row, 5);
        c.primaryKey = sqlite3_column_int(row, 6) > 0;
        if (!current->columns.isEmpty() && current->columns.last().number > c.number)
            columnsInOrder = false;
        current->columns.append(std::move(c));
    });
    if (!columnsInOrder) {
        for (qsizetype i = first; i < catalogue.relations.size(); ++i)
            std::stable_sort(catalogue.relations[i].columns.begin(), catalogue.relations[i].columns.end(),
                             [](const CatalogueColumn &a, const CatalogueColumn &b) { return a.number < b.number; });
    }

    // Only tables that have an index are asked for their list: the index's own row names its
    // table, and a WITHOUT ROWID table's primary key has no row of its own. Asking every table
    // would cost as much as the columns.
    const QByteArray indexes =
        sqliteStatement("SELECT m.name, il.name, il.\"unique\", il.origin, ii.name, ii.cid "
                        "FROM $S.sqlite_schema AS m JOIN pragma_index_list(m.name, ?1) AS il "
                        "LEFT JOIN pragma_index_info(il.name, ?1) AS ii "
                        "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                        "AND (m.name IN (SELECT s.tbl_name FROM $S.sqlite_schema AS s WHERE s.type = 'index') "
                        "OR instr(lower(m.sql), 'without') > 0) "
                        "ORDER BY m.name, il.name, ii.seqno",
                        schema);
    if (anyIndex) {
        sqliteEach(db, indexes.constData(), bound, [&](sqlite3_stmt *row) {
            CatalogueRelation *r = relationOf(sqliteBytes(row, 0));
            if (!r)
                return;
            const QString name = sqliteText(row, 1);
            if (r->indexes.isEmpty() || r->indexes.last().name != name) {
                CatalogueIndex index;
                index.name = name;
                index.unique = sqlite3_column_int(row, 2) != 0;
                index.primary = sqliteBytes(row, 3) == "pk";
                index.sql = indexSql.value(name);
                r->indexes.append(std::move(index));
            }
            if (sqlite3_column_type(row, 5) == SQLITE_NULL)
                return;
            const int cid = sqlite3_column_int(row, 5);
            r->indexes.last().columns.append(cid == -2   ? QStringLiteral("(expression)")
                                             : cid == -1 ? QStringLiteral("rowid")
                                                         : sqliteText(row, 4));
        });
    }

    // Only tables whose text holds the word are asked. lower() folds ASCII, which the keyword is.
    const QByteArray keys = sqliteStatement("SELECT m.name, f.id, f.\"table\", f.\"from\", f.\"to\" "
                                            "FROM $S.sqlite_schema AS m JOIN pragma_foreign_key_list(m.name, ?1) AS f "
                                            "WHERE m.type = 'table' AND m.name NOT LIKE 'sqlite\\_%' ESCAPE '\\' "
                                            "AND instr(lower(m.sql), 'references') > 0 "
                                            "ORDER BY m.name, f.id, f.seq",
                                            schema);
    int lastId = -1;
    if (anyKey) {
        sqliteEach(db, keys.constData(), bound, [&](sqlite3_stmt *row) {
            CatalogueRelation *r = relationOf(sqliteBytes(row, 0));
            if (!r)
                return;
            const int id = sqlite3_column_int(row, 1);
            if (r->foreignKeys.isEmpty() || lastId != id) {
                CatalogueForeignKey key;
                key.targetSchema = schema;
                key.targetTable = sqliteText(row, 2);
                r->foreignKeys.append(std::move(key));
            }
            lastId = id;
            CatalogueForeignKey &key = r->foreignKeys.last();
            key.columns.append(sqliteText(row, 3));
            if (sqlite3_column_type(row, 4) != SQLITE_NULL)
                key.targetColumns.append(sqliteText(row, 4));
        });
    }
    // A key without target columns refers to the target's primary key.
    for (qsizetype i = first; i < catalogue.relations.size(); ++i) {
        for (CatalogueForeignKey &key : catalogue.relations[i].foreignKeys) {
            if (!key.targetColumns.isEmpty())
                continue;
            if (const CatalogueRelation *target = relationOf(key.targetTable.toUtf8())) {
                for (const CatalogueColumn &c : target->columns)
                    if (c.primaryKey)
                        key.targetColumns.append(c.name);
            }
        }
    }

    // By name, as the engine compares names (the bytes of their UTF-8). Tables made in the order
    // of their names come sorted already.
    if (std::is_sorted(sortKeys.cbegin(), sortKeys.cend()))
        return;
    struct Key {
        std::string_view name;
        qsizetype index;
    };
    std::vector<Key> order;
    order.reserve(sortKeys.size());
    for (std::size_t i = 0; i < sortKeys.size(); ++i)
        order.push_back({std::string_view(sortKeys[i].constData(), std::size_t(sortKeys[i].size())), qsizetype(i)});
    // std::string_view compares as unsigned bytes, as the engine does.
    std::sort(order.begin(), order.end(), [](const Key &a, const Key &b) { return a.name < b.name; });
    QList<CatalogueRelation> sorted;
    sorted.reserve(catalogue.relations.size());
    for (qsizetype i = 0; i < first; ++i)
        sorted.append(std::move(catalogue.relations[i]));
    for (const Key &key : order)
        sorted.append(std::move(catalogue.relations[first + key.index]));
    catalogue.relations = std::move(sorted);
}

// ---- PostgreSQL

// Every schema but the server's internal ones (TOAST, other sessions' temporary schemas).
#define TALVANE_PG_SCHEMAS "n.nspname !~ '^pg_(toast|temp_|toast_temp_)' "
#define TALVANE_PG_RELATIONS                                       \
    "FROM pg_catalog.pg_class AS c "                               \
    "JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace " \
    "WHERE c.relkind IN ('r', 'v', 'm', 'p') AND " TALVANE_PG_SCHEMAS

constexpr const char *PgSchemas = "SELECT n.nspname::text, pg_catalog.has_schema_privilege(n.oid, 'USAGE') "
                                  "FROM pg_catalog.pg_namespace AS n WHERE " TALVANE_PG_SCHEMAS;

constexpr const char *PgRelations = "SELECT c.oid, n.nspname::text, c.relname::text, c.relkind, c.reltuples::float8, "
                                    "pg_catalog.pg_table_is_visible(c.oid) " TALVANE_PG_RELATIONS;

constexpr const char *PgColumns =
    "SELECT a.attrelid, a.attnum, a.attname::text, pg_catalog.format_type(a.atttypid, a.atttypmod), "
    "a.attnotnull, pg_catalog.pg_get_expr(d.adbin, d.adrelid), a.attidentity, a.attgenerated "
    "FROM pg_catalog.pg_attribute AS a JOIN pg_catalog.pg_class AS c ON c.oid = a.attrelid "
    "JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace "
    "LEFT JOIN pg_catalog.pg_attrdef AS d ON d.adrelid = a.attrelid AND d.adnum = a.attnum "
    "WHERE c.relkind IN ('r', 'v', 'm', 'p') AND " TALVANE_PG_SCHEMAS
    "AND a.attnum > 0 AND NOT a.attisdropped ORDER BY a.attrelid, a.attnum";

constexpr const char *PgKeys =
    "SELECT co.conrelid, co.conname::text, co.contype, co.conkey::text, co.confrelid, co.confkey::text "
    "FROM pg_catalog.pg_constraint AS co JOIN pg_catalog.pg_class AS c ON c.oid = co.conrelid "
    "JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace "
    "WHERE co.contype IN ('p', 'f') AND " TALVANE_PG_SCHEMAS "ORDER BY co.conrelid, co.conname";

constexpr const char *PgIndexes =
    "SELECT i.indrelid, ic.relname::text, i.indisunique, i.indisprimary, i.indkey::text, i.indnkeyatts "
    "FROM pg_catalog.pg_index AS i JOIN pg_catalog.pg_class AS ic ON ic.oid = i.indexrelid "
    "JOIN pg_catalog.pg_class AS c ON c.oid = i.indrelid "
    "JOIN pg_catalog.pg_namespace AS n ON n.oid = c.relnamespace "
    "WHERE " TALVANE_PG_SCHEMAS "ORDER BY i.indrelid, ic.relname";

#undef TALVANE_PG_SCHEMAS
#undef TALVANE_PG_RELATIONS

quint32 pgOid(const pg_result *res, int row, int column)
{
    return quint32(QByteArray::fromRawData(PQgetvalue(res, row, column), PQgetlength(res, row, column)).toULong());
}

bool pgBool(const pg_result *res, int row, int column) { return PQgetvalue(res, row, column)[0] == 't'; }

// "{1,2}" (an int2[] as text) or "1 2" (an int2vector) to the numbers.
QList<int> pgNumbers(const pg_result *res, int row, int column)
{
    QList<int> numbers;
    if (PQgetisnull(res, row, column))
        return numbers;
    QByteArray text(PQgetvalue(res, row, column));
    text.replace('{', ' ').replace('}', ' ').replace(',', ' ');
    for (const QByteArray &part : text.split(' '))
        if (!part.isEmpty())
            numbers.append(part.toInt());
    return numbers;
}

QString columnName(const CatalogueRelation &relation, int number)
{
    for (const CatalogueColumn &c : relation.columns)
        if (c.number == number)
            return c.name;
    return QStringLiteral("(expression)");
}

} // namespace

QList<TableSchema> Catalogue::completionTables() const
{
    std::vector<const CatalogueRelation *> shown;
    shown.reserve(std::size_t(relations.size()));
    for (const CatalogueRelation &r : relations) {
        if (isSystemSchema(engine, r.schema) || (engine == Engine::Sqlite && r.schema != QLatin1String("main")))
            continue;
        shown.push_back(&r);
    }
    const auto byName = [](const CatalogueRelation *a, const CatalogueRelation *b) {
        return byCodePoint(a->displayName, b->displayName);
    };
    // Relations come by schema and name: one schema's, as SQLite's, are in order already.
    if (!std::is_sorted(shown.cbegin(), shown.cend(), byName))
        std::stable_sort(shown.begin(), shown.end(), byName);
    QList<TableSchema> tables;
    tables.reserve(qsizetype(shown.size()));
    for (const CatalogueRelation *relation : shown) {
        TableSchema table{relation->displayName, {}};
        table.fields.reserve(relation->columns.size());
        for (const CatalogueColumn &c : relation->columns)
            table.fields.append(c.name);
        tables.append(std::move(table));
    }
    return tables;
}

const CatalogueRelation *Catalogue::find(const QString &schema, const QString &name) const
{
    for (const CatalogueRelation &r : relations)
        if (r.schema == schema && r.name == name)
            return &r;
    return nullptr;
}

QString Catalogue::sqlName(const CatalogueRelation &relation) const
{
    return relation.plainlyReachable ? quoteIdentifier(relation.name)
                                     : qualifiedIdentifier(relation.schema, relation.name);
}

Catalogue readSqliteCatalogue(sqlite3 *db)
{
    Catalogue catalogue;
    catalogue.engine = Engine::Sqlite;
    // The temporary schema belongs to another connection's session; this one's is empty.
    sqliteEach(db, "SELECT name FROM pragma_database_list WHERE name <> 'temp' ORDER BY seq", {},
               [&](sqlite3_stmt *row) {
                   catalogue.schemas.append({sqliteText(row, 0), false, true});
               });
    Interned intern;
    for (const CatalogueSchemaEntry &schema : std::as_const(catalogue.schemas))
        readSqliteSchema(db, schema.name, schema.name == QLatin1String("main"), catalogue, intern);
    return catalogue;
}

Catalogue readPgCatalogue(pg_conn *conn)
{
    Catalogue catalogue;
    catalogue.engine = Engine::Postgres;
    // One snapshot for all the statements, so a table dropped meanwhile is gone from all of them.
    pgExec(conn, "BEGIN ISOLATION LEVEL REPEATABLE READ READ ONLY", {});
    {
        const PgResult result = pgExec(conn, PgSchemas, {});
        for (int r = 0, n = PQntuples(result.get()); r < n; ++r) {
            const QString name = pgText(result.get(), r, 0);
            catalogue.schemas.append({name, isSystemSchema(Engine::Postgres, name), pgBool(result.get(), r, 1)});
        }
        std::stable_sort(catalogue.schemas.begin(), catalogue.schemas.end(),
                         [](const CatalogueSchemaEntry &a, const CatalogueSchemaEntry &b) {
                             return a.system != b.system ? b.system : byCodePoint(a.name, b.name);
                         });
    }
    QHash<quint32, qsizetype> byOid;
    {
        const PgResult result = pgExec(conn, PgRelations, {});
        const pg_result *res = result.get();
        const int rows = PQntuples(res);
        catalogue.relations.reserve(rows);
        for (int r = 0; r < rows; ++r) {
            CatalogueRelation relation;
            relation.oid = pgOid(res, r, 0);
            relation.schema = pgText(res, r, 1);
            relation.name = pgText(res, r, 2);
            const char kind = PQgetvalue(res, r, 3)[0];
            relation.kind = kind == 'v'   ? CatalogueRelation::Kind::View
                            : kind == 'm' ? CatalogueRelation::Kind::MaterializedView
                                          : CatalogueRelation::Kind::Table;
            if (relation.kind == CatalogueRelation::Kind::Table || kind == 'm') {
                const double tuples = QByteArray(PQgetvalue(res, r, 4)).toDouble();
                relation.rowEstimate = tuples < 0 ? -1 : qint64(tuples);
            }
            relation.plainlyReachable = pgBool(res, r, 5);
            relation.displayName = relation.plainlyReachable ? relation.name : relation.schema + u'.' + relation.name;
            byOid.insert(relation.oid, catalogue.relations.size());
            catalogue.relations.append(std::move(relation));
        }
    }
    const auto relationOf = [&](quint32 oid) -> CatalogueRelation * {
        const qsizetype i = byOid.value(oid, -1);
        return i < 0 ? nullptr : &catalogue.relations[i];
    };
    Interned intern;
    {
        const PgResult result = pgExec(conn, PgColumns, {});
        const pg_result *res = result.get();
        CatalogueRelation *relation = nullptr;
        quint32 last = 0;
        for (int r = 0, n = PQntuples(res); r < n; ++r) {
            const quint32 oid = pgOid(res, r, 0);
            if (!relation || oid != last)
                relation = relationOf(oid);
            last = oid;
            if (!relation)
                continue;
            CatalogueColumn c;
            c.number = QByteArray(PQgetvalue(res, r, 1)).toInt();
            c.name = pgText(res, r, 2);
            c.type = intern(pgText(res, r, 3));
            c.notNull = pgBool(res, r, 4);
            c.hasDefault = !PQgetisnull(res, r, 5);
            c.defaultValue = pgText(res, r, 5);
            c.identity = PQgetvalue(res, r, 6)[0];
            c.generated = PQgetvalue(res, r, 7)[0];
            if (c.generated)
                c.hasDefault = false; // the expression is the column's, not a default
            relation->columns.append(std::move(c));
        }
    }
    {
        const PgResult result = pgExec(conn, PgKeys, {});
        const pg_result *res = result.get();
        for (int r = 0, n = PQntuples(res); r < n; ++r) {
            CatalogueRelation *relation = relationOf(pgOid(res, r, 0));
            if (!relation)
                continue;
            const QList<int> key = pgNumbers(res, r, 3);
            if (PQgetvalue(res, r, 2)[0] == 'p') {
                for (CatalogueColumn &c : relation->columns)
                    c.primaryKey = c.primaryKey || key.contains(c.number);
                continue;
            }
            CatalogueForeignKey foreignKey;
            foreignKey.name = pgText(res, r, 1);
            for (const int number : key)
                foreignKey.columns.append(columnName(*relation, number));
            if (const CatalogueRelation *target = relationOf(pgOid(res, r, 4))) {
                foreignKey.targetSchema = target->schema;
                foreignKey.targetTable = target->name;
                for (const int number : pgNumbers(res, r, 5))
                    foreignKey.targetColumns.append(columnName(*target, number));
            }
            relation->foreignKeys.append(std::move(foreignKey));
        }
    }
    {
        const PgResult result = pgExec(conn, PgIndexes, {});
        const pg_result *res = result.get();
        for (int r = 0, n = PQntuples(res); r < n; ++r) {
            CatalogueRelation *relation = relationOf(pgOid(res, r, 0));
            if (!relation)
                continue;
            CatalogueIndex index;
            index.name = pgText(res, r, 1);
            index.unique = pgBool(res, r, 2);
            index.primary = pgBool(res, r, 3);
            const QList<int> key = pgNumbers(res, r, 4).mid(0, QByteArray(PQgetvalue(res, r, 5)).toInt());
            for (const int number : key)
                index.columns.append(columnName(*relation, number));
            relation->indexes.append(std::move(index));
        }
    }
    pgExec(conn, "COMMIT", {});
    sortRelations(catalogue);
    return catalogue;
}

PgDefinitions readPgDefinitions(pg_conn *conn, quint32 oid)
{
    PgDefinitions definitions;
    const QByteArray bound = QByteArray::number(oid);
    {
        const PgResult result = pgExec(
            conn,
            "SELECT c.relkind, CASE WHEN c.relkind IN ('v', 'm') THEN pg_catalog.pg_get_viewdef(c.oid, true) END "
            "FROM pg_catalog.pg_class AS c WHERE c.oid = $1::oid",
            {bound});
        if (PQntuples(result.get()) == 0)
            return definitions;
        definitions.found = true;
        definitions.viewQuery = pgText(result.get(), 0, 1);
    }
    {
        // Primary key, unique and check before the foreign keys, which may need the others.
        const PgResult result = pgExec(conn,
                                       "SELECT co.conname::text, pg_catalog.pg_get_constraintdef(co.oid, true) "
                                       "FROM pg_catalog.pg_constraint AS co WHERE co.conrelid = $1::oid "
                                       "ORDER BY position(co.contype IN 'pucxf'), co.conname",
                                       {bound});
        for (int r = 0, n = PQntuples(result.get()); r < n; ++r)
            definitions.constraints.append(QStringLiteral("CONSTRAINT ") + quoteIdentifier(pgText(result.get(), r, 0))
                                           + u' ' + pgText(result.get(), r, 1));
    }
    {
        const PgResult result = pgExec(conn,
                                       "SELECT pg_catalog.pg_get_indexdef(i.indexrelid) "
                                       "FROM pg_catalog.pg_index AS i JOIN pg_catalog.pg_class AS ic "
                                       "ON ic.oid = i.indexrelid WHERE i.indrelid = $1::oid "
                                       "AND NOT EXISTS (SELECT 1 FROM pg_catalog.pg_constraint AS co "
                                       "WHERE co.conindid = i.indexrelid AND co.conrelid = i.indrelid) "
                                       "ORDER BY ic.relname",
                                       {bound});
        for (int r = 0, n = PQntuples(result.get()); r < n; ++r)
            definitions.indexes.append(pgText(result.get(), r, 0));
    }
    return definitions;
}

} // namespace talvane
