#include "docread/crosscheck.h"

#include <QLocale>
#include <QRegularExpression>

#include <cmath>

namespace docread {

namespace {

QString emptyText()
{
    return QStringLiteral("(prázdné)");
}

QString normalIco(const QString& ico)
{
    QString digits = ico.simplified().remove(QLatin1Char(' '));
    bool numeric = !digits.isEmpty() && digits.size() <= 8;
    for (const QChar c : digits)
        numeric = numeric && c.isDigit();
    return numeric ? digits.rightJustified(8, QLatin1Char('0')) : digits.toUpper();
}

QString normalNumber(const QString& number)
{
    QString text = number;
    text.remove(QRegularExpression(QStringLiteral("\\s")));
    return text.toUpper();
}

long long cents(double amount)
{
    return std::llround(amount * 100.0);
}

QString showAmount(double amount)
{
    return QLocale(QLocale::Czech, QLocale::CzechRepublic).toString(amount, 'f', 2);
}

QString showDate(const QDate& date)
{
    return date.isValid() ? date.toString(QStringLiteral("dd.MM.yyyy")) : emptyText();
}

QString orEmpty(const QString& text)
{
    return text.trimmed().isEmpty() ? emptyText() : text.trimmed();
}

} // namespace

QList<FieldDifference> compareWithRecord(const InvoiceData& document, const RecordValues& record)
{
    QList<FieldDifference> differences;
    if (!document.supplierIco.trimmed().isEmpty() && normalIco(document.supplierIco) != normalIco(record.ico))
        differences.append({QStringLiteral("IČO"), document.supplierIco.trimmed(), orEmpty(record.ico)});
    if (!document.invoiceNumber.trimmed().isEmpty() &&
        normalNumber(document.invoiceNumber) != normalNumber(record.invoiceNumber))
        differences.append(
            {QStringLiteral("Číslo faktury"), document.invoiceNumber.trimmed(), orEmpty(record.invoiceNumber)});
    if (document.amount && (!record.amount || cents(*document.amount) != cents(*record.amount)))
        differences.append({QStringLiteral("Částka Kč"), showAmount(*document.amount),
                            record.amount ? showAmount(*record.amount) : emptyText()});
    if (document.issueDate.isValid() && document.issueDate != record.issueDate)
        differences.append({QStringLiteral("Vystaveno"), showDate(document.issueDate), showDate(record.issueDate)});
    if (document.dueDate.isValid() && document.dueDate != record.dueDate)
        differences.append({QStringLiteral("Splatnost"), showDate(document.dueDate), showDate(record.dueDate)});
    return differences;
}

QString differencesMessage(const QList<FieldDifference>& differences)
{
    if (differences.isEmpty())
        return QString();
    QString text = QStringLiteral("Pozor - údaje dokladu se liší od záznamu:");
    for (const FieldDifference& d : differences)
        text += QStringLiteral("\n%1: doklad %2, záznam %3").arg(d.field, d.documentValue, d.recordValue);
    return text;
}

} // namespace docread
