// The list tools on a big register: client-side ordering of 1,000,000 invoices against the
// list open of the same run, the search dialog's narrowing per typed character on 100,000
// rows, and the export of 65,000 rows × 15 columns (MB/s, and against python3-xlwt writing
// the same cells).
#include "app/gridcolumn.h"
#include "benchdb.h"
#include "db/dataset.h"
#include "db/listquery.h"
#include "list/listexport.h"
#include "list/searchdialog.h"
#include "list/selection.h"
#include "typekey.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QProcess>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace {

// The one schema the register lives in: checked for reuse, selected, filled, and dropped at the
// end of the run.
const QString kDatabase = QStringLiteral("bench_list_tools");

// A small linear congruential generator: the same register on every run.
struct Lcg
{
    unsigned long long state = 20260101;
    // The 64-bit multiply-add wraps modulo 2^64, as unsigned arithmetic does; shifting by 33 keeps
    // the top 31 bits, and `% n` brings them into 0..n-1 (n = 3 gives 0, 1 or 2).
    unsigned next(unsigned n)
    {
        state = (state * 6364136223846793005ULL + 1442695040888963407ULL);
        return unsigned(state >> 33) % n;
    }
};

// Returns early only when the table already holds exactly `invoices` rows; any other count, or no
// table, rebuilds the database and refills it.
void createRegister(db::Connection& c, int invoices)
{
    // A register left by an interrupted run of the same size is used again.
    const bool exists = c.scalar(QStringLiteral("SELECT COUNT(*) FROM information_schema.tables WHERE "
                                                "table_schema = '%1' AND table_name = 'ledrana'")
                                     .arg(kDatabase))
                            .toInt() == 1;
    if (exists) {
        // Selects the schema so the unqualified count below, and every later query, reads this
        // register's table.
        c.execute(QStringLiteral("USE %1").arg(kDatabase));
        if (c.scalar(QStringLiteral("SELECT COUNT(*) FROM ledrana")).toInt() == invoices)
            return;
    }
    bench::createDatabase(c, kDatabase);
    const QStringList first = {QStringLiteral("Stavby"),        QStringLiteral("Účetní kancelář"),
                               QStringLiteral("Řeznictví"),     QStringLiteral("Elektro"),
                               QStringLiteral("Žluťoučký kůň"), QStringLiteral("Autodoprava"),
                               QStringLiteral("Čistírna"),      QStringLiteral("Dřevo")};
    const QStringList second = {QStringLiteral("Novák"),  QStringLiteral("Dvořák"),    QStringLiteral("Černý"),
                                QStringLiteral("Kučera"), QStringLiteral("Procházka"), QStringLiteral("Šimek")};
    const QStringList texts = {QStringLiteral("Nájemné"), QStringLiteral("Elektřina"), QStringLiteral("Oprava střechy"),
                               QStringLiteral("Poštovné"), QStringLiteral("Servis")};
    Lcg r;
    const QDate base(2020, 1, 1);
    const int batch = 5000;
    // Rows go in batches of 5,000 per INSERT. For 12,000 invoices the batches start at 1, 5001 and
    // 10001, and the last one stops at min(12001, 15001), so por_cis runs 1..12000 without gaps.
    for (int start = 1; start <= invoices; start += batch) {
        QString sql = QStringLiteral(
            "INSERT INTO ledrana (por_cis, druh, cislo, datum, ico, nazev, cis_fak, d_text, castka, odeslani, "
            "splatnost, dnu, zaplaceno) VALUES ");
        // The draws happen in a fixed order: four here, then four more inside the chained `arg`
        // calls, which run left to right. Adding or reordering a draw changes every later row and
        // breaks the reuse of an existing register.
        for (int i = start; i < std::min(invoices + 1, start + batch); ++i) {
            const int company = int(r.next(20000));
            const QDate issued = base.addDays(r.next(2000));
            const int days = int(r.next(60));
            const double amount = r.next(25000000) / 100.0;
            if (i != start)
                sql += QLatin1Char(',');
            // `company * 4271` is below 85,420,000 for company < 20,000, so the `%` never changes
            // it, and ico stays eight digits (company 3 gives 10012813). The two-string `arg`
            // fills %6 and %7, and the next `arg` fills %8. One row in four gets zaplaceno 0.
            sql += QStringLiteral("(%1,'%2',%3,'%4','%5','%6 %7 %8 s.r.o.','%9','%10',%11,'%12','%13',%14,%15)")
                       .arg(i)
                       .arg(r.next(3) == 0 ? QStringLiteral("FV") : QStringLiteral("FP"))
                       .arg(150000 + i)
                       .arg(issued.toString(QStringLiteral("yyyy-MM-dd")))
                       .arg(10000000 + company * 4271 % 89999999)
                       .arg(first[company % first.size()], second[company / 8 % second.size()])
                       .arg(company)
                       .arg(QStringLiteral("FA%1").arg(r.next(100000000), 8, 10, QLatin1Char('0')))
                       .arg(texts[r.next(texts.size())])
                       .arg(amount, 0, 'f', 2)
                       .arg(issued.toString(QStringLiteral("yyyy-MM-dd")))
                       .arg(issued.addDays(days).toString(QStringLiteral("yyyy-MM-dd")))
                       .arg(days)
                       .arg(r.next(4) == 0 ? QStringLiteral("0") : QString::number(amount, 'f', 2));
        }
        c.execute(sql);
    }
    // Refreshes the server's table statistics once the data is in, so the list query is planned
    // against the filled tables.
    c.execute(QStringLiteral("ANALYZE TABLE ledrana, dokladya"));
}

