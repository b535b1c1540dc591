// The IČO check digit, QR texts, ISDOC XML and the comparison of a document with a record.
#include "docread/crosscheck.h"
#include "docread/ico.h"
#include "docread/isdoc.h"
#include "docread/qrtext.h"
#include "docread/reader.h"
#include "testenv.h"

#include <QFile>
#include <QStringEncoder>

#include <gtest/gtest.h>

using namespace docread;

namespace {

QByteArray fixture(const QString& name)
{
    QFile f(testenv::sourceDir() + QStringLiteral("/tests/docread/fixtures/") + name);
    EXPECT_TRUE(f.open(QIODevice::ReadOnly)) << name.toStdString();
    return f.readAll();
}

std::string str(const QString& s)
{
    return s.toStdString();
}

} // namespace

TEST(Ico, CheckDigitTable)
{
    const struct
    {
        const char* ico;
        IcoCheck expected;
    } cases[] = {
        {"60194383", IcoCheck::Valid},              // remainder 8: 11 - 8
        {"25568736", IcoCheck::Valid},              // remainder 5
        {"45670081", IcoCheck::Valid},              // remainder 0: check digit 1
        {"45670030", IcoCheck::Valid},              // remainder 1: check digit 0
        {"45670080", IcoCheck::Invalid},            // remainder 0 taken as check digit 0
        {"45670031", IcoCheck::Invalid},            // remainder 1 taken as check digit 1
        {"60194384", IcoCheck::Invalid},            // the last digit mistyped
        {"61094383", IcoCheck::Invalid},            // two digits swapped
        {"6947", IcoCheck::Valid},                  // 00006947 once padded
        {"006947", IcoCheck::Valid},                // partly padded
        {"6948", IcoCheck::Invalid},                // padded, wrong
        {" 60194383 ", IcoCheck::Valid},            // blanks around
        {"", IcoCheck::NotChecked},                 // nothing typed
        {"CZ60194383", IcoCheck::NotChecked},       // a VAT number
        {"DE123456789", IcoCheck::NotChecked},      // foreign
        {"123456789", IcoCheck::NotChecked},        // nine digits: not a Czech IČO
        {"6019 4383", IcoCheck::NotChecked},        // not a plain number
        {"６０１９４３８３", IcoCheck::NotChecked}, // full-width digits are not ours
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ico);
        EXPECT_EQ(icoChecksumValid(QString::fromUtf8(c.ico)), c.expected);
    }
}

