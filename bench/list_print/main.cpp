// The list print of 100,000 invoices (about 1,700 pages), from the button: the time to the first
// preview page against the floor (`SELECT * FROM ledrana` stored by the client library on the
// same connection), and the whole PDF against opening the list, both measured in the same run.
// The print reads the rows the list holds; the print through the print table is timed for
// reference and must give the same pages.
#include "benchdb.h"
#include "db/dataset.h"
#include "db/listquery.h"
#include "printing/datasetsource.h"
#include "printing/printtable.h"
#include "report/report.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QThread>

#include <mysql.h>
#include <sys/resource.h>

#include <cstdio>
#include <ctime>

namespace {

double cpuSeconds()
{
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec + ts.tv_nsec / 1e9;
}

long peakKb()
{
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

} // namespace

int main(int argc, char** argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    db::Connection c;
    c.setSettings(bench::serverSettings());
    c.open();
    bench::createRegister(c, QStringLiteral("bench_list_print"), 100000);

    double open = 1e99, floor = 1e99;
    for (int round = 0; round < 3; ++round) {
        {
            QElapsedTimer t;
            t.start();
            MYSQL* my = c.handle();
            mysql_real_query(my, "SELECT * FROM ledrana", 21);
            MYSQL_RES* res = mysql_store_result(my);
            floor = std::min(floor, t.nsecsElapsed() / 1e9);
            if (res)
                mysql_free_result(res);
        }
        db::Dataset list(c);
        list.sql() = db::listQueryLines();
        QElapsedTimer t;
        t.start();
        list.open();
        open = std::min(open, t.nsecsElapsed() / 1e9);
    }

    // The list as the window holds it when the button is pressed: open, ordered, tracking
    // changes, read a while after the register was written (rows stamped within a few seconds
    // before a read are read again by the next refresh, which would make it a full read here).
    QThread::sleep(6);
    db::Dataset list(c);
    list.sql() = db::listQueryLines();
    list.setChangeTracking(true);
    list.setSortKeys(QStringLiteral("ico, por_cis"));
    list.open();
    const QString pdf = QDir::temp().filePath(QStringLiteral("ledrana-bench-list.pdf"));

    // The print from the button, best of three rounds like the baselines above.
    const long before = peakKb();
    double firstPage = 1e99, whole = 1e99, gathered = 0, prepared = 0, exportCpu = 0;
    double coldFirstPage = 0, coldWhole = 0; // the first round: fonts and caches still cold
    int pages = 0;
    QString firstText;
    QImage first;
    report::Report report;
    for (int round = 0; round < 3; ++round) {
        QElapsedTimer t;
        t.start();
        list.refresh(); // the print reads what changed since the list was read
        const printing::ListRowsSource rows(list, QStringLiteral("A"));
        const double roundGathered = t.nsecsElapsed() / 1e9;
        report.loadFromFile(QStringLiteral(LEDRANA_SOURCE_DIR "/templates/seznam.fr3"));
        report.setVariable(QStringLiteral("firma"), report::Report::quoted(QStringLiteral("Benchmark s.r.o.")));
        report.bindDataSource(QStringLiteral("frxDBDataset1"), &rows);
        report.prepareFirstPage();
        first = report.renderPage(0, 96);
        firstPage = std::min(firstPage, t.nsecsElapsed() / 1e9);
        report.ensurePrepared();
        const double roundPrepared = t.nsecsElapsed() / 1e9;
        const double cpuBefore = cpuSeconds();
        report.exportPdf(pdf);
        const double roundWhole = t.nsecsElapsed() / 1e9;
        if (roundWhole < whole) {
            whole = roundWhole;
            gathered = roundGathered;
            prepared = roundPrepared;
            exportCpu = cpuSeconds() - cpuBefore;
        }
        if (round == 0) {
            coldFirstPage = firstPage;
            coldWhole = roundWhole;
        }
        pages = report.pageCount();
        firstText = report.pageTexts(0).join(QLatin1Char('|'));
        report.bindDataSource(QStringLiteral("frxDBDataset1"), nullptr);
    }

    // The same print through the print table, as a reference for the first page.
    QElapsedTimer t;
    t.start();
    printing::buildPrintTable(c, db::listQueryLines(), QStringLiteral("A"));
    db::Dataset print(c);
    print.sql() = QStringList{QStringLiteral("select * from _protisk where castka <> 0"),
                              QStringLiteral("order by ico, por_cis")};
    print.open();
    const printing::DatasetSource table(print);
    report.bindDataSource(QStringLiteral("frxDBDataset1"), &table);
    report.prepare();
    report.renderPage(0, 96);
    const double tableFirstPage = t.nsecsElapsed() / 1e9;
    const bool same = report.pageCount() == pages && report.pageTexts(0).join(QLatin1Char('|')) == firstText;

    std::printf(
        "list print 100k: %d pages, floor %.3f s, list open %.3f s, first page %.3f s, PDF %.3f s, peak +%ld MB\n",
        pages, floor, open, firstPage, whole, (peakKb() - before) / 1024);
    std::printf("rows gathered %.3f s, all pages laid out %.3f s, PDF written in %.3f s (%.3f s processor); "
                "first round: first page %.3f s, PDF %.3f s; through the print table: first page %.3f s%s\n",
                gathered, prepared, whole - prepared, exportCpu, coldFirstPage, coldWhole, tableFirstPage,
                same ? "" : " (DIFFERENT PRINT)");
    std::printf("BENCH list_print_button_first_page_s_100k %.3f\n", firstPage);
    std::printf("BENCH list_print_first_page_floor_ratio_100k %.3f\n", firstPage / floor);
    std::printf("BENCH list_print_pdf_ratio_100k %.3f\n", whole / open);
    QFile::remove(pdf);
    c.execute(QStringLiteral("DROP DATABASE IF EXISTS bench_list_print"));
    return first.isNull() || !same ? 1 : 0;
}
