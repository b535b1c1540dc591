// The list at each register size (LEDRANA_BENCH_SIZES, default "10k 100k 1m"; a third of the
// invoices with one or two small documents), against the floor: `SELECT * FROM ledrana` stored
// by the client library (mysql_store_result) on the same connection, in alternating rounds.
//   list open       the list query opened into the grid's model, in list order (time, and
//                   memory against the raw stored result of the statement it sends);
//   save → next     a record written and the next one allocated as Zapsat does (one
//                   transaction), then the list object brought up to date as after every
//                   record operation, positioned on the new record, and that record loaded
//                   for the entry panel;
//   ordering        the list object's ordering command by name (brought up to date, then
//                   ordered);
//   search          the search dialog over the list, the worst typed character.
#include "app/gridcolumn.h"
#include "benchdb.h"
#include "db/dataset.h"
#include "db/listquery.h"
#include "list/gridview.h"
#include "list/invoicelist.h"
#include "list/listmodel.h"
#include "list/searchdialog.h"
#include "typekey.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTableView>

#include <malloc.h>
#include <mysql.h>

#include <algorithm>
#include <cstdio>
#include <vector>

namespace {

size_t heapInUse()
{
    malloc_trim(0);
    return mallinfo2().uordblks + mallinfo2().hblkhd;
}

double since(const QElapsedTimer& t)
{
    return t.nsecsElapsed() / 1e9;
}

double median(std::vector<double> v)
{
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// The statement stored raw by the client library: seconds, and the bytes the result takes.
double rawStore(db::Connection& c, const QByteArray& sql, size_t* bytes = nullptr)
{
    const size_t before = heapInUse();
    QElapsedTimer t;
    t.start();
    MYSQL* my = c.handle();
    if (mysql_real_query(my, sql.constData(), sql.size()) != 0) {
        std::fprintf(stderr, "query failed: %s\n", mysql_error(my));
        std::exit(1);
    }
    MYSQL_RES* res = mysql_store_result(my);
    const double s = since(t);
    if (!res) {
        std::fprintf(stderr, "store_result failed: %s\n", mysql_error(my));
        std::exit(1);
    }
    if (bytes)
        *bytes = heapInUse() - before;
    mysql_free_result(res);
    return s;
}

struct Size
{
    int invoices;
    QString label;
};

std::vector<Size> sizes()
{
    std::vector<Size> out;
    const QString text = qEnvironmentVariable("LEDRANA_BENCH_SIZES", QStringLiteral("10k 100k 1m"));
    for (const QString& word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        const QString w = word.toLower();
        const int n = w.endsWith(QLatin1Char('k'))   ? w.chopped(1).toInt() * 1000
                      : w.endsWith(QLatin1Char('m')) ? w.chopped(1).toInt() * 1000000
                                                     : w.toInt();
        if (n > 0)
            out.push_back({n, w});
    }
    return out;
}

void run(db::Connection& c, QTableView& view, const Size& size)
{
    bench::createRegister(c, QStringLiteral("bench_list_open"), size.invoices);
    const QByteArray floorSql = QByteArrayLiteral("SELECT * FROM ledrana");
    // The statement as the list sends it for a whole read.
    const QByteArray listSql = c.encode(db::fullRead(c, db::listQueryLines()).text);
    const int rounds = size.invoices >= 1000000 ? 2 : 4;

    // List open against the floor, and the list's memory against the raw result.
    double floor = 1e99, raw = 1e99, ours = 1e99;
    size_t rawBytes = 0, ourBytes = 0;
    for (int round = 0; round < rounds; ++round) {
        floor = std::min(floor, rawStore(c, floorSql));
        raw = std::min(raw, rawStore(c, listSql, &rawBytes));
        auto* list = new db::Dataset(c);
        auto* model = new list::ListModel(*list);
        model->setColumns(app::builtInColumns());
        const size_t before = heapInUse();
        QElapsedTimer t;
        t.start();
        list->sql() = db::listQueryLines();
        list->open();
        model->reload();
        ours = std::min(ours, since(t));
        ourBytes = heapInUse() - before;
        view.setModel(model); // scrolling the grid over it must work
        view.scrollToBottom();
        view.setModel(nullptr);
        delete model;
        delete list;
    }

    // Save → next and ordering through the list object, as the main window drives it: the
    // list opened with change tracking, brought up to date after each record operation and
    // by each ordering command.
    db::Dataset list(c);
    list::ListModel model(list);
    model.setColumns(app::builtInColumns());
    list::GridView grid;
    grid.setModel(&model);
    list::InvoiceList invoices(list, &grid, &model, nullptr);
    invoices.open();
    if (!list.changeTracking()) {
        std::fprintf(stderr, "the server does not track changes\n");
        std::exit(1);
    }
    db::Dataset entry(c);
    std::vector<double> saveNext, ordering;
    long long editing = c.scalar(QStringLiteral("SELECT MAX(id) FROM ledrana")).toLongLong();
    bool ok = true;
    for (int round = 0; round < 5; ++round) {
        QElapsedTimer t;
        t.start();
        long long next = 0;
        c.transaction([&] {
            c.execute(QStringLiteral("UPDATE ledrana SET druh = 'FP', cislo = %1, ico = '12345678', nazev = "
                                     "'Nový dodavatel %1', cis_fak = 'N%1', castka = %2 WHERE id = %3")
                          .arg(900000 + round)
                          .arg(1500 + round)
                          .arg(editing));
            c.execute(QStringLiteral("INSERT INTO ledrana (por_cis, datum) SELECT MAX(por_cis) + 1, CURDATE() "
                                     "FROM ledrana"));
            next = static_cast<long long>(c.lastInsertId());
        });
        invoices.reopen();
        const bool listed = invoices.locate(next);
        entry.close();
        entry.sql() = QStringList{QStringLiteral("select * from ledrana where id = %1").arg(next)};
        entry.open();
        saveNext.push_back(since(t));
        ok = ok && listed && entry.recordCount() == 1;
        editing = next;

        t.start();
        invoices.order(QStringLiteral("nazev"));
        ordering.push_back(since(t));
        invoices.order(QString());
        c.execute(QStringLiteral("UPDATE ledrana SET castka = castka + 1 WHERE id = %1").arg(editing - 1));
    }
    if (!ok) {
        std::fprintf(stderr, "the new record was not listed\n");
        std::exit(1);
    }

    // The search dialog over the whole list: the worst typed character.
    double worst = 0;
    {
        list::SearchDialog dialog(list, QStringLiteral("nazev"), nullptr);
        dialog.show();
        QApplication::processEvents();
        auto step = [&](int key, const QString& text) {
            QElapsedTimer k;
            k.start();
            bench::typeKey(dialog.textEdit(), key, text);
            worst = std::max(worst, k.nsecsElapsed() / 1e6);
        };
        for (const QChar ch : QStringLiteral("účetní kancelář 12"))
            step(int(ch.toUpper().unicode()), QString(ch));
        for (int i = 0; i < 6; ++i)
            step(Qt::Key_Backspace, QString());
        dialog.reject();
    }

    const QByteArray label = size.label.toLatin1();
    const char* l = label.constData();
    const double save = median(saveNext), order = median(ordering);
    std::printf("%s: floor %.3f s, list %.3f s (%.1f MB, raw %.3f s %.1f MB), save->next %.4f s, ordering %.3f s, "
                "search worst %.1f ms\n",
                l, floor, ours, ourBytes / 1e6, raw, rawBytes / 1e6, save, order, worst);
    std::printf("BENCH floor_s_%s %.4f\n", label.constData(), floor);
    std::printf("BENCH list_open_s_%s %.4f\n", label.constData(), ours);
    std::printf("BENCH save_next_s_%s %.4f\n", label.constData(), save);
    std::printf("BENCH ordering_s_%s %.4f\n", label.constData(), order);
    std::printf("BENCH list_open_floor_ratio_%s %.3f\n", label.constData(), ours / floor);
    std::printf("BENCH list_open_time_ratio_%s %.3f\n", label.constData(), ours / raw);
    std::printf("BENCH list_memory_ratio_%s %.3f\n", label.constData(), double(ourBytes) / double(rawBytes));
    std::printf("BENCH save_next_floor_ratio_%s %.4f\n", label.constData(), save / floor);
    std::printf("BENCH ordering_floor_ratio_%s %.3f\n", label.constData(), order / floor);
    std::printf("BENCH search_char_ms_%s %.2f\n", label.constData(), worst);
    std::fflush(stdout);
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
    QTableView view;
    view.resize(900, 500);
    try {
        for (const Size& size : sizes())
            run(c, view, size);
        c.execute(QStringLiteral("DROP DATABASE IF EXISTS bench_list_open"));
    } catch (const db::Error& e) {
        std::fprintf(stderr, "%s\n", qPrintable(e.text()));
        return 1;
    }
    return 0;
}