// Each row: a QR text and what must be read from it (an empty ico/number means "not present").
TEST(QrText, ReadsInvoiceFields)
{
    const struct
    {
        const char* name;
        const char* text;
        SourceKind source;
        const char* ico;
        const char* number;
        double amount;
        QDate issue;
        QDate taxPoint;
        QDate due;
        const char* vs;
        ChecksumState checksum;
    } cases[] = {
        {"standalone QR Faktura",
         "SID*1.0*ID:012150672*DD:20151201*TP:0*AM:495.00*VS:012150672*VII:CZ60194383*INI:60194383*"
         "VIR:CZ12345678*DUZP:20151201*DT:20151217*TB0:409.09*T0:85.91*CC:CZK*ACC:CZ3103000000270016060243*",
         SourceKind::QrFaktura, "60194383", "012150672", 495.00, QDate(2015, 12, 1), QDate(2015, 12, 1),
         QDate(2015, 12, 17), "012150672", ChecksumState::Absent},
        {"keys in another order, unknown keys, an escaped asterisk, no final asterisk",
         "SID*1.0*X-SW:Fakturace 2.1*AM:61189.00*MSG:Zbo%2Ai a slu%2Aby*INI:25568736*ZZZ:?*DT:20140412*"
         "ID:2001401154*DD:20140404",
         SourceKind::QrFaktura, "25568736", "2001401154", 61189.00, QDate(2014, 4, 4), QDate(), QDate(2014, 4, 12), "",
         ChecksumState::Absent},
        {"IČO only as a legal person's VAT number", "SID*1.0*ID:A-7*AM:10*VII:CZ25568736*DD:20240102",
         SourceKind::QrFaktura, "25568736", "A-7", 10.0, QDate(2024, 1, 2), QDate(), QDate(), "",
         ChecksumState::Absent},
        {"QR Platba carrying the invoice part, with a checksum computed by zlib",
         "SPD*1.0*ACC:CZ3103000000270016060243*AM:495.00*CC:CZK*DT:20151217*X-VS:012150672*"
         "X-INV:SID%2A1.0%2AID:012150672%2ADD:20151201%2AINI:60194383%2ADUZP:20151201*CRC32:D2C16B5C",
         SourceKind::QrPlatba, "60194383", "012150672", 495.00, QDate(2015, 12, 1), QDate(2015, 12, 1),
         QDate(2015, 12, 17), "012150672", ChecksumState::Valid},
        {"the same with lower-case escapes and pairs reordered; the checksum no longer matches",
         "SPD*1.0*X-INV:sid%2a1.0%2aINI:60194383%2aID:012150672*AM:495.00*CRC32:D2C16B5C*X-VS:99", SourceKind::QrPlatba,
         "60194383", "012150672", 495.00, QDate(), QDate(), QDate(), "99", ChecksumState::Invalid},
        {"QR Faktura with a correct checksum",
         "SID*1.0*ID:2024-0117*DD:20240301*AM:12100.00*INI:25568736*DT:20240315*CRC32:9eaf1bed", SourceKind::QrFaktura,
         "25568736", "2024-0117", 12100.00, QDate(2024, 3, 1), QDate(), QDate(2024, 3, 15), "", ChecksumState::Valid},
        {"QR Faktura whose amount was changed after the checksum",
         "SID*1.0*ID:2024-0117*DD:20240301*AM:1210.00*INI:25568736*DT:20240315*CRC32:9EAF1BED", SourceKind::QrFaktura,
         "25568736", "2024-0117", 1210.00, QDate(2024, 3, 1), QDate(), QDate(2024, 3, 15), "", ChecksumState::Invalid},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto data = parseQrText(QString::fromUtf8(c.text), &error);
        ASSERT_TRUE(data.has_value()) << str(error);
        EXPECT_EQ(data->source, c.source);
        EXPECT_EQ(str(data->supplierIco), c.ico);
        EXPECT_EQ(str(data->invoiceNumber), c.number);
        ASSERT_TRUE(data->amount.has_value());
        EXPECT_DOUBLE_EQ(*data->amount, c.amount);
        EXPECT_EQ(data->issueDate, c.issue);
        EXPECT_EQ(data->taxPointDate, c.taxPoint);
        EXPECT_EQ(data->dueDate, c.due);
        EXPECT_EQ(str(data->variableSymbol), c.vs);
        EXPECT_EQ(data->checksum, c.checksum);
        EXPECT_EQ(data->rawText, QString::fromUtf8(c.text));
    }
}

