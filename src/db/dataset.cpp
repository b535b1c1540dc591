#include "db/dataset.h"

#include "base/cp1250.h"
#include "base/formats.h"
#include "db/collation.h"
#include "db/listquery.h"
#include "db/sqltext.h"

#include <mysql.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <limits>
#include <unordered_set>
#include <utility>

namespace db {
namespace {

FieldKind kindOf(const MYSQL_FIELD& f)
{
    const bool binary = f.charsetnr == 63;
    switch (f.type) {
    case MYSQL_TYPE_TINY:
    case MYSQL_TYPE_SHORT:
    case MYSQL_TYPE_LONG:
    case MYSQL_TYPE_LONGLONG:
    case MYSQL_TYPE_INT24:
    case MYSQL_TYPE_YEAR:
        return FieldKind::Integer;
    case MYSQL_TYPE_DECIMAL:
    case MYSQL_TYPE_NEWDECIMAL:
    case MYSQL_TYPE_FLOAT:
    case MYSQL_TYPE_DOUBLE:
        return FieldKind::Float;
    case MYSQL_TYPE_DATE:
    case MYSQL_TYPE_NEWDATE:
        return FieldKind::Date;
    case MYSQL_TYPE_DATETIME:
    case MYSQL_TYPE_TIMESTAMP:
        return FieldKind::DateTime;
    case MYSQL_TYPE_TINY_BLOB:
    case MYSQL_TYPE_MEDIUM_BLOB:
    case MYSQL_TYPE_LONG_BLOB:
    case MYSQL_TYPE_BLOB:
        return binary ? FieldKind::Bytes : FieldKind::Memo;
    case MYSQL_TYPE_VARCHAR:
    case MYSQL_TYPE_VAR_STRING:
    case MYSQL_TYPE_STRING:
        return binary && (f.flags & BINARY_FLAG) && f.org_table && *f.org_table ? FieldKind::Bytes : FieldKind::Text;
    default:
        return FieldKind::Other;
    }
}

// "yyyy-mm-dd" -> QDate; "0000-00-00" and garbage give an invalid date.
QDate parseDate(const char* s, unsigned long len)
{
    if (len < 10)
        return {};
    auto num = [s](int from, int n) {
        int v = 0;
        for (int i = from; i < from + n; ++i)
            v = v * 10 + (s[i] - '0');
        return v;
    };
    return QDate(num(0, 4), num(5, 2), num(8, 2));
}

QDateTime parseDateTime(const char* s, unsigned long len)
{
    const QDate d = parseDate(s, len);
    if (!d.isValid())
        return {};
    QTime t(0, 0);
    if (len >= 19)
        t = QTime::fromString(QString::fromLatin1(s + 11, 8), QStringLiteral("HH:mm:ss"));
    return QDateTime(d, t);
}

// A number as the server sends it ("1234.50"), whatever the C locale's decimal separator:
// strtod under a Czech locale stops at the period.
double parseDouble(const char* s, unsigned long len)
{
    double v = 0;
    std::from_chars(s, s + len, v);
    return v;
}

long long dateKey(const QDate& d)
{
    return d.isValid() ? d.year() * 10000LL + d.month() * 100 + d.day() : std::numeric_limits<long long>::min();
}

QDate dateFromText(const QString& text)
{
    for (const QString& fmt : {base::shortDateFormat(), QStringLiteral("dd.MM.yyyy"), QStringLiteral("d.M.yyyy"),
                               QStringLiteral("yyyy-MM-dd")}) {
        const QDate d = QDate::fromString(text, fmt);
        if (d.isValid())
            return d;
    }
    return {};
}

// A field of a row as the client library stores it: fields lie back to back, each ended by
// a NUL, with one more pointer past the last field, so a field's length is the distance to
// the next non-NULL field. nullptr (length 0) for NULL.
const char* storedField(char** row, int field, unsigned long* length)
{
    const char* s = row[field];
    if (!s) {
        *length = 0;
        return nullptr;
    }
    int next = field + 1;
    while (!row[next])
        ++next;
    *length = static_cast<unsigned long>(row[next] - s - 1);
    return s;
}

} // namespace

Dataset::Dataset(Connection& connection) : m_connection(connection) {}

Dataset::~Dataset()
{
    close();
}

void Dataset::setSql(const QString& text)
{
    m_sql = text.split(QLatin1Char('\n'));
}

void Dataset::checkOpen(const char* what) const
{
    if (m_state == State::Closed)
        throw Error(QStringLiteral("Nelze provést operaci na zavřené datové sadě (%1)").arg(QLatin1String(what)));
}

st_mysql_res* Dataset::query(const QString& text)
{
    MYSQL_RES* res = m_connection.select(text);
    if (!res)
        throw Error(QStringLiteral("SQL chyba: dotaz nevrací žádná data"));
    return res;
}

void Dataset::noteReadStamp()
{
    // Taken before the read: whatever changes meanwhile is read again by the next refresh.
    m_readStamp.clear();
    m_readMaxId = 0;
    if (!m_tracking)
        return;
    MYSQL_RES* res = query(QStringLiteral("SELECT NOW(6), (SELECT MAX(id) FROM ledrana)"));
    if (MYSQL_ROW row = mysql_fetch_row(res); row && row[0]) {
        m_readStamp = QString::fromLatin1(row[0]);
        m_readMaxId = row[1] ? std::strtoll(row[1], nullptr, 10) : 0;
    }
    mysql_free_result(res);
}

void Dataset::open()
{
    close();
    noteReadStamp();
    const FullRead read = fullRead(m_connection, m_sql);
    MYSQL_RES* res = query(read.text);
    m_results.push_back(res);
    readFields();
    const my_ulonglong n = mysql_num_rows(res);
    m_rows.reserve(n);
    while (MYSQL_ROW row = mysql_fetch_row(res))
        m_rows.push_back(row);
    m_base.resize(m_rows.size());
    for (std::uint32_t i = 0; i < m_base.size(); ++i)
        m_base[i] = i;
    if (read.clientOrdersByNumber)
        orderByNumber();
    m_order = m_base;
    m_state = State::Browse;
    applySort();
    setCurrent(m_order.empty() ? -1 : 0);
    m_bof = true;
}

void Dataset::orderByNumber()
{
    // The numbers are kept: a refresh merges into this order by them. Rows mostly come in
    // this order already (numbers are handed out rising), so a check often spares the sort.
    extendInts("por_cis", m_porCis);
    const auto byNumber = [this](std::uint32_t a, std::uint32_t b) { return m_porCis[a] < m_porCis[b]; };
    if (std::is_sorted(m_base.begin(), m_base.end(), byNumber))
        return;
    std::vector<std::pair<long long, std::uint32_t>> keyed(m_base.size());
    for (std::uint32_t i = 0; i < keyed.size(); ++i)
        keyed[i] = {m_porCis[i], i};
    std::sort(keyed.begin(), keyed.end()); // ties (never in the list) by reading order
    for (std::uint32_t i = 0; i < keyed.size(); ++i)
        m_base[i] = keyed[i].second;
}

void Dataset::readFields()
{
    const unsigned n = mysql_num_fields(m_results.front());
    const MYSQL_FIELD* fields = mysql_fetch_fields(m_results.front());
    m_fields.clear();
    m_fields.reserve(n);
    for (unsigned i = 0; i < n; ++i) {
        FieldInfo info;
        info.name = QString::fromLatin1(fields[i].name);
        info.table = fields[i].org_table ? QString::fromLatin1(fields[i].org_table) : QString();
        info.column = fields[i].org_name ? QString::fromLatin1(fields[i].org_name) : QString();
        info.kind = kindOf(fields[i]);
        info.displayWidth = int(fields[i].length);
        m_fields.push_back(info);
    }
}

void Dataset::close()
{
    for (MYSQL_RES* res : m_results)
        mysql_free_result(res);
    m_results.clear();
    m_keys.clear();
    m_keysFor.clear();
    m_rows.clear();
    m_rows.shrink_to_fit();
    m_order.clear();
    m_order.shrink_to_fit();
    m_base.clear();
    m_base.shrink_to_fit();
    m_ids.clear();
    m_porCis.clear();
    m_posted.clear();
    m_editBuffer.clear();
    m_changed.clear();
    m_state = State::Closed;
    m_current = -1;
    m_eof = m_bof = true;
}

void Dataset::execute()
{
    m_connection.execute(sqlText());
}

int Dataset::fieldIndex(const QString& name) const
{
    for (int i = 0; i < int(m_fields.size()); ++i)
        if (m_fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    return -1;
}

int Dataset::requireField(const QString& name) const
{
    const int i = fieldIndex(name);
    if (i < 0)
        throw Error(QStringLiteral("Pole %1 nenalezeno").arg(name));
    return i;
}

void Dataset::setCurrent(int row)
{
    m_current = row;
    m_eof = m_bof = m_order.empty();
}

void Dataset::checkBrowseMode()
{
    if (m_state == State::Edit)
        post();
}

void Dataset::first()
{
    checkOpen("first");
    checkBrowseMode();
    setCurrent(m_order.empty() ? -1 : 0);
    m_bof = true;
}

void Dataset::last()
{
    checkOpen("last");
    checkBrowseMode();
    setCurrent(int(m_order.size()) - 1);
    m_eof = true;
}

void Dataset::next()
{
    checkOpen("next");
    checkBrowseMode();
    if (m_current + 1 < int(m_order.size())) {
        ++m_current;
        m_bof = m_eof = false;
    } else {
        m_eof = true;
    }
}

void Dataset::prior()
{
    checkOpen("prior");
    checkBrowseMode();
    if (m_current > 0) {
        --m_current;
        m_bof = m_eof = false;
    } else {
        m_bof = true;
    }
}

void Dataset::moveTo(int row)
{
    checkOpen("moveTo");
    checkBrowseMode();
    if (m_order.empty())
        return;
    setCurrent(std::clamp(row, 0, int(m_order.size()) - 1));
}

int Dataset::find(int field, const QVariant& value) const
{
    if (field < 0 || m_state == State::Closed)
        return -1;
    const FieldKind kind = m_fields[field].kind;
    if (m_posted.empty() && (kind == FieldKind::Integer)) {
        bool ok = false;
        const long long wanted = value.toLongLong(&ok);
        if (!ok)
            return -1;
        for (int r = 0; r < int(m_order.size()); ++r) {
            const char* s = m_rows[physical(r)][field];
            if (s && std::strtoll(s, nullptr, 10) == wanted)
                return r;
        }
        return -1;
    }
    for (int r = 0; r < int(m_order.size()); ++r) {
        const QVariant v = valueAt(r, field);
        if (v.isNull() || value.isNull()) {
            if (v.isNull() && value.isNull())
                return r;
            continue;
        }
        if (kind == FieldKind::Float ? v.toDouble() == value.toDouble()
                                     : v == value || v.toString() == value.toString())
            return r;
    }
    return -1;
}

bool Dataset::locate(const QString& fieldName, const QVariant& value)
{
    checkOpen("locate");
    checkBrowseMode();
    const int row = find(requireField(fieldName), value);
    if (row < 0)
        return false;
    setCurrent(row);
    return true;
}

QVariant Dataset::convert(int field, const char* data, unsigned long length) const
{
    if (!data)
        return {};
    switch (m_fields[field].kind) {
    case FieldKind::Integer:
        return QVariant(static_cast<qlonglong>(std::strtoll(data, nullptr, 10)));
    case FieldKind::Float:
        return QVariant(parseDouble(data, length));
    case FieldKind::Date:
        return QVariant(parseDate(data, length));
    case FieldKind::DateTime:
        return QVariant(parseDateTime(data, length));
    case FieldKind::Bytes:
        return QVariant(QByteArray(data, qsizetype(length)));
    default:
        return QVariant(base::fromCp1250(data, qsizetype(length)));
    }
}

const char* Dataset::rawAt(int row, int field, unsigned long* length) const
{
    return storedField(m_rows[physical(row)], field, length);
}

QVariant Dataset::stored(std::uint32_t phys, int field) const
{
    if (!m_posted.empty()) {
        if (auto it = m_posted.find(phys); it != m_posted.end())
            return it->second[field];
    }
    unsigned long length = 0;
    const char* data = storedField(m_rows[phys], field, &length);
    return data ? convert(field, data, length) : QVariant();
}

QVariant Dataset::valueAt(int row, int field) const
{
    if (m_state == State::Edit && row == m_current)
        return m_editBuffer[field];
    return stored(physical(row), field);
}

bool Dataset::isNullAt(int row, int field) const
{
    if ((m_state == State::Edit && row == m_current) || !m_posted.empty())
        return valueAt(row, field).isNull();
    return m_rows[physical(row)][field] == nullptr;
}

QVariant Dataset::value(int field) const
{
    checkOpen("value");
    if (field < 0 || field >= fieldCount())
        throw Error(QStringLiteral("Pole %1 nenalezeno").arg(field));
    if (m_current < 0)
        return {};
    return valueAt(m_current, field);
}

QString Dataset::asString(const QString& fieldName) const
{
    const int f = requireField(fieldName);
    checkOpen("value");
    return m_current < 0 ? QString() : textAt(m_current, f);
}

QString Dataset::textAt(int row, int field) const
{
    const QVariant v = valueAt(row, field);
    if (v.isNull())
        return {};
    switch (m_fields[field].kind) {
    case FieldKind::Float:
        return base::generalNumber(v.toDouble(), base::decimalSeparator());
    case FieldKind::Date:
        return base::formatShortDate(v.toDate());
    case FieldKind::DateTime:
        return base::formatShortDate(v.toDateTime().date()) + v.toDateTime().toString(QStringLiteral(" H:mm:ss"));
    case FieldKind::Bytes:
        return QStringLiteral("(BLOB)");
    default:
        return v.toString();
    }
}

long long Dataset::asInt(const QString& fieldName) const
{
    const QVariant v = value(fieldName);
    if (v.typeId() == QMetaType::Double)
        return std::llround(v.toDouble());
    return v.toLongLong();
}

double Dataset::asFloat(const QString& fieldName) const
{
    return value(fieldName).toDouble();
}

QDate Dataset::asDate(const QString& fieldName) const
{
    const QVariant v = value(fieldName);
    if (v.typeId() == QMetaType::QDateTime)
        return v.toDateTime().date();
    return v.toDate();
}

QByteArray Dataset::asBytes(const QString& fieldName) const
{
    const QVariant v = value(fieldName);
    return v.typeId() == QMetaType::QString ? base::toCp1250(v.toString()) : v.toByteArray();
}

void Dataset::edit()
{
    checkOpen("edit");
    if (m_state == State::Edit)
        return;
    if (m_current < 0)
        throw Error(QStringLiteral("Nelze upravit záznam prázdné datové sady"));
    m_editBuffer.resize(m_fields.size());
    for (int f = 0; f < fieldCount(); ++f)
        m_editBuffer[f] = stored(physical(m_current), f);
    m_changed.clear();
    m_state = State::Edit;
}

void Dataset::setValue(const QString& fieldName, const QVariant& value)
{
    const int f = requireField(fieldName);
    edit();
    QVariant v = value;
    const FieldKind kind = m_fields[f].kind;
    if (v.typeId() == QMetaType::QString && kind != FieldKind::Text && kind != FieldKind::Memo) {
        const QString text = v.toString().trimmed();
        if (text.isEmpty()) {
            v = QVariant();
        } else if (kind == FieldKind::Integer) {
            bool ok = false;
            v = QVariant(text.toLongLong(&ok));
            if (!ok)
                throw Error(QStringLiteral("'%1' není platné celé číslo").arg(text));
        } else if (kind == FieldKind::Float) {
            bool ok = false;
            QString t = text;
            t.replace(QLatin1Char(','), QLatin1Char('.')).remove(QLatin1Char(' ')).remove(QChar(0xA0));
            v = QVariant(t.toDouble(&ok));
            if (!ok)
                throw Error(QStringLiteral("'%1' není platné číslo").arg(text));
        } else if (kind == FieldKind::Date || kind == FieldKind::DateTime) {
            const QDate d = dateFromText(text);
            if (!d.isValid())
                throw Error(QStringLiteral("'%1' není platné datum").arg(text));
            v = kind == FieldKind::Date ? QVariant(d) : QVariant(QDateTime(d, QTime(0, 0)));
        }
    } else if (kind == FieldKind::Integer && (v.typeId() == QMetaType::Int || v.typeId() == QMetaType::Double)) {
        v = QVariant(v.toLongLong());
    } else if (kind == FieldKind::Float && !v.isNull()) {
        v = QVariant(v.toDouble());
    } else if ((kind == FieldKind::Text || kind == FieldKind::Memo) && !v.isNull() &&
               v.typeId() != QMetaType::QString) {
        v = QVariant(v.toString());
    }
    m_editBuffer[f] = v;
    m_changed[f] = true;
}

void Dataset::post()
{
    if (m_state != State::Edit)
        return;
    if (!m_changed.empty()) {
        QString table;
        QStringList assignments;
        QVariantList params;
        for (int f = 0; f < fieldCount(); ++f) {
            if (!m_changed.count(f))
                continue;
            const FieldInfo& info = m_fields[f];
            if (info.table.isEmpty() || info.column.isEmpty())
                continue; // computed columns live only in the result
            if (table.isEmpty())
                table = info.table;
            else if (table.compare(info.table, Qt::CaseInsensitive) != 0)
                throw Error(QStringLiteral("Nelze zapsat řádek složený z více tabulek"));
            assignments << identifier(info.column) + QStringLiteral(" = ?");
            params << m_editBuffer[f];
        }
        if (!assignments.isEmpty()) {
            int idField = -1;
            for (int f = 0; f < fieldCount(); ++f)
                if (m_fields[f].column.compare(QLatin1String("id"), Qt::CaseInsensitive) == 0 &&
                    m_fields[f].table.compare(table, Qt::CaseInsensitive) == 0)
                    idField = f;
            if (idField < 0)
                throw Error(QStringLiteral("Nelze zapsat řádek: chybí sloupec id tabulky %1").arg(table));
            params << stored(physical(m_current), idField);
            m_connection.executeParams(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?")
                                           .arg(identifier(table), assignments.join(QStringLiteral(", "))),
                                       params);
        }
        m_posted[physical(m_current)] = m_editBuffer;
        m_keys.clear(); // made from the values before the change
        m_keysFor.clear();
    }
    m_editBuffer.clear();
    m_changed.clear();
    m_state = State::Browse;
}

void Dataset::cancel()
{
    if (m_state != State::Edit)
        return;
    m_editBuffer.clear();
    m_changed.clear();
    m_state = State::Browse;
}

void Dataset::setSortKeys(const QString& keys)
{
    // A key the result does not have is refused before anything changes, so it cannot
    // break later openings.
    if (m_state != State::Closed)
        for (const QString& name : keys.split(QLatin1Char(','), Qt::SkipEmptyParts))
            requireField(name.trimmed());
    m_sortKeys = keys.trimmed();
    if (m_state != State::Closed) {
        checkBrowseMode();
        const bool had = m_current >= 0;
        const std::uint32_t phys = had ? physical(m_current) : 0;
        applySort();
        if (had)
            setCurrent(int(std::find(m_order.begin(), m_order.end(), phys) - m_order.begin()));
    }
}

void Dataset::buildKeys()
{
    if (m_keysFor != m_sortKeys) {
        m_keys.clear();
        for (const QString& name : m_sortKeys.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
            SortKey k;
            k.field = requireField(name.trimmed());
            k.kind = m_fields[k.field].kind;
            m_keys.push_back(std::move(k));
        }
        m_keysFor = m_sortKeys;
    }
    const std::size_t n = m_rows.size();
    for (SortKey& k : m_keys) {
        // Extended to the physical rows added since the keys were made.
        std::size_t from = 0;
        switch (k.kind) {
        case FieldKind::Integer:
        case FieldKind::Date:
        case FieldKind::DateTime:
            from = k.ints.size();
            k.ints.resize(n);
            break;
        case FieldKind::Float:
            from = k.reals.size();
            k.reals.resize(n);
            break;
        default:
            from = k.prefix.size();
            k.prefix.resize(n);
            k.offset.resize(n);
            k.length.resize(n);
        }
        for (std::size_t p = from; p < n; ++p) {
            const bool posted = !m_posted.empty() && m_posted.count(std::uint32_t(p));
            unsigned long len = 0;
            QByteArray postedText;
            const char* raw = nullptr;
            if (posted) {
                const QVariant& v = m_posted.at(std::uint32_t(p))[k.field];
                if (!v.isNull()) {
                    postedText = k.kind == FieldKind::Integer    ? QByteArray::number(v.toLongLong())
                                 : k.kind == FieldKind::Float    ? QByteArray::number(v.toDouble(), 'g', 17)
                                 : k.kind == FieldKind::Date     ? v.toDate().toString(Qt::ISODate).toLatin1()
                                 : k.kind == FieldKind::DateTime ? v.toDateTime().toString(Qt::ISODate).toLatin1()
                                                                 : base::toCp1250(v.toString());
                    raw = postedText.constData();
                    len = static_cast<unsigned long>(postedText.size());
                }
            } else {
                raw = storedField(m_rows[p], k.field, &len);
            }
            switch (k.kind) {
            case FieldKind::Integer:
                k.ints[p] = raw ? std::strtoll(raw, nullptr, 10) : std::numeric_limits<long long>::min();
                break;
            case FieldKind::Date:
                k.ints[p] = raw ? dateKey(parseDate(raw, len)) : std::numeric_limits<long long>::min();
                break;
            case FieldKind::DateTime: {
                const QDateTime dt = raw ? parseDateTime(raw, len) : QDateTime();
                k.ints[p] = dt.isValid() ? dt.toSecsSinceEpoch() : std::numeric_limits<long long>::min();
                break;
            }
            case FieldKind::Float:
                k.reals[p] = raw ? parseDouble(raw, len) : -std::numeric_limits<double>::infinity();
                break;
            default: {
                if (!raw) {
                    k.prefix[p] = 0;
                    k.offset[p] = 0;
                    k.length[p] = std::numeric_limits<std::uint32_t>::max();
                    break;
                }
                k.offset[p] = std::uint32_t(k.text.size());
                k.length[p] = std::uint32_t(collation::appendWeights(k.text, raw, len) + 1 + len);
                k.text.push_back('\0');
                k.text.append(raw, len);
                std::uint64_t prefix = 0;
                for (unsigned i = 0; i < 8; ++i)
                    prefix =
                        (prefix << 8) | (i < k.length[p] ? static_cast<unsigned char>(k.text[k.offset[p] + i]) : 0);
                k.prefix[p] = prefix;
            }
            }
        }
    }
}

bool Dataset::lessRow(std::uint32_t a, std::uint32_t b) const
{
    for (const SortKey& k : m_keys) {
        if (!k.ints.empty()) {
            if (k.ints[a] != k.ints[b])
                return k.ints[a] < k.ints[b];
        } else if (!k.reals.empty()) {
            if (k.reals[a] != k.reals[b])
                return k.reals[a] < k.reals[b];
        } else if (!k.prefix.empty()) {
            const std::uint32_t la = k.length[a], lb = k.length[b];
            constexpr std::uint32_t null = std::numeric_limits<std::uint32_t>::max();
            if (la == null || lb == null) {
                if (la != lb)
                    return la == null;
                continue;
            }
            if (k.prefix[a] != k.prefix[b])
                return k.prefix[a] < k.prefix[b];
            if (la <= 8 && lb <= 8)
                continue; // the prefixes hold both keys whole
            const int c = std::memcmp(k.text.data() + k.offset[a], k.text.data() + k.offset[b], std::min(la, lb));
            if (c != 0)
                return c < 0;
            if (la != lb)
                return la < lb;
        }
    }
    return false;
}

void Dataset::applySort()
{
    m_order = m_base;
    if (m_sortKeys.isEmpty() || m_order.size() < 2)
        return;
    buildKeys();
    // Ties keep the server's order, as a sort of the freshly read rows would.
    std::stable_sort(m_order.begin(), m_order.end(),
                     [this](std::uint32_t a, std::uint32_t b) { return lessRow(a, b); });
}

void Dataset::extendInts(const char* name, std::vector<long long>& out)
{
    const int field = requireField(QLatin1String(name));
    for (std::size_t p = out.size(); p < m_rows.size(); ++p) {
        const char* s = m_rows[p][field];
        out.push_back(s ? std::strtoll(s, nullptr, 10) : std::numeric_limits<long long>::min());
    }
}

void Dataset::reopenKeepingRow()
{
    QVariant id;
    const int idField = fieldIndex(QStringLiteral("id"));
    const int at = m_current;
    if (m_state != State::Closed && idField >= 0 && m_current >= 0)
        id = value(idField);
    open();
    if (id.isValid() && locate(QStringLiteral("id"), id))
        return;
    if (at >= 0 && !m_order.empty())
        setCurrent(std::min(at, int(m_order.size()) - 1));
}

bool Dataset::refresh()
{
    if (m_state == State::Closed) {
        open();
        return false;
    }
    checkBrowseMode();
    if (m_tracking && !m_readStamp.isEmpty()) {
        try {
            if (mergeChanges())
                return true;
        } catch (const Error&) {
            // Tracking missing on this server (or a failing read): the full read below shows
            // the state, or the error.
        }
    }
    reopenKeepingRow();
    return false;
}

bool Dataset::mergeChanges()
{
    // How far back changes are read again: a change stamped just before the last read but
    // committed after it, or stamped by a cluster node whose clock is a little behind.
    constexpr int kOverlapSeconds = 5;
    constexpr long long kMaxAge = 12 * 3600; // the change table keeps a day
    const int idField = fieldIndex(QStringLiteral("id"));
    const int porField = fieldIndex(QStringLiteral("por_cis"));
    if (idField < 0 || porField < 0 || m_sql.size() <= kSelectionLine)
        return false;
    const QString selection = m_sql[kSelectionLine].trimmed();
    if (!selection.isEmpty() && !selection.startsWith(QLatin1String("where "), Qt::CaseInsensitive))
        return false;

    const QString since =
        QStringLiteral("CAST('%1' AS DATETIME(6)) - INTERVAL %2 SECOND").arg(m_readStamp).arg(kOverlapSeconds);
    QString stamp;
    long long maxId = 0;
    {
        MYSQL_RES* res = query(QStringLiteral("SELECT NOW(6), (SELECT MAX(id) FROM ledrana), "
                                              "TIMESTAMPDIFF(MICROSECOND, CAST('%1' AS DATETIME(6)), NOW(6))")
                                   .arg(m_readStamp));
        MYSQL_ROW row = mysql_fetch_row(res);
        const bool ok = row && row[0] && row[2];
        if (ok) {
            stamp = QString::fromLatin1(row[0]);
            maxId = row[1] ? std::strtoll(row[1], nullptr, 10) : 0;
        }
        const long long elapsed = ok ? std::strtoll(row[2], nullptr, 10) : -1;
        mysql_free_result(res);
        // A clock that went back, or a read older than the change table's memory.
        if (!ok || elapsed < 0 || elapsed > kMaxAge * 1000000)
            return false;
    }

    // Invoice rows changed or added since, and register numbers whose documents changed.
    const std::size_t limit = std::max<std::size_t>(1000, m_order.size() / 20);
    std::unordered_set<long long> changedIds;
    std::vector<long long> numbers;
    {
        MYSQL_RES* res = query(QStringLiteral("SELECT id, por_cis FROM ledrana WHERE zmena >= %1 "
                                              "UNION SELECT id, por_cis FROM ledrana WHERE id > %2")
                                   .arg(since)
                                   .arg(m_readMaxId));
        bool ok = mysql_num_rows(res) <= limit;
        while (MYSQL_ROW row = ok ? mysql_fetch_row(res) : nullptr) {
            if (!row[0] || !row[1]) {
                ok = false; // rows without a register number are listed as one
                break;
            }
            changedIds.insert(std::strtoll(row[0], nullptr, 10));
            numbers.push_back(std::strtoll(row[1], nullptr, 10));
        }
        mysql_free_result(res);
        if (!ok)
            return false;
    }
    {
        MYSQL_RES* res = query(QStringLiteral("SELECT druh, por_cis FROM ledrana_zmeny WHERE zmena >= %1").arg(since));
        bool ok = mysql_num_rows(res) <= limit;
        while (MYSQL_ROW row = ok ? mysql_fetch_row(res) : nullptr) {
            if (row[0] && row[0][0] == 'X') {
                ok = false; // an invoice row was deleted
                break;
            }
            if (row[1])
                numbers.push_back(std::strtoll(row[1], nullptr, 10));
        }
        mysql_free_result(res);
        if (!ok)
            return false;
    }

    // The held rows of those invoices and register numbers leave; what the list statement
    // gives for the register numbers now comes in.
    extendInts("id", m_ids);
    extendInts("por_cis", m_porCis);
    std::unordered_set<long long> wanted(numbers.begin(), numbers.end());
    std::vector<char> dead(m_rows.size(), 0);
    bool any = false;
    for (std::uint32_t p : m_base) {
        if (changedIds.count(m_ids[p]) || wanted.count(m_porCis[p])) {
            if (m_porCis[p] == std::numeric_limits<long long>::min())
                return false;
            dead[p] = 1;
            any = true;
            wanted.insert(m_porCis[p]);
        }
    }
    const auto done = [&] {
        m_readStamp = stamp;
        m_readMaxId = maxId;
        return true;
    };
    if (wanted.empty())
        return done();
    if (m_rows.size() > 2 * m_base.size() + 10000)
        return false; // replaced rows outweigh the live ones: read afresh

    QStringList list;
    for (long long n : wanted)
        list << QString::number(n);
    const QString filter = QStringLiteral("ledrana.por_cis in (%1)").arg(list.join(QLatin1Char(',')));
    QStringList lines = m_sql;
    lines[kSelectionLine] = selection.isEmpty()
                                ? QStringLiteral("where ") + filter
                                : QStringLiteral("where (") + selection.mid(6) + QStringLiteral(") and ") + filter;
    MYSQL_RES* res = query(lines.join(QLatin1Char('\n')));
    if (mysql_num_fields(res) != unsigned(m_fields.size())) {
        mysql_free_result(res);
        return false;
    }
    m_results.push_back(res);

    const bool had = m_current >= 0;
    const long long currentId = had ? m_ids[physical(m_current)] : 0;
    const int currentAt = m_current;

    const std::uint32_t first = std::uint32_t(m_rows.size());
    while (MYSQL_ROW row = mysql_fetch_row(res))
        m_rows.push_back(row);
    const std::uint32_t end = std::uint32_t(m_rows.size());
    dead.resize(end, 0);
    extendInts("id", m_ids);
    extendInts("por_cis", m_porCis);
    if (!any && first == end)
        return done();
    for (std::uint32_t p = 0; p < first; ++p)
        if (dead[p])
            m_posted.erase(p);

    // The server's order: by register number.
    std::vector<std::uint32_t> fresh(end - first);
    for (std::uint32_t i = 0; i < fresh.size(); ++i)
        fresh[i] = first + i;
    const auto byNumber = [this](std::uint32_t a, std::uint32_t b) {
        return m_porCis[a] != m_porCis[b] ? m_porCis[a] < m_porCis[b] : m_ids[a] < m_ids[b];
    };
    std::stable_sort(fresh.begin(), fresh.end(), byNumber);
    std::erase_if(m_base, [&](std::uint32_t p) { return dead[p] != 0; });
    std::vector<std::uint32_t> base;
    base.reserve(m_base.size() + fresh.size());
    std::merge(m_base.begin(), m_base.end(), fresh.begin(), fresh.end(), std::back_inserter(base), byNumber);
    m_base = std::move(base);

    if (m_sortKeys.isEmpty()) {
        m_order = m_base;
    } else {
        // Merged into the ordering: by the keys, ties in the server's order.
        buildKeys();
        std::vector<std::uint32_t> rank(end);
        for (std::uint32_t i = 0; i < m_base.size(); ++i)
            rank[m_base[i]] = i;
        const auto byKeys = [&](std::uint32_t a, std::uint32_t b) {
            if (lessRow(a, b))
                return true;
            if (lessRow(b, a))
                return false;
            return rank[a] < rank[b];
        };
        std::sort(fresh.begin(), fresh.end(), byKeys);
        std::erase_if(m_order, [&](std::uint32_t p) { return dead[p] != 0; });
        std::vector<std::uint32_t> order;
        order.reserve(m_base.size());
        std::merge(m_order.begin(), m_order.end(), fresh.begin(), fresh.end(), std::back_inserter(order), byKeys);
        m_order = std::move(order);
    }

    // The current row stays on its invoice; when that left the list, at the same place.
    if (had) {
        int at = -1;
        for (std::size_t i = 0; i < m_order.size(); ++i)
            if (m_ids[m_order[i]] == currentId) {
                at = int(i);
                break;
            }
        setCurrent(at >= 0 ? at : std::min(currentAt, int(m_order.size()) - 1));
    } else {
        setCurrent(m_order.empty() ? -1 : 0);
    }
    return done();
}

} // namespace db
