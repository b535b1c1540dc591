#include "report/fr3_propdata.h"

#include "report/design.h"

namespace report::fr3 {

namespace {

class PropStream
{
public:
    PropStream(const QByteArray& bytes, const QString& fileName) : m_b(bytes), m_file(fileName) {}

    std::vector<PropList> read()
    {
        std::vector<PropList> lists;
        while (m_p < m_b.size()) {
            const int len = byte();
            if (len == 0)
                break;
            PropList list;
            list.name = QString::fromLatin1(take(len));
            readValue(&list.items, 0);
            lists.push_back(std::move(list));
        }
        return lists;
    }

private:
    [[noreturn]] void fail()
    {
        throw ReportError(QStringLiteral("Šablonu sestavy „%1“ nelze načíst: poškozená data PropData na pozici %2.")
                              .arg(m_file)
                              .arg(m_p));
    }
    void enter(int depth)
    {
        if (depth >= kMaxPropDepth)
            throw ReportError(
                QStringLiteral(
                    "Šablonu sestavy „%1“ nelze načíst: seznamy v datech PropData jsou vnořeny hlouběji než %2 "
                    "úrovní.")
                    .arg(m_file)
                    .arg(kMaxPropDepth));
    }
    int byte()
    {
        if (m_p >= m_b.size())
            fail();
        return static_cast<unsigned char>(m_b[m_p++]);
    }
    QByteArray take(qint64 n)
    {
        if (n < 0 || m_p + n > m_b.size())
            fail();
        QByteArray r = m_b.mid(m_p, static_cast<int>(n));
        m_p += static_cast<int>(n);
        return r;
    }
    qint64 int32()
    {
        QByteArray b = take(4);
        return static_cast<qint32>(static_cast<quint32>(static_cast<unsigned char>(b[0])) |
                                   (static_cast<quint32>(static_cast<unsigned char>(b[1])) << 8) |
                                   (static_cast<quint32>(static_cast<unsigned char>(b[2])) << 16) |
                                   (static_cast<quint32>(static_cast<unsigned char>(b[3])) << 24));
    }

    // Reads one value; strings found in it (also inside lists) are appended. Returns false at an end marker.
    bool readValue(std::vector<QByteArray>* strings, int depth)
    {
        const int type = byte();
        switch (type) {
        case 0x00:
            return false;
        case 0x01: // list
            enter(depth);
            while (readValue(strings, depth + 1)) {
            }
            return true;
        case 0x02:
            take(1);
            return true;
        case 0x03:
            take(2);
            return true;
        case 0x04:
            take(4);
            return true;
        case 0x05:
            take(10);
            return true;
        case 0x06:
        case 0x07: // short string, identifier
            strings->push_back(take(byte()));
            return true;
        case 0x08:
        case 0x09:
        case 0x0D:
            return true;
        case 0x0A:
            take(int32());
            return true;
        case 0x0B: // set: names until an empty one
            for (int len = byte(); len != 0; len = byte())
                take(len);
            return true;
        case 0x0C:
        case 0x14: // long string, UTF-8 string
            strings->push_back(take(int32()));
            return true;
        case 0x12: { // UTF-16LE, length in characters
            QByteArray raw = take(int32() * 2);
            QString s = QString::fromUtf16(reinterpret_cast<const char16_t*>(raw.constData()), raw.size() / 2);
            strings->push_back(s.toUtf8());
            return true;
        }
        case 0x0E: // collection: items are property lists
            enter(depth);
            while (m_p < m_b.size() && m_b[m_p] != 0) {
                for (int len = byte(); len != 0; len = byte()) {
                    take(len);
                    readValue(strings, depth + 1);
                }
            }
            byte();
            return true;
        case 0x10:
            take(8);
            return true;
        case 0x11:
            take(8);
            return true;
        default:
            fail();
        }
    }

    const QByteArray& m_b;
    QString m_file;
    int m_p = 0;
};
} // namespace

std::vector<PropList> decodePropData(const QByteArray& bytes, const QString& fileName)
{
    return PropStream(bytes, fileName).read();
}

} // namespace report::fr3