TEST(QrText, RefusesTextsWithoutInvoiceData)
{
    const char* cases[] = {
        "",
        "https://example.cz/faktura/17",
        "SPD*1.0*ACC:CZ3103000000270016060243*AM:495.00*CC:CZK", // a payment without an invoice part
        "SPD*1.0*ACC:CZ31*X-INV:ID:1",                           // the invoice part has no header
        "SID*",
        "SID*one*ID:1*AM:5",               // no version number
        "SID*1.0*DD:20240101*CC:CZK*TP:0", // no number, IČO or amount
        "SID*1.0*AM:nan*DD:20240101",      // an amount that is no number
        "XSID*1.0*ID:1",
    };
    for (const char* text : cases) {
        SCOPED_TRACE(text);
        QString error;
        EXPECT_FALSE(parseQrText(QString::fromUtf8(text), &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
    // Longer than any QR code holds.
    EXPECT_FALSE(parseQrText(QStringLiteral("SID*1.0*ID:") + QString(20000, QLatin1Char('9'))).has_value());
}

TEST(QrText, ToleratesGarbageValues)
{
    // Malformed dates and pieces do not stop the rest from being read.
    const auto data = parseQrText(QStringLiteral("SID*1.0***ID:77*:x*DD:20241399*AM:1e3*INI:6947*BROKEN"));
    ASSERT_TRUE(data.has_value());
    EXPECT_EQ(data->invoiceNumber, QStringLiteral("77"));
    EXPECT_FALSE(data->issueDate.isValid());
    EXPECT_DOUBLE_EQ(data->amount.value_or(0), 1000.0);
    EXPECT_EQ(data->supplierIco, QStringLiteral("6947"));
}

TEST(Isdoc, ReadsTheSupplierNotTheCustomer)
{
    QString error;
    const auto data = parseIsdoc(fixture(QStringLiteral("faktura.isdoc")), &error);
    ASSERT_TRUE(data.has_value()) << str(error);
    EXPECT_EQ(data->source, SourceKind::Isdoc);
    EXPECT_EQ(data->supplierIco, QStringLiteral("25568736"));
    EXPECT_EQ(data->supplierName, QStringLiteral("Žluťoučký kůň s.r.o."));
    EXPECT_EQ(data->invoiceNumber, QStringLiteral("FV-2024/0117"));
    EXPECT_DOUBLE_EQ(data->amount.value_or(0), 12100.00);
    EXPECT_EQ(data->issueDate, QDate(2024, 3, 1));
    EXPECT_EQ(data->taxPointDate, QDate(2024, 2, 29));
    EXPECT_EQ(data->dueDate, QDate(2024, 3, 15));
    EXPECT_EQ(data->variableSymbol, QStringLiteral("20240117"));
    EXPECT_EQ(data->currency, QStringLiteral("CZK"));
}

// The same document in the encodings ISDOC files come in: the name must survive each.
TEST(Isdoc, ReadsEveryEncoding)
{
    const QString utf8 = QString::fromUtf8(fixture(QStringLiteral("faktura.isdoc")));
    auto redeclared = [&](const char* encoding) {
        QString text = utf8;
        text.replace(QStringLiteral("encoding=\"UTF-8\""),
                     QStringLiteral("encoding=\"%1\"").arg(QLatin1String(encoding)));
        return text;
    };
    auto encode = [](const QString& text, QStringConverter::Encoding encoding, bool bom) {
        QStringEncoder encoder(encoding, bom ? QStringConverter::Flag::WriteBom : QStringConverter::Flag::Default);
        return QByteArray(encoder.encode(text));
    };
    QByteArray cp1250 = redeclared("windows-1250").toUtf8();
    // Only the name and the notes hold non-ASCII letters; write them in code page 1250.
    cp1250.replace(QStringLiteral("Žluťoučký kůň").toUtf8(), QByteArray("\x8Elu\x9Dou\xE8k\xFD k\xF9\xF2"));
    cp1250.replace(QStringLiteral("Česká").toUtf8(), QByteArray("\xC8\x65sk\xE1"));
    cp1250.replace(QStringLiteral("Dodávka kancelářských").toUtf8(),
                   QByteArray("Dod\xE1vka kancel\xE1\xF8sk\xFD\x63h"));
    cp1250.replace(QStringLiteral("Kancelářský papír").toUtf8(), QByteArray("Kancel\xE1\xF8sk\xFD pap\xEDr"));
    cp1250.replace(QStringLiteral("Krátká").toUtf8(), QByteArray("Kr\xE1tk\xE1"));
    cp1250.replace(QStringLiteral("Odběratel").toUtf8(), QByteArray("Odb\xECratel"));
    cp1250.replace(QStringLiteral("Komerční").toUtf8(), QByteArray("Komer\xE8n\xED"));
    cp1250.replace(QStringLiteral("Dlouhá").toUtf8(), QByteArray("Dlouh\xE1"));
    QString noDeclaration = utf8;
    noDeclaration.remove(0, noDeclaration.indexOf(QLatin1String("?>")) + 2);

    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"UTF-8 with a byte-order mark", encode(utf8, QStringConverter::Utf8, true)},
        {"UTF-16 little endian with a byte-order mark", encode(redeclared("UTF-16"), QStringConverter::Utf16LE, true)},
        {"UTF-16 big endian with a byte-order mark", encode(redeclared("UTF-16"), QStringConverter::Utf16BE, true)},
        {"windows-1250", cp1250},
        {"no declaration", noDeclaration.toUtf8()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        const auto data = parseIsdoc(c.bytes, &error);
        ASSERT_TRUE(data.has_value()) << str(error);
        EXPECT_EQ(data->supplierName, QStringLiteral("Žluťoučký kůň s.r.o."));
        EXPECT_EQ(data->supplierIco, QStringLiteral("25568736"));
        EXPECT_DOUBLE_EQ(data->amount.value_or(0), 12100.00);
        EXPECT_TRUE(data->rawText.contains(QStringLiteral("Kancelářský papír")));
    }
}

TEST(Isdoc, RefusesOtherAndHostileXml)
{
    QByteArray deep = "<?xml version=\"1.0\"?><Invoice xmlns=\"http://isdoc.cz/namespace/2013\">";
    for (int i = 0; i < 5000; ++i)
        deep += "<a>";
    QByteArray entityBomb = "<?xml version=\"1.0\"?><!DOCTYPE Invoice [<!ENTITY a \"aaaaaaaaaa\">";
    for (int i = 1; i < 10; ++i)
        entityBomb += QStringLiteral("<!ENTITY %1 \"&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;&%2;\">")
                          .arg(QChar(u'a' + i))
                          .arg(QChar(u'a' + i - 1))
                          .toUtf8();
    entityBomb += "]><Invoice xmlns=\"http://isdoc.cz/namespace/2013\"><ID>&j;</ID></Invoice>";
    const struct
    {
        const char* name;
        QByteArray bytes;
    } cases[] = {
        {"empty", QByteArray()},
        {"a UBL invoice",
         "<Invoice xmlns=\"urn:oasis:names:specification:ubl:schema:xsd:Invoice-2\"><ID>1</ID></Invoice>"},
        {"no namespace", "<Invoice><ID>1</ID></Invoice>"},
        {"broken XML", "<Invoice xmlns=\"http://isdoc.cz/namespace/2013\"><ID>1</Invoice>"},
        {"an unknown encoding", "<?xml version=\"1.0\" encoding=\"x-klingon\"?><Invoice/>"},
        {"nesting without end", deep},
        {"an entity expanding to a billion characters", entityBomb},
        {"random bytes", QByteArray("\x00\x01\x02<\xFF\xFE", 6)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        QString error;
        EXPECT_FALSE(parseIsdoc(c.bytes, &error).has_value());
        EXPECT_FALSE(error.isEmpty());
    }
}

TEST(Isdoc, ReadsNoExternalEntity)
{
    const QString secret = testenv::tmpDir() + QStringLiteral("/secret.txt");
    QFile f(secret);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("TAJNE");
    f.close();
    const QByteArray xml = "<?xml version=\"1.0\"?><!DOCTYPE Invoice [<!ENTITY x SYSTEM \"file://" + secret.toUtf8() +
                           "\">]><Invoice xmlns=\"http://isdoc.cz/namespace/2013\"><ID>A&x;</ID></Invoice>";
    const auto data = parseIsdoc(xml);
    if (data) {
        EXPECT_FALSE(data->invoiceNumber.contains(QLatin1String("TAJNE")));
    }
}

// The content decides what a document is; the name only when the content says nothing.
TEST(DocumentKinds, ByContentThenName)
{
    const struct
    {
        const char* name;
        QByteArray bytes;
        const char* hint;
        DocumentKind expected;
    } cases[] = {
        {"PDF", "%PDF-1.7\n1 0 obj", "x.jpg", DocumentKind::Pdf},
        {"PDF after leading junk", "\r\n\r\nmail header\r\n%PDF-1.4\n", "", DocumentKind::Pdf},
        {"zip", QByteArray("PK\x03\x04\x14\x00", 6), "faktura.pdf", DocumentKind::IsdocPackage},
        {"JPEG", "\xFF\xD8\xFF\xE0", "x.pdf", DocumentKind::Image},
        {"PNG", "\x89PNG\r\n\x1A\n", "", DocumentKind::Image},
        {"GIF", "GIF89a\x01\x00\x01\x00", "", DocumentKind::Image},
        {"XML mentioning a PDF", "<?xml version=\"1.0\"?><Invoice><Note>%PDF-1.4</Note></Invoice>", "x.pdf",
         DocumentKind::Isdoc},
        {"XML after a byte-order mark and blank lines", "\xEF\xBB\xBF\r\n  <Invoice/>", "", DocumentKind::Isdoc},
        {"UTF-16 XML", "\xFF\xFE<\x00?\x00", "", DocumentKind::Isdoc},
        {"unknown content named .isdocx", "hello", "Faktura.ISDOCX", DocumentKind::IsdocPackage},
        {"unknown content named .isdoc", "hello", "C:/doklady/f.isdoc", DocumentKind::Isdoc},
        {"unknown content named .pdf", "hello", "f.pdf", DocumentKind::Unknown},
        {"nothing", QByteArray(), "f.pdf", DocumentKind::Unknown},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(detectKind(c.bytes, QString::fromUtf8(c.hint)), c.expected);
    }
}

TEST(CrossCheck, ListsEachDifferingField)
{
    InvoiceData doc;
    doc.supplierIco = QStringLiteral("6947");
    doc.invoiceNumber = QStringLiteral("FV 2024/17");
    doc.amount = 12100.0;
    doc.issueDate = QDate(2024, 3, 1);
    doc.dueDate = QDate(2024, 3, 15);

    RecordValues same{QStringLiteral("00006947"), QStringLiteral("fv2024/17"), 12100.004, QDate(2024, 3, 1),
                      QDate(2024, 3, 15)};
    EXPECT_TRUE(compareWithRecord(doc, same).isEmpty());
    EXPECT_TRUE(differencesMessage({}).isEmpty());

    const QString nbsp(QChar(0x00A0));
    const struct
    {
        const char* name;
        RecordValues record;
        QString field;
        QString documentValue;
        QString recordValue;
    } cases[] = {
        {"a mistyped amount",
         {same.ico, same.invoiceNumber, 1210.0, same.issueDate, same.dueDate},
         QStringLiteral("Částka Kč"),
         QStringLiteral("12") + nbsp + QStringLiteral("100,00"),
         QStringLiteral("1") + nbsp + QStringLiteral("210,00")},
        {"an amount off by a haléř",
         {same.ico, same.invoiceNumber, 12100.01, same.issueDate, same.dueDate},
         QStringLiteral("Částka Kč"),
         QStringLiteral("12") + nbsp + QStringLiteral("100,00"),
         QStringLiteral("12") + nbsp + QStringLiteral("100,01")},
        {"no amount in the record",
         {same.ico, same.invoiceNumber, std::nullopt, same.issueDate, same.dueDate},
         QStringLiteral("Částka Kč"),
         QStringLiteral("12") + nbsp + QStringLiteral("100,00"),
         QStringLiteral("(prázdné)")},
        {"another IČO",
         {QStringLiteral("60194383"), same.invoiceNumber, same.amount, same.issueDate, same.dueDate},
         QStringLiteral("IČO"),
         QStringLiteral("6947"),
         QStringLiteral("60194383")},
        {"another invoice number",
         {same.ico, QStringLiteral("FV 2024/71"), same.amount, same.issueDate, same.dueDate},
         QStringLiteral("Číslo faktury"),
         QStringLiteral("FV 2024/17"),
         QStringLiteral("FV 2024/71")},
        {"another issue date",
         {same.ico, same.invoiceNumber, same.amount, QDate(2024, 1, 3), same.dueDate},
         QStringLiteral("Vystaveno"),
         QStringLiteral("01.03.2024"),
         QStringLiteral("03.01.2024")},
        {"no due date in the record",
         {same.ico, same.invoiceNumber, same.amount, same.issueDate, QDate()},
         QStringLiteral("Splatnost"),
         QStringLiteral("15.03.2024"),
         QStringLiteral("(prázdné)")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto differences = compareWithRecord(doc, c.record);
        ASSERT_EQ(differences.size(), 1);
        EXPECT_EQ(differences[0].field, c.field);
        EXPECT_EQ(differences[0].documentValue, c.documentValue);
        EXPECT_EQ(differences[0].recordValue, c.recordValue);
        EXPECT_EQ(differencesMessage(differences),
                  QStringLiteral("Pozor - údaje dokladu se liší od záznamu:\n%1: doklad %2, záznam %3")
                      .arg(c.field, c.documentValue, c.recordValue));
    }

    // What the document does not say is not compared; several differences come in panel order.
    InvoiceData sparse;
    sparse.amount = 500.0;
    sparse.dueDate = QDate(2024, 5, 1);
    const RecordValues other{QStringLiteral("1"), QStringLiteral("X"), 400.0, QDate(2020, 1, 1), QDate(2024, 4, 1)};
    const auto differences = compareWithRecord(sparse, other);
    ASSERT_EQ(differences.size(), 2);
    EXPECT_EQ(differences[0].field, QStringLiteral("Částka Kč"));
    EXPECT_EQ(differences[1].field, QStringLiteral("Splatnost"));
}
