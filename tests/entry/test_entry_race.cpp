// Several workstations at the same time, each on a connection of its own: they allocate,
// abandon, save and copy records, all edit one shared record, and store documents. No
// register number and no number within a kind is handed out twice, no saved record is lost,
// and no save overwrites another's unseen. With LEDRANA_CLUSTER_PORTS="p1,p2,p3" (the nodes
// of a cluster on loopback, LEDRANA_TEST_DB_DIR naming the first) the workstations spread
// over the nodes. LEDRANA_RACE_WORKSTATIONS and LEDRANA_RACE_ROUNDS change the size.
#include "db/sqltext.h"
#include "documents/docstore.h"
#include "entry/allocation.h"
#include "entry/checks.h"
#include "entry/claims.h"
#include "entry/records.h"
#include "entry_fixture.h"
#include "pdf/imagepdf.h"
#include "testenv.h"

#include <QElapsedTimer>
#include <QImage>

#include <atomic>
#include <cstdio>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

namespace {

int sizeFromEnv(const char* name, int fallback)
{
    bool ok = false;
    const int n = qEnvironmentVariableIntValue(name, &ok);
    return ok && n > 0 ? n : fallback;
}

struct Tally
{
    int saved = 0;
    int abandoned = 0;
    int sharedSaves = 0;                   // saves of the shared record that were written
    int conflicts = 0;                     // saves of the shared record that met another's change
    int heldElsewhere = 0;                 // Oprava found another panel holding the shared record
    int renumbered = 0;                    // numbers within a kind given anew at save
    int documents = 0;                     // documents stored for own records
    std::map<long long, long long> copies; // copy id -> source id
};

TEST_F(EntryDbTest, ConcurrentWorkstationsNeverShareNumbersLoseRecordsOrOverwriteUnseen)
{
    const int workstations = sizeFromEnv("LEDRANA_RACE_WORKSTATIONS", 8);
    const int rounds = sizeFromEnv("LEDRANA_RACE_ROUNDS", 200);
    const QDate today = QDate::currentDate();
    const QString firstFP = QStringLiteral("150001");
    const QString firstFV = QStringLiteral("250001");

    // The record every workstation edits; zaplaceno counts the saves written to it.
    const long long shared = insertRow("por_cis, druh, cislo, datum, ico, nazev, cis_fak, castka, zaplaceno",
                                       "1, 'FP', 100, '2024-01-05', '12345678', 'Společná', 'S-1', 1000, 0");
    // A real one-page PDF to store.
    const QString pdfFile = testenv::tmpDir() + QStringLiteral("/race.pdf");
    QImage picture(40, 40, QImage::Format_RGB32);
    picture.fill(Qt::darkGreen);
    ASSERT_TRUE(pdf::imageToA4Pdf(picture, pdfFile));

    std::vector<Tally> tallies(workstations);
    std::vector<QString> errors(workstations);
    std::atomic<int> failures{0};

    auto workstation = [&](int w) {
        Tally& t = tallies[w];
        const char* step = "connect"; // named in a failure
        try {
            db::Connection c;
            db::Settings settings = db->settings();
            const QStringList nodes =
                qEnvironmentVariable("LEDRANA_CLUSTER_PORTS").split(QLatin1Char(','), Qt::SkipEmptyParts);
            if (!nodes.isEmpty())
                settings.port = nodes[w % nodes.size()].toInt();
            c.setSettings(settings);
            c.open();
            db::Dataset work(c);
            const QString holder = QStringLiteral("ws-%1/1/x").arg(w);
            for (int i = 0; i < rounds; ++i) {
                // Allocate a new record; now and then it is abandoned, to be reused.
                step = "allocate";
                const entry::Allocation a = entry::allocateRecord(c, holder, today);
                db::Dataset q(c);
                q.setSql(QStringLiteral("select * from ledrana where id = %1").arg(a.id));
                q.open();
                entry::EntrySession session = entry::startSession(q, true);
                q.edit();
                if (i % 10 == 9) {
                    entry::releaseHolds(c, holder);
                    ++t.abandoned;
                    continue;
                }
                // Numbered when the kind box is left, without any lock: others may take it.
                q.setValue("druh", (i + w) % 2 ? QStringLiteral("FV") : QStringLiteral("FP"));
                step = "kind";
                entry::applyKind(c, q, session, firstFP, firstFV);
                q.setValue("ico", QStringLiteral("W%1-%2").arg(w).arg(i));
                if (q.asString("druh") == QLatin1String("FP"))
                    q.setValue("cis_fak", QStringLiteral("F%1").arg(i));
                q.setValue("castka", 100.0 + i);
                q.setValue("nazev", QStringLiteral("Firma %1").arg(w));
                step = "save";
                const entry::SaveOutcome out = entry::saveRecord(c, holder, q, session, firstFP, firstFV, today);
                if (out.conflict)
                    throw db::Error(QStringLiteral("conflict on a new record"));
                ++t.saved;
                t.renumbered += out.renumbered;

                // A document for the saved record.
                step = "store";
                documents::storeDocument(
                    work, {QStringLiteral("W%1-%2").arg(w).arg(i), QString::number(out.porCis), QString()},
                    {1, QStringLiteral("Faktura"), QString(), QString()}, pdfFile);
                ++t.documents;

                step = "copy";
                if (i % 4 == 1)
                    t.copies[entry::copyRecord(c, out.id, today)] = out.id;

                // Oprava of the shared record: add one to its counter, as on the values loaded.
                step = "edit shared";
                if (!entry::rowHeldElsewhere(c, holder, shared).isEmpty())
                    ++t.heldElsewhere;
                entry::holdListedRow(c, holder, shared);
                db::Dataset e(c);
                e.setSql(QStringLiteral("select * from ledrana where id = %1").arg(shared));
                e.open();
                entry::EntrySession editing = entry::startSession(e, false);
                e.setValue("zaplaceno", e.asFloat("zaplaceno") + 1);
                e.setValue("d_text", QStringLiteral("ws %1 round %2").arg(w).arg(i));
                entry::SaveOutcome edit = entry::saveRecord(c, holder, e, editing, firstFP, firstFV, today);
                while (edit.conflict) {
                    ++t.conflicts;
                    if (t.conflicts % 2) {
                        // Take theirs, then add one to what the table holds.
                        entry::takeTheirs(e, editing);
                        e.setValue("zaplaceno", e.asFloat("zaplaceno") + 1);
                        edit = entry::saveRecord(c, holder, e, editing, firstFP, firstFV, today);
                    } else {
                        // Overwrite, having seen their count.
                        const int zaplaceno = e.fieldIndex("zaplaceno");
                        e.setValue("zaplaceno", edit.theirs[zaplaceno].toDouble() + 1);
                        edit = entry::overwriteRecord(c, holder, e, editing, edit, firstFP, firstFV, today);
                    }
                }
                ++t.sharedSaves;
                // Now and then a cover sheet for the shared record, replacing the earlier one.
                step = "cover sheet";
                if (i % 10 == 3)
                    documents::storeDocument(work, {QStringLiteral("12345678"), QStringLiteral("1"), QString()},
                                             {3, QStringLiteral("Průvodka"), QString(), QString()}, pdfFile);
            }
        } catch (const std::exception& e) {
            errors[w] = QString::fromUtf8(step) + QStringLiteral(": ") + QString::fromUtf8(e.what());
            ++failures;
        }
    };

    QElapsedTimer timer;
    timer.start();
    std::vector<std::thread> threads;
    for (int w = 0; w < workstations; ++w)
        threads.emplace_back(workstation, w);
    for (auto& t : threads)
        t.join();
    const qint64 ms = timer.elapsed();
    for (const QString& e : errors)
        EXPECT_TRUE(e.isEmpty()) << e.toStdString();
    ASSERT_EQ(failures.load(), 0);

    Tally total;
    for (const Tally& t : tallies) {
        total.saved += t.saved;
        total.abandoned += t.abandoned;
        total.sharedSaves += t.sharedSaves;
        total.conflicts += t.conflicts;
        total.heldElsewhere += t.heldElsewhere;
        total.renumbered += t.renumbered;
        total.documents += t.documents;
        total.copies.insert(t.copies.begin(), t.copies.end());
    }
    std::printf("RACE %d workstations x %d rounds in %lld ms: %d saved, %d abandoned, %zu copies, %d documents, "
                "%d shared saves, %d conflicts, %d held elsewhere, %d renumbered\n",
                workstations, rounds, static_cast<long long>(ms), total.saved, total.abandoned, total.copies.size(),
                total.documents, total.sharedSaves, total.conflicts, total.heldElsewhere, total.renumbered);

    EXPECT_EQ(db->scalar("select count(*) - count(distinct por_cis) from ledrana").toInt(), 0)
        << "register number handed out twice";
    EXPECT_EQ(db->scalar("select count(*) from ledrana where por_cis is null or por_cis = 0").toInt(), 0);
    // Saved records (copies keep their source's number and have no amount yet).
    EXPECT_EQ(db->scalar("select count(*) - count(distinct druh, cislo) from ledrana where castka <> 0").toInt(), 0)
        << "number within a kind saved twice";
    for (int w = 0; w < workstations; ++w)
        EXPECT_EQ(count(QStringLiteral("ico like 'W%1-%' and castka <> 0").arg(w)), tallies[w].saved) << "record lost";
    EXPECT_EQ(count("castka = 0 and nazev is not null"), qint64(total.copies.size())) << "copy lost";
    for (const auto& [copy, source] : total.copies) {
        EXPECT_EQ(cell(copy, "cislo"), cell(source, "cislo")) << "copy renumbered";
        EXPECT_EQ(cell(copy, "cis_fak"), cell(source, "cis_fak"));
    }
    // FV invoice numbers follow their numbers within the kind.
    EXPECT_EQ(db->scalar("select count(*) from ledrana where druh = 'FV' and cis_fak <> cast(cislo as char)").toInt(),
              0);
    // Abandoned rows were reused: at most one unfilled row per workstation remains.
    EXPECT_LE(count("castka = 0 and nazev is null"), workstations);
    // Every save of the shared record added one to what it had: none was overwritten unseen.
    EXPECT_EQ(cell(shared, "zaplaceno").toDouble(), total.sharedSaves) << "silent overwrite";
    EXPECT_EQ(cell(shared, "cislo").toLongLong(), 100);
    EXPECT_EQ(cell(shared, "por_cis").toLongLong(), 1);
    // One document per saved record, and one cover sheet of the shared record.
    EXPECT_EQ(db->scalar("select count(*) from dokladya where typ = 1").toInt(), total.documents);
    EXPECT_EQ(db->scalar("select count(distinct ico, por_cis) from dokladya where typ = 1").toInt(), total.documents);
    EXPECT_EQ(db->scalar("select count(*) from dokladya where typ = 3 and ico = '12345678' and por_cis = 1").toInt(),
              1);
    EXPECT_EQ(db->scalar("select count(*) from ledrana_zamky where drzitel is not null").toInt(), 0);
}

} // namespace
