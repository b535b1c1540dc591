#pragma once

#include "db/connection.h"

#include <QDate>
#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <cstdint>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

struct st_mysql_res;

namespace db {

enum class FieldKind
{
    Text,    // short text
    Memo,    // long text (TEXT columns)
    Integer, // whole number
    Float,   // number that may have a fractional part
    Date,
    DateTime,
    Bytes, // raw bytes (BLOB)
    Other
};

struct FieldInfo
{
    QString name;   // as the statement names it
    QString table;  // the table the column comes from; empty for computed columns
    QString column; // the column's own name in that table
    FieldKind kind = FieldKind::Text;
    int displayWidth = 0; // characters the server announces for the column
};

// A query on the shared connection: statement text by lines, open (all rows fetched) or
// execute, typed field values, navigation, locate, client-side ordering by a key list, and
// edit / post / cancel of the current row, written back to its table by `id`.
//
// Rows are kept as the client library delivered them (one block per result) and converted
// only when read, so a list of a million invoices costs little more than the raw result.
class Dataset final
{
public:
    enum class State
    {
        Closed,
        Browse,
        Edit
    };

    explicit Dataset(Connection& connection);
    ~Dataset();
    Dataset(const Dataset&) = delete;
    Dataset& operator=(const Dataset&) = delete;

    Connection& connection() const { return m_connection; }

    // Statement text, one entry per line; joined with line breaks when sent.
    QStringList& sql() { return m_sql; }
    const QStringList& sql() const { return m_sql; }
    void setSql(const QString& text);
    QString sqlText() const { return m_sql.join(QLatin1Char('\n')); }

    void open();
    void close();

    // Refresh by change: with tracking on (see db/changes.h; the statement must list
    // `ledrana.*` one row per register number, as the list query does), open() notes the
    // server's time and highest id, and refresh() reads only the rows whose invoice or
    // documents changed since, merging them into the held rows: ordering, the current row and
    // the rows posted meanwhile stay as after a full re-read. It re-reads the whole result
    // when the change record cannot be trusted (no tracking, the clock went back, deleted
    // invoices, many changes, a long time since the last read). Returns true when only
    // changes were read.
    void setChangeTracking(bool on) { m_tracking = on; }
    bool changeTracking() const { return m_tracking; }
    bool refresh();
    void execute();
    bool isOpen() const { return m_state != State::Closed; }
    State state() const { return m_state; }

    // Client-side ordering: field names separated by ", ", ascending; empty = server order.
    // Applied at every open, and at once when the dataset is open.
    void setSortKeys(const QString& keys);
    const QString& sortKeys() const { return m_sortKeys; }

    // Fields.
    int fieldCount() const { return int(m_fields.size()); }
    const FieldInfo& field(int index) const { return m_fields[index]; }
    int fieldIndex(const QString& name) const;   // case-insensitive; -1 when missing
    int requireField(const QString& name) const; // raises "Pole <name> nenalezeno"

    // Navigation over rows in list order (0-based); -1 when the dataset is empty.
    int recordCount() const { return int(m_order.size()); }
    int recNo() const { return m_current; }
    bool isEmpty() const { return m_order.empty(); }
    bool eof() const { return m_eof; }
    bool bof() const { return m_bof; }
    void first();
    void last();
    void next();
    void prior();
    void moveTo(int row);
    // Moves to the first row (in list order) whose field equals value; false = not found.
    bool locate(const QString& fieldName, const QVariant& value);
    // Row index (list order) whose field equals value, or -1.
    int find(int field, const QVariant& value) const;

    // Values of the current row (a null QVariant for NULL).
    QVariant value(int field) const;
    QVariant value(const QString& fieldName) const { return value(requireField(fieldName)); }
    bool isNull(const QString& fieldName) const { return value(fieldName).isNull(); }
    // Values as the common conversions read them: NULL gives "", 0, 0.0, an invalid date.
    QString asString(const QString& fieldName) const;
    long long asInt(const QString& fieldName) const;
    double asFloat(const QString& fieldName) const;
    QDate asDate(const QString& fieldName) const;
    QByteArray asBytes(const QString& fieldName) const;

    // Values of any row in list order.
    QVariant valueAt(int row, int field) const;
    bool isNullAt(int row, int field) const;
    // A field of any row as the user sees it: numbers in the general format with the user's
    // decimal separator, dates in the short date format; empty for NULL.
    QString textAt(int row, int field) const;
    // The raw cp1250 bytes of a field (no conversion); nullptr for NULL.
    const char* rawAt(int row, int field, unsigned long* length) const;

    // Editing the current row.
    void edit();
    void setValue(const QString& fieldName, const QVariant& value);
    bool isModified() const { return m_state == State::Edit && m_changed.size() > 0; }
    // Writes the changed fields back to the row's table by `id`; returns to browse state.
    void post();
    // Drops the pending changes.
    void cancel();

private:
    // One ordering key over every physical row: numbers, dates and date-times as integers,
    // floats as doubles, texts as collation keys (their weights, a 0, their bytes) compared
    // bytewise after a packed eight-byte prefix.
    struct SortKey
    {
        int field = -1;
        FieldKind kind = FieldKind::Text;
        std::vector<long long> ints;
        std::vector<double> reals;
        std::vector<std::uint64_t> prefix;
        std::vector<std::uint32_t> offset; // into text; length UINT32_MAX = NULL
        std::vector<std::uint32_t> length;
        std::string text;
    };
    std::uint32_t physical(int row) const { return m_order[row]; }
    QVariant convert(int field, const char* data, unsigned long length) const;
    QVariant stored(std::uint32_t phys, int field) const;
    void checkOpen(const char* what) const;
    void checkBrowseMode();
    void applySort();
    void orderByNumber();
    void buildKeys();
    bool lessRow(std::uint32_t a, std::uint32_t b) const;
    st_mysql_res* query(const QString& text);
    void noteReadStamp();
    bool mergeChanges();
    void extendInts(const char* name, std::vector<long long>& out);
    void reopenKeepingRow();
    void setCurrent(int row);
    void readFields();

    Connection& m_connection;
    QStringList m_sql;
    State m_state = State::Closed;
    std::vector<st_mysql_res*> m_results; // the full read, then the blocks read by refresh()
    std::vector<FieldInfo> m_fields;
    std::vector<char**> m_rows;             // physical rows as the client library holds them
    std::vector<std::uint32_t> m_order;     // list order -> physical row (rows replaced by a
                                            // refresh stay physical but leave the order)
    std::vector<std::uint32_t> m_base;      // the live rows in the server's order
    std::vector<long long> m_ids, m_porCis; // per physical row, made by the first refresh
    // Ordering keys of every physical row, kept between orderings and extended by refresh().
    std::vector<SortKey> m_keys;
    QString m_keysFor;
    bool m_tracking = false;
    QString m_readStamp; // server time before the last read, "yyyy-mm-dd hh:mm:ss.ffffff"
    long long m_readMaxId = 0;
    QString m_sortKeys;
    int m_current = -1;
    bool m_eof = true;
    bool m_bof = true;
    // Rows changed by post(): their values replace the fetched ones.
    std::unordered_map<std::uint32_t, std::vector<QVariant>> m_posted;
    std::vector<QVariant> m_editBuffer;
    std::unordered_map<int, bool> m_changed;
};

} // namespace db