double seconds(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

// `selection` is an SQL fragment such as "where …"; an empty one reads the whole register.
void openList(db::Dataset& list, const QString& selection)
{
    list.close();
    list.sql() = db::listQueryLines(selection);
    // The server's temporary files live in a shared /tmp on busy machines; a cleaner there
    // can break one query: try again rather than lose the run.
    for (int attempt = 1;; ++attempt) {
        // Attempts 1 and 2 log the error and retry; the third failure is rethrown and ends the run
        // through main.
        try {
            list.open();
            return;
        } catch (const db::Error& e) {
            if (attempt == 3)
                throw;
            std::fprintf(stderr, "list open failed, again: %s\n", qPrintable(e.text()));
        }
    }
}

// Best of `rounds` client-side orderings of the open list by `keys`.
double timeOrdering(db::Dataset& list, const QString& keys, int rounds)
{
    double best = 1e99;
    for (int round = 0; round < rounds; ++round) {
        // Clearing the keys before each round makes every timed ordering start from the unordered
        // list.
        list.setSortKeys(QString());
        // Puts the cursor a third of the way in (record 333,333 of 1,000,000), so each round
        // starts from the same position.
        list.moveTo(list.recordCount() / 3);
        QElapsedTimer t;
        t.start();
        list::orderList(list, keys);
        best = std::min(best, seconds(t));
    }
    // Leaves the list unordered for the next measurement and for the search and export that
    // follow.
    list.setSortKeys(QString());
    return best;
}

// The list's cells as the export writes them, for the xlwt baseline: one line per row,
// tab-separated "kind:value" cells.
void writeCells(const db::Dataset& list, const QList<app::GridColumn>& columns, const QString& path)
{
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(path));
        std::exit(1);
    }
    QStringList titles;
    std::vector<int> fields;
    for (const app::GridColumn& c : columns) {
        titles << c.title;
        // `fieldIndex` can be negative for a column the list lacks; those cells are written empty,
        // like nulls.
        fields.push_back(list.fieldIndex(c.field));
    }
    out.write(titles.join(QLatin1Char('\t')).toUtf8() + '\n');
    for (int r = 0; r < list.recordCount(); ++r) {
        QStringList cells;
        for (int f : fields) {
            const QVariant v = f >= 0 ? list.valueAt(r, f) : QVariant();
            if (v.isNull()) {
                cells << QString();
                continue;
            }
            switch (list.field(f).kind) {
            case db::FieldKind::Integer:
            case db::FieldKind::Float:
                // Seventeen significant digits let the double be read back unchanged (castka
                // 1234.5 gives "n:1234.5").
                cells << QStringLiteral("n:") + QString::number(v.toDouble(), 'g', 17);
                break;
            case db::FieldKind::Date:
                cells << QStringLiteral("d:") + v.toDate().toString(QStringLiteral("yyyy-MM-dd"));
                break;
            default:
                cells << QStringLiteral("t:") + v.toString();
            }
        }
        out.write(cells.join(QLatin1Char('\t')).toUtf8() + '\n');
    }
}

} // namespace

// Declared here so main can wrap the whole run in one handler for db::Error.
int run(int argc, char** argv);

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const db::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
}

int run(int argc, char** argv)
{
    // Without a display, the search dialog still shows and processes events on the offscreen
    // platform.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    int invoices = 1000000;
    // `i + 1 < argc` makes sure a value follows `--invoices`. The BENCH label is "1m" only for
    // exactly 1,000,000 invoices, and "n" otherwise.
    for (int i = 1; i + 1 < argc; ++i)
        if (QByteArray(argv[i]) == "--invoices")
            invoices = std::atoi(argv[i + 1]);
    const char* label = invoices == 1000000 ? "1m" : "n";

    db::Connection c;
    c.setSettings(bench::serverSettings());
    c.open();
    QElapsedTimer fill;
    fill.start();
    createRegister(c, invoices);
    std::printf("register of %d invoices filled in %.1f s\n", invoices, seconds(fill));
    std::fflush(stdout);

    // Ordering against the list open of the same run.
    db::Dataset list(c);
    double open = 1e99;
    // Best of two opens. The second open usually finds the server already warm.
    for (int round = 0; round < 2; ++round) {
        QElapsedTimer t;
        t.start();
        openList(list, QString());
        open = std::min(open, seconds(t));
    }
    const double byName = timeOrdering(list, QStringLiteral("nazev"), 3);
    const double byIco = timeOrdering(list, QStringLiteral("ico, por_cis"), 3);
    std::printf("list open %.3f s, ordering by nazev %.3f s, by ico, por_cis %.3f s (%d rows)\n", open, byName, byIco,
                list.recordCount());
    // Ordering time divided by the open time of the same run, so machine speed largely cancels
    // out.
    std::printf("BENCH sort_nazev_ratio_%s %.3f\n", label, byName / open);
    std::printf("BENCH sort_ico_ratio_%s %.3f\n", label, byIco / open);
    std::fflush(stdout);

    // The search dialog on 100,000 rows: building the value list, then each typed character.
    openList(list, QStringLiteral("where ledrana.por_cis <= 100000"));
    {
        QElapsedTimer t;
        t.start();
        list::SearchDialog dialog(list, QStringLiteral("nazev"), nullptr);
        dialog.show();
        QApplication::processEvents();
        // The value-list build includes constructing the dialog, showing it, and one round of
        // event processing.
        const double build = seconds(t);
        double worst = 0;
        double total = 0;
        int typed = 0;
        auto step = [&](int key, const QString& text) {
            QElapsedTimer k;
            k.start();
            bench::typeKey(dialog.textEdit(), key, text);
            const double ms = k.nsecsElapsed() / 1e6;
            worst = std::max(worst, ms);
            total += ms;
            ++typed;
        };
        // Each character is sent with its uppercased code as the key and the original character as
        // its text. The second string is uppercase already, so its codes are used as they are.
        for (const QChar ch : QStringLiteral("účetní kancelář 12"))
            step(int(ch.toUpper().unicode()), QString(ch));
        for (int i = 0; i < 6; ++i)
            step(Qt::Key_Backspace, QString());
        for (const QChar ch : QStringLiteral("NOVÁK"))
            step(int(ch.unicode()), QString(ch));
        std::printf("search on %d rows: value list %.1f ms, per character mean %.2f ms, worst %.2f ms\n",
                    list.recordCount(), build * 1000, total / typed, worst);
        std::printf("BENCH search_narrowed_char_ms_100k %.2f\n", worst);
        std::fflush(stdout);
        dialog.reject();
    }

    // The export of 65,000 rows × 15 columns.
    openList(list, QStringLiteral("where ledrana.por_cis <= 65000"));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("seznam.xls"));
    const QList<app::GridColumn> columns = app::builtInColumns();
    double best = 1e99;
    // Three exports to the same path; only the fastest counts, and any failure ends the run with
    // 1.
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        QString error;
        if (!list::exportList(list, columns, path, &error)) {
            std::fprintf(stderr, "export failed: %s\n", qPrintable(error));
            return 1;
        }
        best = std::min(best, seconds(t));
    }
    // The size of the last written file, in decimal megabytes; divided by the best time it gives
    // MB/s.
    const double megabytes = QFileInfo(path).size() / 1e6;
    std::printf("export of %d rows x %lld columns: %.3f s, %.2f MB\n", list.recordCount(),
                static_cast<long long>(columns.size()), best, megabytes);
    std::printf("BENCH list_export_mb_per_s %.1f\n", megabytes / best);

    const QString cells = dir.filePath(QStringLiteral("cells.tsv"));
    // The xlwt script gets the same cells the export wrote, so both sides write identical data.
    writeCells(list, columns, cells);
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral(XLWT_BASELINE_SCRIPT), cells, dir.filePath(QStringLiteral("xlwt.xls"))});
    // Waits up to ten minutes. The script's second space-separated stdout word is read as its
    // seconds, and speedup = xlwt time / our best.
    if (python.waitForFinished(600000) && python.exitCode() == 0) {
        const double xlwt = QString::fromUtf8(python.readAllStandardOutput()).section(QLatin1Char(' '), 1).toDouble();
        std::printf("xlwt writing the same cells: %.3f s\n", xlwt);
        std::printf("BENCH list_export_speedup_vs_xlwt %.1f\n", xlwt / best);
    } else {
        // A failed baseline is only reported; the run still ends with 0.
        std::fprintf(stderr, "the xlwt baseline failed: %s\n", python.readAllStandardError().constData());
    }
    std::fflush(stdout);

    // The list is closed before its database is dropped.
    list.close();
    c.execute(QStringLiteral("DROP DATABASE IF EXISTS %1").arg(kDatabase));
    return 0;
}
